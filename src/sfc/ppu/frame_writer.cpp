// The frame writer: the finished picture of the main screen into the display
// surface at 8, 16, 24 or 32 bits, 1x or 2x, with or without scanlines,
// centred and clipped, through colour tables rebuilt only when the surface's
// format changes; it also counts the frame skip for the renderer.
#include "sfc/ppu/ppu_internal.h"

#include "frontend/frame.h"
#include "frontend/helpers.h"

#include <cstring>

// Cube levels of a 5-bit component: plain, then the four cells of the 2x2
// ordered dither (D3 D4 over D1 D2).
static const u8 cube_levels[5][32] = {
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5},
    {0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 2, 1, 2, 2, 2, 2, 3, 2, 3, 3, 3, 3, 4, 3, 4, 4, 4, 4, 5, 4, 5, 5},
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5},
    {0, 1, 0, 1, 0, 1, 1, 2, 1, 2, 1, 2, 2, 3, 2, 3, 2, 3, 3, 4, 3, 4, 3, 4, 4, 5, 4, 5, 4, 5, 5, 5},
    {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5},
};

// The inputs that decide the contents or layout of the colour tables. A new input to build_tables
// must be added here and to the comparison in sfc_frame_out, or an old table stays in use.
struct TableKey {
  s32 bits_per_pixel, palette_base;
  u32 red_mask, green_mask, blue_mask, flags;
  s32 hires;
};
static TableKey table_key;
static char mode_message[16];

// Packs three levels of 0-5 into a 6x6x6 palette cube with blue weighted 36, green 6 and red 1.
// Colour 0x7FFF gives base + 180 + 30 + 5, the last of 216 entries.
static u8 cube(s32 level_table, u32 colour, s32 base) {
  const u8 *d = cube_levels[level_table];
  return (u8)(base + 36 * d[(colour >> 10) & 31] + 6 * d[(colour >> 5) & 31] + d[colour & 31]);
}

static u32 packed(const FrameTarget *t, u32 colour) {
  return frame_pack_rgb5(t, colour & 31, (colour >> 5) & 31, (colour >> 10) & 31);
}

// Fills the tables for all 32768 colours. The offsets chosen here for each depth and doubling are
// read back by write_row, so the two must change together.
static void build_tables(const FrameTarget *t, bool doubled, bool hires) {
  u8 *out = sfc_out_colours;
  for (u32 c = 0; c < 32768; c++) {
    switch (t->bits_per_pixel) {
      case 8:
        if (!doubled) {
          out[c] = cube(0, c, t->palette_base);
        } else if (!hires) {
          // Without hires both pixels of a pair show the same colour, so their dithered indices
          // sit side by side. The upper target row uses the first 64 KB and the lower row the
          // second.
          out[c * 2] = cube(3, c, t->palette_base);
          out[c * 2 + 1] = cube(4, c, t->palette_base);
          out[65536 + c * 2] = cube(1, c, t->palette_base);
          out[65536 + c * 2 + 1] = cube(2, c, t->palette_base);
        } else {
          // In hires the left and right pixels come from different source colours, so each dither
          // cell gets its own 32 KB table instead of an interleaved pair.
          out[c] = cube(3, c, t->palette_base);
          out[32768 + c] = cube(4, c, t->palette_base);
          out[65536 + c] = cube(1, c, t->palette_base);
          out[98304 + c] = cube(2, c, t->palette_base);
        }
        break;
      case 16: {
        u32 p = packed(t, c);
        // The pixel is stored twice in one 32-bit entry, letting write_row emit a doubled pixel
        // with a single four-byte copy. Hires needs single entries, since its two halves differ.
        if (doubled && !hires) {
          u32 twice = p | p << 16;
          std::memcpy(out + c * 4, &twice, 4);
        } else {
          u16 half = (u16)p;
          std::memcpy(out + c * 2, &half, 2);
        }
        break;
      }
      case 24: {
        // Each byte of the packed pixel has its own 32 KB plane, lowest byte first.
        u32 p = packed(t, c);
        out[c] = (u8)p;
        out[32768 + c] = (u8)(p >> 8);
        out[65536 + c] = (u8)(p >> 16);
        break;
      }
      default: {
        u32 p = packed(t, c);
        std::memcpy(out + c * 4, &p, 4);
        break;
      }
    }
  }
}

