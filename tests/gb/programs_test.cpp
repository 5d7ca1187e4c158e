// Programs nobody here wrote: homebrew games run through the whole frontend
// for 3,600 frames, the mooneye harness-check ROM, state round trips and
// battery RAM across close and reopen.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include "gb_test_support.h"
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

u64 hash_surface() {
  u64 h = 1469598103934665603ull;
  // XOR then multiply makes the result depend on byte order as well as values. Hashes are only
  // compared with each other.
  for (u8 b : test_host.surface) h = (h ^ b) * 1099511628211ull;
  return h;
}

struct GameRun {
  s32 result = -1;
  s32 frames = 0;
  size_t pictures = 0;
  s64 sound = 0;
  s32 fault = 0;
};

// Start and A pressed now and then, so the games leave their title screens.
GameRun run_game(const std::string &name) {
  test_host_reset();
  std::string path = copy_game(name);
  GameRun run;
  std::set<u64> seen;
  test_host.quit_after_frames = 3600;
  test_host.keep_samples = true;
  for (s32 f = 0; f < 3600; f++) {
    InputRecord r{};
    // A cycle lasts 240 frames: A is held in frames 100 to 103 and Start in 200 to 205. The 3600
    // frames hold 15 cycles, with one script record per frame.
    s32 phase = f % 240;
    if (phase >= 200 && phase < 206) r.pad[0] = PAD_RUN;
    if (phase >= 100 && phase < 104) r.pad[0] = PAD_B1;
    test_host.script.push_back(r);
  }
  test_host.on_frame = [&](s32 frame) {
    frontend_frame_skip = 0;
    // Samples one picture in every 100 frames, 36 in all; the set keeps the distinct ones.
    if (frame % 100 == 99) seen.insert(hash_surface());
    // Recorded in run.fault at once, so an undefined opcode stays noted even if the flag changes
    // later.
    if (debug_event_flag == 1) run.fault = 1;
  };
  gb_settings_word = 7;   // the settings default: Color mode, border on
  run.result = app_main(path.c_str());
  run.frames = test_host.frames;
  run.pictures = seen.size();
  // Squares cannot cancel out, so the sum is zero only for silence. The cast comes first because
  // one square can reach 2^30 and a few of them would overflow 32 bits.
  for (s16 s : test_host.samples) run.sound += (s64)s * s;
  return run;
}
}  // namespace

TEST(GbPrograms, homebrew_games_run_3600_frames_with_pictures_and_music) {
  struct { const char *name; bool music; } games[] = {
    {"geometrix.gbc", true}, {"ucity.gbc", true}, {"brickster.gbc", true},
  };
  for (auto &g : games) {
    GameRun run = run_game(g.name);
    EXPECT_EQ(run.result, 0) << g.name;
    EXPECT_EQ(run.frames, 3600) << g.name;
    EXPECT_EQ(run.fault, 0) << g.name;
    // At least four of the sampled pictures must differ, which a frozen or blank screen cannot
    // give.
    EXPECT_GT(run.pictures, 3u) << g.name;
    if (g.music) {
      EXPECT_GT(run.sound, 0) << g.name;
    }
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
