/*
 * Builds a 256-glyph font from character art at compile time and draws with it. The art is packed
 * into eight rows of two-bit pixels per glyph, so drawing needs no set-up call. One set of
 * routines writes palette bytes into a plain buffer; the other converts four 15-bit colours to a
 * frame surface's pixel format first. Text advances eight pixels per character.
 */
#include "frontend/font.h"

#include "frontend/helpers.h"

// Letters, digits and punctuation are drawn as a one-bit body (rows 0-6,
// columns 0-5); the right and lower edge (value 2) is derived from it at
// compile time: an empty pixel whose left, upper or upper-left neighbour is
// body. The graphic glyphs from 128 carry their two-bit values as written.
namespace {

struct Glyph {
  u16 rows[8];
};

constexpr Glyph body_glyph(const char *art) {
  // art: 7 rows of 6 characters, '#' = body.
  bool body[9][9] = {};
  // The grid holds the art shifted by one cell, so the neighbour tests at row 0 and column 0 read
  // empty cells. A lone '#' at the top left packs to rows 0x000B and 0x000A: body 3, with edge
  // pixels of 2 around it.
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 6; x++) body[y + 1][x + 1] = art[y * 6 + x] == '#';
  Glyph g{};
  for (int y = 0; y < 8; y++) {
    u16 row = 0;
    for (int x = 0; x < 8; x++) {
      u16 v = 0;
      if (body[y + 1][x + 1]) v = 3;
      else if (body[y + 1][x] || body[y][x + 1] || body[y][x]) v = 2;
      row |= (u16)(v << (2 * x));
    }
    g.rows[y] = row;
  }
  return g;
}

constexpr Glyph valued_glyph(const char *art) {
  // art: 8 rows of 8 characters '.', '1', '2', '3'.
  Glyph g{};
  for (int y = 0; y < 8; y++) {
    u16 row = 0;
    for (int x = 0; x < 8; x++) {
      char c = art[y * 8 + x];
      u16 v = c == '1' ? 1 : c == '2' ? 2 : c == '3' ? 3 : 0;
      row |= (u16)(v << (2 * x));
    }
    g.rows[y] = row;
  }
  return g;
}

struct Font {
  u16 glyph[256][8];
};

struct BodyArt {
  unsigned char code;
  const char *art;
};

#include "frontend/font_letters.inc"
#include "frontend/font_exact.inc"
#include "frontend/font_graphics.inc"

constexpr Font build_font() {
  Font f{};
  // The tables are applied in order, so a code listed twice keeps its last entry. A code in none
  // of them keeps zero rows and draws nothing.
  for (const BodyArt &b : letter_art) {
    Glyph g = body_glyph(b.art);
    for (int r = 0; r < 8; r++) f.glyph[b.code][r] = g.rows[r];
  }
  for (const BodyArt &b : exact_art) {
    Glyph g = valued_glyph(b.art);
    for (int r = 0; r < 8; r++) f.glyph[b.code][r] = g.rows[r];
  }
  for (const BodyArt &b : graphic_art) {
    Glyph g = valued_glyph(b.art);
    for (int r = 0; r < 8; r++) f.glyph[b.code][r] = g.rows[r];
  }
  return f;
}

constexpr Font font = build_font();

}  // namespace

const u16 osd_font[256][8] = {
#define ROW(c) {font.glyph[c][0], font.glyph[c][1], font.glyph[c][2], font.glyph[c][3], \
                font.glyph[c][4], font.glyph[c][5], font.glyph[c][6], font.glyph[c][7]}
#define ROW4(c) ROW(c), ROW(c + 1), ROW(c + 2), ROW(c + 3)
#define ROW16(c) ROW4(c), ROW4(c + 4), ROW4(c + 8), ROW4(c + 12)
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW16
#undef ROW4
#undef ROW
};

// The caller keeps the whole 8 by 8 block inside the buffer. The low two bits of colour_base must
// be clear to keep pixel values distinct: base 0x10 writes 0x12 for edges and 0x13 for bodies.
s32 font_draw_glyph8(u8 *buffer, s32 x, s32 y, s32 pitch, u8 character, u8 colour_base) {
  const u16 *rows = osd_font[character];
  for (s32 j = 0; j < 8; j++) {
    u8 *out = buffer + (y + j) * pitch + x;
    u32 row = rows[j];
    for (s32 i = 0; i < 8; i++, row >>= 2)
      if (row & 3) out[i] = (u8)(colour_base | (row & 3));
  }
  return 0;
}