// Averages the two hires planes for a 1x target, which has just one column for each pair. The last
// line is inclusive, and both ends are clamped to the buffer's line range.
void sfc_blend_hires_planes(s32 first, s32 last) {
  if (first < 0) first = 0;
  if (last > SFC_MAX_LINE) last = SFC_MAX_LINE;
  for (s32 line = first; line <= last; line++) {
    u16 *row = sfc_main_screen + SFC_ORIGIN + line * SFC_ROW;
    u16 *odd = row + SFC_PLANE;
    for (s32 x = 0; x < 256; x++) {
      u16 blended = (u16)sfc_colour_add_half(row[x] & 0x7FFF, odd[x] & 0x7FFF);
      // Both planes keep the blend, so drawing the same frame again (as the
      // paused loop does) shows the same picture.
      row[x] = blended;
      odd[x] = blended;
    }
  }
}

// One source row into one target row; bytes per target pixel and the
// doubling by the table layout.
static void write_row(const FrameTarget *t, u8 *dst, const u16 *src, const u16 *odd_plane, s32 count, bool doubled,
                      bool hires, bool odd_row) {
  const u8 *table = sfc_out_colours;
  switch (t->bits_per_pixel) {
    case 8:
      if (!doubled) {
        for (s32 i = 0; i < count; i++) dst[i] = table[src[i] & 0x7FFF];
      } else if (!hires) {
        const u8 *pairs = table + (odd_row ? 65536 : 0);
        for (s32 i = 0; i < count; i++) {
          u32 c = src[i] & 0x7FFF;
          dst[2 * i] = pairs[c * 2];
          dst[2 * i + 1] = pairs[c * 2 + 1];
        }
      } else {
        const u8 *left = table + (odd_row ? 65536 : 0), *right = table + (odd_row ? 98304 : 32768);
        for (s32 i = 0; i < count; i++) {
          dst[2 * i] = left[src[i] & 0x7FFF];
          dst[2 * i + 1] = right[odd_plane[i] & 0x7FFF];
        }
      }
      break;
    case 16:
      if (!doubled) {
        for (s32 i = 0; i < count; i++) std::memcpy(dst + 2 * i, table + (src[i] & 0x7FFF) * 2, 2);
      } else if (!hires) {
        for (s32 i = 0; i < count; i++) std::memcpy(dst + 4 * i, table + (src[i] & 0x7FFF) * 4, 4);
      } else {
        for (s32 i = 0; i < count; i++) {
          std::memcpy(dst + 4 * i, table + (src[i] & 0x7FFF) * 2, 2);
          std::memcpy(dst + 4 * i + 2, table + (odd_plane[i] & 0x7FFF) * 2, 2);
        }
      }
      break;
    case 24: {
      s32 per = doubled ? 2 : 1;
      for (s32 i = 0; i < count; i++)
        for (s32 k = 0; k < per; k++) {
          // The second pixel of a hires pair comes from the odd plane; in plain doubling it
          // repeats the first.
          u32 c = ((hires && k) ? odd_plane[i] : src[i]) & 0x7FFF;
          u8 *p = dst + 3 * (i * per + k);
          p[0] = table[c];
          p[1] = table[32768 + c];
          p[2] = table[65536 + c];
        }
      break;
    }
    default: {
      const u32 *colours = (const u32 *)(const void *)table;
      if (!doubled) {
        // Four pixels a step: the common path of every presented frame.
        s32 i = 0;
        for (; i + 4 <= count; i += 4) {
          std::memcpy(dst + 4 * i, &colours[src[i] & 0x7FFF], 4);
          std::memcpy(dst + 4 * i + 4, &colours[src[i + 1] & 0x7FFF], 4);
          std::memcpy(dst + 4 * i + 8, &colours[src[i + 2] & 0x7FFF], 4);
          std::memcpy(dst + 4 * i + 12, &colours[src[i + 3] & 0x7FFF], 4);
        }
        // Finishes the one to three pixels left over when the clipped width is not a multiple of
        // four.
        for (; i < count; i++) std::memcpy(dst + 4 * i, &colours[src[i] & 0x7FFF], 4);
      } else {
        for (s32 i = 0; i < count; i++) {
          u32 pair[2] = {colours[src[i] & 0x7FFF], colours[(hires ? odd_plane[i] : src[i]) & 0x7FFF]};
          std::memcpy(dst + 8 * i, pair, 8);
        }
      }
      break;
    }
  }
}

