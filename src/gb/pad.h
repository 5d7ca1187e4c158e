// Game Boy joypad P1 $FF00 (with the Super Game Boy packet bits and two-player
// reading) and the serial port SB $FF01 / SC $FF02 linked to a second running
// copy through LinkOps; the infrared byte $FF56 is a plain register.
#pragma once
#include "frontend/types.h"

constexpr u16 GB_REG_P1_FF00 = 0xFF00;
constexpr u16 GB_REG_SB_FF01 = 0xFF01;
constexpr u16 GB_REG_SC_FF02 = 0xFF02;
constexpr u16 GB_REG_RP_FF56 = 0xFF56;

enum { LINK_GB_TRANSFER = 1, LINK_GB_REPLY = 2, LINK_GB_ADJUST = 3 };
constexpr s32 GB_LINK_MESSAGE_SIZE = 6;
constexpr s32 GB_LINK_CLOCK_LIMIT = 2217600;   // 20 emulated seconds of ticks

u8 gb_p1_read(u32 address);
void gb_p1_write(u32 address, u32 value);
u8 gb_serial_read(u32 address);
void gb_serial_write(u32 address, u32 value);
void gb_set_multiplayer(s32 on);
s32 gb_serial_tick(s32 ticks);
void gb_serial_send(s32 kind);
void gb_serial_receive(s32 timeout_ms);
s32 gb_serial_option_get(s32 id);
void gb_serial_option_set(s32 id, s32 value);
s32 gb_pad_init();
void gb_pad_reset();
void gb_pad_set_buttons(u8 player1, u8 player2);

// Bytes sent while no link is published (a test's view of the serial output).
extern void (*gb_serial_unlinked_hook)(u8 byte);

struct GbPadSection {
  u8 pad;
  u32 selection;
  u32 reserved;
  u8 sb, sc;
};
s32 gb_pad_state_read(GbPadSection *out);
void gb_pad_state_apply(const GbPadSection *in);
s32 gb_pad_state_save();
// The joypad's and serial port's part of the "GAMEBOY Extra" section: u8
// player 2's pad byte, u8 multiplayer, u8 current player, s32 packet bit
// position, the 16-byte packet buffer, u8 infrared register, s32 bits left,
// u8 incoming byte, s32 wait counter, s32 reply due, s32 its stamp, s32 link clock.
struct GbPadExtra {
  u8 pad2, multiplayer, current_player;
  s32 packet_position;
  u8 packet[16];
  u8 ir;
  s32 bit_count;
  u8 incoming;
  s32 wait_counter, due_pending, due_stamp, link_clock;
};
s32 gb_pad_extra_read(GbPadExtra *out);
void gb_pad_extra_apply(const GbPadExtra *in);
s32 gb_pad_extra_save();
