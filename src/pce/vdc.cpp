// VDC/VPC/VCE ports, the raster line counter and the "PC-Engine Video" section.
// Every write that changes the picture first lets the renderer catch up, so the
// lines already passed are drawn with the registers they were shown with.
#include "pce/vdc.h"
#include "pce/render.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Turns port accesses into controller, palette and VRAM changes, and turns elapsed half-lines into
// raster lines, status flags and interrupt requests. pce_vdc_init must succeed first, because the
// port handlers use pce_vram without checking it. A data port acts on the register last chosen
// through the select port, so select comes before data, and the high byte usually completes the
// action. pce_vdc_half_line walks the line counter through the frame and tells the renderer where
// drawing starts and stops. Saved state is parsed into a separate PceVideoState and copied over
// the live globals by pce_video_state_apply.
PceVdc pce_vdc[2];
u16 *pce_vram;
s32 pce_supergrafx;
u8 pce_vpc[16];
u16 pce_palette[512];
u16 pce_palette_index;
u8 pce_vce_control;
u16 pce_line_counter;
u16 pce_render_position;
s32 pce_half_phase;
s32 pce_display_width;
s32 pce_display_height;
s32 pce_horizontal_offset;
s32 pce_vertical_crop;
s32 pce_vertical_start;
s32 pce_vertical_end;

// The counter runs from 63 to 325, so a frame has 263 lines. Within it the events fall in this
// order: drawing ends at 304, frame end and vertical blank at 306, the sprite table flag at 312,
// and the wrap back to 63.
constexpr u16 LINE_FIRST = 63;
constexpr u16 LINE_WRAP = 326;
constexpr u16 LINE_RENDER_END = 304;
constexpr u16 LINE_FRAME = 306;
constexpr u16 LINE_SATB = 312;
// Lies outside the counter's range, so it cannot be mistaken for a real line. The state parser
// accepts it as the one render position above 325.
constexpr u16 RENDER_NONE = 500;

// The nonzero values stand in until the program writes VDC_CR and VDC_MWR. An increment of 0 would
// leave VDC_MAWR on the same word after each VRAM write.
static void vdc_open_values(PceVdc *vdc) {
  mem_fill(vdc, 0, sizeof *vdc);
  vdc->increment = 1;
  vdc->map_width = 64;
  vdc->map_height = 256;
}

// Can be called again on an open unit, since it closes the old buffers first. Returns -1 when
// either VRAM or the renderer's buffers cannot be had; whatever was allocated by then is left for
// pce_video_close.
s32 pce_vdc_init() {
  pce_video_close();
  // Both controllers share one block, with controller v starting at word v << 16. The second half
  // is allocated even for a single controller, because a port write can turn on SuperGrafx mode at
  // any time.
  pce_vram = (u16 *)mem_alloc_zeroed(2 * 65536 * sizeof(u16));
  if (!pce_vram || pce_render_open()) return -1;
  vdc_open_values(&pce_vdc[0]);
  vdc_open_values(&pce_vdc[1]);
  pce_supergrafx = 0;
  mem_fill(pce_vpc, 0, sizeof pce_vpc);
  mem_fill(pce_palette, 0, sizeof pce_palette);
  pce_palette_index = 0;
  pce_vce_control = 0;
  pce_line_counter = 0;
  pce_render_position = 64;
  pce_half_phase = 0;
  pce_horizontal_offset = 32;
  pce_vertical_crop = 0;
  pce_display_width = 256;
  pce_display_height = 240;
  pce_vertical_start = pce_vertical_end = 0;
  return 0;
}

void pce_video_close() {
  pce_render_close();
  mem_free(&pce_vram);
}

// In SuperGrafx mode, ports with bit 4 set reach controller 1, and bit 0 of the VPC select
// register sends the low ports there too. Port 0x12 gives 1, while port 0x02 gives 0 or 1
// depending on that bit. Outside this mode the answer is 0 for any port.
static inline s32 vdc_index(u32 port) {
  if (!pce_supergrafx) return 0;
  return (s32)(((port >> 4) & 1) | (pce_vpc[PCE_PORT_VPC_SELECT_000E] & 1));
}

