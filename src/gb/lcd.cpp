// LCD controller timing, registers and DMA. Lines are drawn by catch-up: before
// a picture register changes and at the end of the visible lines, the lines
// since the last drawing step are rendered with the registers of that moment.
#include "gb/lcd.h"
#include "gb/cpu.h"
#include "gb/mem.h"
#include "gb/gb.h"
#include "frontend/frame.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Keeps the beam position as a tick within a line plus LY; gb_lcd_step moves both, switches the
// STAT mode and reports whether a STAT interrupt is wanted. Writes arrive in gb_lcd_write, which
// calls gb_lcd_catch_up before a picture register changes, so the lines from gb_lcd_next_line to
// gb_lcd_current_line are still drawn with the old values. Those two line numbers are what timing
// and drawing share. HBlank DMA is armed by a write and then carried on by the step, one block per
// visible line. A state load runs read, apply, then extra apply, since the last overwrites part of
// what the second sets.
u8 gb_lcd_regs[64];
u8 gb_oam[256];
u16 gb_palette_ram[64];
u8 *gb_picture;
u8 *gb_picture_attr;
s32 gb_lcd_tick;
// Last line that a catch-up may draw: -1 at the start of a frame, then LY from tick 4 of each
// visible line on.
s32 gb_lcd_current_line;
s32 gb_lcd_next_line;
s32 gb_window_line_base;
s32 gb_hdma_active;
s32 gb_frame_counter;
s32 gb_layer_enable[3] = {1, 1, 1};
s32 gb_lcd_ly_read_override = -1;   // tests: a fixed LY reading, -1 = off

#define REG(r) gb_lcd_regs[GB_LCD(r)]

s32 gb_lcd_init() {
  if (gb_vram) mem_fill(gb_vram, 0, 16384);
  // Freeing first lets init run again without leaking the old pictures. If one allocation fails,
  // the other stays for gb_lcd_close to free.
  mem_free(&gb_picture);
  mem_free(&gb_picture_attr);
  gb_picture = (u8 *)mem_alloc_zeroed(GB_PICTURE_PITCH * GB_PICTURE_ROWS);
  gb_picture_attr = (u8 *)mem_alloc_zeroed(GB_PICTURE_PITCH * GB_PICTURE_ROWS);
  if (!gb_picture || !gb_picture_attr) return -1;
  gb_lcd_reset();
  return 0;
}

void gb_lcd_reset() {
  if (gb_vram) mem_fill(gb_vram, 0, 16384);
  REG(GB_REG_LCDC_FF40) = 0x91;
  REG(GB_REG_STAT_FF41) = 0;
  REG(GB_REG_SCY_FF42) = 0;
  REG(GB_REG_SCX_FF43) = 0;
  REG(GB_REG_LY_FF44) = 0;
  REG(GB_REG_LYC_FF45) = 0xFF;
  REG(GB_REG_BGP_FF47) = 0xFC;
  REG(GB_REG_OBP0_FF48) = 0xFF;
  REG(GB_REG_OBP1_FF49) = 0xFF;
  REG(GB_REG_WY_FF4A) = 0;
  REG(GB_REG_WX_FF4B) = 0;
  gb_lcd_current_line = 0;
  gb_lcd_tick = 0;
  gb_hdma_active = 0;
  gb_dmg_palette_default();
  static const u16 grey[4] = {0x7FFF, 0x6318, 0x4210, 0x2108};
  for (s32 i = 0; i < 64; i++) gb_palette_ram[i] = grey[i & 3];
  gb_slots_reset();
}

void gb_lcd_close() {
  mem_free(&gb_picture);
  mem_free(&gb_picture_attr);
}

