/*
 * Checks the on-screen font by comparing glyph rows with constants and by drawing into memory and
 * reading pixels back. Surface pairs a zeroed buffer with the FrameTarget that describes it, so a
 * nonzero pixel must come from a draw call. The drawing tests cover four colour depths, clipping,
 * doubled, scanline and bottom-up targets, and the functions that draw into a plain 8-bit buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frontend/font.h"
#include "frontend/frame.h"

namespace {

// The target keeps a raw pointer into bytes, so the vector must not be resized, nor a Surface
// copied, while the target is in use.
struct Surface {
  std::vector<u8> bytes;
  FrameTarget target;
  Surface(s32 width, s32 height, s32 bits, u32 flags = 0) {
    s32 pitch = width * bits / 8;
    bytes.assign((size_t)(pitch * height), 0);
    target = {bytes.data(), width, height, pitch, bits, bits == 8 ? PALETTE_CUBE_BASE : 0, 0, 0, 0, flags};
    if (bits == 16) target.red_mask = 0xF800, target.green_mask = 0x07E0, target.blue_mask = 0x001F;
    if (bits >= 24) target.red_mask = 0xFF0000, target.green_mask = 0xFF00, target.blue_mask = 0xFF;
  }
  // Coordinates are memory rows and columns: the flags are ignored, so callers work out doubling
  // and bottom-up order themselves. Bytes are combined lowest first.
  u32 pixel(s32 x, s32 y) const {
    const u8 *p = bytes.data() + y * target.pitch + x * target.bits_per_pixel / 8;
    switch (target.bits_per_pixel) {
      case 8: return p[0];
      case 16: return (u32)(p[0] | p[1] << 8);
      case 24: return (u32)(p[0] | p[1] << 8 | p[2] << 16);
      default: return (u32)(p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24);
    }
  }
};

const u16 white[4] = {0, 0x7FFF, 0x7FFF, 0x7FFF};

}  // namespace

TEST(Font, example_glyphs_have_their_rows) {
  const u16 a[8] = {0x02F0, 0x0BAC, 0x0B2C, 0x2C2B, 0x2FFF, 0x2EAB, 0x2C0B, 0x280A};
  const u16 zero[8] = {0x03FC, 0x2EAB, 0x2C0B, 0x2C0B, 0x2C0B, 0x2C0B, 0x2BFE, 0x0AA8};
  const u16 r[8] = {0x0BFF, 0x2EAB, 0x2C0B, 0x2BFF, 0x2FAB, 0x2E0B, 0x2C0B, 0x280A};
  for (s32 i = 0; i < 8; i++) {
    EXPECT_EQ(osd_font['A'][i], a[i]) << i;
    EXPECT_EQ(osd_font['0'][i], zero[i]) << i;
    EXPECT_EQ(osd_font['R'][i], r[i]) << i;
  }
  for (s32 c = 0; c <= 32; c++)
    for (s32 i = 0; i < 8; i++) EXPECT_EQ(osd_font[c][i], 0) << c;
  for (s32 c = 33; c < 127; c++) {
    u32 any = 0;
    for (s32 i = 0; i < 8; i++) any |= osd_font[c][i];
    EXPECT_NE(any, 0u) << "glyph " << c << " is empty";
  }
}

TEST(Font, colour_words_convert_to_each_depth) {
  // Red is the low five bits of the word, so 0x001F gives 0xF800 on 5-6-5. At 24 and 32 bits a
  // full level of 31 becomes 31 * 8 = 0xF8. At 8 bits full red is step 5, and white is 5 + 5 * 6 +
  // 5 * 36 = 215.
  struct Case {
    s32 bits;
    u16 colour;
    u32 pixel;
  } cases[] = {
      {16, 0x7FFF, 0xFFDF},       // green's lowest bit stays 0 on 5-6-5
      {16, 0x001F, 0xF800},
      {32, 0x7FFF, 0xF8F8F8},
      {32, 0x7C00, 0x0000F8},     // blue lives in bits 10-14 of the word
      {24, 0x03E0, 0x00F800},
      {8, 0x001F, PALETTE_CUBE_BASE + 5},
      {8, 0x7FFF, PALETTE_CUBE_BASE + 215},
  };
  for (const Case &c : cases) {
    Surface s(64, 32, c.bits);
    // Entries 1 to 3 share the colour, so the result does not depend on which of them the sampled
    // pixel uses.
    const u16 colours[4] = {0, c.colour, c.colour, c.colour};
    osd_draw_glyph(&s.target, 8, 8, '|', colours);
    EXPECT_EQ(s.pixel(8 + 2, 8), c.pixel) << c.bits << " " << c.colour;
  }
}

TEST(Font, glyphs_are_clipped_whole_and_doubled_text_covers_its_cells) {
  Surface s(64, 32, 32);
  osd_draw_glyph(&s.target, 8, 32 - 8, 'A', white);   // y + 8 must be below the height
  // One column off the left edge drops the whole glyph, including the seven columns that would
  // fit.
  osd_draw_glyph(&s.target, -1, 0, 'A', white);
  for (u8 b : s.bytes) ASSERT_EQ(b, 0);
  osd_draw_glyph(&s.target, 8, 32 - 9, 'A', white);
  EXPECT_NE(s.pixel(8 + 2, 32 - 9), 0u);

  Surface d(320, 240, 32, FRAME_DOUBLE);
  // Four 8-pixel cells span columns 8-39 and rows 8-15, which double to 16-79 and 16-31.
  osd_draw_text(&d.target, 8, 8, "REC.", white);
  s32 min_x = 1000, max_x = -1, min_y = 1000, max_y = -1;
  for (s32 y = 0; y < 240; y++)
    for (s32 x = 0; x < 320; x++)
      if (d.pixel(x, y)) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      }
  EXPECT_GE(min_x, 16);
  EXPECT_LE(max_x, 79);
  EXPECT_GE(min_y, 16);
  EXPECT_LE(max_y, 31);

  Surface sl(320, 240, 32, FRAME_DOUBLE | FRAME_SCANLINES);
  // The doubled glyph covers rows 16-31, of which the odd ones must stay black.
  osd_draw_glyph(&sl.target, 8, 8, '|', white);
  for (s32 x = 0; x < 320; x++)
    for (s32 y = 17; y < 32; y += 2) ASSERT_EQ(sl.pixel(x, y), 0u);
  EXPECT_NE(sl.pixel(20, 16), 0u);

  Surface up(64, 32, 32, FRAME_BOTTOM_UP);
  osd_draw_glyph(&up.target, 8, 8, '|', white);
  EXPECT_NE(up.pixel(10, 31 - 8), 0u);   // picture row 8 is memory row height-1-8

  Surface gap(64, 32, 8);
  osd_draw_text(&gap.target, 8, 8, " !", white);   // a blank still advances by 8
  EXPECT_EQ(gap.pixel(8 + 2, 8), 0u);
  EXPECT_NE(gap.pixel(16 + 2, 8), 0u);
}

TEST(Font, eight_bit_game_buffers) {
  std::vector<u8> buffer(64 * 16, 0);
  font_draw_number8(buffer.data(), 0, 0, 64, 1234567, 3, 0x40);   // only the last three digits
  std::vector<u8> expect(64 * 16, 0);
  font_draw_glyph8(expect.data(), 0, 0, 64, '5', 0x40);
  font_draw_glyph8(expect.data(), 8, 0, 64, '6', 0x40);
  font_draw_glyph8(expect.data(), 16, 0, 64, '7', 0x40);
  EXPECT_EQ(buffer, expect);
  EXPECT_EQ(buffer[2], 0x40 | 3);   // '5' starts with body pixels
}