// Derives the picture size from controller 0 alone, even when two are active. An HDR of 0x1F gives
// 31 * 8 + 8 = 256 pixels. The clamps keep the width in 32 to 512 and the height in 32 to 224,
// limits that pce_video_state_parse relies on when it refuses a file.
void pce_display_size_update() {
  const PceVdc &vdc = pce_vdc[0];
  s32 width = (vdc.regs[VDC_HDR] & 0x7F) * 8 + 8;
  if (width < 32) width = 32;
  if (width > 512) width = 512;
  s32 height = (vdc.regs[VDC_VDW] & 0x1FF) + 1;
  if (height < 32) height = 32;
  if (height > 240) height = 240;
  // Taller pictures lose the same number of lines at top and bottom. A VDW of 239 means 240 lines,
  // so the crop is (240 - 224) / 2 = 8, the largest value it can take.
  if (height > 224) {
    pce_vertical_crop = (height - 224) / 2;
    height = 224;
  } else {
    pce_vertical_crop = 0;
  }
  pce_display_width = width;
  pce_display_height = height;
  pce_horizontal_offset = 0;
  pce_vertical_start = (vdc.regs[VDC_VPR] >> 8) - 1;
  pce_vertical_end = (vdc.regs[VDC_VCR] & 0xFF) - 1;
}

// Copies the whole block at once, when the high byte of VDC_LENR is written; dma_countdown then
// models the time taken and holds back the interrupt. LENR holds the length minus one, so 0 moves
// one word and 0xFFFF moves 65536.
static void vdc_dma(s32 v) {
  PceVdc &vdc = pce_vdc[v];
  u32 n = (u32)vdc.regs[VDC_LENR] + 1;
  u32 source = vdc.regs[VDC_SOUR], destination = vdc.regs[VDC_DESR];
  s32 source_step = (vdc.regs[VDC_DCR] & 0x4) ? -1 : 1;
  s32 destination_step = (vdc.regs[VDC_DCR] & 0x8) ? -1 : 1;
  u16 *vram = pce_vram + (v << 16);
  for (u32 i = 0; i < n; i++) {
    // Words move one at a time, so overlapping ranges see earlier results: source 0 and
    // destination 1 with both steps upward spread word 0 over the block. The masks wrap both
    // addresses within this controller's 65536 words.
    vram[destination & 0xFFFF] = vram[source & 0xFFFF];
    pce_tile_invalidate(v, destination);
    source += (u32)source_step;
    destination += (u32)destination_step;
  }
  vdc.regs[VDC_SOUR] = (u16)(vdc.regs[VDC_SOUR] + n);
  vdc.regs[VDC_DESR] = (u16)(vdc.regs[VDC_DESR] + n);
  vdc.dma_countdown = (s32)n;
  vdc.status |= VDC_STATUS_DMA_DONE;
}

