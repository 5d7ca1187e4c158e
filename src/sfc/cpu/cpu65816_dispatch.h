// The 65816's four dispatch tables, one per combination of accumulator and
// index width, and the cost tables that the run loops charge from.
#pragma once
#include "frontend/types.h"

// Base cycles x 40 (below $800000) and x 30 (from $800000 up), rebuilt at reset.
extern s32 cpu65816_cost_slow[256];
extern s32 cpu65816_cost_fast[256];

// Each runs instructions from a line-end pass to the next one.
typedef void (*Cpu65816Table)();
extern void (*const cpu65816_ops_m16_x16)();
extern void (*const cpu65816_ops_m8_x16)();
extern void (*const cpu65816_ops_m16_x8)();
extern void (*const cpu65816_ops_m8_x8)();   // also emulation mode

// One instruction in the given widths, charged by its address (tests).
void cpu65816_step_in(s32 m8, s32 x8);
