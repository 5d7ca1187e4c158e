// The games system opened directly on the test host and driven one frame at a time.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "frontend/font.h"
#include "frontend/frame.h"
#include "games/games.h"
#include "games/games_shared.h"
#include "games/second_game.h"
#include "games/shooter.h"
#include "games_test_util.h"

class GamesFixture : public ::testing::Test {
 protected:
  std::vector<u8> surface;

  void SetUp() override {
    test_host_reset();
    frontend_copy_launch_record(&current_launch, frontend_build_launch_record("4zent"));
    current_launch.frame_done = [](s32, s32) -> s32 {
      frontend_running = 0;   // one frame per games_run
      return 0;
    };
    ASSERT_EQ(games_open(), 0);
    games_hard_reset();   // the cursor outlives a reopen; start each test on "SHOOTING"
  }
  void TearDown() override { games_close(); }

  // One frame: the pads, then the logic (what the command loop and the host do, in frame order).
  void step(u32 pad1 = 0, s32 n = 1) {
    for (s32 i = 0; i < n; i++) {
      InputRecord r = pads(pad1);
      games_input(&r);
      frontend_command = 0;
      frontend_running = -1;
      games_run();
    }
  }

  FrameTarget target(s32 width, s32 height, s32 bpp, u32 flags = 0, u8 fill = 0) {
    FrameTarget t = {};
    t.width = width;
    t.height = height;
    t.bits_per_pixel = bpp;
    t.pitch = (width * bpp / 8 + 3) & ~3;
    t.palette_base = bpp == 8 ? PALETTE_CUBE_BASE : 0;
    if (bpp == 16) t.red_mask = 0xF800, t.green_mask = 0x07E0, t.blue_mask = 0x001F;
    if (bpp >= 24) t.red_mask = 0xFF0000, t.green_mask = 0x00FF00, t.blue_mask = 0x0000FF;
    t.flags = flags;
    surface.assign((size_t)(t.pitch * height), fill);
    t.pixels = surface.data();
    return t;
  }

  u32 pixel(const FrameTarget &t, s32 x, s32 y) {
    const u8 *p = surface.data() + y * t.pitch + x * (t.bits_per_pixel / 8);
    switch (t.bits_per_pixel) {
      case 8: return p[0];
      case 16: return (u32)(p[0] | p[1] << 8);
      case 24: return (u32)(p[0] | p[1] << 8 | p[2] << 16);
      default: return (u32)(p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24);
    }
  }

  // Draws the current screen into a throw-away surface.
  void draw() {
    FrameTarget t = target(320, 240, 32);
    ASSERT_EQ(games_frame_out(&t), 0);
  }

  // The colour base the title gives a text at (x, y) of games_screen: its edge pixels are base + 2.
  s32 text_base(s32 x, s32 y, s32 characters) {
    s32 base = 0;
    for (s32 j = 0; j < 8; j++)
      for (s32 i = 0; i < 8 * characters; i++) {
        u8 v = games_screen[(y + j) * GAMES_SCREEN_PITCH + x + i];
        if (v & 3) base = v & ~3;
      }
    return base;
  }
};