void pce_vdc_write(u32 port, u8 value) {
  port &= 0x1F;
  // The first write to this port switches SuperGrafx mode on, and no later port write switches it
  // off. It has to precede vdc_index, or this same write would still go to controller 0.
  if (port == PCE_PORT_VDC2_SELECT_0010) pce_supergrafx = 1;
  s32 v = vdc_index(port);
  PceVdc &vdc = pce_vdc[v];
  switch (port) {
    case 0: case 16:
      vdc.select = value & 0x1F;
      break;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14:
      pce_vpc[port & 0xF] = value;
      break;
    case 2: case 18: {
      u32 r = vdc.select;
      // The low byte of VRAM data only fills the latch and changes nothing visible, so that
      // frequent write skips the catch-up.
      if (r != VDC_VRR) pce_render_catch_up();
      switch (r) {
        case VDC_VRR: vdc.write_latch = (u16)((vdc.write_latch & 0xFF00) | value); break;
        case 3: case 4: break;
        case VDC_MWR: {
          // Only the decoded size is kept from this byte. A value of 0x50 has 1 in bits 4-5 and
          // bit 6 set, giving 64 tiles by 512 pixels. Codes 2 and 3 both mean 128 tiles.
          static const s32 widths[4] = {32, 64, 128, 128};
          vdc.map_width = widths[(value >> 4) & 3];
          vdc.map_height = (value & 0x40) ? 512 : 256;
          break;
        }
        case VDC_HSR: case VDC_HDR: case VDC_VPR: case VDC_VDW: case VDC_VCR:
          vdc.regs[r] = (u16)((vdc.regs[r] & 0xFF00) | value);
          pce_display_size_update();
          break;
        case VDC_BYR:
          vdc.regs[r] = (u16)((vdc.regs[r] & 0xFF00) | value);
          // The latch keeps the programmed scroll value, because pce_vdc_half_line counts the
          // register itself down and reloads it from here at frame end.
          vdc.byr_latch = vdc.regs[r];
          break;
        default:
          if (r >= 20) break;
          vdc.regs[r] = (u16)((vdc.regs[r] & 0xFF00) | value);
          break;
      }
      break;
    }
    case 3: case 19: {
      u32 r = vdc.select;
      pce_render_catch_up();
      switch (r) {
        // The high byte commits the word: it joins the latched low byte, is stored at VDC_MAWR and
        // moves that address on. Writing low then high is therefore required, while repeated high
        // writes reuse the old low byte. The renderer is told of the changed address so that it
        // does not keep a stale tile.
        case VDC_VRR: {
          u16 word = (u16)((vdc.write_latch & 0xFF) | (value << 8));
          vdc.write_latch = word;
          u16 address = vdc.regs[VDC_MAWR];
          pce_vram[(v << 16) | address] = word;
          pce_tile_invalidate(v, address);
          vdc.regs[VDC_MAWR] = (u16)(address + vdc.increment);
          break;
        }
        case VDC_CR: {
          static const u16 increments[4] = {1, 32, 64, 128};
          // Bits 3-4 choose the step used after both VRAM reads and writes. A value of 0x10 gives
          // index 2, a step of 64 words.
          vdc.increment = increments[(value >> 3) & 3];
          break;
        }
        case VDC_BYR:
          vdc.regs[r] = (u16)((vdc.regs[r] & 0xFF) | (value << 8));
          vdc.byr_latch = vdc.regs[r];
          break;
        case VDC_HSR: case VDC_HDR: break;
        case VDC_VPR: pce_vertical_start = value; break;
        case VDC_VDW:
          vdc.regs[r] = (u16)((vdc.regs[r] & 0xFF) | (value << 8));
          pce_display_size_update();
          break;
        case VDC_LENR:
          vdc.regs[r] = (u16)((vdc.regs[r] & 0xFF) | (value << 8));
          vdc_dma(v);
          break;
        case VDC_DVSSR:
          vdc.regs[r] = (u16)((vdc.regs[r] & 0xFF) | (value << 8));
          vdc.status &= (u8)~VDC_STATUS_SATB_DONE;
          break;
        case 3: case 4: break;
        default:
          if (r >= 20) break;
          vdc.regs[r] = (u16)((vdc.regs[r] & 0xFF) | (value << 8));
          break;
      }
      break;
    }
    default:
      break;
  }
}

u8 pce_vdc_read(u32 port) {
  port &= 0x1F;
  s32 v = vdc_index(port);
  PceVdc &vdc = pce_vdc[v];
  switch (port) {
    case 0: case 16: {
      // Reading status acknowledges it by clearing all the flags, so the value is copied before
      // the clear. A second read without a new event in between returns 0.
      pce_render_catch_up();
      u8 status = vdc.status;
      vdc.status = 0;
      return status;
    }
    case 1: case 17:
      pce_render_catch_up();
      vdc.status = 0;
      return 0;
    case 2: case 18:
      // VRAM is the only register readable through the data ports; any other selection reads as 0.
      // The low byte leaves VDC_MARR alone and the high byte advances it, so a word must be read
      // low byte first.
      if (vdc.select != VDC_VRR) return 0;
      return (u8)pce_vram[(v << 16) | vdc.regs[VDC_MARR]];
    case 3: case 19: {
      if (vdc.select != VDC_VRR) return 0;
      u8 high = (u8)(pce_vram[(v << 16) | vdc.regs[VDC_MARR]] >> 8);
      vdc.regs[VDC_MARR] = (u16)(vdc.regs[VDC_MARR] + vdc.increment);
      return high;
    }
    case 8: case 9: case 10: case 11: case 12: case 13: case 14:
      return pce_supergrafx ? pce_vpc[port & 0xF] : 0;
    default:
      return 0;
  }
}