void gb_lcd_catch_up() {
  // On a skipped frame gb_lcd_next_line stays where it is as well, because nothing was drawn.
  if (gb_frame_counter < frontend_frame_skip) return;
  s32 first = gb_lcd_next_line < 0 ? 0 : gb_lcd_next_line;
  s32 last = gb_lcd_current_line > 143 ? 143 : gb_lcd_current_line;
  if (first <= last && gb_picture) {
    if (gb_model_flags & GB_MODEL_COLOR) {
      gb_render_color_bg(first, last);
      gb_render_color_window(first, last);
      gb_render_color_sprites(first, last);
    } else {
      gb_render_dmg_bg(first, last);
      gb_render_dmg_window(first, last);
      gb_render_dmg_sprites(first, last);
    }
  }
  gb_lcd_next_line = gb_lcd_current_line + 1;
}

static void lcd_restart() {
  gb_cpu_end_slice();
  REG(GB_REG_LY_FF44) = 153;
  gb_lcd_tick = 11;
  gb_lcd_next_line = 154;
}

// Replaces only the two mode bits; the coincidence flag and the interrupt enables stay.
static inline void set_mode(u8 mode) { REG(GB_REG_STAT_FF41) = (u8)((REG(GB_REG_STAT_FF41) & 0xFC) | mode); }

static inline u8 dma_source(u32 address) {
  address &= 0xFFFF;
  // From $FE00 up, reads go through the I/O dispatch, because registers are not plain memory
  // behind the page table.
  if (address >= 0xFE00) return gb_io_read(address);
  return gb_page_table[address >> 12][address & 0xFFF];
}

// Copies 16-byte blocks from HDMA1/2 to the VBK-selected VRAM bank at HDMA3/4.
static void hdma_copy(s32 bytes) {
  u32 src = (u32)(REG(0xFF51) << 8) | (REG(0xFF52) & 0xF0);
  u32 dst = (u32)((REG(0xFF53) & 0x1F) << 8) | (REG(0xFF54) & 0xF0);
  for (s32 i = 0; i < bytes; i++) {
    // The target wraps within the 8 KB VRAM window, and pages 8 and 9 are $8000-$9FFF.
    u32 d = dst & 0x1FFF;
    gb_page_table[8 + (d >> 12)][d & 0xFFF] = dma_source(src);
    src = (src + 1) & 0xFFFF;   // the source wraps at 16 bits
    dst++;
  }
  // The advanced addresses go back into the registers so that the next HBlank block continues
  // there: source $4000 reads $4010 after 16 bytes.
  REG(0xFF51) = (u8)(src >> 8);
  REG(0xFF52) = (u8)(src & 0xF0);
  REG(0xFF53) = (u8)(dst >> 8);
  REG(0xFF54) = (u8)(dst & 0xF0);
}

static void hdma_general() {
  gb_lcd_catch_up();
  if (!(gb_model_flags & GB_MODEL_COLOR)) return;
  // The low seven bits hold the block count minus one: $03 copies 4 blocks, 64 bytes, all at once.
  hdma_copy(((REG(GB_REG_HDMA5_FF55) & 0x7F) + 1) * 16);
  REG(GB_REG_HDMA5_FF55) |= 0x7F;
}

static void hdma_hblank_step() {
  gb_lcd_catch_up();
  if (!(gb_model_flags & GB_MODEL_COLOR)) { gb_hdma_active = 0; return; }
  // The count of blocks left, minus one, underflows to $FF after the last block, and its bit 7
  // ends the transfer. Starting from $01, the first step stores $00 and the second stores $FF and
  // stops.
  u8 n = (u8)((REG(GB_REG_HDMA5_FF55) & 0x7F) - 1);
  hdma_copy(16);
  REG(GB_REG_HDMA5_FF55) = n;
  if (n & 0x80) gb_hdma_active = 0;
}

