// Joypad port at $1000-$13FF: up to five pads through the multitap, the
// 6-button pad's second phase, fed once a frame by pce_input.
#pragma once
#include "frontend/types.h"

constexpr u32 PCE_PAD_SEL = 0x1;   // $1000 write bit 0: select directions / buttons, steps the multitap
constexpr u32 PCE_PAD_CLR = 0x2;   // $1000 write bit 1: back to port 0, flips the 6-button phase

void pce_pad_init();
u8 pce_pad_read();
void pce_pad_write(u8 value);
void pce_pad_input(const u32 words[5]);   // pressed = 1, as in the input record
s32 pce_pad_option_get(s32 option);       // 10 multitap, 11 six-button
void pce_pad_option_set(s32 option, s32 value);

s32 pce_pad_state_parse();   // "PC-Engine Pad": the tag alone
s32 pce_pad_state_save();
// The pad port's part of the "PC-Engine Extra" section: u8 SEL line, u8
// multitap port, 5 x u8 six-button phase (the pad words are the live input).
struct PcePadExtra {
  u8 sel, port, phase[5];
};
s32 pce_pad_extra_save();
s32 pce_pad_extra_parse(PcePadExtra *out);
void pce_pad_extra_apply(const PcePadExtra *in);
