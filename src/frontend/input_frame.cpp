/*
 * Builds one InputRecord per frame from the devices and acts on the hotkeys. input_frame polls
 * first, because input_pad_word reads the held table and hotkey the edge table as that poll left
 * them. Both look their keys up through binding, where 0 means unbound. Joysticks are polled only
 * when marked, so a binding that moves to an unmarked joystick needs input_mark_joysticks again
 * before it works.
 */
#include "frontend/input_frame.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/input.h"
#include "frontend/settings.h"

u8 input_held[KEY_CODES];
u8 input_edge[KEY_CODES];
u8 input_joystick_used[INPUT_JOYSTICKS];
s32 input_turbo_phase = 0;
s32 input_devices_open = 0;

// Pad bit set by each of the 14 button bindings, in slot order.
static const u32 button_bits[14] = {
    PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT, PAD_RUN, PAD_SELECT,
    PAD_B1, PAD_B2, PAD_B3, PAD_B4, PAD_B5, PAD_B6, PAD_L, PAD_R,
};
// Pad bit set by each of the 8 auto-fire bindings on turbo frames.
static const u32 auto_fire_bits[8] = {PAD_B1, PAD_B2, PAD_B3, PAD_B4, PAD_B5, PAD_B6, PAD_L, PAD_R};

// A binding comes from the settings file: anything outside the key space binds nothing.
static s32 binding(s32 slot) {
  s32 code = settings_active[slot];
  return code > 0 && code < KEY_CODES ? code : 0;
}

void input_mark_joysticks(s32 all) {
  for (s32 j = 0; j < INPUT_JOYSTICKS; j++) input_joystick_used[j] = all ? 1 : 0;
  for (s32 slot = INPUT_FIRST_BINDING_SLOT; slot <= INPUT_LAST_BINDING_SLOT; slot++) {
    s32 code = binding(slot);
    // Sixteen codes belong to a joystick: code 293 gives (293 - 256) / 16 = 2, so joystick 2 is
    // marked.
    if (code >= KEY_JOYSTICK_BASE) input_joystick_used[(code - KEY_JOYSTICK_BASE) / JOYSTICK_CODES] = 1;
  }
}

s32 input_init() {
  // With held cleared, a key already down now counts as newly pressed at the first poll.
  mem_fill(input_held, 0, sizeof input_held);
  mem_fill(input_edge, 0, sizeof input_edge);
  input_mark_joysticks(0);
  input_devices_open = 1;
  return 0;
}

void input_close() { input_devices_open = 0; }

static void update(s32 code, bool held) {
  // The edge needs the previous held value, so it is worked out before held is overwritten. A key
  // down for three polls gives 1, 0, 0.
  input_edge[code] = held && !input_held[code] ? 1 : 0;
  input_held[code] = held ? 1 : 0;
}

void input_poll() {
  u8 keys[256];
  mem_fill(keys, 0, sizeof keys);
  host_keyboard_state(keys);
  for (s32 code = 8; code < 256; code++) update(code, keys[code] != 0);

  for (s32 j = 0; j < INPUT_JOYSTICKS; j++) {
    u32 x = 0x8000, y = 0x8000, buttons = 0;
    // An unmarked or absent joystick still runs through the updates below as all released, so
    // unplugging one cannot leave its buttons stuck down.
    bool present = input_joystick_used[j] && host_joystick_read(j, &x, &y, &buttons) == 0;
    s32 base = key_joystick_code(j, 0);
    update(base + 0, present && y < JOYSTICK_LOW);
    update(base + 1, present && y > JOYSTICK_HIGH);
    update(base + 2, present && x < JOYSTICK_LOW);
    update(base + 3, present && x > JOYSTICK_HIGH);
    for (s32 b = 0; b < JOYSTICK_BUTTONS; b++) update(base + 4 + b, present && ((buttons >> b) & 1));
  }
}

u32 input_pad_word(s32 player) {
  s32 first = SLOT_INPUT_PLAYER1 + INPUT_BINDINGS_PER_PLAYER * player;
  u32 pad = 0;
  for (s32 i = 0; i < 14; i++) {
    s32 code = binding(first + i);
    if (code && input_held[code]) pad |= button_bits[i];
  }
  // The phase flips each frame, so a held auto-fire key presses on every second frame. A plain
  // binding held for the same button keeps it down throughout.
  if (input_turbo_phase)
    for (s32 i = 0; i < 8; i++) {
      s32 code = binding(first + BIND_AUTO_FIRE1 + i);
      if (code && input_held[code]) pad |= auto_fire_bits[i];
    }
  return pad;
}

static bool hotkey(s32 slot) {
  s32 code = binding(slot);
  return code && input_edge[code];
}

// One frame of input: the devices, the pads for the running system, then the
// hotkeys. A post refused because another command is pending is dropped.
void input_frame() {
  if (!input_devices_open) input_init();
  input_turbo_phase ^= 1;
  input_poll();

  InputRecord record = {};
  // Reset travels in the record instead of being posted here, so a linked game can delay it and
  // apply it on both machines together.
  if (hotkey(SLOT_INPUT_RESET)) record.flags |= INPUT_RESET;
  for (s32 p = 0; p < INPUT_PLAYERS_READ; p++) record.pad[p] = input_pad_word(p);
  host_input_override(&record);
  frontend_input(&record);

  if (hotkey(SLOT_INPUT_TURBO)) host_turbo = !host_turbo;
  if (hotkey(SLOT_INPUT_SVEXO)) host_svexo_mode = !host_svexo_mode;
  if (hotkey(SLOT_INPUT_QUIT)) frontend_post_quit();
  if (hotkey(SLOT_INPUT_PAUSE)) frontend_post_pause();
  if (hotkey(SLOT_INPUT_SAVE_STATE)) frontend_post_save_state(nullptr);
  if (hotkey(SLOT_INPUT_LOAD_STATE)) frontend_post_load_state(nullptr);
}
