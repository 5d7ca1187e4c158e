// The input frame: key and joystick tables to pad words, auto-fire, the reset
// flag and the hotkeys, driven through the test host's key table and joysticks.
#include <gtest/gtest.h>

#include "frontend/frontend.h"
#include "frontend/host.h"
#include "frontend/input.h"
#include "frontend/input_frame.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "support/test_host.h"

namespace {

// Key codes index the host's key table directly; letters use their upper-case character value, as
// 'X' does.
constexpr s32 VK_SHIFT = 16, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;

// Players count from 0 and their slots lie one block after another: binding 2 of player 1 is
// SLOT_INPUT_PLAYER1 + INPUT_BINDINGS_PER_PLAYER + 2.
s32 player_slot(s32 player, s32 binding) { return SLOT_INPUT_PLAYER1 + INPUT_BINDINGS_PER_PLAYER * player + binding; }

// Each test starts from a reset host with known bindings, changes bindings, keys or joysticks, and
// then steps single frames. Bindings are written straight into settings_active; a test that binds
// a joystick this way calls input_init again, because a joystick no binding was known to name is
// not read.
class InputFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    test_host_reset();
    // The stock bindings of player 1 and the hotkeys.
    s32 player1[8] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'X', 'Z', 'V', 'C'};
    for (s32 i = 0; i < 8; i++) settings_active[player_slot(0, i)] = player1[i];
    s32 hotkeys[7] = {'Q', 'R', 'P', VK_SHIFT, 'O', 'S', 'L'};
    for (s32 i = 0; i < 7; i++) settings_active[SLOT_INPUT_QUIT + i] = hotkeys[i];
    input_init();
  }
  // One frame; the command slot is emptied afterwards as the command loop would.
  InputRecord frame(s32 *command = nullptr) {
    // A post into a full slot is refused, so a command left from the frame before would hide the
    // one this frame posts.
    frontend_command = 0;
    input_frame();
    if (command) *command = frontend_command;
    return test_host.built;
  }
};

TEST_F(InputFrame, held_keys_set_their_pad_bits_every_frame) {
  struct { s32 key; u32 bit; } cases[] = {
      {VK_UP, PAD_UP}, {VK_DOWN, PAD_DOWN}, {VK_LEFT, PAD_LEFT}, {VK_RIGHT, PAD_RIGHT},
      {'X', PAD_RUN},  {'Z', PAD_SELECT},   {'V', PAD_B1},       {'C', PAD_B2},
  };
  for (auto c : cases) {
    test_host.keys[c.key] = 1;
    // Three frames show that a held key is a level and not an edge; the frame after the release
    // shows that no bit sticks.
    for (s32 f = 0; f < 3; f++) EXPECT_EQ(frame().pad[0], c.bit) << "key " << c.key << " frame " << f;
    test_host.keys[c.key] = 0;
    EXPECT_EQ(frame().pad[0], 0u);
  }
}

TEST_F(InputFrame, auto_fire_sets_its_button_on_every_second_frame) {
  settings_active[player_slot(0, BIND_AUTO_FIRE1)] = 'A';
  settings_active[player_slot(0, BIND_AUTO_FIRE_R)] = 'B';
  test_host.keys['A'] = test_host.keys['B'] = 1;
  u32 pads[6];
  // Both auto-fire keys are held throughout and share one phase, so their bits come and go
  // together.
  for (u32 &p : pads) p = frame().pad[0];
  u32 on = PAD_B1 | PAD_R;
  EXPECT_EQ(pads[0], on);   // the phase flips to 1 on the first frame
  EXPECT_EQ(pads[1], 0u);
  EXPECT_EQ(pads[2], on);
  EXPECT_EQ(pads[3], 0u);
  EXPECT_EQ(pads[4], on);
  EXPECT_EQ(pads[5], 0u);
}

TEST_F(InputFrame, one_key_bound_to_several_pads_sets_them_all_and_other_players_stay_clear) {
  // The fixture already binds X to RUN for player 1, so one key now reaches four players.
  settings_active[player_slot(1, BIND_BUTTON3)] = 'X';
  settings_active[player_slot(3, BIND_BUTTON_L)] = 'X';
  settings_active[player_slot(4, BIND_BUTTON1)] = 'X';   // player 5 is stored but never read
  test_host.keys['X'] = 1;
  InputRecord r = frame();
  EXPECT_EQ(r.pad[0], PAD_RUN);
  EXPECT_EQ(r.pad[1], PAD_B3);
  EXPECT_EQ(r.pad[2], 0u);
  EXPECT_EQ(r.pad[3], PAD_L);
}

