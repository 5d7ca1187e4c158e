// HuC6280 timer at $0C00-$0FFF: a 7-bit down counter stepped at 6992 Hz from
// the core's half-line slice end; raises TIRQ when it passes zero.
#pragma once
#include "frontend/types.h"

constexpr u32 PCE_REG_TIMER_RELOAD_0C00 = 0;   // write: reload value (7 bits); read: counter
constexpr u32 PCE_REG_TIMER_ENABLE_0C01 = 1;   // write: bit 0 starts (and reloads) the counter

void pce_timer_reset();
u8 pce_timer_read();
void pce_timer_write(u32 offset, u8 value);
s32 pce_timer_tick();   // once per half-line; -1 = TIRQ

struct PceTimerState { u8 reload, counter, enable; s32 phase; };
s32 pce_timer_state_parse(PceTimerState *out);   // "PC-Engine Timer"
void pce_timer_state_apply(const PceTimerState *in);
s32 pce_timer_state_save();
