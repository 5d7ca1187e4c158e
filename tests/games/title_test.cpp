/*
 * Checks the title screen and the way in and out of the games, mostly by feeding pads frame by
 * frame and reading the drawn pixels, games_mode, frame size and pending command. The later tests
 * feed state files to the games, first from memory and then through the program's command loop,
 * where a load posted in one frame's callback has taken effect by a later one. Many checks depend
 * on what the steps before them left behind: the cursor, the pad still held, or the command still
 * pending.
 */
#include "games_fixture.h"

#include "frontend/settings.h"

using Title = GamesFixture;

TEST_F(Title, highlight_pulses_through_levels_3_to_8_every_72_frames) {
  std::vector<s32> levels;
  for (s32 i = 0; i < 144; i++) {
    step();
    draw();
    // The colour base is four times the brightness level, so dividing by 4 gives the level. 144
    // frames cover two periods, which lets the first be compared with the second.
    levels.push_back(text_base(132, 144, 8) / 4);
    EXPECT_EQ(text_base(148, 160, 4), 0) << "the other entry is not lit";
  }
  s32 seen[9] = {};
  for (s32 i = 0; i < 72; i++) {
    // These two must stop the test on failure, because the level is used below as an index into
    // seen, which ends at 8.
    ASSERT_GE(levels[i], 3);
    ASSERT_LE(levels[i], 8);
    EXPECT_EQ(levels[i], levels[i + 72]) << "period of 72 frames at " << i;
    seen[levels[i]]++;
    if (i > 0) {
      EXPECT_LE(std::abs(levels[i] - levels[i - 1]), 1) << "smooth at " << i;
    }
  }
  // Six levels share the 72 frames equally, 12 each.
  for (s32 level = 3; level <= 8; level++) EXPECT_EQ(seen[level], 12) << "level " << level;
}

TEST_F(Title, cursor_moves_on_each_new_press_only) {
  // Down held for 30 frames moves once. In the fifth case select is still held from the fourth, so
  // only up counts as new; reading select again would leave the cursor on the wrong entry.
  struct Case {
    u32 pad;
    s32 frames;
    bool on_disk;
  } cases[] = {{PAD_DOWN, 30, true}, {0, 2, true}, {PAD_UP, 5, false}, {PAD_SELECT, 1, true},
               {PAD_SELECT | PAD_UP, 1, false}, {0, 1, false}, {PAD_B1 | PAD_LEFT, 3, false}, {PAD_DOWN, 1, true}};
  for (const Case &c : cases) {
    step(c.pad, c.frames);
    draw();
    EXPECT_EQ(text_base(148, 160, 4) != 0, c.on_disk) << "after pad " << c.pad;
    EXPECT_EQ(text_base(132, 144, 8) != 0, !c.on_disk) << "after pad " << c.pad;
  }
}

TEST_F(Title, run_on_shooting_starts_the_game_on_the_next_frame) {
  step(0, 3);
  EXPECT_EQ(games_frame_width(), 256);
  // The input is handed over without running a frame, which shows that storing the pad alone
  // changes nothing.
  InputRecord run = pads(PAD_RUN);
  games_input(&run);
  EXPECT_EQ(games_mode, GAMES_TITLE) << "the pad is read by the next frame";
  step(PAD_RUN);
  EXPECT_EQ(games_mode, GAMES_SHOOTING);
  EXPECT_EQ(games_frame_width(), 320);
  EXPECT_EQ(games_frame_height(), 240);
  EXPECT_EQ(shoot.pool[SHOOT_ENEMIES].count, 32);
  EXPECT_EQ(shoot.replay_flag, 0);
}

TEST_F(Title, run_on_disk_reopens_the_previous_request_and_keeps_the_title_until_then) {
  step(PAD_DOWN);
  step(PAD_RUN);
  EXPECT_EQ(frontend_command, CMD_OPEN);
  EXPECT_EQ(games_mode, GAMES_TITLE);
  // With another command pending the reopen is refused: the title goes on.
  step(0);
  // Input and frame are called separately here so that the other command can be put in place
  // between them.
  InputRecord run = pads(PAD_RUN);
  games_input(&run);
  frontend_command = CMD_SOFT_RESET;
  frontend_running = -1;
  games_run();
  EXPECT_EQ(frontend_command, CMD_SOFT_RESET);
  EXPECT_EQ(games_mode, GAMES_TITLE);
  EXPECT_EQ(games_frame_width(), 256);
}