s32 gb_lcd_step(s32 ticks) {
  gb_lcd_tick += ticks;
  // Ticks 0, 2, 4 and 7 of a line change the mode or the coincidence flag;
  // the others inside the line do nothing.
  if (gb_lcd_tick >= 0 && gb_lcd_tick < 12 && !((0x95u >> gb_lcd_tick) & 1)) return 0;
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  // LY runs 0 to 153. Each new line also charges the processor 24 clocks while the LCD is on.
  while (gb_lcd_tick >= 12) {
    u8 ly = (u8)(REG(GB_REG_LY_FF44) + 1);
    REG(GB_REG_LY_FF44) = ly >= 154 ? 0 : ly;
    gb_lcd_tick -= 12;
    if (lcdc & 0x80) gb_cpu_add_stall(24);
  }
  s32 request = 0;
  u8 ly = REG(GB_REG_LY_FF44);
  u8 stat = REG(GB_REG_STAT_FF41);
  // Only the tick landed on is handled, so ticks must be passed one at a time or mode changes and
  // interrupts between them are skipped.
  switch (gb_lcd_tick) {
    case 0:
      if (ly < 144) {
        if (gb_hdma_active) hdma_hblank_step();
        set_mode(2);
        if (stat & 0x20) request = 1;
        if (ly == 0) {
          gb_slots_reset();
          gb_lcd_current_line = -1;
          gb_lcd_next_line = 0;
          // The window start is taken over from WY once per frame; a later WY write replaces it
          // directly.
          gb_window_line_base = REG(GB_REG_WY_FF4A);
        }
      } else {
        set_mode(1);
        if (ly == 144) {
          if (stat & 0x10) request = 1;
          // The whole picture is finished here, three ticks before gb_vblank_check ends the frame
          // and presents it.
          gb_lcd_current_line = 143;
          gb_lcd_catch_up();
          gb_lcd_next_line = 154;
        }
      }
      break;
    case 2:
      // Compared on V-blank lines too. An LYC write does not touch the flag itself; it shows at
      // the next tick 2.
      if (ly == REG(GB_REG_LYC_FF45)) {
        REG(GB_REG_STAT_FF41) |= 4;
        if (stat & 0x40) request = 1;
      } else {
        REG(GB_REG_STAT_FF41) &= (u8)~4;
      }
      break;
    case 4:
      // From here the line counts as drawable: a register write in ticks 0 to 3 still affects this
      // line, a later one only the lines below it.
      if (ly < 144) { set_mode(3); gb_lcd_current_line = ly; }
      break;
    case 7:
      if (ly < 144) { set_mode(0); if (stat & 0x08) request = 1; }
      break;
    default:
      break;
  }
  // Line timing keeps running with the LCD off, but its interrupt requests are dropped.
  return (REG(GB_REG_LCDC_FF40) & 0x80) ? request : 0;
}

s32 gb_vblank_check() {
  // True for one tick per frame, so it must be called once per tick; a second call at the same
  // tick would end the frame twice. The frame ends even with the LCD off, but the result is then
  // 0.
  if (REG(GB_REG_LY_FF44) != 144 || gb_lcd_tick != 3) return 0;
  gb_end_frame();
  return REG(GB_REG_LCDC_FF40) & 0x80;
}

u8 gb_lcd_read(u32 address) {
  // Only 160 bytes are used, so higher addresses fold back: $FEA0 reads entry 0.
  if (address < 0xFF00) return gb_oam[(address & 0xFF) % 160];
  if (address == GB_REG_BCPD_FF69 || address == GB_REG_OCPD_FF6B) {
    u8 select = address == GB_REG_BCPD_FF69 ? REG(GB_REG_BCPS_FF68) : REG(GB_REG_OCPS_FF6A);
    // Bits 1-5 of the select register pick the colour and bit 0 its byte. Background colours are
    // words 0-31, sprite colours 32-63. Reading does not advance the index.
    u16 word = gb_palette_ram[(address == GB_REG_OCPD_FF6B ? 32 : 0) + ((select >> 1) & 31)];
    return (select & 1) ? (u8)(word >> 8) : (u8)word;
  }
  if (address == GB_REG_LY_FF44 && gb_lcd_ly_read_override >= 0) return (u8)gb_lcd_ly_read_override;
  return gb_lcd_regs[address & 0x3F];
}