s32 font_draw_number8(u8 *buffer, s32 x, s32 y, s32 pitch, s32 value, s32 digits, u8 colour_base) {
  u32 v = value < 0 ? 0u : (u32)value;
  // Filling from the right pads with zeros and drops digits that do not fit: with digits = 3, 7
  // shows as 007 and 1234 as 234.
  for (s32 d = digits - 1; d >= 0; d--) {
    font_draw_glyph8(buffer, x + 8 * d, y, pitch, (u8)('0' + v % 10), colour_base);
    v /= 10;
  }
  return 0;
}

s32 font_draw_text8(u8 *buffer, s32 x, s32 y, s32 pitch, const char *text, u8 colour_base) {
  for (; *text; text++, x += 8) font_draw_glyph8(buffer, x, y, pitch, (u8)*text, colour_base);
  return 0;
}

// ---------------------------------------------------------------------------
// Drawing on a FrameTarget.

template <typename Pixel>
static void plot_glyph(const FrameTarget *t, s32 x, s32 y, const u16 *rows, const u32 colour[4]) {
  // x and y count undoubled pixels: with FRAME_DOUBLE, position 8 starts at surface pixel 16 and
  // each glyph pixel covers two columns and two rows.
  bool doubled = (t->flags & FRAME_DOUBLE) != 0;
  bool scanlines = doubled && (t->flags & FRAME_SCANLINES);
  s32 scale = doubled ? 2 : 1;
  for (s32 j = 0; j < 8; j++) {
    u32 row = rows[j];
    for (s32 s = 0; s < scale; s++) {
      if (s == 1 && scanlines) break;
      u8 *line = frame_row(t, (y + j) * scale + s);
      u32 bits = row;
      for (s32 i = 0; i < 8; i++, bits >>= 2) {
        u32 v = bits & 3;
        if (!v) continue;
        for (s32 k = 0; k < scale; k++) {
          s32 px = (x + i) * scale + k;
          // Decided at compile time because a u32 cannot be cast to the three-byte struct, which
          // would stop the other branch compiling.
          if constexpr (sizeof(Pixel) == 3) {
            u8 *p = line + px * 3;
            p[0] = (u8)colour[v];
            p[1] = (u8)(colour[v] >> 8);
            p[2] = (u8)(colour[v] >> 16);
          } else {
            ((Pixel *)line)[px] = (Pixel)colour[v];
          }
        }
      }
    }
  }
}

struct Pixel24 {
  u8 b[3];
};

s32 osd_draw_glyph(FrameTarget *target, s32 x, s32 y, u8 character, const u16 colours[4]) {
  s32 width = target->width, height = target->height;
  if (target->flags & FRAME_DOUBLE) width /= 2, height /= 2;
  // A glyph is drawn whole or not at all. The limits are undoubled too, so a doubled 512 by 480
  // surface is tested as 256 by 240.
  if (x < 0 || y < 0 || x + 8 >= width || y + 8 >= height) return 0;
  u32 converted[4];
  for (s32 v = 0; v < 4; v++) {
    u32 r = colours[v] & 31, g = (colours[v] >> 5) & 31, b = (colours[v] >> 10) & 31;
    // With palette_base 10, colour 0x7FFF has level 5 in each channel and becomes 10 + 5 + 30 +
    // 180 = 225.
    if (target->bits_per_pixel == 8)
      converted[v] = (u32)(target->palette_base + frame_cube_level[r] + 6 * frame_cube_level[g] +
                           36 * frame_cube_level[b]);
    else
      converted[v] = frame_pack_rgb5(target, r, g, b);
  }
  const u16 *rows = osd_font[character];
  switch (target->bits_per_pixel) {
    case 8: plot_glyph<u8>(target, x, y, rows, converted); break;
    case 16: plot_glyph<u16>(target, x, y, rows, converted); break;
    case 24: plot_glyph<Pixel24>(target, x, y, rows, converted); break;
    case 32: plot_glyph<u32>(target, x, y, rows, converted); break;
  }
  return 0;
}

s32 osd_draw_text(FrameTarget *target, s32 x, s32 y, const char *text, const u16 colours[4]) {
  for (; *text; text++, x += 8) osd_draw_glyph(target, x, y, (u8)*text, colours);
  return 0;
}
