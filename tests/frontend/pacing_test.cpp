// Frame pacing against the test host's virtual clock: sleeping when ahead, frame
// skip when behind at each speed, no pacing with automatic frame skip off; the
// picture size, and the cursor countdown.
#include <gtest/gtest.h>

#include "frontend/frame.h"
#include "frontend/frontend.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "support/test_host.h"

namespace {

// Drives the frame pacing, picture size, cursor and hot-key code against the test host, whose
// virtual clock makes each timing exact and repeatable. The fixture resets the host before a test,
// and pace() then runs a number of frames through host_frame_pace. Tests that go through several
// speeds set the switches after a fresh reset and read back the time slept, the clock and the
// frame skip.
struct PacingTest : ::testing::Test {
  void SetUp() override { test_host_reset(); }
  void pace(s32 frames) {
    for (s32 i = 0; i < frames; i++) host_frame_pace();
  }
};

TEST_F(PacingTest, frames_that_take_no_time_are_held_to_the_chosen_speed) {
  struct Case {
    s32 turbo, svexo, speed;
  } cases[] = {{0, 0, 100}, {1, 0, 200}, {0, 1, 300}, {1, 1, 300}};
  for (const Case &c : cases) {
    // SetUp runs once per test, not per case, so the clock, sleep total and switches of the last
    // case are cleared here.
    test_host_reset();
    host_turbo = c.turbo;
    host_svexo_mode = c.svexo;
    // The first second runs at the 10 fps floor of the drawn rate; measure after it.
    pace(120);
    u32 start = test_host.clock_ms;
    pace(600);
    EXPECT_EQ(host_speed_percent, c.speed);
    // 600 frames at 60 a second last 10000 ms at 100 %, 5000 ms at 200 % and about 3333 ms at 300
    // %.
    double expected_ms = 600 * 1000.0 / 60 * 100 / c.speed;
    // Whole-millisecond sleeps and the fixed 500 us a frame make it only roughly exact.
    EXPECT_NEAR(test_host.clock_ms - start, expected_ms, expected_ms * 0.1) << c.speed << " %";
    EXPECT_GT(test_host.slept_ms, 0u);
    EXPECT_EQ(frontend_frame_skip, 0) << "ahead: no skip";
  }
}

TEST_F(PacingTest, slow_frames_raise_the_frame_skip_by_speed) {
  struct Case {
    s32 turbo, svexo, skip;
  } cases[] = {{0, 0, 6}, {1, 0, 10}, {0, 1, 14}};
  for (const Case &c : cases) {
    test_host_reset();
    host_turbo = c.turbo;
    host_svexo_mode = c.svexo;
    // At 60 frames a second a frame has about 16.7 ms at 100 %, 8.3 ms at 200 % and 5.6 ms at 300
    // %, so 40 ms is late at every speed and no sleep may happen.
    test_host.tick_step_ms = 40;   // every frame takes 40 ms
    pace(3);
    EXPECT_EQ(frontend_frame_skip, c.skip);
    EXPECT_EQ(test_host.slept_ms, 0u);
  }
}

TEST_F(PacingTest, an_error_too_large_to_catch_up_starts_over) {
  pace(1);
  // The stall is worth about 180 frames; the error must drop to 0 instead of being paid back
  // through skipped frames.
  test_host.clock_ms += 3000;   // a 3-second stall
  pace(1);
  EXPECT_EQ(host_pace_error_us, 0);
  EXPECT_EQ(frontend_frame_skip, 0);
}

TEST_F(PacingTest, automatic_frame_skip_off_never_sleeps_nor_touches_the_skip) {
  settings_active[SLOT_DISPLAY_AUTO_FRAME_SKIP] = 0;
  for (u32 step : {0u, 40u}) {
    test_host.tick_step_ms = step;
    // A value set by hand, so that a write by the pacing shows whether the frames are early (step
    // 0) or late (step 40).
    frontend_frame_skip = 3;
    pace(200);
    EXPECT_EQ(test_host.slept_ms, 0u);
    EXPECT_EQ(frontend_frame_skip, 3);
  }
}

TEST_F(PacingTest, speeds_from_the_settings_are_never_zero) {
  // Written straight into the active table, past the clamp at load, so the floor of 10 has to come
  // from the pacing itself.
  settings_active[SLOT_NORMAL_SPEED] = 0;
  pace(2);
  EXPECT_EQ(host_speed_percent, 10);
}

TEST_F(PacingTest, the_drawn_rate_counts_frames_minus_skipped_ones_each_second) {
  test_host.tick_step_ms = 20;   // 50 frames a second
  // 60 frames of 20 ms pass the one-second mark. Of the 50 frames in a second every fifth counts
  // as skipped: 50 - 10 = 40.
  for (s32 i = 0; i < 60; i++) {
    if (i % 5 == 0) host_skipped_frames++;
    host_frame_pace();
  }
  EXPECT_EQ(host_drawn_rate(), 40);
}

TEST_F(PacingTest, the_source_width_is_rounded_up_to_a_multiple_of_4) {
  host_set_source_size(255, 224);
  EXPECT_EQ(test_host.source_width, 256);
  EXPECT_EQ(test_host.source_height, 224);
  // The zero is a marker that a second resize would overwrite. 256 equals the size already rounded
  // up from 255.
  test_host.source_width = 0;
  host_set_source_size(256, 224);
  EXPECT_EQ(test_host.source_width, 0) << "same size: no resize";
}

TEST_F(PacingTest, the_cursor_hides_60_frames_after_the_last_mouse_activity) {
  host_cursor_show();
  for (s32 i = 0; i < 59; i++) host_cursor_tick();
  EXPECT_EQ(test_host.cursor_visible, 1);
  host_cursor_tick();
  EXPECT_EQ(test_host.cursor_visible, 0);
  // A tick while hidden, and below a show while visible, must not add to the count of cursor
  // changes.
  host_cursor_tick();
  host_cursor_show();
  EXPECT_EQ(test_host.cursor_visible, 1);
  host_cursor_show();
  EXPECT_EQ(test_host.cursor_changes, 2) << "shown once, hidden once, shown once";
}

TEST_F(PacingTest, alt_enter_toggles_full_screen_through_the_apply_step) {
  settings_load();
  ASSERT_EQ(settings_apply(), 0);
  // Taken after the first apply, which opens the display itself; each toggle then adds one reopen.
  s32 opens = test_host.display_opens;
  host_on_sys_key_down(13);
  EXPECT_EQ(settings_active[SLOT_DISPLAY_SCREEN_MODE], 1);
  host_on_sys_key_down(13);
  EXPECT_EQ(settings_active[SLOT_DISPLAY_SCREEN_MODE], 0);
  EXPECT_EQ(test_host.display_opens, opens + 2);
  debug_event_flag = 1;
  host_on_key_down(68);
  EXPECT_EQ(debug_event_flag, -1);
}

}  // namespace