static void palette_data_write(u32 select_reg, s32 base, u32 v) {
  gb_lcd_catch_up();
  u8 select = REG(select_reg);
  s32 k = base + ((select >> 1) & 31);
  if (select & 1) {
    gb_palette_ram[k] = (u16)((gb_palette_ram[k] & 0x00FF) | (v << 8));
    if (gb_color_slots[gb_slot_map[k]] != gb_palette_ram[k]) gb_palette_map_entry(k);
  } else {
    gb_palette_ram[k] = (u16)((gb_palette_ram[k] & 0xFF00) | v);
  }
  // With bit 7 set the index advances after each write and wraps within six bits: $BF becomes $80.
  if (select & 0x80) REG(select_reg) = (u8)((select & 0xC0) | ((select + 1) & 0x3F));
}

void gb_lcd_write(u32 address, u32 v) {
  v &= 0xFF;
  if (address < 0xFF00) { gb_oam[(address & 0xFF) % 160] = (u8)v; return; }
  switch (address) {
    case GB_REG_LCDC_FF40: {
      gb_lcd_catch_up();
      u8 old = REG(GB_REG_LCDC_FF40);
      // Only switching the LCD from off to on restarts the frame; the catch-up above has already
      // drawn with the old LCDC.
      if (!(old & 0x80) && (v & 0x80)) lcd_restart();
      REG(GB_REG_LCDC_FF40) = (u8)v;
      break;
    }
    case GB_REG_STAT_FF41:
      gb_lcd_catch_up();
      // The mode and coincidence bits belong to the line timing, so a program cannot write them.
      REG(GB_REG_STAT_FF41) = (u8)((v & 0xF8) | (REG(GB_REG_STAT_FF41) & 7));
      break;
    case GB_REG_LY_FF44:
      // The written value is ignored; any write restarts the frame timing.
      lcd_restart();
      break;
    case GB_REG_DMA_FF46:
      gb_lcd_catch_up();
      for (u32 i = 0; i < 160; i++) gb_oam[i] = dma_source(v * 256 + i);
      gb_cpu_add_stall(640);
      break;
    case GB_REG_WY_FF4A:
      gb_lcd_catch_up();
      REG(GB_REG_WY_FF4A) = (u8)v;
      gb_window_line_base = (s32)v;
      break;
    case GB_REG_VBK_FF4F:
      gb_lcd_catch_up();
      gb_vram_bank_select(v);
      REG(GB_REG_VBK_FF4F) = (u8)(v & 1);
      break;
    case GB_REG_HDMA5_FF55:
      // Bit 7 arms one block per line. A write with bit 7 clear cancels a running transfer, and
      // only when none is running does it copy at once.
      if (v & 0x80) {
        REG(GB_REG_HDMA5_FF55) = (u8)(v & 0x7F);
        gb_hdma_active = 1;
      } else {
        REG(GB_REG_HDMA5_FF55) = (u8)v;
        if (gb_hdma_active) gb_hdma_active = 0;
        else hdma_general();
      }
      break;
    case GB_REG_BCPD_FF69:
      palette_data_write(GB_REG_BCPS_FF68, 0, v);
      break;
    case GB_REG_OCPD_FF6B:
      palette_data_write(GB_REG_OCPS_FF6A, 32, v);
      break;
    default:
      // Rewriting a register with its own value changes no picture: no drawing step.
      if (gb_lcd_regs[address & 0x3F] == v) break;
      gb_lcd_catch_up();
      gb_lcd_regs[address & 0x3F] = (u8)v;
      break;
  }
}

void gb_lcd_copy_bg_tiles(u8 *destination) {
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  // The destination is left untouched in these cases; otherwise it must hold 13 * 20 * 16 = 4160
  // bytes.
  if (!gb_layer_enable[0] || !(lcdc & 0x01) || !(lcdc & 0x80) || !gb_vram) return;
  const u8 *map = gb_vram + ((lcdc & 0x08) ? 0x1C00 : 0x1800);
  for (s32 row = 0; row < 13; row++) {
    for (s32 col = 0; col < 20; col++) {
      u32 t = map[row * 32 + col];
      // Without LCDC bit 4 tile numbers are signed around $1000: tile 0 is at $1000, 127 at $17F0,
      // 128 at $0800.
      u32 offset = (lcdc & 0x10) ? 16 * t : (t < 128 ? 0x1000 + 16 * t : 0x0800 + 16 * (t - 128));
      mem_copy(destination, gb_vram + offset, 16);
      destination += 16;
    }
  }
}

