// The timer counts 6992 steps a second against 31440 half-lines a second.
#include "pce/timer.h"
#include "frontend/stream.h"

// Counts down at 6992 steps a second from calls made once per half-line. pce_timer_tick adds to a
// phase, and each overflow moves the counter one step, or reloads it and returns -1 at zero.
// Writes set the reload value and the enable bit.
static u8 timer_reload;
static u8 timer_counter;
static u8 timer_enable;
static s32 timer_phase;

constexpr s32 TIMER_STEP = 699200 / 100;
constexpr s32 HALF_LINES_PER_SECOND = 31440;

void pce_timer_reset() {
  timer_reload = timer_counter = timer_enable = 0;
  timer_phase = 0;
}

u8 pce_timer_read() { return timer_counter; }

void pce_timer_write(u32 offset, u8 value) {
  if ((offset & 1) == PCE_REG_TIMER_RELOAD_0C00) {
    timer_reload = value & 0x7F;
  } else {
    timer_enable = value & 1;
    // Each write with bit 0 set restarts the count, even if it was already running; the phase is
    // kept.
    if (timer_enable) timer_counter = timer_reload;
  }
}

s32 pce_timer_tick() {
  if (!timer_enable) return 0;
  timer_phase += TIMER_STEP;
  if (timer_phase < HALF_LINES_PER_SECOND) return 0;
  // Five ticks reach 34960, leaving 3520. One subtraction is enough because a step is smaller than
  // the limit.
  timer_phase -= HALF_LINES_PER_SECOND;
  // Zero lasts a full step, so reload 3 expires every 4 steps.
  if (timer_counter == 0) {
    timer_counter = timer_reload;
    return -1;
  }
  timer_counter--;
  return 0;
}

s32 pce_timer_state_parse(PceTimerState *out) {
  if (stream_expect_tag("PC-Engine Timer")) return -1;
  out->reload = (u8)(stream_read_u8() & 0x7F);
  out->counter = (u8)(stream_read_u8() & 0x7F);
  out->enable = (u8)(stream_read_u8() & 1);
  s32 phase = (s32)stream_read_u32();
  // A phase outside one step's range would make the next ticks meaningless.
  if (phase < 0 || phase >= HALF_LINES_PER_SECOND) phase = 0;
  out->phase = phase;
  return stream_failed() ? -1 : 0;
}

void pce_timer_state_apply(const PceTimerState *in) {
  timer_reload = in->reload;
  timer_counter = in->counter;
  timer_enable = in->enable;
  timer_phase = in->phase;
}

s32 pce_timer_state_save() {
  s32 result = stream_write_tag("PC-Engine Timer");
  result |= stream_write_u8(timer_reload);
  result |= stream_write_u8(timer_counter);
  result |= stream_write_u8(timer_enable);
  result |= stream_write_u32((u32)timer_phase);
  return result ? -1 : 0;
}
