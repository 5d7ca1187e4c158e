/*
 * Drives the vexo-headless program as a child process and judges it by its exit status, its
 * printed text and the files it writes. Most tests go through run_headless, which builds a shell
 * command, while those that need standard error open their own pipe with both streams merged. Test
 * programs are read from the test data or built byte by byte, and outputs go to a temporary
 * folder. Several tests chain runs, with one run's state or recording becoming the next run's
 * input, so their order matters. Reference runs are compared byte for byte with resumed, recorded
 * or replayed ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fc/fc_test_support.h"
#include "test_host.h"

namespace {

// Runs vexo-headless and returns everything it printed on standard output.
std::string run_headless(const std::string &arguments, int *status) {
  // The arguments reach the shell as written, so callers must quote paths themselves. Standard
  // error is dropped, so messages the tests look for in the result must come on standard output.
  std::string command = std::string("'") + VEXO_HEADLESS_PATH + "' " + arguments + " 2>/dev/null";
  // The status handed back is the raw wait status from pclose, or -1 if the pipe could not open.
  // Zero therefore means a normal exit with code 0, but a nonzero value is not itself the exit
  // code.
  FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  *status = pipe ? pclose(pipe) : -1;
  return out;
}

std::string last_line(const std::string &text) {
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  // For "ab\ncd\n", end is 4 (the d) and start is 2, so the result is the 2 characters from index
  // 3, "cd". With no earlier newline the line starts at 0. Text that is empty or all newlines has
  // already returned "".
  size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

TEST(Headless, runs_the_built_in_games_without_a_file_or_with_a_missing_one) {
  // The empty name adds no word to the command, so the first pass runs with no file argument at
  // all.
  for (std::string file : {"", "/no/such/file.nes"}) {
    int status = 0;
    std::string out = run_headless("--frames 600 " + file, &status);
    EXPECT_EQ(status, 0) << out;
    std::string line = last_line(out);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(line.rfind("frames=600 seconds=", 0), 0u) << line;
    EXPECT_NE(line.find(" fps="), std::string::npos) << line;
    EXPECT_NE(out.find("system=0\n"), std::string::npos);
  }
}

namespace {

// The text must not hold a single quote itself, as that would end the shell word early.
std::string shell_word(const std::string &text) { return "'" + text + "'"; }

// The path comes back already quoted for the shell and must not be quoted again. A missing program
// is a non-fatal failure, because gtest's ASSERT macros cannot be used in a function that returns
// a value.
std::string game_path(const char *relative) {
  std::string path = test_data_path(relative);
  EXPECT_FALSE(test_read_file(path).empty()) << "missing test program " << path;
  return shell_word(path);
}

// Thwaite past its title: RUN pressed twice, as a player would. Its noise and
// DMC are switched off (options 34 and 35) wherever its sound is compared:
// the noise table is drawn anew at every open and the DMC is decoded only
// while the Famicom runs, so neither repeats from a log or across an open.
std::string thwaite_past_title(const std::string &dir) {
  std::string pads = dir + "/pads.txt";
  // The bytes spell the lines "0 *100", "8 *5", "0 *60", "8 *5" and "0"; the two 8 lines are the
  // presses. The path is returned unquoted, unlike that of game_path.
  test_write_file(pads, std::vector<u8>{'0', ' ', '*', '1', '0', '0', '\n', '8', ' ', '*', '5', '\n', '0', ' ', '*',
                                        '6', '0', '\n', '8', ' ', '*', '5', '\n', '0', '\n'});
  return pads;
}
// The spaces at both ends matter: some callers append the game path directly after this text.
const std::string thwaite_quiet = " --option 34=0 --option 35=0 ";

}  // namespace

TEST(Headless, help_explains_every_option) {
  std::string command = std::string("'") + VEXO_HEADLESS_PATH + "' --help 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  EXPECT_EQ(pipe ? pclose(pipe) : -1, 0);
  // The space after --record keeps --record-from from satisfying that check on its own.
  for (const char *option : {"--frames", "--screenshot", "--depth", "--wav", "--record ", "--record-from", "--state-in",
                             "--state-out", "--option", "--input"})
    EXPECT_NE(out.find(option), std::string::npos) << option;
}

TEST(Headless, options_take_effect_before_the_file_opens) {
  // The Game Boy model is chosen at open from option 39; the state file keeps
  // the model flags right after its magic (bit 0 pocket, bit 1 colour).
  std::string dir = test_temp_dir(), game = game_path("gb/homebrew/geometrix.gbc");
  struct Case {
    const char *options;
    u32 flags;
  } cases[] = {{"", 3}, {"--option 39=0", 0}, {"--option 39=1", 1}, {"--option 40=0 --option 39=3", 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    std::string state = dir + "/model.sta";
    int status = 0;
    std::string out = run_headless(std::string("--frames 2 ") + c.options + " --state-out " + shell_word(state) + " " + game, &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<u8> bytes = test_read_file(state);
    const std::string magic = "VEXO GAMEBOY State File Version 0.28";
    // This must stop the test when it fails, since the flag bytes just past the magic are read
    // next.
    ASSERT_GT(bytes.size(), magic.size() + 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + (long)magic.size()), magic);
    // The flags are read low byte first: bytes 3 and 0 give 3.
    EXPECT_EQ(bytes[magic.size()] | bytes[magic.size() + 1] << 8, (int)c.flags);
  }
}

TEST(Headless, a_state_loaded_before_frame_0_resumes_where_it_was_saved) {
  std::string dir = test_temp_dir(), game = game_path("gb/homebrew/geometrix.gbc");
  auto run = [&](const std::string &arguments) {
    int status = 0;
    std::string out = run_headless(arguments + " " + game, &status);
    EXPECT_EQ(status, 0) << arguments << "\n" << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  };
  // 200 frames, the state, then 100 more from it show what 300 frames show.
  run("--frames 300 --screenshot " + shell_word(dir + "/whole.bmp"));
  run("--frames 200 --state-out " + shell_word(dir + "/at200.sta"));
  run("--frames 100 --state-in " + shell_word(dir + "/at200.sta") + " --screenshot " + shell_word(dir + "/resumed.bmp"));
  // This is the control: a run that ignored --state-in would also show the picture of frame 100
  // from a fresh start.
  run("--frames 100 --screenshot " + shell_word(dir + "/fresh.bmp"));
  std::vector<u8> whole = test_read_file(dir + "/whole.bmp");
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(test_read_file(dir + "/resumed.bmp"), whole);
  EXPECT_NE(test_read_file(dir + "/fresh.bmp"), whole) << "the picture must change over the run";

  // Failures show the program's own messages and fail the run.
  struct Failure {
    // The cases are a state file that does not exist, a bitmap offered as a state, and a target in
    // a folder that does not exist.
    std::string arguments, message;
  } failures[] = {
      {"--state-in " + shell_word(dir + "/missing.sta"), "Load Error\n"},
      {"--state-in " + shell_word(dir + "/whole.bmp"), "Load Error\n"},
      {"--state-out " + shell_word(dir + "/no/such/folder/x.sta"), "Save Error\n"},
  };
  for (const Failure &f : failures) {
    int status = 0;
    std::string out = run_headless("--frames 5 " + f.arguments + " " + game, &status);
    EXPECT_NE(status, 0) << f.arguments;
    EXPECT_NE(out.find(f.message), std::string::npos) << f.arguments << "\n" << out;
    // A failed load or save does not stop the run: all five frames are still played and summed up.
    EXPECT_NE(out.find("frames=5 "), std::string::npos) << out;
  }
}

TEST(Headless, records_from_a_frame_to_the_end_as_the_menu_does) {
  std::string dir = test_temp_dir(), game = game_path("nes/homebrew/thwaite.nes");
  std::string pads = thwaite_past_title(dir);
  const std::string quiet = thwaite_quiet;
  // Sound bytes per emulated frame. With the 44-byte WAV header, 551 frames make 44 + 551 * 2944 =
  // 1622188 bytes.
  const size_t frame_bytes = 736 * 4;
  int status = 0;
  std::string out = run_headless("--frames 551 --record-from 250 --record " + shell_word(dir + "/take.snd") +
                                     " --wav " + shell_word(dir + "/game.wav") + " --input " + shell_word(pads) + quiet + " " + game,
                                 &status);
  ASSERT_EQ(status, 0) << out;
  // The same run is repeated with a .wav name, which gives sound to compare directly; the .snd
  // take has to be played back first.
  out = run_headless("--frames 551 --record-from 250 --record " + shell_word(dir + "/take.wav") + " --input " +
                         shell_word(pads) + quiet + " " + game,
                     &status);
  ASSERT_EQ(status, 0) << out;
  out = run_headless("--frames 300 --wav " + shell_word(dir + "/log.wav") + quiet + " " + shell_word(dir + "/take.snd"), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("system=6\n"), std::string::npos) << out;

  // Both recordings hold frames 251 to 550 of the game's own output.
  std::vector<u8> game_wav = test_read_file(dir + "/game.wav");
  ASSERT_EQ(game_wav.size(), 44 + 551 * frame_bytes);
  // Skipping the header and frames 0 to 250 leaves 300 * 2944 = 883200 bytes, the length of each
  // take.
  std::vector<u8> expected(game_wav.begin() + 44 + (long)(251 * frame_bytes), game_wav.end());
  // Two silent recordings would match whatever frames they held, so silence must fail here.
  ASSERT_NE(std::count(expected.begin(), expected.end(), 0), (long)expected.size()) << "the game played no sound";
  for (const char *take : {"/take.wav", "/log.wav"}) {
    std::vector<u8> bytes = test_read_file(dir + take);
    ASSERT_GE(bytes.size(), 44u) << take;
    EXPECT_TRUE(std::vector<u8>(bytes.begin() + 44, bytes.end()) == expected) << take;
  }

  // Names the recorder refuses, as the menu's recording would be.
  for (std::string arguments : {"--record " + shell_word(dir + "/x.txt") + " " + game,
                                "--record " + shell_word(dir + "/games.snd")}) {
    // The first name has another extension; the second has a good one, but no game file is given.
    out = run_headless("--frames 5 " + arguments, &status);
    EXPECT_NE(status, 0) << arguments;
    EXPECT_NE(out.find("Rec. Error\n"), std::string::npos) << arguments << "\n" << out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/x.txt"));
}

TEST(Headless, a_recording_beside_a_loaded_state_starts_with_the_first_frame_after_the_load) {
  std::string dir = test_temp_dir(), game = game_path("nes/homebrew/thwaite.nes");
  std::string pads = thwaite_past_title(dir);
  const std::string quiet = thwaite_quiet;
  const size_t frame_bytes = 736 * 4;
  int status = 0;
  std::string out = run_headless("--frames 300 --input " + shell_word(pads) + " --state-out " +
                                     shell_word(dir + "/at300.sta") + quiet + game,
                                 &status);
  ASSERT_EQ(status, 0) << out;
  // The resumed run gets no --input, so its sound can match this one only if the pads are idle
  // after frame 300, as the last line of the pad file leaves them.
  out = run_headless("--frames 400 --input " + shell_word(pads) + " --wav " + shell_word(dir + "/straight.wav") + quiet + game,
                     &status);
  ASSERT_EQ(status, 0) << out;
  // Resumed frame k is frame 300 + k of the straight run; the recording holds
  // resumed frames 1 to 99, straight frames 301 to 399.
  out = run_headless("--frames 100 --state-in " + shell_word(dir + "/at300.sta") + " --record " +
                         shell_word(dir + "/take.wav") + quiet + game,
                     &status);
  ASSERT_EQ(status, 0) << out;
  std::vector<u8> straight = test_read_file(dir + "/straight.wav"), take = test_read_file(dir + "/take.wav");
  ASSERT_EQ(straight.size(), 44 + 400 * frame_bytes);
  ASSERT_EQ(take.size(), 44 + 99 * frame_bytes) << "the recording must hold every frame after frame 0";
  std::vector<u8> expected(straight.begin() + 44 + (long)(301 * frame_bytes), straight.end());
  ASSERT_NE(std::count(expected.begin(), expected.end(), 0), (long)expected.size()) << "the game played no sound";
  EXPECT_TRUE(std::vector<u8>(take.begin() + 44, take.end()) == expected);
}

TEST(Headless, options_the_open_sets_are_set_on_the_running_system) {
  std::string dir = test_temp_dir();
  // A Famicom program that counts IRQs at $10 with interrupts on: option 27
  // raises one at line 250 of every frame.
  FcImage nes(0, 1, 1);
  // The zeros pad the 4 bytes of the main loop to offset 16, where the handler must start.
  nes.program({0x58, 0x4C, 0x01, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // CLI; JMP $C001
               0xE6, 0x10, 0x40},                                             // $C010: INC $10; RTI
              1);
  // The last two bytes of the 16K bank are the IRQ vector at $FFFE, low byte first: $C010.
  nes.prg(0, 0x3FFE) = 0x10;
  nes.prg(0, 0x3FFF) = 0xC0;
  fc_write_file(dir + "/irq.nes", nes.bytes);
  // A Game Boy cartridge with a clock (MBC3 + timer + RAM + battery) that idles.
  std::vector<u8> gb(32768, 0);
  // The entry point at 0x100 is NOP, then JP 0x0150.
  const u8 start[] = {0x00, 0xC3, 0x50, 0x01};
  std::copy(start, start + 4, gb.begin() + 0x100);
  // JR -2 jumps to itself forever.
  gb[0x150] = 0x18, gb[0x151] = 0xFE;
  gb[0x147] = 0x10, gb[0x149] = 0x02;
  u8 check = 0;
  // The header checksum covers 25 bytes, so it must follow the header writes above. Here the bytes
  // sum to 0x12, giving 0 - 18 - 25 = -43, stored as 0xD5.
  for (int i = 0x134; i <= 0x14C; i++) check = (u8)(check - gb[i] - 1);
  gb[0x14D] = check;
  test_write_file(dir + "/clock.gb", gb);

  struct Case {
    const char *image, *option;
  } cases[] = {{"/irq.nes", "27=1"}, {"/clock.gb", "41=30"}, {"/clock.gb", "43=5"}, {"/clock.gb", "44=100"}};
  for (const Case &c : cases) {
    auto state = [&](const std::string &option) {
      int status = 0;
      std::string path = dir + "/out.sta";
      // Without this, a run that wrote nothing would hand back the previous run's state. The
      // option text needs its own leading space, as it is joined straight to the path.
      std::filesystem::remove(path);
      std::string out = run_headless("--frames 10 --state-out " + shell_word(path) + option + " " + shell_word(dir + c.image), &status);
      EXPECT_EQ(status, 0) << out;
      return test_read_file(path);
    };
    std::vector<u8> plain = state("");
    ASSERT_FALSE(plain.empty()) << c.image;
    // If two plain runs differed by themselves, a difference with the option set would prove
    // nothing.
    EXPECT_EQ(state(""), plain) << c.image << ": runs must repeat";
    EXPECT_NE(state(std::string(" --option ") + c.option), plain) << c.image << " --option " << c.option << " was lost";
  }
}

TEST(Headless, what_is_not_a_number_is_refused) {
  std::string game = game_path("nes/homebrew/thwaite.nes");
  for (const char *arguments : {"--frames abc", "--frames 5x", "--frames ''", "--depth 3z", "--record-from 1.5",
                                "--option abc=3", "--option 27=", "--option 27=on", "--frames 99999999999"}) {
    // Standard error is merged in so that the refusal is found on either stream.
    std::string command = std::string("'") + VEXO_HEADLESS_PATH + "' " + arguments + " " + game + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
    int status = pipe ? pclose(pipe) : -1;
    // The raw wait status must be decoded: a child killed by a signal, or a pipe that never
    // opened, does not count as a refusal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << arguments << "\n" << out;
    EXPECT_NE(out.find("needs a whole number"), std::string::npos) << arguments << "\n" << out;
    EXPECT_EQ(out.find("frames="), std::string::npos) << arguments << ": nothing may run";
  }
}
