// Captures of the title and of the shooting game taken by vexo-headless, read
// back as BMP files and checked where the texts and sprites belong.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "games_test_util.h"

namespace {

// count() takes a rectangle without its right and bottom edges and adds up the pixels that have
// one of the colours. Neither method checks coordinates, so they must lie inside the capture.
struct Capture {
  s32 width = 0, height = 0;
  std::vector<u32> rgb;   // 0xRRGGBB, top row first
  u32 at(s32 x, s32 y) const { return rgb[(size_t)(y * width + x)]; }
  s32 count(s32 x0, s32 y0, s32 x1, s32 y1, const std::vector<u32> &colours) const {
    s32 n = 0;
    for (s32 y = y0; y < y1; y++)
      for (s32 x = x0; x < x1; x++)
        for (u32 c : colours) n += at(x, y) == c;
    return n;
  }
};

// char may be signed: without the cast to u8 a byte F8 would widen to FFFFFFF8 and spoil the bytes
// above it.
u32 le32(const std::string &d, size_t at) {
  return (u32)(u8)d[at] | (u32)(u8)d[at + 1] << 8 | (u32)(u8)d[at + 2] << 16 | (u32)(u8)d[at + 3] << 24;
}

Capture run_and_capture(const std::string &name, s32 frames, const std::string &script) {
  std::string bmp = games_temp_path(name + ".bmp");
  std::string pads = games_temp_path(name + ".pads");
  {
    // The inner block closes the stream, so the script is written out before the tool starts.
    std::ofstream out(pads);
    out << script;
  }
  // If the tool wrote nothing, an earlier capture under this name would pass for the new one.
  std::remove(bmp.c_str());
  std::string command = std::string(VEXO_HEADLESS_PATH) + " --frames " + std::to_string(frames) + " --input " + pads +
                        " --screenshot " + bmp + " > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(bmp, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), {});
  Capture c;
  // The two BMP headers take 14 + 40 = 54 bytes. The capture returned here has width 0, so the
  // callers' size assertions stop the test before at() reads the empty vector.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') {
    ADD_FAILURE() << "no capture in " << bmp;
    return c;
  }
  u32 offset = le32(d, 10);
  c.width = (s32)le32(d, 18);
  c.height = (s32)le32(d, 22);
  EXPECT_EQ((u8)d[28], 32);
  EXPECT_GE(d.size(), offset + (size_t)c.width * c.height * 4);
  c.rgb.resize((size_t)c.width * c.height);
  // The file holds its bottom row first: at height 240, y 0 comes from row 239. Four bytes per
  // pixel leave no row padding, and the mask drops the fourth.
  for (s32 y = 0; y < c.height; y++)
    for (s32 x = 0; x < c.width; x++)
      c.rgb[(size_t)(y * c.width + x)] = le32(d, offset + ((size_t)(c.height - 1 - y) * c.width + x) * 4) & 0xFFFFFF;
  return c;
}

// 15-bit palette words as the 32-bit frame writer puts them.
u32 rgb(u32 word) { return (word & 31) << 19 | ((word >> 5) & 31) << 11 | ((word >> 10) & 31) << 3; }

}  // namespace

TEST(Screenshot, title_shows_its_entries_and_the_high_score) {
  Capture c = run_and_capture("title", 20, "0\n");
  ASSERT_EQ(c.width, 256);
  ASSERT_EQ(c.height, 240);
  // Red is in the low five bits: 7DEF is red 15, green 15, blue 31 and becomes 7878F8.
  const u32 white = rgb(0x7FFF), grey = rgb(0x7DEF);
  EXPECT_GT(c.count(100, 112, 164, 120, {white}), 40) << "SHOOTING at (100, 112)";
  // The edge pixels tell the highlight: plain text has 7DEF there, the chosen entry has none.
  EXPECT_EQ(c.count(100, 112, 164, 120, {grey}), 0) << "SHOOTING is highlighted";
  EXPECT_GT(c.count(116, 128, 148, 136, {grey}), 10) << "DISK at (116, 128), plain";
  EXPECT_GT(c.count(48, 16, 136, 24, {white}), 40) << "High Score at (48, 16)";
  EXPECT_GT(c.count(152, 16, 208, 24, {white}), 40) << "its seven digits at (152, 16)";
  EXPECT_EQ(c.count(0, 40, 256, 100, {white, grey}), 0) << "nothing between";
  EXPECT_EQ(c.at(0, 0), 0u);
}

TEST(Screenshot, shooting_game_shows_backdrop_ship_formation_and_score) {
  Capture c = run_and_capture("shooting", 30, "0 *3\n8\n0\n");
  ASSERT_EQ(c.width, 320);
  ASSERT_EQ(c.height, 240);
  EXPECT_EQ(c.at(0, 0), rgb(0x7C00)) << "the top band";
  EXPECT_EQ(c.at(0, 239), 0u) << "the bottom band";
  EXPECT_GT(c.count(32, 8, 80, 16, {rgb(0x7FFF)}), 30) << "Score at (32, 8)";
  EXPECT_GT(c.count(192, 8, 232, 16, {rgb(0x7FFF)}), 30) << "Time at (192, 8)";
  // The ship stands at x 5120, y 5120: its 16 x 16 block at (152, 182).
  EXPECT_GT(c.count(152, 182, 168, 198, {rgb(0x210F), rgb(0x3DF7), rgb(0x3EF7)}), 60) << "the ship";
  EXPECT_EQ(c.count(0, 182, 140, 198, {rgb(0x210F), rgb(0x3DF7), rgb(0x3EF7)}), 0) << "only one ship";
  // The formation's top row (type 4, colours 92-95) around y 512 -> window row 38.
  EXPECT_GT(c.count(60, 38, 320, 54, {rgb(0x01F8), rgb(0x3F1F)}), 20) << "type 4 enemies";
  // Row = y / 32 + 22 fits both positions above (5120 gives 182, 512 gives 38), so row 86 is y
  // 2048, and the 32 rows counted here take in two lines of the formation.
  EXPECT_GT(c.count(60, 86, 320, 118, {rgb(0x60E0), rgb(0x7F0F)}), 40) << "type 1 enemies in the bottom rows";
}

TEST(Screenshot, a_pad_script_that_cannot_be_read_stops_the_tool) {
  std::string pads = games_temp_path("bad.pads");
  {
    std::ofstream out(pads);
    out << "08 zz\n";
  }
  for (const std::string &name : {pads, games_temp_path("missing.pads")}) {
    std::string command = std::string(VEXO_HEADLESS_PATH) + " --frames 5 --input " + name + " > /dev/null 2>&1";
    s32 status = std::system(command.c_str());
    // std::system returns a wait status, and WEXITSTATUS has a meaning only after a normal exit.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << name;
  }
}