TEST_F(InputFrame, reset_key_flags_only_the_frame_it_went_down) {
  test_host.keys['R'] = 1;
  EXPECT_EQ(frame().flags, INPUT_RESET);
  EXPECT_EQ(frame().flags, 0u);
  EXPECT_EQ(frame().flags, 0u);
  test_host.keys['R'] = 0;
  // A frame with the key up has to pass, or the next press would look like the same one still
  // held.
  frame();
  test_host.keys['R'] = 1;
  EXPECT_EQ(frame().flags, INPUT_RESET);
}

TEST_F(InputFrame, hotkeys_post_their_commands_once_per_press) {
  struct { s32 key; s32 command; } cases[] = {
      {'Q', CMD_QUIT}, {'P', CMD_PAUSE}, {'S', CMD_SAVE_STATE}, {'L', CMD_LOAD_STATE},
  };
  for (auto c : cases) {
    // Starts at a value no case expects, so the result must have come from the frame.
    s32 command = -1;
    test_host.keys[c.key] = 1;
    frame(&command);
    EXPECT_EQ(command, c.command) << "key " << c.key;
    frame(&command);
    EXPECT_EQ(command, 0) << "held key " << c.key << " posts again";
    test_host.keys[c.key] = 0;
    frame();
  }
}

TEST_F(InputFrame, save_hotkey_names_the_state_after_the_image) {
  // The array is static because current_launch keeps only a pointer to it; the pointer is cleared
  // at the end so that it does not outlive this test.
  static char base[] = "/games/zelda";
  current_launch.base_name = base;
  test_host.keys['S'] = 1;
  frame();
  EXPECT_STREQ(state_file_name, "/games/zelda.sta");
  current_launch.base_name = nullptr;
}

TEST_F(InputFrame, two_hotkeys_on_one_frame_keep_the_first_post) {
  // Both keys go down together, pause is posted first, and the save that follows finds the slot
  // taken.
  test_host.keys['P'] = test_host.keys['S'] = 1;
  s32 command = 0;
  frame(&command);
  EXPECT_EQ(command, CMD_PAUSE);
}

TEST_F(InputFrame, speed_hotkeys_toggle_turbo_and_svexo) {
  test_host.keys[VK_SHIFT] = 1;
  frame();
  EXPECT_EQ(host_turbo, 1);
  frame();
  EXPECT_EQ(host_turbo, 1);   // held: no second flip
  test_host.keys[VK_SHIFT] = 0;
  // The release must be seen by a frame before the second press can count as a new edge and switch
  // turbo off.
  frame();
  test_host.keys[VK_SHIFT] = 1;
  frame();
  EXPECT_EQ(host_turbo, 0);
  test_host.keys['O'] = 1;
  frame();
  EXPECT_EQ(host_svexo_mode, 1);
}

TEST_F(InputFrame, unbound_and_out_of_range_bindings_set_nothing) {
  settings_active[player_slot(0, BIND_BUTTON3)] = 0;
  settings_active[player_slot(0, BIND_BUTTON4)] = -5;
  settings_active[player_slot(0, BIND_BUTTON5)] = 512;
  settings_active[player_slot(0, BIND_BUTTON6)] = 100000;
  input_init();
  // With every key of the table down, a bad binding that was still looked up would show as a set
  // bit.
  for (s32 k = 0; k < 256; k++) test_host.keys[k] = 1;
  u32 pad = frame().pad[0];
  EXPECT_EQ(pad & (PAD_B3 | PAD_B4 | PAD_B5 | PAD_B6), 0u);
  // Shows that the frame did read the keys, so the clear bits above are not just an idle pad.
  EXPECT_EQ(pad & PAD_RUN, PAD_RUN);
}

TEST_F(InputFrame, codes_below_eight_are_never_reported) {
  // Code 1 lies inside the key table and its key is held, yet its button must stay clear.
  settings_active[player_slot(0, BIND_BUTTON3)] = 1;
  for (s32 k = 0; k < 256; k++) test_host.keys[k] = 1;
  EXPECT_EQ(frame().pad[0] & PAD_B3, 0u);
}

