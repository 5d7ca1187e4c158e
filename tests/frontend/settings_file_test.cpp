// The Linux settings file: a whole program run writes it, a second run leaves
// it the same, garbage in it loads as clamped defaults, texts survive escaping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/app.h"
#include "frontend/settings.h"
#include "host/posix/settings_file.h"
#include "support/test_host.h"

namespace {

// Tests the POSIX settings file on disk, both through whole runs of app_main and through direct
// calls of the read and write functions. The fixture gives each test its own configuration folder
// through XDG_CONFIG_HOME and switches the test host to the real file after resetting it. Tests
// then read the file back as raw text and compare lines, or write a damaged one and let the next
// run load and rewrite it. A missing file reads as empty text.
std::string read_text(const std::string &path) {
  std::string text;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  // An int keeps EOF apart from the byte 0xFF, which a char might not.
  int c;
  while ((c = std::fgetc(file)) != EOF) text += (char)c;
  std::fclose(file);
  return text;
}

// fopen creates no folder, so the folder must exist already. A failed ASSERT leaves just this
// helper, not the calling test.
void write_text(const std::string &path, const std::string &text) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// Counts line ends, so a last line without a newline is not counted.
s32 count_lines(const std::string &text) {
  s32 lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

struct SettingsFileTest : ::testing::Test {
  std::string config;
  std::string file;
  void SetUp() override {
    // The serial number separates the tests of one process, the process id separates processes
    // running side by side.
    static s32 serial = 0;
    config = std::string(::testing::TempDir()) + "vexo_cfg_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    file = config + "/vexo/vexo.ini";
    std::remove(file.c_str());
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Called after the variable is set, so that the path is worked out from the new folder.
    posix_settings_set_path(nullptr);
    test_host_reset();
    test_host.settings_use_file = true;
  }
  void TearDown() override {
    std::remove(file.c_str());
    test_host_reset();
  }
  // The reset empties the host's memory between runs, so what a second run knows of the settings
  // comes from the file. The reset also makes it necessary to choose the file again.
  s32 run_program() {
    test_host_reset();
    test_host.settings_use_file = true;
    test_host.quit_after_frames = 3;
    return app_main("");
  }
};

TEST_F(SettingsFileTest, the_file_lives_under_xdg_config_home) {
  char path[PATH_CAPACITY];
  ASSERT_EQ(posix_settings_path(path, PATH_CAPACITY), 0);
  EXPECT_EQ(std::string(path), file);
}

TEST_F(SettingsFileTest, starting_and_quitting_twice_leaves_the_same_file) {
  ASSERT_EQ(run_program(), 0);
  std::string first = read_text(file);
  EXPECT_EQ(count_lines(first), 212);
  EXPECT_NE(first.find("SoundFrequnecy=44100\n"), std::string::npos);
  EXPECT_NE(first.find("InputPlayer1Up=38\n"), std::string::npos);
  // This run loads what the first one wrote and saves it again, so any value that load or save
  // alters would show as a difference.
  ASSERT_EQ(run_program(), 0);
  EXPECT_EQ(read_text(file), first);
  EXPECT_TRUE(read_text(file + ".tmp").empty()) << "no temporary file left behind";
}

TEST_F(SettingsFileTest, a_file_of_garbage_loads_clamped_defaults_and_starts) {
  // This first run creates the folder that write_text needs.
  ASSERT_EQ(run_program(), 0);
  std::string garbage =
      "NormalSpeed=abc\n"
      "TurboSpeed=99999999999\n"
      "SVEXOSpeed=0\n"
      "SoundFrequnecy=1\n"
      "SoundVolume= 40\n"
      "InputPlayer1Up=-7\n"
      "DisplayDepth=24\n"
      "no equals sign here\n"
      "=5\n"
      "\x01\x02\xff\xfe=\x80\n"
      "OpenFilePath=" + std::string(5000, 'p') + "\n"
      "SaveFilePath=bad\\escape\n"
      "MediaFilePath=/media/ok\\\\dir\n"
      "[section]\n"
      "SoundBufferSize=1\r\n"
      "DisplayFrameSkip=7";   // no final newline
  write_text(file, garbage);
  ASSERT_EQ(run_program(), 0);
  // The rewritten line tells a clamp from a default. SoundBufferSize=1 with a carriage return
  // comes back as 5, the lower bound; the default 10 would mean the carriage return had spoiled
  // the number. Likewise 7 for DisplayFrameSkip, whose default is 10, shows that the unterminated
  // last line was read.
  struct Case {
    const char *line;
  } expected[] = {
      {"NormalSpeed=100\n"},    // not a number: default
      {"TurboSpeed=200\n"},     // beyond 32 bits: default
      {"SVEXOSpeed=10\n"},      // clamped
      {"SoundFrequnecy=44100\n"},
      {"SoundVolume=40\n"},     // blanks before a number are fine
      {"InputPlayer1Up=0\n"},
      {"DisplayDepth=24\n"},
      {"SoundBufferSize=5\n"},
      {"DisplayFrameSkip=7\n"},
      {"MediaFilePath=/media/ok\\\\dir\n"},
  };
  std::string after = read_text(file);
  EXPECT_EQ(count_lines(after), 212);
  for (const Case &c : expected) EXPECT_NE(after.find(c.line), std::string::npos) << c.line;
  EXPECT_EQ(after.find("ppppp"), std::string::npos) << "an over-long text keeps the default";
  // The single backslash before "escape" is no valid escape, so the whole text is refused and the
  // default kept.
  EXPECT_EQ(after.find("bad"), std::string::npos);
}

TEST_F(SettingsFileTest, texts_with_separators_and_line_breaks_survive_a_round_trip) {
  // Ends in a backslash followed by the letter n, which must not come back as a line break, unlike
  // the real one after "odd".
  const char *text = "C:\\odd\npath\r=x\\n";
  ASSERT_EQ(posix_settings_begin_write(), 0);
  ASSERT_EQ(posix_settings_write_text("SkinFilePath", text), 0);
  // Spelled as a subtraction because 2147483648 does not fit an int, so the lowest value has no
  // direct int literal.
  ASSERT_EQ(posix_settings_write_int("Language", -2147483647 - 1), 0);
  // An equals sign in a name would split the line in the wrong place on reading. The refusal
  // spoils neither the two good lines nor the commit.
  EXPECT_EQ(posix_settings_write_int("Bad=Name", 1), -1);
  ASSERT_EQ(posix_settings_commit_write(), 0);
  EXPECT_EQ(count_lines(read_text(file)), 2);
  ASSERT_EQ(posix_settings_begin_read(), 0);
  char out[64];
  ASSERT_EQ(posix_settings_read_text("SkinFilePath", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), text);
  // The text has 16 characters and needs 17 bytes with its terminator; it is refused, not cut
  // short.
  EXPECT_EQ(posix_settings_read_text("SkinFilePath", out, 5), -1) << "does not fit";
  s32 value = 0;
  ASSERT_EQ(posix_settings_read_int("Language", &value), 0);
  EXPECT_EQ(value, -2147483647 - 1);
  EXPECT_EQ(posix_settings_read_int("SkinFilePath", &value), -1);
  EXPECT_EQ(posix_settings_read_int("Missing", &value), -1);
  posix_settings_end_read();
  EXPECT_EQ(posix_settings_delete_all(), 0);
  // With the file deleted there is nothing to open for reading.
  EXPECT_EQ(posix_settings_begin_read(), -1);
}

}  // namespace
