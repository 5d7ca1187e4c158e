/*
 * Packs frame buffers into replay text and unpacks text into buffers, both through the memory
 * streams behind packed() and unpacked(), and compares the results with known strings and values.
 * It also defines games_temp_path, whose folder holds the scripts and captures of the screenshot
 * tests until this process ends.
 */
#include <gtest/gtest.h>

#include "games_test_util.h"

#include <unistd.h>

#include <filesystem>

namespace {

// A folder of this test run's files, removed when the run ends.
struct TempFolder {
  // The process id keeps two runs at the same time out of each other's folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vexo_games_" + std::to_string(::getpid()));
  ~TempFolder() {
    // With an error code remove_all reports a file system error instead of throwing, which inside
    // a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
} temp_folder;

}  // namespace

std::string games_temp_path(const std::string &name) {
  std::filesystem::create_directories(temp_folder.dir);
  return (temp_folder.dir / name).string();
}

TEST(Replay, packs_three_frames_per_character_and_ends_at_zero) {
  const std::string shoot = REPLAY_MAGIC_SHOOT;
  // A frame takes two bits, the first one lowest, and the digits run 0-9, a-z, A-Z: frames 0, 3, 3
  // are 0 + 12 + 48 = 60, "Y"; 3, 3, 1 are 31, "v"; 2, 0, 0 are 2.
  EXPECT_EQ(packed(REPLAY_MAGIC_SHOOT, {0, 3, 3, 3, 3, 1, 2}), shoot + "\r\nYv20");
  EXPECT_EQ(packed(REPLAY_MAGIC_SHOOT, {}), shoot + "\r\n0");
  EXPECT_EQ(packed(REPLAY_MAGIC_SECOND, {}), std::string(REPLAY_MAGIC_SECOND) + "\r\n0");
  EXPECT_EQ(shoot.size(), 34u);
  EXPECT_EQ(std::string(REPLAY_MAGIC_SECOND).size(), 33u);
}

TEST(Replay, full_recording_packs_to_1200_characters_in_lines_of_75) {
  std::vector<u8> full(REPLAY_FRAMES);
  // Frames 1, 2, 3 repeat, so no character of the body can be the terminating "0".
  for (s32 i = 0; i < REPLAY_FRAMES; i++) full[i] = (u8)(1 + i % 3);
  std::string text = packed(REPLAY_MAGIC_SHOOT, full);
  std::string body = text.substr(34);
  s32 chars = 0, breaks = 0;
  for (size_t i = 0; i < body.size(); i++) {
    if (body[i] == '\r') {
      ASSERT_EQ(body[i + 1], '\n');
      // The first break comes before character 1, so 1200 / 75 gives 16 breaks and none after the
      // last line.
      EXPECT_EQ(chars % 75, 0) << "a line break before character " << chars + 1;
      breaks++;
      i++;
    } else {
      chars++;
    }
  }
  EXPECT_EQ(chars, 1200);
  EXPECT_EQ(breaks, 16);
  EXPECT_NE(body.back(), '0');
  std::vector<u8> back;
  ASSERT_EQ(unpacked(text, &back), REPLAY_SHOOT);
  EXPECT_EQ(back, full);
}

TEST(Replay, unpacking_skips_bytes_outside_the_alphabet_and_stops_at_zero) {
  std::vector<u8> back;
  // Line breaks, spaces and stray bytes are skipped; "0" ends the body.
  std::string text = std::string(REPLAY_MAGIC_SHOOT) + "\r\nY v\r\n2~0zzzz";
  ASSERT_EQ(unpacked(text, &back), REPLAY_SHOOT);
  // unpacked() fills the buffer with 0xEE beforehand, so these zeros show that unpacking clears
  // the frames after the end.
  std::vector<u8> want(REPLAY_FRAMES, 0);
  u8 first[] = {0, 3, 3, 3, 3, 1, 2};
  std::copy(first, first + 7, want.begin());
  EXPECT_EQ(back, want);
  // A 0 byte ends it too, as does the end of the data.
  ASSERT_EQ(unpacked(std::string(REPLAY_MAGIC_SHOOT) + "Y" + std::string(1, '\0') + "zz", &back), REPLAY_SHOOT);
  EXPECT_EQ(back[1], 3);
  EXPECT_EQ(back[3], 0);
  ASSERT_EQ(unpacked(std::string(REPLAY_MAGIC_SECOND) + "\r\nYv", &back), REPLAY_SECOND);
  EXPECT_EQ(back[4], 3);
  EXPECT_EQ(back[6], 0);
}

TEST(Replay, magic_texts_are_told_apart_from_the_start_of_the_file) {
  std::vector<u8> back;
  EXPECT_EQ(unpacked(REPLAY_MAGIC_SHOOT, &back), REPLAY_SHOOT);
  EXPECT_EQ(unpacked(REPLAY_MAGIC_SECOND, &back), REPLAY_SECOND);
  EXPECT_EQ(unpacked("VEXO 4zent State File Version 0.27\r\n0", &back), REPLAY_NONE);
  EXPECT_EQ(unpacked("VEXO FAMICOM State File Version 0.27", &back), REPLAY_NONE);
  EXPECT_EQ(unpacked("VEXO 4zent", &back), REPLAY_NONE);
  EXPECT_EQ(unpacked("", &back), REPLAY_NONE);
  EXPECT_EQ(back[0], 0xEE) << "a refused replay leaves the buffer alone";
}