TEST_F(InputFrame, only_joysticks_named_by_a_binding_are_read) {
  for (auto &j : test_host.joysticks) j.present = true;
  // Inputs 0 to 3 of a joystick are its directions and buttons follow from 4, so button 3 is input
  // 6 and bit 2 of the button word. The code checked below is 278 = 256 + 16 * 1 + 6.
  settings_active[player_slot(0, BIND_BUTTON3)] = key_joystick_code(1, 4 + 2);   // joystick 2, button 3
  EXPECT_EQ(key_joystick_code(1, 6), 278);
  input_init();
  test_host.joysticks[1].buttons = 1u << 2;
  EXPECT_EQ(frame().pad[0], PAD_B3);
  // One frame has run since the binding was made, so the bound joystick was read once and the
  // others not at all.
  for (s32 j = 0; j < 16; j++) EXPECT_EQ(test_host.joysticks[j].reads, j == 1 ? 1 : 0) << "joystick " << j;
  input_mark_joysticks(1);   // the settings page's key capture reads them all
  frame();
  for (s32 j = 0; j < 16; j++) EXPECT_GE(test_host.joysticks[j].reads, 1) << "joystick " << j;
}

TEST_F(InputFrame, applying_a_new_binding_marks_its_joystick) {
  auto &j = test_host.joysticks[5];
  j.present = true;
  j.buttons = 1;
  frame();
  EXPECT_EQ(j.reads, 0);
  // Edits go to settings_pending and reach the frame only through settings_apply, which must also
  // mark the joystick, since input_init is not called again here.
  settings_begin_edit();
  settings_pending[player_slot(0, BIND_SELECT)] = key_joystick_code(5, 4);
  ASSERT_EQ(settings_apply(), 0);
  EXPECT_EQ(frame().pad[0], PAD_SELECT);
  // The frame before the apply did not touch the joystick, so the count is 1 and not 2.
  EXPECT_EQ(j.reads, 1);
}

TEST_F(InputFrame, stock_bindings_put_run_on_x) {
  // Replaces the fixture's bindings with the program's own defaults, which are what this test is
  // about.
  settings_reset_defaults();
  input_init();
  test_host.keys['X'] = 1;
  EXPECT_EQ(frame().pad[0], PAD_RUN);
  test_host.keys['X'] = 0;
  test_host.keys['Q'] = 1;
  s32 command = 0;
  frame(&command);
  EXPECT_EQ(command, CMD_QUIT);
}

TEST_F(InputFrame, joystick_axes_give_directions_past_the_quarter_marks) {
  // Directions are numbered up, down, left, right, both in the bindings and in the joystick
  // inputs, so one index serves for both.
  for (s32 d = 0; d < 4; d++) settings_active[player_slot(0, d)] = key_joystick_code(0, d);
  input_init();
  auto &j = test_host.joysticks[0];
  j.present = true;
  // The axes run from 0 to 65535 with the centre at 0x8000. The marks themselves are still
  // neutral: 0x4000 gives nothing and 0x3FFF gives left, 0xC000 nothing and 0xC001 right. A small
  // y is up.
  struct { u32 x, y, pad; } cases[] = {
      {0x8000, 0x8000, 0},         {0x4000, 0xC000, 0},         {0x3FFF, 0x8000, PAD_LEFT},
      {0xC001, 0x8000, PAD_RIGHT}, {0x8000, 0x3FFF, PAD_UP},    {0x8000, 0xC001, PAD_DOWN},
      {0, 65535, PAD_LEFT | PAD_DOWN}, {65535, 0, PAD_RIGHT | PAD_UP},
  };
  for (auto c : cases) {
    j.x = c.x;
    j.y = c.y;
    EXPECT_EQ(frame().pad[0], c.pad) << std::hex << c.x << "," << c.y;
  }
}

TEST_F(InputFrame, a_joystick_that_stops_answering_releases_its_inputs) {
  settings_active[player_slot(0, BIND_BUTTON1)] = key_joystick_code(0, 4);
  input_init();
  auto &j = test_host.joysticks[0];
  j.present = true;
  j.buttons = 1;
  EXPECT_EQ(frame().pad[0], PAD_B1);
  // The button word still holds 1, so the release can come only from the joystick being gone.
  j.present = false;
  EXPECT_EQ(frame().pad[0], 0u);
}

TEST_F(InputFrame, joystick_buttons_fire_hotkeys_on_their_edges) {
  settings_active[SLOT_INPUT_PAUSE] = key_joystick_code(3, 4 + 11);   // joystick 4, button 12
  input_init();
  auto &j = test_host.joysticks[3];
  j.present = true;
  // Button 12 is input 4 + 11 in the binding and bit 11 in the button word.
  j.buttons = 1u << 11;
  s32 command = 0;
  frame(&command);
  EXPECT_EQ(command, CMD_PAUSE);
  // The button is still held; it follows the same edge rule as a key and posts nothing more.
  frame(&command);
  EXPECT_EQ(command, 0);
}

}  // namespace
