// Super Famicom pads: the serial ports $4016/$4017 and the automatic-read
// registers $4218-$421F, fed once a frame from the input record.
#pragma once
#include "frontend/types.h"

constexpr u16 SFC_REG_JOYSER0 = 0x4016;
constexpr u16 SFC_REG_JOYSER1 = 0x4017;
constexpr u16 SFC_REG_JOY1L = 0x4218;
constexpr u16 SFC_REG_JOY4H = 0x421F;

extern u16 sfc_pad_word[4];              // pads 1-4, in the frontend's pad-bit layout
extern u32 sfc_pad_serial_count[4];      // serial read positions ($4016, $4017, two spare)

u8 sfc_pad_read(u16 address);            // $4010-$4017, $4218-$421F
void sfc_pad_write(u16 address, u8 value);
s32 sfc_pad_init();
void sfc_pad_reset();
s32 sfc_pad_state_load();                // section "SUPER FAMICOM Pad"
s32 sfc_pad_state_save();
