// BG mode 7: the rotated and scaled 1024 x 1024 plane, drawn line by line with
// the per-line matrix samples. Windows and colour math come from BG1's
// colour-math segments, so the pixel loop carries no window test.
#include "sfc/ppu/ppu_internal.h"

// Sign-extends a 13-bit value by flipping the sign bit and subtracting its weight: 0x0FFF stays
// 4095, 0x1000 becomes -4096 and 0x1FFF becomes -1.
static inline s32 sign13(u16 value) { return (s32)((value & 0x1FFF) ^ 0x1000) - 0x1000; }

// Paints columns from up to but not including to. Kind is a template constant, so the colour-math
// choice is settled for each instance. xa and ya are references because the next segment continues
// from where this one stopped.
template <s32 Kind> static void mode7_segment(u16 *row, const u16 *sub, s32 from, s32 to, s32 &xa, s32 &ya, s32 dx,
                                              s32 dy, s32 x0, s32 y0, s32 h, s32 v, s32 line, s32 area,
                                              u8 *prio, u32 priority) {
  const u8 *vram = sfc_vram;
  const u32 *table = sfc_colour_table;
  for (s32 x = from; x < to; x++, xa += dx, ya += dy) {
    // The position has eight fraction bits; the shift drops them before the centre is added back.
    s32 px = x0 + (xa >> 8), py = y0 + (ya >> 8);
    u32 texel;
    // The unsigned casts let one comparison per axis reject negative positions too.
    if ((u32)px < 1024 && (u32)py < 1024) {
      // Tile numbers are in the even VRAM bytes and pixels in the odd ones. For px 9, py 17 the
      // map entry is 2 * 128 + 1 = 257, read from byte 514.
      u32 tile = vram[(((u32)py >> 3) * 128 + ((u32)px >> 3)) * 2];
      texel = vram[(tile * 64 + ((u32)py & 7) * 8 + ((u32)px & 7)) * 2 + 1];
    } else if (area == 0) {
      px &= 1023;
      py &= 1023;
      u32 tile = vram[(((u32)py >> 3) * 128 + ((u32)px >> 3)) * 2];
      texel = vram[(tile * 64 + ((u32)py & 7) * 8 + ((u32)px & 7)) * 2 + 1];
    } else if (area == 3) {
      texel = vram[((((u32)(line + v)) & 7) * 8 + (((u32)(x + h)) & 7)) * 2 + 1];
    } else {
      continue;
    }
    // Texel 0 is transparent: colour and priority keep what an earlier layer wrote.
    if (!texel) continue;
    u32 colour = table[texel];
    switch (Kind) {
      case SFC_MATH_FIXED_ADD: colour = sfc_colour_add(colour, table[256]); break;
      case SFC_MATH_FIXED_SUB: colour = sfc_colour_sub(colour, table[256]); break;
      case SFC_MATH_FIXED_ADD_HALF: colour = sfc_colour_add_half(colour, table[256]); break;
      case SFC_MATH_FIXED_SUB_HALF: colour = sfc_colour_sub_half(colour, table[256]); break;
      case SFC_MATH_SUB_ADD: colour = sfc_colour_add(colour, sub[x] & 0x7FFF); break;
      case SFC_MATH_SUB_SUB: colour = sfc_colour_sub(colour, sub[x] & 0x7FFF); break;
      case SFC_MATH_SUB_ADD_HALF:
        // Bit 15 of a sub-screen pixel selects the full sum instead of the halved one; it must be
        // masked off before the addition.
        colour = (sub[x] & 0x8000) ? sfc_colour_add(colour, sub[x] & 0x7FFF) : sfc_colour_add_half(colour, sub[x]);
        break;
      case SFC_MATH_SUB_SUB_HALF:
        colour = (sub[x] & 0x8000) ? sfc_colour_sub(colour, sub[x] & 0x7FFF) : sfc_colour_sub_half(colour, sub[x]);
        break;
      default: break;
    }
    row[x] = (u16)colour;
    prio[x] = (u8)priority;
  }
}

typedef void (*Mode7Segment)(u16 *, const u16 *, s32, s32, s32 &, s32 &, s32, s32, s32, s32, s32, s32, s32, s32, u8 *,
                             u32);
// Indexed directly by the segment's kind, so the order has to follow the SFC_MATH values.
static const Mode7Segment segment_painters[10] = {
    mode7_segment<SFC_MATH_NONE>,           mode7_segment<SFC_MATH_NONE>,
    mode7_segment<SFC_MATH_FIXED_ADD>,      mode7_segment<SFC_MATH_FIXED_SUB>,
    mode7_segment<SFC_MATH_FIXED_ADD_HALF>, mode7_segment<SFC_MATH_FIXED_SUB_HALF>,
    mode7_segment<SFC_MATH_SUB_ADD>,        mode7_segment<SFC_MATH_SUB_SUB>,
    mode7_segment<SFC_MATH_SUB_ADD_HALF>,   mode7_segment<SFC_MATH_SUB_SUB_HALF>,
};

void sfc_mode7_render_lines(u16 *buffer, const u8 *, s32 first, s32 last, u32 priority) {
  const SfcLayerSegments &seg = sfc_segments[0];
  s32 area = sfc_regs.m7sel >> 6;
  bool matrix = sfc_option(OPT_SFC_USE_MATRIX);
  for (s32 line = first; line <= last; line++) {
    s32 a = (s16)sfc_line_m7[0][line], b = (s16)sfc_line_m7[1][line];
    s32 c = (s16)sfc_line_m7[2][line], d = (s16)sfc_line_m7[3][line];
    s32 x0 = sign13(sfc_line_m7[4][line]), y0 = sign13(sfc_line_m7[5][line]);
    s32 h = sign13(sfc_line_hofs[0][line]), v = sign13(sfc_line_vofs[0][line]);
    s32 y = (sfc_regs.m7sel & 0x02) ? 255 - line : line;
    s32 u = h - x0, w = y + v - y0;
    s32 xa, ya, dx, dy;
    // Gives the plane position at screen column 0; each column then adds a and c. The value 256 is
    // a scale of one, so a = 512 moves two plane pixels per column.
    if (matrix) {
      xa = u * a + w * b;
      ya = w * d + u * c;
      dx = a;
      dy = c;
    } else {
      xa = u * 256;
      ya = w * 256;
      dx = 256;
      dy = 0;
    }
    s32 offset = SFC_ORIGIN + line * SFC_ROW;
    u16 *row = buffer + offset;
    const u16 *sub = sfc_sub_screen + offset;
    u8 *prio = sfc_priority + offset;
    s32 x = 0;
    for (s32 s = 0; s < 5; s++) {
      s32 end = seg.math_ends[s];
      if (end <= x) continue;
      s32 kind = seg.math_kinds[s];
      // A hidden segment draws nothing but must still advance the position, or the rest of the
      // line would be shifted.
      if (kind == SFC_MATH_HIDDEN) {
        xa += dx * (end - x);
        ya += dy * (end - x);
      } else {
        if (sfc_render_pass == 1) kind = SFC_MATH_NONE;
        segment_painters[kind](row, sub, x, end, xa, ya, dx, dy, x0, y0, h, v, line, area, prio, priority);
      }
      x = end;
    }
  }
}

void sfc_mode7_layer(s32 first, s32 last, s32 bg, u32 priority) {
  if (sfc_layer_hidden(bg)) return;
  sfc_mode7_render_lines(sfc_pass_buffer(), sfc_colour_window_mask(), first, last, priority);
}