void pce_vce_write(u32 port, u8 value) {
  switch (port & 7) {
    case PCE_PORT_VCE_CONTROL_0400: pce_vce_control = value; break;
    // Setting the index does not alter a colour, so it needs no catch-up; the data writes below
    // do.
    case PCE_PORT_VCE_INDEX_LOW_0402: pce_palette_index = (u16)((pce_palette_index & 0x100) | value); break;
    case PCE_PORT_VCE_INDEX_HIGH_0403: pce_palette_index = (u16)((pce_palette_index & 0xFF) | ((value & 1) << 8)); break;
    case PCE_PORT_VCE_DATA_LOW_0404:
      pce_render_catch_up();
      pce_palette[pce_palette_index] = (u16)((pce_palette[pce_palette_index] & 0x100) | value);
      break;
    case PCE_PORT_VCE_DATA_HIGH_0405:
      pce_render_catch_up();
      pce_palette[pce_palette_index] = (u16)((pce_palette[pce_palette_index] & 0xFF) | ((value & 1) << 8));
      // Only the high byte moves to the next entry, which lets a program stream colours as low,
      // high pairs. The mask wraps entry 511 to 0 and keeps the index inside pce_palette.
      pce_palette_index = (u16)((pce_palette_index + 1) & 0x1FF);
      break;
    default: break;
  }
}

u8 pce_vce_read(u32 port) {
  switch (port & 7) {
    case PCE_PORT_VCE_DATA_LOW_0404: return (u8)pce_palette[pce_palette_index];
    case PCE_PORT_VCE_DATA_HIGH_0405: {
      u8 high = (u8)((pce_palette[pce_palette_index] >> 8) & 1);
      pce_palette_index = (u16)((pce_palette_index + 1) & 0x1FF);
      return high;
    }
    default: return 0;
  }
}

s32 pce_vdc_half_line() {
  s32 irq = 0;
  s32 count = pce_supergrafx ? 2 : 1;
  pce_half_phase ^= 1;
  if (pce_half_phase) {
    if (pce_line_counter != LINE_FRAME) return 0;
    frontend_frame_done(pce_display_width, pce_display_height);
    if (pce_frame_will_draw()) {
      if (pce_supergrafx) pce_sprite_list_build(1);
      pce_sprite_list_build(0);
    }
    for (s32 v = 0; v < count; v++) {
      PceVdc &vdc = pce_vdc[v];
      vdc.dma_countdown = 0;
      vdc.satb_pending |= (vdc.regs[VDC_DCR] >> 4) & 1;
      vdc.regs[VDC_BYR] = vdc.byr_latch;
      // The mask 0xE3 drops the raster, SATB and DMA flags before vertical blank is set. The flag
      // is set even if CR bit 3 keeps the interrupt off.
      vdc.status = (u8)((vdc.status & 0xE3) | VDC_STATUS_VBLANK);
      if (vdc.regs[VDC_CR] & 0x8) irq = 1;
    }
    return irq;
  }
  pce_line_counter++;
  if (pce_line_counter >= LINE_WRAP) pce_line_counter = LINE_FIRST;
  if (pce_line_counter == LINE_FIRST) pce_render_position = LINE_FIRST;
  if (pce_line_counter == LINE_RENDER_END) {
    pce_render_catch_up();
    pce_render_position = RENDER_NONE;
  }
  for (s32 v = 0; v < count; v++) {
    PceVdc &vdc = pce_vdc[v];
    if (pce_line_counter == LINE_FIRST) {
      vdc.status &= (u8)~VDC_STATUS_VBLANK;
      vdc.regs[VDC_BYR]--;
    }
    if (pce_line_counter + 1 == (vdc.regs[VDC_RCR] & 0x3FF)) {
      vdc.status |= VDC_STATUS_RASTER;
      if (vdc.regs[VDC_CR] & 0x4) irq = 1;
    }
    if (pce_line_counter == LINE_SATB && vdc.satb_pending) {
      vdc.satb_pending = 0;
      vdc.status |= VDC_STATUS_SATB_DONE;
      if (vdc.regs[VDC_DCR] & 0x1) irq = 1;
    }
    if (vdc.dma_countdown) {
      // The countdown loses 4096 words per line. A transfer of 10000 words goes 5904, 1808, then
      // below zero, so its interrupt comes on the third line step.
      vdc.dma_countdown -= 4096;
      if (vdc.dma_countdown <= 0) {
        vdc.dma_countdown = 0;
        vdc.status |= VDC_STATUS_DMA_DONE;
        if (vdc.regs[VDC_DCR] & 0x2) irq = 1;
      }
    }
  }
  return irq;
}

