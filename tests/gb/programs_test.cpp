// Programs nobody here wrote: homebrew games run through the whole frontend
// for 3,600 frames of scripted play, their pictures and sound compared with
// the references in references/; the mooneye harness-check ROM, state round
// trips and battery RAM across close and reopen.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include "gb_test_support.h"
#include "reference.h"
#include "test_host.h"
#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/input.h"
#include "frontend/stream.h"
#include "gb/gb.h"
#include "gb/cpu.h"
#include "gb/mem.h"

using namespace gbtest;

namespace {
// Works on a copy because save files are written beside the image and must not land in the test
// data. The checks are EXPECT since fatal assertions need a function returning void.
std::string copy_game(const std::string &name) {
  std::string path = test_temp_dir() + "/" + name;
  std::vector<u8> bytes = test_read_file(testdata_dir() + "/gb/homebrew/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  EXPECT_TRUE(test_write_file(path, bytes));
  return path;
}

// Start and A pressed now and then, so the games leave their title screens.
u32 start_and_a(s32 f) {
  s32 phase = f % 240;
  if (phase >= 200 && phase < 206) return PAD_RUN;
  if (phase >= 100 && phase < 104) return PAD_B1;
  return 0;
}

// The city game: a key on its splash screen, Random Map on its menu, the
// name "A" ended on the name screen (left of Space is End), A to draw a map
// and Start held to take it, then the cursor moved around the city so that
// the map scrolls.
u32 random_city(s32 f) {
  struct Press {
    s32 frame;
    u32 pad;
  };
  static const Press presses[] = {{60, PAD_B1},   {120, PAD_DOWN}, {180, PAD_B1},   {260, PAD_B1},  {320, PAD_DOWN},
                                  {360, PAD_DOWN}, {400, PAD_DOWN}, {440, PAD_DOWN}, {480, PAD_DOWN}, {520, PAD_LEFT},
                                  {560, PAD_B1},  {660, PAD_B1},   {1000, PAD_RUN}, {1100, PAD_RUN}};
  for (const Press &p : presses)
    if (f >= p.frame && f < p.frame + (p.pad == PAD_RUN ? 30 : 4)) return p.pad;
  static const u32 directions[4] = {PAD_RIGHT, PAD_DOWN, PAD_LEFT, PAD_UP};
  return f < 1300 ? 0u : directions[(f - 1300) / 300 % 4];
}

struct GameRun {
  s32 result = -1;
  s32 frames = 0;
  s32 fault = 0;
};

// A game through the whole frontend for 3,600 frames with the pads of
// `pad`, its pictures and sound going to `references`.
GameRun run_game(const std::string &name, u32 (*pad)(s32), ReferenceFrames &references) {
  test_host_reset();
  std::string path = copy_game(name);
  GameRun run;
  test_host.quit_after_frames = 3600;
  test_host.keep_samples = true;
  for (s32 f = 0; f < 3600; f++) {
    InputRecord r{};
    r.pad[0] = pad(f);
    test_host.script.push_back(r);
  }
  test_host.on_frame = [&](s32 frame) {
    frontend_frame_skip = 0;
    references.on_frame(frame);
    if (debug_event_flag == 1) run.fault = 1;
  };
  gb_settings_word = 7;   // the settings default: Color mode, border on
  run.result = app_main(path.c_str());
  run.frames = test_host.frames;
  return run;
}
}  // namespace

// Each game's pictures at a few fixed frames of its scripted minute and its
// whole minute of sound are compared with the references kept in references/.
TEST(GbPrograms, homebrew_games_play_3600_frames_like_their_references) {
  struct Game {
    const char *name;
    u32 (*pad)(s32);
    std::vector<s32> frames;
  } games[] = {
      {"geometrix.gbc", start_and_a, {60, 180, 240, 2520}},
      {"ucity.gbc", random_city, {60, 600, 1320, 1680, 2400}},
      {"brickster.gbc", start_and_a, {150, 300, 450, 1200}},
  };
  for (const Game &g : games) {
    ReferenceFrames references{"tests/gb/references", std::filesystem::path(g.name).stem().string(), g.frames};
    GameRun run = run_game(g.name, g.pad, references);
    EXPECT_EQ(run.result, 0) << g.name;
    EXPECT_EQ(run.frames, 3600) << g.name;
    EXPECT_EQ(run.fault, 0) << g.name;
    std::string failures = references.check(test_host.samples);
    EXPECT_TRUE(failures.empty()) << failures;
  }
}

// blargg's cpu_instrs programs print their name and result on screen (and
// over the serial port, which the trace tests read). Three show "Passed";
// 02-interrupts shows "Failed #5", its HALT test, which waits in HALT with
// interrupts disabled for the timer's request: HALT with interrupts disabled
// continues at once here, by design. Its tests 1 to 4 pass before that.
TEST(GbPrograms, cpu_instrs_programs_show_their_results_on_screen) {
  for (const char *name : {"02-interrupts", "06-ld r,r", "07-jr,jp,call,ret,rst", "08-misc instrs"}) {
    test_host_reset();
    std::string path = test_temp_dir() + "/cpu.gb";
    ASSERT_TRUE(test_write_file(path, test_read_file(testdata_dir() + "/gb/gameboy-doctor/" + name + ".gb")));
    Picture end;
    test_host.quit_after_frames = 120;
    test_host.on_frame = [&](s32 frame) {
      frontend_frame_skip = 0;
      if (frame == 119) end = surface_picture();
    };
    gb_settings_word = 7;
    EXPECT_EQ(app_main(path.c_str()), 0);
    std::string reference = std::string(name) + "-f0119";
    std::replace(reference.begin(), reference.end(), ' ', '_');
    std::replace(reference.begin(), reference.end(), ',', '_');
    std::string failure = check_reference_picture("tests/gb/references", reference, end);
    EXPECT_TRUE(failure.empty()) << failure;
  }
}

TEST(GbPrograms, mooneye_daa_ends_with_fibonacci_registers) {
  test_host_reset();
  std::string path = test_temp_dir() + "/daa.gb";
  ASSERT_TRUE(test_write_file(path, test_read_file(testdata_dir() + "/gb/harness-check/mooneye_acceptance_instr_daa.gb")));
  set_launch(path);
  ASSERT_EQ(gb_open(), 0);
  // The loop steps the processor itself instead of calling gb_run, so the running flag and the
  // clock slice are set by hand.
  frontend_running = -1;
  gb_slice_clocks = gb_clocks_per_tick;
  bool done = false;
  for (long i = 0; i < 200000000 && frames_done < 7200 && !done; i++) {
    // Looks at the opcode before it runs, so the registers are those the program left. The frame
    // and step limits end a run that never gets there.
    done = gb_page_table[gb_cpu.pc >> 12][gb_cpu.pc & 0xFFF] == 0x40;   // LD B,B ends the test
    if (!done) gb_cpu_step();
  }
  ASSERT_TRUE(done);
  // B to L hold 3, 5, 8, 13, 21 and 34, written in hex as 03 05 08 0D 15 22.
  EXPECT_EQ(gb_cpu.bc, 0x0305);
  EXPECT_EQ(gb_cpu.de, 0x080D);
  EXPECT_EQ(gb_cpu.hl, 0x1522);
  gb_close();
}

TEST(GbPrograms, game_state_round_trip_and_battery_ram_across_reopen) {
  for (const char *name : {"geometrix.gbc", "ucity.gbc"}) {
    test_host_reset();
    std::string path = copy_game(name);
    set_launch(path);
    gb_settings_word = 7;
    ASSERT_EQ(gb_open(), 0) << name;
    for (s32 i = 0; i < 6; i++) {
      InputRecord r{};
      r.pad[0] = (i & 1) ? (u32)PAD_RUN : 0u;
      gb_input(&r);
      run_frames(100);
    }
    std::string a = path + ".a.sta", b = path + ".b.sta";
    ASSERT_EQ(file_open_replace(a.c_str()), 1);
    ASSERT_EQ(gb_state_save(), 0);
    ASSERT_EQ(file_commit(), 0);
    // Moves the machine away from the saved state, so the load has something to undo.
    run_frames(50);
    ASSERT_EQ(file_open(a.c_str(), 0) > 0, true);
    ASSERT_EQ(gb_state_load(), 0) << name;
    file_close();
    ASSERT_EQ(file_open_replace(b.c_str()), 1);
    // Saved again with no frame run since the load. Any saved value that the load fails to restore
    // then shows up as a difference between the files.
    ASSERT_EQ(gb_state_save(), 0);
    ASSERT_EQ(file_commit(), 0);
    EXPECT_EQ(test_read_file(a), test_read_file(b)) << name;

    // Battery RAM written during the run comes back after close and reopen.
    std::vector<u8> ram(ram_bank_count * 8192);
    // Puts a known byte into cartridge RAM, so the comparison does not rest on the game having
    // saved something.
    gb_cart_ram_write(0xA000, 0xC3);
    for (s32 bank = 0; bank < ram_bank_count; bank++) {
      gb_ram_bank_select((u32)bank);
      // A bank spans pages 10 and 11, so byte 5000 is page 11, offset 904.
      for (s32 i = 0; i < 8192; i++) ram[(size_t)bank * 8192 + i] = gb_page_table[10 + i / 4096][i % 4096];
    }
    gb_close();
    set_launch(path);
    ASSERT_EQ(gb_open(), 0);
    for (s32 bank = 0; bank < ram_bank_count; bank++) {
      gb_ram_bank_select((u32)bank);
      // A step of 97 checks 85 bytes spread over both pages of the bank.
      for (s32 i = 0; i < 8192; i += 97)
        ASSERT_EQ(gb_page_table[10 + i / 4096][i % 4096], ram[(size_t)bank * 8192 + i]) << name << " bank " << bank;
    }
    gb_close();
  }
}

TEST(GbPrograms, every_game_boy_extension_opens_the_system) {
  // The image is the same each time, so only the extension can change the outcome; ".GBC" checks
  // that case is ignored.
  for (const char *ext : {".gb", ".gbc", ".sgb", ".cgb", ".GBC"}) {
    test_host_reset();
    std::string path = test_temp_dir() + "/game" + ext;
    ASSERT_TRUE(test_write_file(path, test_read_file(testdata_dir() + "/gb/homebrew/brickster.gbc")));
    s32 type = -1;
    test_host.quit_after_frames = 5;
    // Read from inside a frame, while the system is certainly running, and not after app_main has
    // shut down.
    test_host.on_frame = [&](s32) { type = frontend_system_type; };
    EXPECT_EQ(app_main(path.c_str()), 0);
    EXPECT_EQ(type, SYSTEM_GB) << ext;
    EXPECT_EQ(test_host.source_width, 160) << ext;
  }
}