// Returns -1 when the frame is to be skipped and 0 otherwise, including when nothing can be drawn.
// With a skip of 2, two calls return -1, the third draws and the count starts again at 0.
s32 sfc_frame_out(FrameTarget *target) {
  // A query predicts the answer of the next real call without advancing the count: count < skip
  // here is the same test as count + 1 <= skip below.
  if (target->flags & FRAME_QUERY) return sfc_frame_skip_count < frontend_frame_skip ? -1 : 0;
  sfc_frame_skip_count++;
  if (sfc_frame_skip_count <= frontend_frame_skip) return -1;
  sfc_frame_skip_count = 0;
  if (!sfc_main_screen || !sfc_out_colours || !target->pixels) return 0;
  if (sfc_option(OPT_SFC_DISPLAY_MODE) && sfc_io_page) {
    char digits[16];
    text_copy(mode_message, "Mode ");
    text_append(mode_message, text_from_int(sfc_reg(SFC_REG_BGMODE) & 7, digits, 10));
    osd_show_message_once(mode_message);
  }
  bool doubled = target->flags & FRAME_DOUBLE;
  bool hires = sfc_hires_frame != 0;
  // This has to run before the rows are written, because the 1x path reads only the first plane.
  if (!doubled && hires) sfc_blend_hires_planes(0, 224);
  s32 bpp = target->bits_per_pixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  s32 scale = doubled ? 2 : 1;
  // Sizes are compared in source pixels, so a doubled target counts at half its width and height.
  s32 tw = target->width / scale, th = target->height / scale;
  s32 w = sfc_shown_width, h = sfc_shown_height;
  s32 shown_w = w < tw ? w : tw, shown_h = h < th ? h : th;
  if (shown_w <= 0 || shown_h <= 0) return 0;
  // The first term centres the picture and the second cancels the negative part when it is
  // clipped. For 256 pixels on a 320-wide target the column is 32; on a 200-wide one it is -28 +
  // 28 = 0, and source_col skips 28 pixels.
  s32 target_row = (th - h) / 2 + (h - shown_h) / 2, target_col = (tw - w) / 2 + (w - shown_w) / 2;
  s32 source_row = sfc_first_shown_line + (h - shown_h) / 2, source_col = (w - shown_w) / 2;
  TableKey key = {bpp, target->palette_base, target->red_mask, target->green_mask, target->blue_mask,
                  target->flags, hires ? 1 : 0};
  // At 1x the planes are already blended, so the tables and rows use the plain layout even for a
  // hires frame.
  bool table_hires = doubled && hires;
  if (sfc_out_colours_stale || key.bits_per_pixel != table_key.bits_per_pixel ||
      key.palette_base != table_key.palette_base || key.red_mask != table_key.red_mask ||
      key.green_mask != table_key.green_mask || key.blue_mask != table_key.blue_mask || key.flags != table_key.flags ||
      key.hires != table_key.hires) {
    build_tables(target, doubled, table_hires);
    table_key = key;
    sfc_out_colours_stale = 0;
  }
  s32 bytes = bpp / 8;
  // The first pass writes the even target rows and the second the odd ones. With scanlines the
  // second is left out, so the odd rows keep whatever the surface held.
  for (s32 pass = 0; pass < scale; pass++) {
    if (pass == 1 && (target->flags & FRAME_SCANLINES)) break;
    for (s32 row = 0; row < shown_h; row++) {
      const u16 *src = sfc_main_screen + SFC_ORIGIN + (source_row + row) * SFC_ROW + source_col;
      u8 *dst = frame_row(target, (target_row + row) * scale + pass) + (s64)target_col * scale * bytes;
      write_row(target, dst, src, src + SFC_PLANE, shown_w, doubled, table_hires, pass == 1);
    }
  }
  return 0;
}
