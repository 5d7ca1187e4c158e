// The frame writer: frame skip counting, centring and clipping, depths and
// colour tables, doubling with scanlines, bottom-up rows and hires output.
#include "ppu_fixture.h"

#include <cstring>
#include <vector>

#include "frontend/frame.h"

namespace {

// Owns the pixel bytes that target points into, so a plain copy of a Surface would still draw into
// the first one's bytes. Every byte starts as 0xEE, which tells an untouched pixel from one drawn
// black.
struct Surface {
  std::vector<u8> bytes;
  FrameTarget target{};
  Surface(s32 width, s32 height, s32 bpp, u32 flags = 0) {
    // Four spare bytes per row keep the pitch apart from the row's own length: 256 pixels at 24
    // bits give 768 + 4 = 772. A writer that stepped by the width would drift from the second row
    // on.
    s32 pitch = width * bpp / 8 + 4;
    bytes.assign((size_t)pitch * height, 0xEE);
    target.pixels = bytes.data();
    target.width = width;
    target.height = height;
    target.pitch = pitch;
    target.bits_per_pixel = bpp;
    target.palette_base = bpp == 8 ? PALETTE_CUBE_BASE : 0;
    if (bpp == 16) {
      target.red_mask = 0xF800;
      target.green_mask = 0x07E0;
      target.blue_mask = 0x001F;
    } else if (bpp != 8) {
      target.red_mask = 0xFF0000;
      target.green_mask = 0x00FF00;
      target.blue_mask = 0x0000FF;
    }
    target.flags = flags;
  }
  u32 at(s32 x, s32 y) const {
    const u8 *p = bytes.data() + (size_t)y * target.pitch + (size_t)x * target.bits_per_pixel / 8;
    switch (target.bits_per_pixel) {
      case 8: return p[0];
      case 16: return (u32)(p[0] | p[1] << 8);
      case 24: return (u32)(p[0] | p[1] << 8 | p[2] << 16);
      default: return (u32)(p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24);
    }
  }
};

struct PpuFrameWriter : PpuFixture {
  void put(s32 x, s32 line, u16 colour, s32 plane = 0) {
    // Here line is a buffer line, one more than the shown row. Plane 1 holds the second
    // half-pixels of a hires frame.
    sfc_main_screen[SFC_ORIGIN + line * SFC_ROW + x + plane * SFC_PLANE] = colour;
  }
};

}  // namespace

TEST_F(PpuFrameWriter, frame_skip_draws_every_third_frame_and_query_does_not_count) {
  Surface s(256, 224, 32);
  frontend_frame_skip = 2;
  std::vector<s32> results;
  for (s32 i = 0; i < 6; i++) {
    FrameTarget query = s.target;
    // The flag goes on a copy because s.target must stay a drawing target. The query runs first
    // and has to predict the next call without moving the count.
    query.flags |= FRAME_QUERY;
    s32 asked = sfc_frame_out(&query);
    s32 drawn = sfc_frame_out(&s.target);
    EXPECT_EQ(asked, drawn);
    results.push_back(drawn);
  }
  EXPECT_EQ(results, (std::vector<s32>{-1, -1, 0, -1, -1, 0}));
  frontend_frame_skip = 0;
}

TEST_F(PpuFrameWriter, larger_target_centres_and_smaller_takes_the_centre) {
  put(0, 1, bgr(31, 0, 0));      // first shown row is buffer line 1
  put(255, 222, bgr(0, 31, 0));
  put(28, 12, bgr(0, 0, 31));    // lands at the smaller target's corner
  Surface big(320, 240, 32);
  ASSERT_EQ(sfc_frame_out(&big.target), 0);
  EXPECT_EQ(big.at(32, 9), 0xF80000u);
  EXPECT_EQ(big.at(32 + 255, 9 + 221), 0x00F800u);
  EXPECT_EQ(big.at(31, 9), 0xEEEEEEEEu);
  EXPECT_EQ(big.at(32, 8), 0xEEEEEEEEu);
  Surface small(200, 200, 32);
  ASSERT_EQ(sfc_frame_out(&small.target), 0);
  EXPECT_EQ(small.at(0, 0), 0x0000F8u);
  EXPECT_EQ(small.at(199, 199) & 0xFF000000u, 0u);
}

TEST_F(PpuFrameWriter, depths_pack_through_the_masks) {
  put(0, 1, bgr(31, 1, 16));
  Surface s565(256, 222, 16);
  ASSERT_EQ(sfc_frame_out(&s565.target), 0);
  // Green has six bits here, so the 5-bit value 1 is doubled and lands on bit 6; with the 5-bit
  // mask below it lands on bit 5.
  EXPECT_EQ(s565.at(0, 0), (31u << 11) | (1u << 6) | 16u);
  Surface s555(256, 222, 16);
  s555.target.red_mask = 0x7C00;
  s555.target.green_mask = 0x03E0;
  ASSERT_EQ(sfc_frame_out(&s555.target), 0);
  EXPECT_EQ(s555.at(0, 0), (31u << 10) | (1u << 5) | 16u);
  Surface s24(256, 222, 24);
  ASSERT_EQ(sfc_frame_out(&s24.target), 0);
  EXPECT_EQ(s24.at(0, 0), 0xF80880u);
  EXPECT_EQ(s24.bytes[3], 0);   // next pixel starts right after three bytes
  Surface s8(256, 222, 8);
  ASSERT_EQ(sfc_frame_out(&s8.target), 0);
  // Components 31, 1 and 16 become cube levels 5, 0 and 3, which is entry 5 + 108 = 113 after the
  // base.
  EXPECT_EQ(s8.at(0, 0), (u32)(PALETTE_CUBE_BASE + 5 + 6 * 0 + 36 * 3));
}

