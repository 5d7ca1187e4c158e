/*
 * Finishes each emulated frame: host_frame_done shows the picture, pushes sound, polls input and
 * then lets host_frame_pace hold the speed. The pacing carries its lateness from frame to frame in
 * host_pace_error_us and answers it with a sleep or a frame skip. The cursor countdown runs on the
 * same frame beat.
 */
#include "frontend/pacing.h"

#include "frontend/frontend.h"
#include "frontend/host.h"
#include "frontend/settings.h"

void input_frame();

s32 host_source_width = 0;
s32 host_source_height = 0;
s32 host_speed_percent = 100;
s32 host_turbo = 0;
s32 host_svexo_mode = 0;
s32 host_pace_error_us = 0;
s32 host_skipped_frames = 0;

static s32 frame_counter = 0;
static s32 drawn_rate = 0;
static u32 last_tick = 0;
static u32 last_second_mark = 0;
static s32 cursor_countdown = 0;
static s32 cursor_hidden = 0;

// One frame at 100 %, in microseconds x 100, and the pacing's own overhead per frame.
constexpr s64 FRAME_US_X100 = 1666666;
constexpr s64 FRAME_OVERHEAD_US = 500;
// Further off than this the error is not worth catching up: start over.
constexpr s64 ERROR_BEHIND_LIMIT_US = 500000;
constexpr s64 ERROR_AHEAD_LIMIT_US = -1000000;

void pacing_reset() {
  host_source_width = host_source_height = 0;
  host_speed_percent = 100;
  host_turbo = host_svexo_mode = 0;
  host_pace_error_us = 0;
  host_skipped_frames = 0;
  frame_counter = drawn_rate = 0;
  last_tick = last_second_mark = 0;
  cursor_countdown = 0;
  cursor_hidden = 0;
}

s32 host_drawn_rate() { return drawn_rate; }

void host_set_source_size(s32 width, s32 height) {
  // Rounds up before comparing, so 257 becomes 260 and a later 260 causes no resize.
  width = ((width + 3) / 4) * 4;
  if (width != host_source_width || height != host_source_height) {
    host_source_width = width;
    host_source_height = height;
    host_display_resize(width, height);
  }
}

// The SVEXO mode wins when both modes are on. All three speeds are held to the range of the normal
// speed.
static s32 chosen_speed() {
  s32 speed = host_svexo_mode ? settings_active[SLOT_SVEXO_SPEED]
              : host_turbo    ? settings_active[SLOT_TURBO_SPEED]
                              : settings_active[SLOT_NORMAL_SPEED];
  return settings_clamp_value(SLOT_NORMAL_SPEED, speed);   // never 0: the sound count divides by it
}

void host_frame_pace() {
  u32 now = host_ticks_ms();
  host_speed_percent = chosen_speed();

  // Before the first measurement the rate is 0, which counts as 10 and gives a period of 100000
  // microseconds.
  s32 fps = drawn_rate < 10 ? 10 : drawn_rate > 60 ? 60 : drawn_rate;
  s64 period = 1000000 / fps;

  frame_counter++;
  // The unsigned difference stays right when the tick counter wraps.
  if (now - last_second_mark >= 1000) {
    drawn_rate = frame_counter - host_skipped_frames;
    frame_counter = 0;
    host_skipped_frames = 0;
    last_second_mark = now;
  }

  host_pump_messages();

  if (settings_active[SLOT_DISPLAY_AUTO_FRAME_SKIP] != 0) {
    u32 elapsed = now - last_tick;
    last_tick = now;
    // At 100 % a frame is due 16666 microseconds; one that took 10 ms adds 10000 - 16666 + 500 =
    // -6166, which is time ahead.
    s64 error = (s64)host_pace_error_us + (s64)elapsed * 1000 - FRAME_US_X100 / host_speed_percent + FRAME_OVERHEAD_US;
    s32 skip = 0;
    if (error > ERROR_BEHIND_LIMIT_US || error < ERROR_AHEAD_LIMIT_US) {
      error = 0;
    } else if (error > 0) {
      // At 100 % this gives 100 / 25 + 2 = 6.
      skip = host_speed_percent / 25 + 2;
    } else if (error <= -period) {
      // Sleeps off only the lead beyond one period: at 60 drawn frames, an error of -20000 sleeps
      // 3 ms. The time really slept is then measured and added, so an overlong sleep corrects
      // itself.
      host_sleep_ms((u32)((-(period + error)) / 1000));
      u32 after = host_ticks_ms();
      error += (s64)(after - last_tick) * 1000;
      last_tick = after;
    }
    // Within the limits above (or reset to 0) the error fits in 32 bits.
    host_pace_error_us = (s32)error;
    // Set on every frame while auto is on, so the skip drops back to 0 once the lateness is gone.
    frontend_option_set(OPT_FRAME_SKIP, skip);
  }

  host_cursor_tick();
}

s32 host_frame_done(s32 width, s32 height) {
  // An apply that had to wait for a sound or link wait to end runs now, when
  // no back end is in the middle of anything.
  settings_run_deferred();
  host_set_source_size(width, height);
  host_present();
  host_sound_push();
  input_frame();
  host_frame_pace();
  return 0;
}

void host_window_restore() { host_window_move(settings_active[SLOT_WINDOW_LEFT], settings_active[SLOT_WINDOW_TOP]); }

void host_cursor_show() {
  // Switches the cursor on only if the countdown had hidden it, so repeated activity just restarts
  // the count.
  if (cursor_countdown <= 0 && cursor_hidden) {
    host_cursor_set_visible(1);
    cursor_hidden = 0;
  }
  cursor_countdown = CURSOR_HIDE_FRAMES;
}

void host_cursor_tick() {
  if (cursor_countdown > 0) {
    // Hides on the step from 1 to 0. A countdown resting at 0 does nothing, so the cursor stays
    // visible until some activity starts the count.
    if (cursor_countdown == 1) {
      host_cursor_set_visible(0);
      cursor_hidden = 1;
    }
    cursor_countdown--;
  } else {
    cursor_countdown = 0;
  }
}

void host_on_key_down(s32 key) {
  if (key == 68) frontend_raise_debug_event();   // D
}

void host_on_sys_key_down(s32 key) {
  if (key != 13) return;   // Alt+Enter
  settings_begin_edit();
  // Any nonzero mode becomes 0, and 0 becomes 1.
  settings_pending[SLOT_DISPLAY_SCREEN_MODE] = settings_active[SLOT_DISPLAY_SCREEN_MODE] == 0;
  settings_apply();
}

void host_on_key_up(s32) {}
