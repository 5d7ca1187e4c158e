// Whole-machine runs of programs nobody here wrote, through the command loop
// and the in-process test host: the harness ROM's own verdict, nestest's menu
// pages, and homebrew games for a minute of scripted play, their pictures and
// sound compared with the references in references/.
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>

#include "fc/cpu/cpu6502.h"
#include "fc/fc.h"
#include "fc/memory.h"
#include "fc/ppu.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/settings.h"
#include "frontend/stream.h"
#include "support/reference.h"
#include "support/test_host.h"

namespace {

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

// A platformer's script: Start on the title, A through the menu, the level
// select and the story, then right held with a jump now and then, so the level
// scrolls.
std::vector<InputRecord> run_right_script(int frames) {
  std::vector<InputRecord> script((size_t)frames);
  for (int f = 0; f < frames; f++) {
    u32 &pad = script[(size_t)f].pad[0];
    if (f >= 160 && f < 166) pad = PAD_RUN;
    else if (f < 1000) pad = f >= 300 && f % 30 < 5 ? (u32)PAD_B1 : 0u;
    else pad = PAD_RIGHT | (f % 90 < 20 ? (u32)PAD_B1 : 0u);
  }
  return script;
}

// Runs a file through frontend_main for the given number of frames, with
// play_script's pads unless a script is given; the system it opened as.
s32 run_program(const std::string &path, int frames, std::function<void(s32)> extra = nullptr,
                std::vector<InputRecord> script = {}) {
  test_host_reset();
  test_host.keep_samples = true;
  test_host.script = script.empty() ? play_script(frames) : std::move(script);
  test_host.quit_after_frames = frames;
  s32 system = -1;
  test_host.on_frame = [&](s32 frame) {
    if (frame == 1) system = frontend_system_type;
    if (extra) extra(frame);
  };
  LaunchRecord *launch = frontend_build_launch_record(path.c_str());
  EXPECT_NE(launch, nullptr);
  if (!launch) return system;
  EXPECT_EQ(frontend_main(launch), 0);
  return system;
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

// The result column of nestest's menu page: "<code> <name>" per row, from
// the nametable (its font is ASCII).
std::vector<std::string> nestest_page() {
  std::vector<std::string> rows;
  for (int row = 4; row < 18; row++) {
    std::string text((const char *)fc_ppu_nametable_ram + row * 32 + 4, 28);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) rows.push_back(text);
  }
  return rows;
}

// nestest from its menu: Start runs every test of the first page (the
// documented opcodes), Select turns to the second (the undocumented ones)
// and Start runs those. A group that passes shows "OK", one that fails its
// error code, and the first row "Er" when any failed. Where this design
// differs from the console on purpose, a group fails with the code its
// notes give for that difference:
// - ADC and SBC with D set are decimal here: Immediate fails with 1F.
// - (zp,X) and (zp),Y with the pointer at $FF read its high byte from
//   $0100 here: (Indirect,X) fails with 59, (Indirect),Y with EC.
// - Undocumented opcodes are one-byte no-ops here: the NOP group fails with
//   57 and the page's run stops there.
TEST(FcPrograms, nestest_menu_pages_pass_but_for_the_designs_differences) {
  std::string dir = test_temp_dir();
  std::vector<InputRecord> script(600);
  for (s32 f = 0; f < 600; f++) {
    if ((f >= 60 && f < 66) || (f >= 360 && f < 366)) script[(size_t)f].pad[0] = PAD_RUN;
    if (f >= 320 && f < 326) script[(size_t)f].pad[0] = PAD_SELECT;
  }
  ReferenceFrames references{"tests/fc/references", "nestest", {60, 300, 599}, false};
  std::vector<std::string> documented, undocumented;
  run_program(copy_into(dir, "nes/nestest/nestest.nes"), 600, [&](s32 frame) {
    references.on_frame(frame);
    if (frame == 300) documented = nestest_page();
    if (frame == 599) undocumented = nestest_page();
  }, script);
  EXPECT_EQ(documented, (std::vector<std::string>{
                            "Er Run all tests", "OK Branch tests", "OK Flag tests", "1F Immediate tests",
                            "OK Implied tests", "OK Stack tests", "OK Accumulator tests", "59 (Indirect,X) tests",
                            "OK Zeropage tests", "OK Absolute tests", "EC (Indirect),Y tests", "OK Absolute,Y tests",
                            "OK Zeropage,X tests", "OK Absolute,X tests"}));
  EXPECT_EQ(undocumented, (std::vector<std::string>{
                              "-- Run all tests", "57 NOP tests", "-- LAX tests", "-- SAX tests",
                              "-- SBC test (opcode 0EBh)", "-- DCP tests", "-- ISB tests", "-- SLO tests",
                              "-- RLA tests", "-- SRE tests", "-- RRA tests"}));
  std::string failures = references.check(test_host.samples);
  EXPECT_TRUE(failures.empty()) << failures;
}

// Each game's pictures at a few fixed frames of its scripted minute (title,
// play after the script's input, sprites, scrolling) and its whole minute of
// sound are compared with the references kept in references/.
TEST(FcPrograms, homebrew_games_play_a_minute_like_their_references) {
  struct Game {
    const char *file;
    std::vector<s32> frames;
    std::vector<InputRecord> (*script)(int);
  } games[] = {
      {"nes/homebrew/nes15-NTSC.nes", {150, 1650, 3450}, play_script},
      {"nes/homebrew/thwaite.nes", {150, 300, 450, 1950}, play_script},
      {"nes/homebrew/novathesquirrel.nes", {150, 2850, 3300, 3450}, run_right_script},
  };
  for (const Game &game : games) {
    std::string dir = test_temp_dir();
    std::string name = std::filesystem::path(game.file).stem().string();
    int halted_frames = 0;   // a program that crashed sits on a $02 halt
    ReferenceFrames references{"tests/fc/references", name, game.frames};
    s32 system = run_program(copy_into(dir, game.file), 3600, [&](s32 frame) {
      if (fc_cpu_page_table[31] && FcBus::fetch(cpu6502.pc) == 0x02) halted_frames++;
      references.on_frame(frame);
    }, game.script(3600));
    EXPECT_EQ(halted_frames, 0) << game.file;
    EXPECT_EQ(system, SYSTEM_FC) << game.file;
    std::string failures = references.check(test_host.samples);
    EXPECT_TRUE(failures.empty()) << failures;
  }
}