TEST_F(PpuFrameWriter, doubled_with_scanlines_and_bottom_up) {
  put(0, 1, bgr(31, 31, 31));
  Surface s(512, 444, 32, FRAME_DOUBLE | FRAME_SCANLINES);
  ASSERT_EQ(sfc_frame_out(&s.target), 0);
  EXPECT_EQ(s.at(0, 0), 0xF8F8F8u);
  EXPECT_EQ(s.at(1, 0), 0xF8F8F8u);
  EXPECT_EQ(s.at(0, 1), 0xEEEEEEEEu);   // scanline left undrawn
  Surface full(512, 444, 32, FRAME_DOUBLE);
  ASSERT_EQ(sfc_frame_out(&full.target), 0);
  EXPECT_EQ(full.at(1, 1), 0xF8F8F8u);
  Surface up(256, 222, 32, FRAME_BOTTOM_UP);
  ASSERT_EQ(sfc_frame_out(&up.target), 0);
  EXPECT_EQ(up.at(0, 221), 0xF8F8F8u);
  // Memory row 0 takes the last shown line, which is black; 0 instead of the 0xEE fill proves that
  // it was drawn.
  EXPECT_EQ(up.at(0, 0), 0u);
}

TEST_F(PpuFrameWriter, eight_bit_doubling_dithers_in_a_2x2_pattern) {
  put(0, 1, bgr(1, 1, 1));   // level 0 plain; D3 gives 1 for component 1
  Surface s(512, 444, 8, FRAME_DOUBLE);
  ASSERT_EQ(sfc_frame_out(&s.target), 0);
  // One cell of the four rounds component 1 up to level 1 in red, green and blue, adding 1 + 6 +
  // 36 = 43; the other three stay at level 0.
  EXPECT_EQ(s.at(0, 0), (u32)(PALETTE_CUBE_BASE + 1 + 6 + 36));   // D3
  EXPECT_EQ(s.at(1, 0), (u32)PALETTE_CUBE_BASE);                   // D4
  EXPECT_EQ(s.at(0, 1), (u32)PALETTE_CUBE_BASE);                   // D1
  EXPECT_EQ(s.at(1, 1), (u32)PALETTE_CUBE_BASE);                   // D2
}

TEST_F(PpuFrameWriter, hires_frames_blend_at_1x_and_split_at_2x) {
  sfc_hires_frame = 1;
  put(0, 1, bgr(10, 0, 0), 0);
  put(0, 1, bgr(0, 20, 0), 1);
  Surface doubled(512, 444, 32, FRAME_DOUBLE);
  ASSERT_EQ(sfc_frame_out(&doubled.target), 0);
  EXPECT_EQ(doubled.at(0, 0), 0x500000u);
  EXPECT_EQ(doubled.at(1, 0), 0x00A000u);
  Surface single(256, 222, 32);
  ASSERT_EQ(sfc_frame_out(&single.target), 0);
  // The halves average to (5, 10, 0), and times 8 that is 0x28 and 0x50. Blending the result with
  // plane 1 a second time would give (2, 15, 0), or 0x107800, which the repeated call rules out.
  EXPECT_EQ(single.at(0, 0), 0x285000u);
  ASSERT_EQ(sfc_frame_out(&single.target), 0);   // the same frame again (paused) looks the same
  EXPECT_EQ(single.at(0, 0), 0x285000u);
}

TEST_F(PpuFrameWriter, mode_option_shows_the_bg_mode) {
  sfc_ppu_option_set(OPT_SFC_DISPLAY_MODE, 1);
  w(SFC_REG_BGMODE, 7);
  Surface s(256, 222, 32);
  ASSERT_EQ(sfc_frame_out(&s.target), 0);
  ASSERT_NE(osd_message, nullptr);
  EXPECT_STREQ(osd_message, "Mode 7");
  EXPECT_EQ(osd_message_frames, 1);
  osd_reset();
}

TEST_F(PpuFrameWriter, tiny_or_odd_targets_stay_inside_the_surface) {
  for (s32 bpp : {8, 16, 24, 32})
    for (u32 flags : {0u, (u32)FRAME_DOUBLE, (u32)(FRAME_DOUBLE | FRAME_BOTTOM_UP)})
      for (s32 size : {1, 3, 255, 257}) {
        // Sizes 1 and 3 cut through a doubled pixel, and 257 leaves an odd remainder of 255
        // against the doubled width of 512. The check covers the return value; a stray access is
        // for the sanitizer build to report.
        Surface s(size, size, bpp, flags);
        EXPECT_EQ(sfc_frame_out(&s.target), 0);
      }
}
