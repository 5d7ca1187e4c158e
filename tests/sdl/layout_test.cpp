// The SDL display's surface and window arithmetic, its 8-bit palette, and the
// sound queue's sizes.
#include <gtest/gtest.h>

#include "host/sdl/layout.h"

namespace {

DisplayChoice choice(s32 depth, s32 size, s32 stretch = 0, s32 full = 0, s32 resolution = 640) {
  return DisplayChoice{depth, size, stretch, full, resolution, 326, 276};
}

TEST(SdlLayout, surface_window_and_flags_follow_the_screen_size_and_mode) {
  struct {
    DisplayChoice c;
    s32 source_w, source_h;
    s32 width, height, client_w, client_h, resizable, logical_w;
    u32 flags;
  } cases[] = {
      // 256 x 224 doubled in a fixed window: the client area is the 512 x 448 picture.
      {choice(32, 2), 256, 224, 512, 448, 512, 448, 0, 0, FRAME_DOUBLE},
      {choice(32, 1), 256, 224, 256, 224, 256, 224, 0, 0, 0},
      {choice(32, 3), 320, 240, 640, 480, 640, 480, 0, 0, FRAME_DOUBLE | FRAME_SCANLINES},
      // Stretching: a resizable window of WindowWidth x WindowHeight, the surface as the picture.
      {choice(16, 2, 1), 256, 240, 512, 480, 326, 276, 1, 0, FRAME_DOUBLE},
      // Full screen without stretching: the surface is the full-screen size, the writer centres.
      {choice(8, 1, 0, 1, 640), 256, 224, 640, 480, 640, 480, 0, 640, 0},
      {choice(8, 2, 0, 1, 800), 256, 224, 800, 600, 800, 600, 0, 800, FRAME_DOUBLE},
      // Full screen with stretching: the picture-sized surface scaled to the 4:3 screen.
      {choice(24, 2, 1, 1, 320), 160, 144, 320, 288, 320, 240, 0, 320, FRAME_DOUBLE},
  };
  for (auto &c : cases) {
    DisplayLayout l = display_layout(c.c, c.source_w, c.source_h, 0);
    SCOPED_TRACE(testing::Message() << "depth " << c.c.depth << " size " << c.c.screen_size << " stretch "
                                    << c.c.stretch << " full " << c.c.full_screen);
    EXPECT_EQ(l.target.width, c.width);
    EXPECT_EQ(l.target.height, c.height);
    EXPECT_EQ(l.client_width, c.client_w);
    EXPECT_EQ(l.client_height, c.client_h);
    EXPECT_EQ(l.resizable, c.resizable);
    EXPECT_EQ(l.logical_width, c.logical_w);
    EXPECT_EQ(l.target.flags, c.flags);   // top-down: never FRAME_BOTTOM_UP
    EXPECT_EQ(l.target.flags & FRAME_QUERY, 0u);
  }
}

TEST(SdlLayout, depth_gives_bits_masks_pitch_and_palette_base) {
  struct { s32 depth, bits, bytes; u32 r, g, b; s32 base; } cases[] = {
      {8, 8, 1, 0, 0, 0, 10},
      {15, 16, 2, 0x7C00, 0x03E0, 0x001F, 0},
      {16, 16, 2, 0xF800, 0x07E0, 0x001F, 0},
      {24, 24, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0},
      {32, 32, 4, 0xFF0000, 0x00FF00, 0x0000FF, 0},
  };
  for (auto c : cases) {
    DisplayLayout l = display_layout(choice(c.depth, 1), 255, 10, 0);
    SCOPED_TRACE(c.depth);
    EXPECT_EQ(l.target.bits_per_pixel, c.bits);
    EXPECT_EQ(l.bytes_per_pixel, c.bytes);
    EXPECT_EQ(l.target.red_mask, c.r);
    EXPECT_EQ(l.target.green_mask, c.g);
    EXPECT_EQ(l.target.blue_mask, c.b);
    EXPECT_EQ(l.target.palette_base, c.base);
    EXPECT_EQ(l.target.pitch, (255 * c.bytes + 3) & ~3);   // rows start on 4-byte boundaries
  }
}

TEST(SdlLayout, svexo_mode_narrows_green_and_blue) {
  struct { s32 depth; u32 g, b; } cases[] = {
      {15, 0x03E0 & (0x03E0 >> 2), 0x001F & (0x001F >> 1)},
      {16, 0x07E0 & 0x01F8, 0x000F},
      {32, 0x3F00, 0x7F},
  };
  for (auto c : cases) {
    DisplayLayout l = display_layout(choice(c.depth, 1), 256, 240, 1);
    EXPECT_EQ(l.target.green_mask, c.g) << c.depth;
    EXPECT_EQ(l.target.blue_mask, c.b) << c.depth;
    FrameTarget plain = display_layout(choice(c.depth, 1), 256, 240, 0).target;
    display_tint_masks(&plain);
    EXPECT_EQ(plain.green_mask, c.g);
    EXPECT_EQ(plain.red_mask, l.target.red_mask);
  }
}

TEST(SdlLayout, unknown_depths_and_resolutions_are_refused) {
  for (s32 depth : {8, 15, 16, 24, 32}) EXPECT_EQ(display_choice_valid(choice(depth, 1)), 1) << depth;
  for (s32 depth : {0, 1, 12, 31, 64, -8}) EXPECT_EQ(display_choice_valid(choice(depth, 1)), 0) << depth;
  for (s32 res : {320, 512, 640, 800}) EXPECT_EQ(display_choice_valid(choice(8, 1, 0, 1, res)), 1) << res;
  for (s32 res : {0, 1024, 639, -640}) EXPECT_EQ(display_choice_valid(choice(8, 1, 0, 1, res)), 0) << res;
}

TEST(SdlLayout, odd_picture_sizes_are_kept_in_bounds) {
  DisplayLayout l = display_layout(choice(32, 7), 0, -5, 0);   // screen size out of range: single
  EXPECT_EQ(l.target.width, 1);
  EXPECT_EQ(l.target.height, 1);
  EXPECT_EQ(l.target.flags, 0u);
  l = display_layout(choice(32, 2), 100000, 100000, 0);
  EXPECT_EQ(l.target.width, 4096);
  EXPECT_EQ(l.target.height, 4096);
}

TEST(SdlLayout, palette_holds_the_colour_cube_at_ten) {
  u32 palette[256];
  display_build_palette(palette, 0);
  EXPECT_EQ(palette[15], 0xFFFA0000u);   // levels (5, 0, 0)
  EXPECT_EQ(palette[10 + 6 * 3], 0xFF009600u);
  EXPECT_EQ(palette[10 + 36 * 1], 0xFF000032u);
  EXPECT_EQ(palette[225], 0xFFFAFAFAu);
  for (s32 i : {0, 9, 226, 255}) EXPECT_EQ(palette[i], 0xFF000000u) << i;
  display_build_palette(palette, 1);   // built in the SVEXO mode: green x 15, blue x 25
  EXPECT_EQ(palette[225], 0xFFFA4B7Du);
}

TEST(SdlLayout, a_window_grows_to_hold_its_controls_within_the_screen) {
  const WindowBox screen = {0, 0, 1024, 768};
  struct {
    WindowBox own;
    s32 need_w, need_h;
    WindowBox grown;
  } cases[] = {
      {{10, 20, 160, 144}, 640, 480, {10, 20, 640, 480}},     // a Game Boy at 1x around the settings pages
      {{10, 20, 160, 144}, 190, 18, {10, 20, 190, 144}},      // only as wide as the menu bar
      {{10, 20, 512, 448}, 480, 520, {10, 20, 512, 520}},     // never below its own size
      {{900, 700, 256, 224}, 640, 480, {384, 288, 640, 480}}, // moved back onto the screen
      {{0, 0, 160, 144}, 2000, 900, {0, 0, 1024, 768}},       // no bigger than the screen
      {{50, 0, 1200, 800}, 640, 480, {50, 0, 1200, 800}},     // a stretched window bigger than the screen stays
      {{900, 10, 100, 900}, 640, 480, {384, 10, 640, 900}},   // moved back only where it grew
  };
  for (auto &c : cases) {
    WindowBox b = controls_window_box(c.own, c.need_w, c.need_h, screen);
    SCOPED_TRACE(testing::Message() << c.own.w << "x" << c.own.h << " needs " << c.need_w << "x" << c.need_h);
    EXPECT_EQ(b.x, c.grown.x);
    EXPECT_EQ(b.y, c.grown.y);
    EXPECT_EQ(b.w, c.grown.w);
    EXPECT_EQ(b.h, c.grown.h);
  }
}

TEST(SdlLayout, the_picture_of_a_grown_window_is_centred_at_a_whole_scale_of_its_own_size) {
  struct {
    s32 own_w, own_h, window_w, window_h;
    WindowBox picture;
  } cases[] = {
      {160, 144, 640, 480, {80, 24, 480, 432}},   // three times
      {256, 224, 640, 480, {64, 16, 512, 448}},   // twice: 3x would not fit
      {160, 144, 190, 144, {15, 0, 160, 144}},    // the same size, centred
      {640, 480, 320, 480, {0, 120, 320, 240}},   // shrunk to fit, its shape kept
      {256, 224, 256, 224, {0, 0, 256, 224}},
  };
  for (auto &c : cases) {
    WindowBox p = picture_box(c.own_w, c.own_h, c.window_w, c.window_h);
    SCOPED_TRACE(testing::Message() << c.own_w << "x" << c.own_h << " in " << c.window_w << "x" << c.window_h);
    EXPECT_EQ(p.x, c.picture.x);
    EXPECT_EQ(p.y, c.picture.y);
    EXPECT_EQ(p.w, c.picture.w);
    EXPECT_EQ(p.h, c.picture.h);
  }
}

TEST(SdlLayout, sound_queue_sizes_by_rate_buffer_and_speed) {
  struct { s32 rate, frame, buffer; u32 limit; s32 speed, request; } cases[] = {
      // 44100 Hz, 10 frames: a 29440-byte buffer, pushed while 8832 bytes are free.
      {44100, 736, 10, 29440 - 8832, 100, 736},
      {44100, 736, 10, 29440 - 8832, 200, 368},
      {44100, 736, 10, 29440 - 8832, 300, 245},
      {33075, 552, 5, 552 * 20 - 552 * 12, 100, 552},
      {22050, 368, 40, 368 * 160 - 368 * 12, 50, 736},
      {11025, 184, 10, 184 * 28, 0, 184},   // a speed of 0 counts as 100 %
  };
  for (auto c : cases) {
    EXPECT_EQ(sound_frame_samples(c.rate), c.frame) << c.rate;
    EXPECT_EQ(sound_queue_limit_bytes(c.rate, c.buffer), c.limit) << c.rate;
    EXPECT_EQ(sound_request_samples(c.rate, c.speed), c.request) << c.rate << " at " << c.speed;
  }
}

}  // namespace