// Fills only the scratch copy, so a -1 leaves the running machine as it was. The reads must keep
// the order used by pce_video_state_save, and the SuperGrafx flag comes early because it decides
// how many VRAM blocks and controllers follow.
s32 pce_video_state_parse(PceVideoState *out) {
  if (stream_expect_tag("PC-Engine Video")) return -1;
  out->supergrafx = stream_read_u32() ? 1 : 0;
  out->line_counter = (u16)stream_read_u16();
  out->render_position = (u16)stream_read_u16();
  out->horizontal_offset = (s32)stream_read_u32();
  out->vertical_crop = (s32)stream_read_u32();
  out->display_width = (s32)stream_read_u32();
  out->display_height = (s32)stream_read_u32();
  out->vertical_start = (s32)stream_read_u32();
  out->vertical_end = (s32)stream_read_u32();
  if (stream_failed()) return -1;
  // These index the frame buffer: anything the registers could not produce is refused.
  if (out->line_counter >= LINE_WRAP) return -1;
  if (out->render_position >= LINE_WRAP && out->render_position != RENDER_NONE) return -1;
  if (out->horizontal_offset < 0 || out->horizontal_offset > 32) return -1;
  if (out->vertical_crop < 0 || out->vertical_crop > 8) return -1;
  if (out->display_width < 32 || out->display_width > 512) return -1;
  if (out->display_height < 32 || out->display_height > 240) return -1;   // 240 before the first size update
  for (s32 i = 0; i < 512; i++) out->palette[i] = (u16)(stream_read_u16() & 0x1FF);
  s32 vdcs = out->supergrafx ? 2 : 1;
  for (s32 i = 0; i < vdcs * 65536; i++) out->vram[i] = (u16)stream_read_u16();
  // A file with one controller still yields defined contents for the second half, which
  // pce_video_state_apply copies as well.
  for (s32 i = vdcs * 65536; i < 2 * 65536; i++) out->vram[i] = 0;
  out->vce_control = (u8)stream_read_u8();
  out->palette_index = (u16)(stream_read_u16() & 0x1FF);
  for (s32 i = 0; i < 16; i++) out->vpc[i] = (u8)stream_read_u8();
  vdc_open_values(&out->vdc[1]);
  for (s32 v = 0; v < vdcs; v++) {
    PceVdc &vdc = out->vdc[v];
    vdc.select = (u8)(stream_read_u8() & 0x1F);
    vdc.status = (u8)stream_read_u8();
    vdc.byr_latch = (u16)stream_read_u16();
    vdc.write_latch = (u16)stream_read_u16();
    vdc.increment = (u16)stream_read_u16();
    vdc.map_width = (s32)stream_read_u32();
    vdc.map_height = (s32)stream_read_u32();
    vdc.satb_pending = stream_read_u32() ? 1 : 0;
    u32 countdown = stream_read_u32();
    // Compared while still unsigned, so a huge value becomes 65536, the longest possible transfer,
    // and not a negative count.
    vdc.dma_countdown = countdown > 65536 ? 65536 : (s32)countdown;
    for (s32 r = 0; r < 32; r++) vdc.regs[r] = (u16)stream_read_u16();
    if (vdc.map_width != 32 && vdc.map_width != 64 && vdc.map_width != 128) return -1;
    if (vdc.map_height != 256 && vdc.map_height != 512) return -1;
  }
  return stream_failed() ? -1 : 0;
}

