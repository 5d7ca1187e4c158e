/*
 * Translates SDL scancodes to virtual-key numbers through one table indexed by scancode, which its
 * constructor fills at start-up and nothing changes afterwards. Single look-ups and the rebuild of
 * the held-key table both read it, and a 0 entry means that the scancode has no virtual key.
 * Joystick axes are shifted to an unsigned range by arithmetic alone.
 */
#include "host/sdl/keymap.h"

#include <SDL.h>

namespace {

// Several rows may share one vk: Return and the keypad's Enter both give 0x0D, so the translation
// cannot be reversed.
struct KeyRow {
  SDL_Scancode scancode;
  u8 vk;
};

// Keys that are not letters, digits or function keys, one row each.
const KeyRow key_rows[] = {
    {SDL_SCANCODE_RETURN, 0x0D},       {SDL_SCANCODE_ESCAPE, 0x1B},      {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09},          {SDL_SCANCODE_SPACE, 0x20},       {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB},       {SDL_SCANCODE_LEFTBRACKET, 0xDB}, {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_BACKSLASH, 0xDC},    {SDL_SCANCODE_NONUSHASH, 0xDC},   {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},   {SDL_SCANCODE_GRAVE, 0xC0},       {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_PERIOD, 0xBE},       {SDL_SCANCODE_SLASH, 0xBF},       {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},  {SDL_SCANCODE_SCROLLLOCK, 0x91},  {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, 0x2D},       {SDL_SCANCODE_HOME, 0x24},        {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E},       {SDL_SCANCODE_END, 0x23},         {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_RIGHT, 0x27},        {SDL_SCANCODE_LEFT, 0x25},        {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_UP, 0x26},           {SDL_SCANCODE_NUMLOCKCLEAR, 0x90}, {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},  {SDL_SCANCODE_KP_MINUS, 0x6D},    {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_ENTER, 0x0D},     {SDL_SCANCODE_KP_0, 0x60},        {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2}, {SDL_SCANCODE_APPLICATION, 0x5D}, {SDL_SCANCODE_LCTRL, VK_LCONTROL},
    {SDL_SCANCODE_LSHIFT, VK_LSHIFT},  {SDL_SCANCODE_LALT, VK_LMENU},    {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RCTRL, VK_RCONTROL}, {SDL_SCANCODE_RSHIFT, VK_RSHIFT}, {SDL_SCANCODE_RALT, VK_RMENU},
    {SDL_SCANCODE_RGUI, 0x5C},         {SDL_SCANCODE_INTERNATIONAL1, 0xC1},
};

struct Table {
  u8 vk[SDL_NUM_SCANCODES];
  // vk() zeroes the array first, so a scancode that no loop or row sets stays 0.
  Table() : vk() {
    for (s32 i = 0; i < 26; i++) vk[SDL_SCANCODE_A + i] = (u8)('A' + i);
    for (s32 i = 0; i < 9; i++) vk[SDL_SCANCODE_1 + i] = (u8)('1' + i);
    // SDL numbers the 0 key after 9, so a tenth step of the loop above would store ':' here.
    vk[SDL_SCANCODE_0] = '0';
    for (s32 i = 0; i < 12; i++) vk[SDL_SCANCODE_F1 + i] = (u8)(0x70 + i);    // F1..F12
    // F13 does not follow F12 in SDL's numbering, hence a second loop.
    for (s32 i = 0; i < 12; i++) vk[SDL_SCANCODE_F13 + i] = (u8)(0x7C + i);   // F13..F24
    for (s32 i = 0; i < 9; i++) vk[SDL_SCANCODE_KP_1 + i] = (u8)(0x61 + i);   // numeric pad 1..9
    for (const KeyRow &row : key_rows) vk[row.scancode] = row.vk;
  }
};

const Table table;

}  // namespace

s32 sdl_scancode_to_vk(s32 scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return table.vk[scancode];
}

// The output is cleared before the null check, so a missing state reads as no key held.
void sdl_keyboard_to_vk(const u8 *scancode_state, s32 scancode_count, u8 held[256]) {
  for (s32 i = 0; i < 256; i++) held[i] = 0;
  if (!scancode_state) return;
  // Keeps the loop inside table.vk if SDL reports more keys than this table was built for.
  if (scancode_count > SDL_NUM_SCANCODES) scancode_count = SDL_NUM_SCANCODES;
  // Entries are only set, never cleared, so a shared number stays held while either of its keys is
  // down.
  for (s32 sc = 0; sc < scancode_count; sc++)
    if (scancode_state[sc] && table.vk[sc]) held[table.vk[sc]] = 1;
  // Must follow the loop, which settles the left and right entries.
  held[VK_SHIFT] = held[VK_LSHIFT] | held[VK_RSHIFT];
  held[VK_CONTROL] = held[VK_LCONTROL] | held[VK_RCONTROL];
  held[VK_MENU] = held[VK_LMENU] | held[VK_RMENU];
}

// -32768 gives 0, 0 gives 32768 (the centre) and 32767 gives 65535.
u32 sdl_axis_to_position(s32 axis) {
  if (axis < -32768) axis = -32768;
  if (axis > 32767) axis = 32767;
  return (u32)(axis + 32768);
}
