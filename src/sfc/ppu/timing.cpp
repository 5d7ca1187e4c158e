// The picture processor's side of the frame: the scanline counter, the per-line
// samples of the scroll and mode-7 words, the HDMA schedule, the H and V timer
// flags and the V-blank start that finishes, presents and signals the frame.
#include "sfc/ppu/ppu_internal.h"

constexpr s32 HTIME_LIMIT = 1340;

s32 sfc_ppu_line_end() {
  u8 *io = sfc_io_page;
  s32 result = 0;
  sfc_ppu_line++;
  if (sfc_ppu_line > 261) sfc_ppu_line = -1;
  s32 line = sfc_ppu_line;
  sfc_render_line = line;
  if (line >= 0 && line < SFC_LINE_SAMPLES) {
    for (s32 bg = 0; bg < 4; bg++) {
      sfc_line_hofs[bg][line] = sfc_regs.bg_hofs[bg];
      sfc_line_vofs[bg][line] = sfc_regs.bg_vofs[bg];
    }
    for (s32 m = 0; m < 6; m++) sfc_line_m7[m][line] = sfc_regs.m7[m];
  }
  if (line == -1) {
    sfc_hires_frame = 0;
    sfc_hdma_enable = 0;
    sfc_last_visible_line = (io[SFC_REG_SETINI] & 0x04) ? 239 : 224;
    sfc_shown_height = sfc_last_visible_line - 2;
  }
  if (line == 0) {
    sfc_hdma_start();
    sfc_render_line = 0;
    sfc_next_render_line = 0;
  }
  io[SFC_REG_TIMEUP] &= (u8)~0x40;
  if (line <= sfc_last_visible_line) {
    for (s32 channel = 0; channel < 8; channel++)
      if (sfc_hdma_enable & (1 << channel)) sfc_hdma_step_channel(channel);
    u8 nmitimen = io[SFC_REG_NMITIMEN];
    // The H timer is not placed within the line: it fires at every line end.
    if ((nmitimen & 0x30) == 0x10 && sfc_regs.htime < HTIME_LIMIT) {
      io[SFC_REG_TIMEUP] |= 0x80;
      result = -1;
    }
    if ((nmitimen & 0x20) && line + 1 == sfc_regs.vtime) {
      io[SFC_REG_TIMEUP] |= 0x80;
      result = -1;
    }
    if (line + 1 == sfc_regs.vtime) io[SFC_REG_TIMEUP] |= 0x40;
    if (line == sfc_last_visible_line) sfc_hdma_enable = 0;
  }
  return result;
}

s32 sfc_ppu_vblank_start() {
  if (sfc_ppu_line != sfc_last_visible_line + 1) return 0;
  sfc_ppu_catch_up();
  sfc_next_render_line = 500;
  sfc_end_frame(sfc_shown_width, sfc_shown_height);
  sfc_io_page[SFC_REG_RDNMI] |= 0x80;
  return (sfc_io_page[SFC_REG_NMITIMEN] & 0x80) ? -1 : 0;
}
