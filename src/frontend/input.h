// The per-frame InputRecord, the pad bits, and netplay: two linked copies see
// the same pads on the same frame, a fixed number of frames late.
#pragma once
#include "frontend/types.h"

enum : u32 { INPUT_RESET = 0x1 };

enum : u32 {
  PAD_B1 = 0x1, PAD_B2 = 0x2, PAD_SELECT = 0x4, PAD_RUN = 0x8,
  PAD_UP = 0x10, PAD_DOWN = 0x20, PAD_LEFT = 0x40, PAD_RIGHT = 0x80,
  PAD_B3 = 0x100, PAD_B4 = 0x200, PAD_B5 = 0x400, PAD_B6 = 0x800,
  PAD_L = 0x1000, PAD_R = 0x2000,
};

struct InputRecord {
  u32 flags;
  u32 pad[4];
  u32 reserved;
};

enum { NETPLAY_OFF = 0, NETPLAY_PLAYER1 = 1, NETPLAY_PLAYER2 = 2 };

void frontend_input(InputRecord *record);
void netplay_exchange_pads(const InputRecord *local, InputRecord *out);
s32 netplay_receive(s32 timeout_ms);
void netplay_send_pad(u32 flags, u32 pad);
void netplay_reset();
extern s32 netplay_role;