// Expects a state that pce_video_state_parse accepted, as it checks nothing itself, and needs
// pce_vram to be allocated.
void pce_video_state_apply(const PceVideoState *in) {
  pce_supergrafx = (s32)in->supergrafx;
  pce_line_counter = in->line_counter;
  pce_render_position = in->render_position;
  pce_horizontal_offset = in->horizontal_offset;
  pce_vertical_crop = in->vertical_crop;
  pce_display_width = in->display_width;
  pce_display_height = in->display_height;
  pce_vertical_start = in->vertical_start;
  pce_vertical_end = in->vertical_end;
  mem_copy(pce_palette, in->palette, sizeof pce_palette);
  pce_render_clear();
  mem_copy(pce_vram, in->vram, 2 * 65536 * sizeof(u16));
  pce_vce_control = in->vce_control;
  pce_palette_index = in->palette_index;
  mem_copy(pce_vpc, in->vpc, sizeof pce_vpc);
  pce_vdc[0] = in->vdc[0];
  pce_vdc[1] = in->vdc[1];
}

// Any failed write leaves a nonzero bit in result, so the remaining writes still run and the
// failure is reported once at the end.
s32 pce_video_state_save() {
  s32 result = stream_write_tag("PC-Engine Video");
  result |= stream_write_u32((u32)pce_supergrafx);
  result |= stream_write_u16(pce_line_counter);
  result |= stream_write_u16(pce_render_position);
  result |= stream_write_u32((u32)pce_horizontal_offset);
  result |= stream_write_u32((u32)pce_vertical_crop);
  result |= stream_write_u32((u32)pce_display_width);
  result |= stream_write_u32((u32)pce_display_height);
  result |= stream_write_u32((u32)pce_vertical_start);
  result |= stream_write_u32((u32)pce_vertical_end);
  for (s32 i = 0; i < 512; i++) result |= stream_write_u16(pce_palette[i]);
  s32 vdcs = pce_supergrafx ? 2 : 1;
  // VRAM as little-endian bytes, one block per controller.
  static u8 bytes[131072];
  for (s32 v = 0; v < vdcs; v++) {
    const u16 *vram = pce_vram + (v << 16);
    for (s32 i = 0; i < 65536; i++) { bytes[2 * i] = (u8)vram[i]; bytes[2 * i + 1] = (u8)(vram[i] >> 8); }
    result |= stream_write_block(bytes, 131072);
  }
  result |= stream_write_u8(pce_vce_control);
  result |= stream_write_u16(pce_palette_index);
  result |= stream_write_block(pce_vpc, 16);
  for (s32 v = 0; v < vdcs; v++) {
    const PceVdc &vdc = pce_vdc[v];
    result |= stream_write_u8(vdc.select);
    result |= stream_write_u8(vdc.status);
    result |= stream_write_u16(vdc.byr_latch);
    result |= stream_write_u16(vdc.write_latch);
    result |= stream_write_u16(vdc.increment);
    result |= stream_write_u32((u32)vdc.map_width);
    result |= stream_write_u32((u32)vdc.map_height);
    result |= stream_write_u32((u32)vdc.satb_pending);
    result |= stream_write_u32((u32)vdc.dma_countdown);
    for (s32 r = 0; r < 32; r++) result |= stream_write_u16(vdc.regs[r]);
  }
  return result ? -1 : 0;
}
