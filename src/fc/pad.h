// The two Famicom pads at $4016 / $4017: eight serial bits each after a
// strobe, and the microphone bit of pad 1. fc_input latches the buttons once a
// frame; the memory map routes the port accesses here.
#pragma once
#include "frontend/types.h"
#include "frontend/input.h"

s32 fc_pad_init();
s32 fc_pad_reset();
u8 fc_pad_read(u16 address);
void fc_pad_write(u16 address, u8 value);
s32 fc_pad_state_save();
s32 fc_pad_state_load();   // into scratch
void fc_pad_state_apply();
