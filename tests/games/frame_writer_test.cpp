#include "games_fixture.h"

namespace {

// Pixels of the title that are known: the 'H' of "High Score " at (80, 48)
// of the screen, window position (48, 16), base 0: body value 3 is palette 3
// (7FFF, white), edge value 2 is palette 2 (7DEF: red 15, green 15, blue 31).
struct Known {
  s32 x, y;   // in the 256 x 240 window
  u32 value;
};

Known find_in_h(u32 value, s32 min_row) {
  const u16 *rows = osd_font['H'];
  for (s32 j = min_row; j < 8; j++)
    for (s32 i = 0; i < 8; i++)
      if (((rows[j] >> (2 * i)) & 3) == value) return {48 + i, 16 + j, value};
  return {-1, -1, value};
}

class FrameWriter : public GamesFixture {
 protected:
  Known white = find_in_h(3, 4), grey = find_in_h(2, 4);
  void SetUp() override {
    GamesFixture::SetUp();
    ASSERT_GE(white.x, 0);
    ASSERT_GE(grey.x, 0);
    step();
  }
};

}  // namespace

TEST_F(FrameWriter, eight_bits_go_through_the_colour_cube) {
  FrameTarget t = target(256, 240, 8);
  ASSERT_EQ(games_frame_out(&t), 0);
  EXPECT_EQ(pixel(t, white.x, white.y), 10u + 5 + 6 * 5 + 36 * 5);
  EXPECT_EQ(pixel(t, grey.x, grey.y), 10u + 2 + 6 * 2 + 36 * 5);
  EXPECT_EQ(pixel(t, 0, 0), 10u);
}

TEST_F(FrameWriter, eight_bits_doubled_dither_each_block) {
  for (u32 flags : {(u32)FRAME_DOUBLE, FRAME_DOUBLE | FRAME_BOTTOM_UP, FRAME_DOUBLE | FRAME_SCANLINES}) {
    FrameTarget t = target(512, 480, 8, flags, 0x77);
    ASSERT_EQ(games_frame_out(&t), 0);
    auto at = [&](s32 x, s32 y) {
      return pixel(t, x, (flags & FRAME_BOTTOM_UP) ? 479 - y : y);
    };
    bool scanlines = (flags & FRAME_SCANLINES) != 0;
    const u32 top = 10 + 5 + 30 + 180;   // white: level 5 in all four tables
    for (s32 k = 0; k < 4; k++) {
      u32 want = (k >= 2 && scanlines) ? 0x77 : top;
      EXPECT_EQ(at(2 * white.x + k % 2, 2 * white.y + k / 2), want) << "flags " << flags << " corner " << k;
    }
    // 7DEF: tables D2/D3 give 3 for component 15 on the first row, D0/D1 give 2 on the second.
    EXPECT_EQ(at(2 * grey.x, 2 * grey.y), 10u + 3 + 18 + 180);
    EXPECT_EQ(at(2 * grey.x + 1, 2 * grey.y), 10u + 3 + 18 + 180);
    EXPECT_EQ(at(2 * grey.x, 2 * grey.y + 1), scanlines ? 0x77 : 10u + 2 + 12 + 180);
    EXPECT_EQ(at(2 * grey.x + 1, 2 * grey.y + 1), scanlines ? 0x77 : 10u + 2 + 12 + 180);
  }
}

TEST_F(FrameWriter, sixteen_twenty_four_and_thirty_two_bits_fill_the_top_of_each_mask) {
  struct Case {
    s32 bpp;
    u32 white, grey;
  } cases[] = {{16, 0xFFDF, 0x7BDF}, {24, 0xF8F8F8, 0x7878F8}, {32, 0xF8F8F8, 0x7878F8}};
  for (const Case &c : cases) {
    FrameTarget t = target(256, 240, c.bpp);
    ASSERT_EQ(games_frame_out(&t), 0);
    EXPECT_EQ(pixel(t, white.x, white.y), c.white) << c.bpp;
    EXPECT_EQ(pixel(t, grey.x, grey.y), c.grey) << c.bpp;
    EXPECT_EQ(pixel(t, 0, 0), 0u) << c.bpp;
  }
  // 5-5-5 masks on a 16-bit surface.
  FrameTarget t = target(256, 240, 16);
  t.red_mask = 0x7C00, t.green_mask = 0x03E0, t.blue_mask = 0x001F;
  ASSERT_EQ(games_frame_out(&t), 0);
  EXPECT_EQ(pixel(t, grey.x, grey.y), (15u << 10) | (15u << 5) | 31u);
  // 32 bits doubled with scanlines and bottom-up.
  t = target(512, 480, 32, FRAME_DOUBLE | FRAME_SCANLINES | FRAME_BOTTOM_UP, 0x11);
  ASSERT_EQ(games_frame_out(&t), 0);
  EXPECT_EQ(pixel(t, 2 * white.x + 1, 479 - 2 * white.y), 0xF8F8F8u);
  EXPECT_EQ(pixel(t, 2 * white.x + 1, 479 - (2 * white.y + 1)), 0x11111111u);
}

TEST_F(FrameWriter, window_is_centred_and_clipped_to_the_surface) {
  // Larger surface: the window sits in its middle and the rest is left alone.
  FrameTarget t = target(320, 260, 32, 0, 0x55);
  ASSERT_EQ(games_frame_out(&t), 0);
  EXPECT_EQ(pixel(t, white.x + 32, white.y + 10), 0xF8F8F8u);
  EXPECT_EQ(pixel(t, 31, 10), 0x55555555u);
  EXPECT_EQ(pixel(t, 32, 10), 0u);
  EXPECT_EQ(pixel(t, 288, 10), 0x55555555u);
  // Smaller surface: the middle of the window is shown.
  t = target(200, 200, 32);
  ASSERT_EQ(games_frame_out(&t), 0);
  EXPECT_EQ(pixel(t, white.x - 28, white.y - 20), 0xF8F8F8u);
  // The shooting game's window is 320 wide.
  step(PAD_RUN);
  ASSERT_EQ(games_frame_width(), 320);
  t = target(320, 240, 32);
  ASSERT_EQ(games_frame_out(&t), 0);
  EXPECT_EQ(pixel(t, 0, 0), 0xF8u) << "band 0 is 7C00: blue 31";
  EXPECT_EQ(pixel(t, 0, 239), 0u) << "band 31 is black";
}

TEST_F(FrameWriter, skips_frames_by_the_frame_skip_and_answers_queries) {
  frontend_frame_skip = 2;
  FrameTarget t = target(256, 240, 32);
  FrameTarget query = t;
  query.flags = FRAME_QUERY;
  std::vector<s32> results;
  for (s32 i = 0; i < 3; i++) {
    results.push_back(games_frame_out(&query));
    results.push_back(games_frame_out(&t));
  }
  EXPECT_EQ(results, (std::vector<s32>{-1, -1, -1, -1, 0, 0}));
  frontend_frame_skip = -1;
  for (s32 i = 0; i < 3; i++) EXPECT_EQ(games_frame_out(&t), 0);
}