TEST_F(Title, resets_return_to_the_title_and_hard_reset_to_shooting) {
  step(PAD_DOWN);
  step(PAD_RUN);   // a post of CMD_OPEN, left pending
  // The cursor stands on the disk entry and a command is pending, so the reset has to restore the
  // cursor under both conditions.
  games_hard_reset();
  step();
  draw();
  EXPECT_NE(text_base(132, 144, 8), 0) << "the cursor is back on SHOOTING";
  step(PAD_RUN);
  ASSERT_EQ(games_mode, GAMES_SHOOTING);
  // The reset key during the game: the reopen is refused while the reset
  // command itself executes, and the title comes back anyway.
  frontend_command = CMD_SOFT_RESET;
  games_soft_reset();
  EXPECT_EQ(frontend_command, CMD_SOFT_RESET);
  EXPECT_EQ(games_mode, GAMES_TITLE);
  EXPECT_EQ(games_frame_width(), 256);
  step(PAD_RUN);
  ASSERT_EQ(games_mode, GAMES_SHOOTING);
  // With no command pending the same reset can post its reopening.
  frontend_command = 0;
  games_soft_reset();
  EXPECT_EQ(frontend_command, CMD_OPEN);
}

TEST_F(Title, shows_the_high_score_from_option_5) {
  frontend_option_set(OPT_HIGH_SCORE, 1234567);
  EXPECT_EQ(frontend_option_get(OPT_HIGH_SCORE), 1234567);
  // The refused value leaves 0, not the score set before it, so the score has to be set again
  // before drawing.
  frontend_option_set(OPT_HIGH_SCORE, -5);
  EXPECT_EQ(frontend_option_get(OPT_HIGH_SCORE), 0) << "a stored value below 0 is refused";
  frontend_option_set(OPT_HIGH_SCORE, 1234567);
  step();
  draw();
  for (s32 d = 0; d < 7; d++) {
    const u16 *want = osd_font['1' + d];
    for (s32 j = 0; j < 8; j++)
      for (s32 i = 0; i < 8; i++) {
        // The score is drawn with base 0, so pixels can be compared directly, and unlike a lit
        // text its background pixels are checked too. Digit d is the character '1' + d at x 184 +
        // 8d.
        u32 v = (want[j] >> (2 * i)) & 3;
        EXPECT_EQ(games_screen[(48 + j) * GAMES_SCREEN_PITCH + 184 + 8 * d + i], v) << "digit " << d;
      }
  }
}

