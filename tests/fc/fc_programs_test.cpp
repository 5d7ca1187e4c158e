// Whole-machine runs of programs nobody here wrote, through the command loop
// and the in-process test host: the harness ROM's own verdict, homebrew games
// for a minute of play, state round trips and battery RAM across a reopen.
#include <gtest/gtest.h>
#include <cstring>
#include <set>

#include "fc/cpu/cpu6502.h"
#include "fc/fc.h"
#include "fc/memory.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/settings.h"
#include "frontend/stream.h"
#include "support/test_host.h"

namespace {

u64 surface_hash() {
  u64 hash = 1469598103934665603ull;
  for (u8 byte : test_host.surface) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

size_t distinct_colours() {
  std::set<u32> colours;
  const std::vector<u8> &s = test_host.surface;
  for (size_t i = 0; i + 3 < s.size(); i += 4) colours.insert((u32)s[i] | s[i + 1] << 8 | s[i + 2] << 16);
  return colours.size();
}

// A pad script: Start now and then, otherwise a wandering mix of buttons, so
// that games leave their title screens.
std::vector<InputRecord> play_script(int frames) {
  std::vector<InputRecord> script((size_t)frames);
  for (int f = 0; f < frames; f++) {
    InputRecord &r = script[(size_t)f];
    r = InputRecord{};
    int phase = f % 240;
    if (phase >= 60 && phase < 66) r.pad[0] = PAD_RUN;
    else if (phase >= 120) {
      static const u32 directions[4] = {PAD_RIGHT, PAD_UP, PAD_LEFT, PAD_DOWN};
      r.pad[0] = ((f / 15) % 2 ? (u32)PAD_B1 : 0u) | directions[(f / 40) % 4];
    }
  }
  return script;
}

struct RunResult {
  std::set<u64> pictures;
  size_t colours = 0;
  s64 sound_energy = 0;
  s32 system = -1;
};

// Runs a file through frontend_main for the given number of frames.
RunResult run_program(const std::string &path, int frames, std::function<void(s32)> extra = nullptr) {
  test_host_reset();
  test_host.keep_samples = true;
  test_host.script = play_script(frames);
  test_host.quit_after_frames = frames;
  RunResult result;
  test_host.on_frame = [&](s32 frame) {
    if (frame > 0 && frame % 300 == 0) {
      result.pictures.insert(surface_hash());
      result.colours = std::max(result.colours, distinct_colours());
    }
    if (frame == 1) result.system = frontend_system_type;
    if (extra) extra(frame);
  };
  LaunchRecord *launch = frontend_build_launch_record(path.c_str());
  EXPECT_NE(launch, nullptr);
  if (!launch) return result;
  EXPECT_EQ(frontend_main(launch), 0);
  for (s16 sample : test_host.samples) result.sound_energy += sample < 0 ? -sample : sample;
  return result;
}

std::string copy_into(const std::string &dir, const std::string &relative) {
  std::string source = test_data_path(relative);
  std::vector<u8> bytes = test_read_file(source);
  EXPECT_FALSE(bytes.empty()) << "missing test data " << source;
  std::string target = dir + "/" + relative.substr(relative.rfind('/') + 1);
  EXPECT_TRUE(test_write_file(target, bytes));
  return target;
}

}  // namespace

// The harness ROM reports through $6000: $80 while running, then the result
// code, with the signature DE B0 61 at $6001 and its text from $6004.
TEST(FcPrograms, harness_check_rom_reports_passed) {
  std::string dir = test_temp_dir();
  std::string path = copy_into(dir, "nes/harness-check/instr_test-v5_01-basics.nes");
  std::string text;
  int status = -1;
  run_program(path, 1200, [&](s32) {
    if (!fc_battery_ram) return;
    if (fc_battery_ram[1] == 0xDE && fc_battery_ram[2] == 0xB0 && fc_battery_ram[3] == 0x61) {
      status = fc_battery_ram[0];
      text.assign((const char *)fc_battery_ram + 4, strnlen((const char *)fc_battery_ram + 4, 4000));
    }
  });
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Passed"), std::string::npos) << text;
}

TEST(FcPrograms, homebrew_games_play_a_minute_with_pictures_and_music) {
  struct Game {
    const char *file;
    bool music;
  } games[] = {   // all three play music or effects within the minute
      {"nes/homebrew/nes15-NTSC.nes", true},
      {"nes/homebrew/thwaite.nes", true},
      {"nes/homebrew/novathesquirrel.nes", true},
  };
  for (const Game &game : games) {
    std::string dir = test_temp_dir();
    int halted_frames = 0;   // a program that crashed sits on a $02 halt
    RunResult result = run_program(copy_into(dir, game.file), 3600, [&](s32) {
      if (fc_cpu_page_table[31] && FcBus::fetch(cpu6502.pc) == 0x02) halted_frames++;
    });
    EXPECT_EQ(halted_frames, 0) << game.file;
    EXPECT_EQ(result.system, SYSTEM_FC) << game.file;
    EXPECT_GE(result.colours, 3u) << game.file << ": blank picture";
    EXPECT_GE(result.pictures.size(), 2u) << game.file << ": the picture never changed";
    if (game.music) {
      EXPECT_GT(result.sound_energy, 1000000) << game.file << ": silence";
    }
  }
}
