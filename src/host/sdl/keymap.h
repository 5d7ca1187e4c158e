// The SDL host's translation tables: keyboard scancodes to the Windows
// virtual-key numbers that key codes use on every host, and joystick axes to
// the 0..65535 positions of the input layer. Pure tables, no SDL state.
#pragma once
#include "frontend/types.h"

constexpr s32 VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12;
constexpr s32 VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
              VK_RMENU = 0xA5;

s32 sdl_scancode_to_vk(s32 scancode);   // 0 for a key with no virtual-key number
// The held table of virtual keys from SDL's scancode state; the side-less
// Shift, Ctrl and Alt codes are held while either side is, as on Windows.
void sdl_keyboard_to_vk(const u8 *scancode_state, s32 scancode_count, u8 held[256]);
u32 sdl_axis_to_position(s32 axis);     // -32768..32767 -> 0..65535, clamped
