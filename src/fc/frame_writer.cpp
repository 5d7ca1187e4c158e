// The Famicom frame writer: counts frame skips and converts the picture
// processor's colour numbers into the display surface through a pixel map
// rebuilt from the palette for every drawn frame.
#include "fc/ppu.h"
#include "frontend/frame.h"
#include <cstring>
#include "frontend/helpers.h"

s32 fc_skip_counter;

// Colour levels 0-5 as the octal digits R, G, B, indexed by a palette byte AND 63.
static const u16 COLOUR_LEVELS[64] = {
    0222, 0013, 0003, 0103, 0303, 0301, 0300, 0100, 0110, 0110, 0010, 0010, 0011, 0000, 0000, 0000,
    0333, 0034, 0114, 0304, 0404, 0403, 0412, 0411, 0330, 0130, 0030, 0131, 0033, 0000, 0000, 0000,
    0444, 0145, 0335, 0415, 0505, 0514, 0522, 0531, 0440, 0340, 0040, 0141, 0044, 0111, 0000, 0000,
    0555, 0355, 0445, 0535, 0515, 0535, 0544, 0543, 0551, 0451, 0353, 0454, 0155, 0333, 0000, 0000,
};

s32 fc_frame_will_skip() { return fc_skip_counter < frontend_frame_skip; }

// A 5-bit component placed under the top five bits of its mask.
static u32 place(u32 mask, u32 value5) {
  if (!mask) return 0;
  s32 top = 31;
  while (!(mask & (1u << top))) top--;
  s32 shift = top - 4;
  return (shift >= 0 ? value5 << shift : value5 >> -shift) & mask;
}

static u32 surface_colour(const FrameTarget *target, u16 levels) {
  u32 r = (levels >> 6) & 7, g = (levels >> 3) & 7, b = levels & 7;
  if (target->bits_per_pixel == 8) return (u32)target->palette_base + r + 6 * g + 36 * b;
  return place(target->red_mask, 6 * r) | place(target->green_mask, 6 * g) | place(target->blue_mask, 6 * b);
}

template <s32 BYTES> static inline void store(u8 *out, u32 colour) {
  if constexpr (BYTES == 1) {
    *out = (u8)colour;
  } else if constexpr (BYTES == 2) {
    u16 value = (u16)colour;
    std::memcpy(out, &value, 2);
  } else if constexpr (BYTES == 3) {
    out[0] = (u8)colour;
    out[1] = (u8)(colour >> 8);
    out[2] = (u8)(colour >> 16);
  } else {
    std::memcpy(out, &colour, 4);
  }
}

// One surface row from one picture row, for a pixel size known at compile time.
template <s32 BYTES>
static void convert_row(u8 *out, const u8 *source, s32 columns, const u32 *map, bool twice) {
  if (twice) {
    for (s32 column = 0; column < columns; column++, out += 2 * BYTES) {
      u32 colour = map[source[column]];
      store<BYTES>(out, colour);
      store<BYTES>(out + BYTES, colour);
    }
  } else {
    s32 column = 0;
    if constexpr (BYTES == 4) {
      // Four pixels a turn, two 64-bit stores (surfaces are little-endian).
      for (; column + 4 <= columns; column += 4, out += 16) {
        u64 low = (u64)map[source[column]] | ((u64)map[source[column + 1]] << 32);
        u64 high = (u64)map[source[column + 2]] | ((u64)map[source[column + 3]] << 32);
        std::memcpy(out, &low, 8);
        std::memcpy(out + 8, &high, 8);
      }
    }
    for (; column < columns; column++, out += BYTES) store<BYTES>(out, map[source[column]]);
  }
}

s32 fc_frame_out(FrameTarget *target) {
  if (target->flags & FRAME_QUERY) return fc_skip_counter < frontend_frame_skip ? -1 : 0;
  fc_skip_counter++;
  if (fc_skip_counter <= frontend_frame_skip) return -1;
  fc_skip_counter = 0;
  if (!fc_frame_buffer || !target->pixels) return 0;

  // The pixel map, rebuilt only when the palette or the surface format differs
  // from what it was built for.
  const u8 *palette = fc_ppu_palette();
  static u32 map[256];
  static u8 map_palette[32];
  static u32 map_format[5];
  static bool map_built;
  const u32 format[5] = {(u32)target->bits_per_pixel, (u32)target->palette_base, target->red_mask,
                         target->green_mask, target->blue_mask};
  if (!map_built || std::memcmp(map_palette, palette, 32) != 0 || std::memcmp(map_format, format, sizeof format) != 0) {
    std::memcpy(map_palette, palette, 32);
    std::memcpy(map_format, format, sizeof format);
    map_built = true;
    for (s32 v = 0; v < 256; v++) {
      u16 levels = 0;
      if (v < 64) levels = COLOUR_LEVELS[((v & 3) ? palette[v & 31] : palette[0]) & 63];
      map[v] = surface_colour(target, levels);
    }
  }

  s32 bytes = target->bits_per_pixel / 8;
  if (bytes < 1 || bytes > 4) return 0;
  bool twice = (target->flags & FRAME_DOUBLE) != 0;
  bool scanlines = twice && (target->flags & FRAME_SCANLINES);
  s32 scale = twice ? 2 : 1;
  s32 width = target->width / scale, height = target->height / scale;
  s32 columns = width < fc_shown_width ? width : fc_shown_width;
  s32 rows = height < fc_shown_height ? height : fc_shown_height;
  s32 source_x = (fc_shown_width - columns) / 2, source_y = (fc_shown_height - rows) / 2;
  s32 target_x = (width - columns) / 2, target_y = (height - rows) / 2;

  for (s32 row = 0; row < rows; row++) {
    const u8 *source = fc_frame_buffer + (fc_top_margin + source_y + row) * FC_FRAME_PITCH + 16 + fc_left_offset + source_x;
    for (s32 copy = 0; copy < scale; copy++) {
      if (copy == 1 && scanlines) break;
      s32 surface_row = (target_y + row) * scale + copy;
      if (target->flags & FRAME_BOTTOM_UP) surface_row = target->height - 1 - surface_row;
      u8 *out = (u8 *)target->pixels + (s64)surface_row * target->pitch + (s64)target_x * scale * bytes;
      switch (bytes) {
        case 1: convert_row<1>(out, source, columns, map, twice); break;
        case 2: convert_row<2>(out, source, columns, map, twice); break;
        case 3: convert_row<3>(out, source, columns, map, twice); break;
        default: convert_row<4>(out, source, columns, map, twice); break;
      }
    }
  }
  return 0;
}
