// Real programs from the test data: they run for a minute of emulated time
// without a fault, showing and playing what their references in references/
// hold, and survive state files and backup RAM round trips.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "frontend/frontend.h"
#include "pce/memory.h"
#include "pce/vdc.h"
#include "pce/cpu/huc6280.h"
#include "pce_fixture.h"
#include "support/reference.h"

namespace {

// Runs PC-Engine programs on the test host and checks what comes out: the surface, the samples,
// the printed text and the state file bytes. The programs found in the two data folders each
// become a case of EveryProgram, while the remaining tests open a named program or a built one. A
// typical test opens a file, advances with run_frames, then reads test_host or saves a state to
// compare. The host, the machine and the frontend switches are globals, so tests that change a
// switch put it back before they end.
std::vector<std::string> program_files() {
  std::vector<std::string> files;
  for (const char *folder : {"pce/demos", "pce/homebrew"}) {
    std::string path = test_data_path(folder);
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto &entry : std::filesystem::directory_iterator(path))
      if (entry.path().extension() == ".pce") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The stem is both the key into the sets of expected behaviour and the name of the test case. Test
// names must be unique, so two programs in the folders can't share a stem.
std::string name_of(const std::string &path) { return std::filesystem::path(path).stem().string(); }

// The picture on the 32-bit test surface (centred there) as rows of 0xRRGGBB.
std::vector<std::vector<u32>> picture() {
  const FrameTarget &t = test_host.target;
  // The smaller of surface and display size is used, so a display larger than the surface is
  // cropped instead of read past its end. For a 640 wide surface and a 256 wide picture, left is
  // (640 - 256) / 2 = 192.
  s32 width = std::min(t.width, pce_display_width), height = std::min(t.height, pce_display_height);
  s32 left = (t.width - width) / 2, top = (t.height - height) / 2;
  std::vector<std::vector<u32>> rows((size_t)height, std::vector<u32>((size_t)width));
  for (s32 y = 0; y < height; y++)
    for (s32 x = 0; x < width; x++) {
      // The pitch is in bytes and a pixel takes four; the fourth byte is left out of the result.
      const u8 *p = test_host.surface.data() + (size_t)(y + top) * t.pitch + (size_t)(x + left) * 4;
      rows[(size_t)y][(size_t)x] = (u32)(p[0] | (p[1] << 8) | (p[2] << 16));
    }
  return rows;
}

// The pads of a program's run: blox's pieces steered left and right and
// turned; beep's buttons held in turn (I, II, Down, Select), each changing
// its tone; the others run without input.
std::vector<InputRecord> script_for(const std::string &name, s32 frames) {
  std::vector<InputRecord> script((size_t)frames);
  for (s32 f = 0; f < frames; f++) {
    u32 &pad = script[(size_t)f].pad[0];
    if (name == "blox") {
      static const u32 moves[4] = {PAD_LEFT, PAD_RIGHT, PAD_RIGHT, PAD_LEFT};
      s32 phase = f % 100;
      if (phase < 3 || (phase >= 10 && phase < 13)) pad = moves[(f / 100) % 4];
      else if (phase >= 30 && phase < 33 && (f / 100) % 3 != 0) pad = PAD_B1;
      else if (phase >= 60 && phase < 63 && (f / 100) % 2) pad = PAD_B1;
    } else if (name == "beep") {
      static const u32 buttons[5] = {0, PAD_B1, PAD_B2, PAD_DOWN, PAD_SELECT};
      pad = buttons[(f / 120) % 5];
    }
  }
  return script;
}

using Programs = PceFixture;

// Runs vexo-headless and returns what it printed on standard output.
std::string run_headless(const std::string &arguments, int *status) {
  std::string command = std::string("'") + VEXO_HEADLESS_PATH + "' " + arguments + " 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  *status = pipe ? pclose(pipe) : -1;
  // The status is what pclose returns, a wait status and not a plain exit code; 0 still means a
  // normal exit with code 0, and -1 is stored when the pipe could not be opened.
  return out;
}

}  // namespace

TEST(ProgramsHeadless, blox_runs_3600_frames_through_the_whole_program) {
  std::string file = test_data_path("pce/homebrew/blox.pce");
  ASSERT_TRUE(std::filesystem::exists(file)) << "test data missing: " << file;
  int status = 0;
  std::string out = run_headless("--frames 3600 '" + file + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("system=1\n"), std::string::npos) << out;
  // The trailing space keeps a longer number such as 36000 from matching, as the newline does for
  // system=1 above.
  EXPECT_NE(out.find("frames=3600 "), std::string::npos) << out;
  EXPECT_EQ(out.find("Undefined Instruction"), std::string::npos) << out.substr(0, 300);
}

// Each program of the folders is its own case, so they run side by side.
struct EveryProgram : PceFixture, ::testing::WithParamInterface<std::string> {};

TEST(ProgramFolders, hold_the_programs) {
  for (const char *folder : {"pce/demos", "pce/homebrew"})
    EXPECT_TRUE(std::filesystem::is_directory(test_data_path(folder))) << "test data folder missing: " << folder;
  // program_files skips a missing folder without complaint, which would only mean fewer
  // EveryProgram cases. This test turns missing data into a failure.
  EXPECT_GE(program_files().size(), 5u);
}

// Each program's pictures at a few fixed frames and its whole minute of
// sound are compared with the references kept in references/.
TEST_P(EveryProgram, runs_a_minute_like_its_references) {
  struct Kept {
    std::vector<s32> frames;
    bool plays_sound;
  };
  // beep and PlaySample only play a tone on a black screen; blox, the one
  // that moves, plays no sound.
  const std::map<std::string, Kept> kept = {
      {"GreenSpace", {{300}, false}}, {"HelloWorld", {{300}, false}}, {"PlaySample", {{}, true}},
      {"beep", {{}, true}},           {"blox", {{150, 1200, 2850, 3450}, false}},
  };
  const std::string file = GetParam(), name = name_of(file);
  auto it = kept.find(name);
  ASSERT_NE(it, kept.end()) << name << " has no references listed";
  ReferenceFrames references{"tests/pce/references", name, it->second.frames, it->second.plays_sound};
  test_host.keep_samples = true;
  test_host.script = script_for(name, 3600);
  test_host.on_frame = [&](s32 frame) { references.on_frame(frame); };
  testing::internal::CaptureStdout();
  ASSERT_EQ(open_file(file), 0);
  run_frames(3600);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(test_host.frames, 3600);
  EXPECT_EQ(printed.find("Undefined Instruction"), std::string::npos) << printed.substr(0, 200);
  std::string failures = references.check(test_host.samples);
  EXPECT_TRUE(failures.empty()) << failures;
}

// The file list is built when the cases are registered, before any SetUp runs, so program_files
// must not depend on the fixture.
INSTANTIATE_TEST_SUITE_P(Folders, EveryProgram, ::testing::ValuesIn(program_files()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return name_of(info.param); });

TEST_F(Programs, hello_world_shows_its_text_like_the_reference_screen) {
  ASSERT_EQ(open_file(test_data_path("pce/demos/HelloWorld.pce")), 0);
  run_frames(120);
  // The reference screen (HelloWorld.png) lights 7 rows with these counts of
  // white pixels; it is stretched 9/8 across, so counts may be a little lower here.
  const int reference[7] = {16, 18, 39, 34, 36, 36, 1};
  std::map<int, int> lit;
  std::set<u32> colours;
  auto rows = picture();
  for (size_t y = 0; y < rows.size(); y++)
    for (u32 pixel : rows[y])
      if (pixel != 0) {
        lit[(int)y]++;
        colours.insert(pixel);
      }
  // This has to stop the test on failure, because the loop below uses one entry of reference per
  // lit row and there are seven.
  ASSERT_EQ(lit.size(), 7u);
  EXPECT_EQ(colours, (std::set<u32>{0xE0E0E0}));
  int i = 0, previous = -1;
  // The map yields rows in ascending order, which is what makes the comparison with the previous
  // row valid.
  for (auto [y, count] : lit) {
    if (previous >= 0) {
      EXPECT_EQ(y, previous + 1) << "the text rows are adjacent";
    }
    previous = y;
    EXPECT_LE(count, reference[i]);
    // Integer division rounds the lower bound down: a reference of 16 allows 14 to 16, and a
    // reference of 1 gives a bound of 0.
    EXPECT_GE(count, reference[i] * 9 / 10);
    i++;
  }
}

TEST_F(Programs, green_space_fills_the_screen_with_pure_green) {
  ASSERT_EQ(open_file(test_data_path("pce/demos/GreenSpace.pce")), 0);
  run_frames(120);
  std::set<u32> colours;
  auto rows = picture();
  for (size_t y = 0; y < rows.size(); y++)
    for (u32 pixel : rows[y]) colours.insert(pixel);
  EXPECT_EQ(colours, (std::set<u32>{0x00E000})) << "the reference screen is (0, 255, 0) throughout";
}

TEST_F(Programs, state_save_load_save_gives_identical_bytes_and_runs_on_identically) {
  ASSERT_EQ(open_file(test_data_path("pce/homebrew/blox.pce")), 0);
  run_frames(300);
  std::vector<u8> first = save_state("a.sta");
  ASSERT_EQ(load_state(dir + "/a.sta"), 0);
  EXPECT_EQ(save_state("b.sta"), first);
  run_frames(120);
  std::vector<u8> later = save_state("c.sta");
  // Goes back to the state at 300 frames and replays the same 120, so anything that affects the
  // run but is not saved can show up as a difference from the first pass.
  ASSERT_EQ(load_state(dir + "/a.sta"), 0);
  run_frames(120);
  EXPECT_EQ(save_state("d.sta"), later);
  // Guards against a machine that stands still, for which the equalities above would hold
  // trivially.
  EXPECT_NE(later, first);
}

TEST_F(Programs, bad_state_files_fail_and_leave_the_game_untouched) {
  ASSERT_EQ(open_file(test_data_path("pce/homebrew/blox.pce")), 0);
  run_frames(200);
  std::vector<u8> good = save_state("good.sta");
  run_frames(50);
  // Taken 50 frames after the good state, so a refused load that had already applied some fields
  // of the file would differ from these bytes.
  std::vector<u8> running = save_state("running.sta");

  std::vector<std::vector<u8>> bad;
  for (size_t cut : {size_t(10), size_t(40), size_t(100), good.size() / 2, good.size() - 1})
    bad.emplace_back(good.begin(), good.begin() + (std::ptrdiff_t)cut);
  std::vector<u8> foreign = good;
  const char famicom[] = "VEXO FAMICOM State File Version 0.27";
  std::copy(famicom, famicom + sizeof famicom - 1, foreign.begin());
  bad.push_back(foreign);
  std::vector<u8> version = good;
  version[35] = '9';   // "0.38" -> "0.98"
  bad.push_back(version);
  // A raster line counter no frame reaches (it indexes the frame buffer).
  const size_t line_counter = 38 + 4 + 32 + (16 + 4 + 8192 + 32768 + 8192 + 8) + 15 + 4;
  std::vector<u8> line = good;
  line[line_counter] = 0xE8;
  line[line_counter + 1] = 0x03;
  bad.push_back(line);

  for (size_t i = 0; i < bad.size(); i++) {
    std::string path = dir + "/bad" + std::to_string(i) + ".sta";
    ASSERT_TRUE(test_write_file(path, bad[i]));
    EXPECT_EQ(load_state(path), -1) << i;
    EXPECT_EQ(save_state("check.sta"), running) << "case " << i << " changed the machine";
  }
  // The field above really is the line counter: the save came at line 306.
  EXPECT_EQ(good[line_counter] | (good[line_counter + 1] << 8), 306);
  ASSERT_EQ(load_state(dir + "/good.sta"), 0);
  // The header word after the magic is read and ignored.
  std::vector<u8> header = good;
  header[38] = 0x78;
  header[41] = 0x12;
  ASSERT_TRUE(test_write_file(dir + "/header.sta", header));
  EXPECT_EQ(load_state(dir + "/header.sta"), 0);
  // The save writes its own header word, so the altered bytes 38 and 41 do not come back and the
  // result equals the good file.
  EXPECT_EQ(save_state("after.sta"), good);
}

TEST_F(Programs, corrupted_state_fields_are_refused_or_run_safely) {
  ASSERT_EQ(open_file(test_data_path("pce/homebrew/blox.pce")), 0);
  run_frames(100);
  std::vector<u8> good = save_state("good.sta");
  // The small fields of every section (not the RAM blocks) are where a bad
  // value could index something: mutate them and either fail or run on.
  auto section_at = [&](const std::string &tag) {
    auto it = std::search(good.begin(), good.end(), tag.begin(), tag.end());
    EXPECT_NE(it, good.end()) << tag;
    return (size_t)(it - good.begin()) + tag.size();
  };
  const size_t video = section_at("PC-Engine Video"), sound = section_at("PC-Engine Sound");
  const size_t timer = section_at("PC-Engine Timer"), cd = section_at("PC-Engine CD-ROM^2");
  std::vector<std::pair<size_t, size_t>> fields = {
      {42, 32},                                // processor
      {video, 32},                             // line counter .. vertical end
      {video + 32 + 1024 + 131072, 19 + 88},   // VCE, VPC, the controller's registers
      {sound, 499},
      {timer, 7},
      {cd, 36},
      {cd + 36 + 2048, 36},
      {good.size() - 72, 72},
  };
  // A fixed seed repeats the same mutations on each run, so a failing round can be reproduced.
  u32 seed = 12345;
  // The low bits of such a generator repeat after a short cycle, so they are shifted out before
  // the remainder picks a field or an offset.
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  int loaded = 0;
  for (int round = 0; round < 120; round++) {
    std::vector<u8> bad = good;
    for (int k = 0; k < 4; k++) {
      auto [start, length] = fields[next() % fields.size()];
      bad[start + next() % length] = (u8)next();
    }
    std::string path = dir + "/mutated.sta";
    ASSERT_TRUE(test_write_file(path, bad));
    if (load_state(path) == 0) {
      loaded++;
      // Nothing is compared here: an accepted file only has to run three frames without bringing
      // the test down.
      run_frames(3);
    }
  }
  // If each mutation were refused, the branch that runs on would never have been exercised.
  EXPECT_GT(loaded, 0);
}

TEST_F(Programs, beep_sounds_at_the_pitch_its_period_register_asks_for) {
  ASSERT_EQ(open_file(test_data_path("pce/demos/beep.pce")), 0);
  run_frames(60);
  // The playing channel and its period, from the sound section of a state file.
  std::vector<u8> state = save_state("beep.sta");
  const std::string tag = "PC-Engine Sound";
  size_t sound = (size_t)(std::search(state.begin(), state.end(), tag.begin(), tag.end()) - state.begin()) + tag.size();
  int period = 0;
  for (int c = 0; c < 6; c++) {
    const u8 *regs = state.data() + sound + (size_t)c * 80;
    // Bit 7 of byte 4 marks a playing channel, and the period has 12 bits: bytes 0x40 and 0x01
    // give 1 * 256 + 64 = 320. With several channels playing, the last one counts.
    if (regs[4] & 0x80) period = (regs[3] & 0xF) * 256 + regs[2];
  }
  ASSERT_GT(period, 1);
  test_host.keep_samples = true;
  run_frames(60);
  const std::vector<s16> &samples = test_host.samples;
  double mean = 0;
  // Samples are interleaved in pairs and the step of 2 follows one side. Crossings are counted
  // around the mean, so a constant offset in the output does not hide them.
  for (size_t i = 0; i < samples.size(); i += 2) mean += samples[i];
  mean /= (double)(samples.size() / 2);
  int crossings = 0;
  bool above = samples[0] > mean;
  for (size_t i = 0; i < samples.size(); i += 2) {
    bool now = samples[i] > mean;
    crossings += now != above;
    above = now;
  }
  // 32 waveform steps a cycle at 3612672 / period steps a second, two crossings a cycle.
  double seconds = (double)(samples.size() / 2) / test_host.rate;
  // For period 320 this is 3612672 / 320 / 32 = 352.8 cycles, or 705.6 crossings, a second.
  double expected = 2.0 * 3612672.0 / period / 32.0 * seconds;
  EXPECT_NEAR(crossings, expected, expected * 0.01) << "period " << period;
}

TEST_F(Programs, a_program_writing_backup_ram_finds_it_after_close_and_reopen) {
  // Increments $E000 in backup RAM (bank $F7 mapped at MPR2) once at start.
  TinyRom rom;
  rom.bytes({0xA9, 0xF7, 0x53, 0x04,   // LDA #$F7; TAM #$04 (MPR2 -> $4000)
             0xEE, 0x00, 0x40,         // INC $4000
             0x80, 0xFE});             // BRA *
  for (int round = 1; round <= 3; round++) {
    ASSERT_EQ(open_image(rom.bank), 0);
    run_frames(2);
    // The program only increments, so round 3 reads 3 only if both earlier closes saved the byte
    // and the opens loaded it; lost data would give 1 each time.
    EXPECT_EQ(pce_backup_ram[0], round);
    pce_close();
  }
}

TEST_F(Programs, paused_run_presents_frames_without_running_the_machine) {
  ASSERT_EQ(open_file(test_data_path("pce/homebrew/blox.pce")), 0);
  run_frames(60);
  std::vector<u8> before = save_state("p1.sta");
  frontend_paused = 1;
  run_frames(30);
  frontend_paused = 0;
  // Paused frames are still counted by the host, 60 + 30, while the state bytes must not move.
  EXPECT_EQ(test_host.frames, 90);
  EXPECT_EQ(save_state("p2.sta"), before);
}

TEST_F(Programs, info_text_describes_the_card) {
  ASSERT_EQ(open_file(test_data_path("pce/homebrew/blox.pce")), 0);
  char text[INFO_TEXT_CAPACITY];
  pce_info_text(text);
  EXPECT_STREQ(text, "< PC-Engine >\n\nHeader : 512 bytes\nROM Size : 40k bytes (5 banks)\n");
  pce_close();
  ASSERT_EQ(open_file(test_data_path("pce/demos/HelloWorld.pce")), 0);
  pce_info_text(text);
  EXPECT_STREQ(text, "< PC-Engine >\n\nNo Header\nROM Size : 8k bytes (1 banks)\n");
}

TEST_F(Programs, options_route_to_their_units_and_the_cpu_speed_is_clamped) {
  struct Case { s32 khz, cycles; } cases[] = {{7160, 227}, {1790, 56}, {21480, 683}, {0, 56}, {99999, 683}};
  for (const Case &c : cases) {
    pce_option_set(9, c.khz);
    EXPECT_EQ(huc6280_cycles_per_half_line, c.cycles) << c.khz;
  }
  // The speed is a global that outlives this test, so it is set back to 7160 after the clamped
  // extremes.
  pce_option_set(9, 7160);
  for (s32 option : {8, 16, 24, 99}) {
    pce_option_set(option, 5);
    EXPECT_EQ(pce_option_get(option), 0);
  }
  for (s32 option : {10, 11, 12, 13, 14, 15, 17, 22, 23}) {
    s32 before = pce_option_get(option);
    // Both values are written, so an option that ignores writes fails one of the two checks
    // whatever its initial value is.
    pce_option_set(option, 0);
    EXPECT_EQ(pce_option_get(option), 0) << option;
    pce_option_set(option, 1);
    EXPECT_EQ(pce_option_get(option), 1) << option;
    pce_option_set(option, before);
  }
}