s32 gb_lcd_option_get(s32 id) { return (id >= 45 && id <= 47) ? gb_layer_enable[id - 45] : 0; }
void gb_lcd_option_set(s32 id, s32 value) {
  if (id >= 45 && id <= 47) gb_layer_enable[id - 45] = value;
}

s32 gb_lcd_state_read(GbLcdSection *s) {
  if (stream_expect_tag("GAMEBOY Video")) return -1;
  s32 line = (s32)stream_read_u32();
  u32 tick = stream_read_u32();
  if (stream_read_block(s->oam, 256)) return -1;
  if (stream_read_block(s->regs, 64)) return -1;
  for (s32 i = 0; i < 64; i++) s->palette[i] = (u16)stream_read_u16();
  // Checked before anything is applied. The tick is compared unsigned, so a negative one fails
  // too; a line of -1 is legal at the start of a frame.
  if (stream_failed() || tick > 11 || s->regs[GB_LCD(GB_REG_LY_FF44)] > 153 || line < -1 || line > 143) return -1;
  s->tick = (s32)tick;
  s->current_line = line;
  return 0;
}

void gb_lcd_state_apply(const GbLcdSection *s) {
  // The current line comes back too (so a loaded state saves to the same bytes);
  // the lines up to it count as drawn.
  gb_lcd_current_line = s->current_line;
  gb_lcd_next_line = s->current_line + 1;
  gb_lcd_tick = s->tick;
  mem_copy(gb_oam, s->oam, 256);
  mem_copy(gb_lcd_regs, s->regs, 64);
  mem_copy(gb_palette_ram, s->palette, sizeof gb_palette_ram);
  gb_slots_reset();
}

s32 gb_lcd_state_save() {
  // Field order must match gb_lcd_state_read.
  s32 e = stream_write_tag("GAMEBOY Video");
  e |= stream_write_u32((u32)gb_lcd_current_line);
  e |= stream_write_u32((u32)gb_lcd_tick);
  e |= stream_write_block(gb_oam, 256);
  e |= stream_write_block(gb_lcd_regs, 64);
  for (s32 i = 0; i < 64; i++) e |= stream_write_u16(gb_palette_ram[i]);
  return e ? -1 : 0;
}

s32 gb_lcd_extra_save() {
  s32 e = stream_write_u32((u32)gb_lcd_next_line);
  e |= stream_write_u32((u32)gb_window_line_base);
  e |= stream_write_u32((u32)gb_hdma_active);
  e |= stream_write_u32((u32)gb_frame_counter);
  return e ? -1 : 0;
}

s32 gb_lcd_extra_read(GbLcdExtra *out) {
  out->next_line = (s32)stream_read_u32();
  out->window_line_base = (s32)stream_read_u32();
  out->hdma_active = (s32)stream_read_u32();
  out->frame_counter = (s32)stream_read_u32();
  // The unsigned cast makes one comparison reject both negative values and values above 1.
  if (stream_failed() || out->next_line < 0 || out->next_line > 154 || out->window_line_base < -256 ||
      out->window_line_base > 256 || (u32)out->hdma_active > 1 || out->frame_counter < 0)
    return -1;
  return 0;
}

// After the video section: the lines up to the current one count as drawn
// only as far as they were.
void gb_lcd_extra_apply(const GbLcdExtra *in) {
  gb_lcd_next_line = in->next_line;
  gb_window_line_base = in->window_line_base;
  gb_hdma_active = in->hdma_active;
  gb_frame_counter = in->frame_counter;
}
