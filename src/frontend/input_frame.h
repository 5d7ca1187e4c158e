// The input layer: once per frame the keyboard and up to sixteen joysticks are
// read into held and went-down tables of one 512-code key space, turned into
// the four pad words by the settings' bindings, and the hotkeys are acted on.
#pragma once
#include "frontend/types.h"
#include "frontend/settings.h"

// Key codes: 0 none; 8..255 Windows virtual-key numbers (1..7 can be bound but
// are never reported); 256 + 16 x joystick + input for joysticks 0..15, input
// 0 up, 1 down, 2 left, 3 right, 4..15 buttons 1..12.
// KEY_CODES (512) comes from the settings store, which clamps bindings to it.
constexpr s32 KEY_JOYSTICK_BASE = 256;
constexpr s32 INPUT_JOYSTICKS = 16;
constexpr s32 JOYSTICK_CODES = 16;
constexpr s32 JOYSTICK_BUTTONS = 12;
constexpr u32 JOYSTICK_LOW = 0x4000;    // axis positions below this are up / left
constexpr u32 JOYSTICK_HIGH = 0xC000;   // above this down / right

// Binding slots: the hotkeys, then 22 per player (player 5 is stored, never read).
constexpr s32 INPUT_BINDINGS_PER_PLAYER = 22;
constexpr s32 INPUT_PLAYERS_READ = 4;
constexpr s32 INPUT_FIRST_BINDING_SLOT = 35;    // InputQuit
constexpr s32 INPUT_LAST_BINDING_SLOT = 151;    // InputPlayer5AutoFireR
enum {
  BIND_UP, BIND_DOWN, BIND_LEFT, BIND_RIGHT, BIND_RUN, BIND_SELECT,
  BIND_BUTTON1, BIND_BUTTON2, BIND_BUTTON3, BIND_BUTTON4, BIND_BUTTON5, BIND_BUTTON6,
  BIND_BUTTON_L, BIND_BUTTON_R,
  BIND_AUTO_FIRE1, BIND_AUTO_FIRE2, BIND_AUTO_FIRE3, BIND_AUTO_FIRE4, BIND_AUTO_FIRE5, BIND_AUTO_FIRE6,
  BIND_AUTO_FIRE_L, BIND_AUTO_FIRE_R,
};

constexpr s32 key_joystick_code(s32 joystick, s32 input) { return KEY_JOYSTICK_BASE + JOYSTICK_CODES * joystick + input; }

extern u8 input_held[KEY_CODES];
extern u8 input_edge[KEY_CODES];            // 1 = went down since the previous poll
extern u8 input_joystick_used[INPUT_JOYSTICKS];
extern s32 input_turbo_phase;               // flipped at the start of every frame
extern s32 input_devices_open;

s32 input_init();                           // clears the tables and marks the bound joysticks; 0
void input_close();                         // marks the devices closed (nothing to release)
void input_mark_joysticks(s32 all);         // all: every joystick (key capture); then every bound one
void input_poll();
u32 input_pad_word(s32 player);             // 0..3, from the tables just polled
void input_frame();                         // once per frame, from the host frame callback