// State files of the games are replays; anything else is refused without
// touching what runs.
TEST_F(Title, state_loads_take_replays_of_both_games_and_refuse_other_files) {
  // Reads the text in place, so the string must last until the read is ended. The result is 0 for
  // an accepted file and -1 for a refused one.
  auto load = [](const std::string &text) {
    stream_begin_memory_read(reinterpret_cast<const u8 *>(text.data()), (s32)text.size());
    s32 result = games_state_load();
    stream_end_memory_read();
    return result;
  };
  step(0, 3);
  EXPECT_EQ(load("VEXO FAMICOM State File Version 0.27 and more"), -1);
  EXPECT_EQ(games_mode, GAMES_TITLE);
  EXPECT_EQ(load(std::string(REPLAY_MAGIC_SECOND) + "\r\n0"), 0);
  EXPECT_EQ(games_mode, GAMES_SECOND);
  EXPECT_EQ(games_frame_width(), 256);
  EXPECT_EQ(second.replay_flag, 1);
  EXPECT_EQ(load(std::string(REPLAY_MAGIC_SHOOT) + "\r\nYv20"), 0);
  EXPECT_EQ(games_mode, GAMES_SHOOTING);
  EXPECT_EQ(games_frame_width(), 320);
  EXPECT_EQ(shoot.replay_flag, 1);
  EXPECT_EQ(shoot.replay[1], 3);
  EXPECT_EQ(shoot.replay[6], 2);
  // Ten frames bring the index from 0 to 10. A refused load that restarted or cleared the game
  // would show as another index below.
  step(0, 10);
  EXPECT_EQ(load("VEXO 4zent State File Version 0.2"), -1);
  EXPECT_EQ(games_mode, GAMES_SHOOTING);
  EXPECT_EQ(shoot.replay_index, 10) << "a refused file leaves the game running";

  // Saving writes the running game's replay.
  stream_begin_memory_write();
  EXPECT_EQ(games_state_save(), 0);
  u8 *data = nullptr;
  s32 size = 0;
  stream_end_memory_write(&data, &size);
  // The bytes are copied into the string before the buffer, which is the caller's to release, is
  // freed.
  std::string saved(reinterpret_cast<char *>(data), (size_t)size);
  mem_free(&data);
  EXPECT_EQ(saved.compare(0, 34, REPLAY_MAGIC_SHOOT), 0);
  // Frames 1-6 from the file, then the live frames, recorded as "neither".
  EXPECT_EQ(saved.substr(34, 5), "\r\nYv+");
}

// Through the command loop: a failed load shows "Load Error", and the snapshot
// the loop puts back does not restart the game as a replay.
TEST(GamesStateCommands, a_failed_load_leaves_the_running_game_and_says_so) {
  const std::string foreign = games_temp_path("foreign.sta");
  {
    FILE *f = std::fopen(foreign.c_str(), "wb");
    std::fputs("VEXO GAMEBOY State File Version 0.27", f);
    std::fclose(f);
  }
  const std::string missing = games_temp_path("no-such-file.sta");
  // One file opens but has a foreign header, the other cannot be opened at all; both must end the
  // same way.
  for (const std::string &name : {foreign, missing}) {
    std::vector<InputRecord> script;
    hold(&script, 0, 3);
    hold(&script, PAD_RUN, 1);
    hold(&script, PAD_LEFT, 100);
    // The -1 values make the checks fail if the callbacks at frames 40 and 41 are never reached.
    s32 index_before = -1, index_after = -1, flag_after = -1, mode_after = -1;
    std::string message;
    run_program("", script, 80, [&](s32 frame) {
      if (frame == 40) {
        // Taken just before the load is posted. Finding this index plus 1 at the next callback
        // means that one ordinary frame ran and the game was not restarted.
        index_before = shoot.replay_index;
        frontend_post_load_state(name.c_str());
      }
      if (frame == 41) {
        index_after = shoot.replay_index;
        flag_after = shoot.replay_flag;
        mode_after = games_mode;
        // The message pointer may be null when nothing is shown, and a string cannot be built from
        // null.
        message = osd_message ? osd_message : "";
      }
    });
    EXPECT_EQ(mode_after, GAMES_SHOOTING) << name;
    EXPECT_EQ(index_after, index_before + 1) << name;
    EXPECT_EQ(flag_after, 0) << name;
    EXPECT_EQ(message, "Load Error") << name;
  }
}

TEST(GamesStateCommands, loading_a_replay_file_plays_it_even_when_it_matches_what_runs) {
  const std::string empty = games_temp_path("empty.sta");
  {
    FILE *f = std::fopen(empty.c_str(), "wb");
    std::fputs(REPLAY_MAGIC_SHOOT, f);
    std::fputs("\r\n0", f);
    std::fclose(f);
  }
  s32 mode = -1, flag = -1;
  run_program("", {}, 30, [&](s32 frame) {
    // Posted while the title is up. The result is read two callbacks later, when the load has been
    // carried out.
    if (frame == 10) frontend_post_load_state(empty.c_str());
    if (frame == 12) mode = games_mode, flag = shoot.replay_flag;
  });
  EXPECT_EQ(mode, GAMES_SHOOTING);
  EXPECT_EQ(flag, 1);
}
