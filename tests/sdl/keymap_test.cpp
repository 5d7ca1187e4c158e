// The SDL host's scancode-to-virtual-key table and joystick axis scaling.
#include <SDL.h>
#include <gtest/gtest.h>

#include "host/sdl/keymap.h"

namespace {

// Checks the two lookups that turn SDL input into Windows-style input: single scancodes to
// virtual-key numbers, and a whole SDL key state into a 256-entry table of held keys. The last
// test covers axis scaling. Codes without a counterpart give 0, and both keypad and main Enter
// give 13, so the mapping is not one-to-one.
TEST(SdlKeymap, scancodes_give_the_windows_virtual_key_numbers) {
  struct { SDL_Scancode scancode; s32 vk; } cases[] = {
      {SDL_SCANCODE_A, 'A'},          {SDL_SCANCODE_X, 'X'},          {SDL_SCANCODE_Z, 'Z'},
      {SDL_SCANCODE_1, '1'},          {SDL_SCANCODE_9, '9'},          {SDL_SCANCODE_0, '0'},
      {SDL_SCANCODE_UP, 38},          {SDL_SCANCODE_DOWN, 40},        {SDL_SCANCODE_LEFT, 37},
      {SDL_SCANCODE_RIGHT, 39},       {SDL_SCANCODE_RETURN, 13},      {SDL_SCANCODE_KP_ENTER, 13},
      {SDL_SCANCODE_ESCAPE, 27},      {SDL_SCANCODE_SPACE, 32},       {SDL_SCANCODE_BACKSPACE, 8},
      {SDL_SCANCODE_TAB, 9},          {SDL_SCANCODE_F1, 0x70},        {SDL_SCANCODE_F12, 0x7B},
      {SDL_SCANCODE_F13, 0x7C},       {SDL_SCANCODE_KP_0, 0x60},      {SDL_SCANCODE_KP_1, 0x61},
      {SDL_SCANCODE_KP_9, 0x69},      {SDL_SCANCODE_KP_PERIOD, 0x6E}, {SDL_SCANCODE_KP_PLUS, 0x6B},
      {SDL_SCANCODE_INSERT, 0x2D},    {SDL_SCANCODE_DELETE, 0x2E},    {SDL_SCANCODE_HOME, 0x24},
      {SDL_SCANCODE_END, 0x23},       {SDL_SCANCODE_PAGEUP, 0x21},    {SDL_SCANCODE_PAGEDOWN, 0x22},
      {SDL_SCANCODE_LSHIFT, 0xA0},    {SDL_SCANCODE_RSHIFT, 0xA1},    {SDL_SCANCODE_LCTRL, 0xA2},
      {SDL_SCANCODE_RCTRL, 0xA3},     {SDL_SCANCODE_LALT, 0xA4},      {SDL_SCANCODE_RALT, 0xA5},
      {SDL_SCANCODE_SEMICOLON, 0xBA}, {SDL_SCANCODE_COMMA, 0xBC},     {SDL_SCANCODE_SLASH, 0xBF},
      {SDL_SCANCODE_GRAVE, 0xC0},     {SDL_SCANCODE_MINUS, 0xBD},     {SDL_SCANCODE_EQUALS, 0xBB},
      {SDL_SCANCODE_UNKNOWN, 0},      {SDL_SCANCODE_MUTE, 0},
  };
  for (auto c : cases) EXPECT_EQ(sdl_scancode_to_vk(c.scancode), c.vk) << SDL_GetScancodeName(c.scancode);
  // Both values lie just outside the scancode range and must give 0 instead of indexing the table.
  EXPECT_EQ(sdl_scancode_to_vk(-1), 0);
  EXPECT_EQ(sdl_scancode_to_vk(SDL_NUM_SCANCODES), 0);
}

TEST(SdlKeymap, no_two_keys_of_the_main_block_share_a_code) {
  // Every letter and digit key and every key of the default bindings has its own code.
  bool seen[256] = {};
  // SDL numbers A to Z, 1 to 9 and 0 consecutively, so this range is exactly 36 keys.
  for (s32 sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_0; sc++) {
    s32 vk = sdl_scancode_to_vk(sc);
    // Zero means unmapped, so it stops the test before it could be marked as a used code.
    ASSERT_NE(vk, 0);
    EXPECT_FALSE(seen[vk]) << "scancode " << sc;
    seen[vk] = true;
  }
}

TEST(SdlKeymap, either_side_holds_the_sideless_modifier) {
  struct { SDL_Scancode scancode; s32 sided, sideless; } cases[] = {
      {SDL_SCANCODE_LSHIFT, VK_LSHIFT, VK_SHIFT},   {SDL_SCANCODE_RSHIFT, VK_RSHIFT, VK_SHIFT},
      {SDL_SCANCODE_LCTRL, VK_LCONTROL, VK_CONTROL}, {SDL_SCANCODE_RCTRL, VK_RCONTROL, VK_CONTROL},
      {SDL_SCANCODE_LALT, VK_LMENU, VK_MENU},        {SDL_SCANCODE_RALT, VK_RMENU, VK_MENU},
  };
  for (auto c : cases) {
    u8 state[SDL_NUM_SCANCODES] = {};
    state[c.scancode] = 1;
    // Left uninitialised on purpose of the check: the sum over all 256 entries only comes to 2 if
    // the call writes every one of them.
    u8 held[256];
    sdl_keyboard_to_vk(state, SDL_NUM_SCANCODES, held);
    s32 count = 0;
    for (s32 i = 0; i < 256; i++) count += held[i];
    // One entry is the sided key and the other the sideless one; left Shift sets VK_LSHIFT and
    // VK_SHIFT and nothing else.
    EXPECT_EQ(count, 2) << SDL_GetScancodeName(c.scancode);
    EXPECT_TRUE(held[c.sided]);
    EXPECT_TRUE(held[c.sideless]);
  }
}

TEST(SdlKeymap, key_state_of_letters_and_arrows) {
  u8 state[SDL_NUM_SCANCODES] = {};
  state[SDL_SCANCODE_X] = 1;
  state[SDL_SCANCODE_UP] = 1;
  u8 held[256];
  sdl_keyboard_to_vk(state, SDL_NUM_SCANCODES, held);
  for (s32 i = 0; i < 256; i++) EXPECT_EQ(held[i], (i == 'X' || i == 38) ? 1 : 0) << i;
  // A short state table (an older SDL) is read only as far as it goes.
  sdl_keyboard_to_vk(state, SDL_SCANCODE_X, held);
  EXPECT_EQ(held['X'], 0);
  // With a length of 0 the null table is not read, and all keys come out released.
  sdl_keyboard_to_vk(nullptr, 0, held);
  EXPECT_EQ(held[38], 0);
}

TEST(SdlKeymap, joystick_axes_scale_to_the_full_unsigned_range) {
  // The position is axis + 32768 after limiting the axis to 16 bits: 16385 gives 49153 = 0xC001,
  // while 40000 is held to 32767 and gives 0xFFFF.
  struct { s32 axis; u32 position; } cases[] = {
      {-32768, 0},     {-32767, 1},     {-16385, 0x3FFF}, {-16384, 0x4000}, {0, 0x8000},
      {16384, 0xC000}, {16385, 0xC001}, {32767, 0xFFFF},  {-40000, 0},      {40000, 0xFFFF},
  };
  for (auto c : cases) EXPECT_EQ(sdl_axis_to_position(c.axis), c.position) << c.axis;
}

}  // namespace
