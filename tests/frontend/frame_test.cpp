#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/font.h"
#include "frontend/frame.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/settings.h"
#include "frontend/stream.h"
#include "games/games.h"
#include "test_host.h"

namespace {

struct Surface {
  std::vector<u8> bytes;
  FrameTarget target;
  Surface(s32 width, s32 height, s32 bits, u32 flags = 0, s32 pitch = 0) {
    if (!pitch) pitch = (width * bits / 8 + 3) & ~3;
    bytes.assign((size_t)(pitch * height), 0);
    target = {bytes.data(), width, height, pitch, bits, bits == 8 ? PALETTE_CUBE_BASE : 0, 0, 0, 0, flags};
    if (bits == 16) target.red_mask = 0xF800, target.green_mask = 0x07E0, target.blue_mask = 0x001F;
    if (bits >= 24) target.red_mask = 0xFF0000, target.green_mask = 0xFF00, target.blue_mask = 0xFF;
  }
  u8 *row(s32 memory_row) { return bytes.data() + memory_row * target.pitch; }
};

// How the 8x8 cells of a text at (x, y) of a 32-bit surface look: "drawn" when
// every pixel of the letters' bodies is white and every pixel of their edges
// red; "erased" when all those pixels are black.
enum class Cells { drawn, erased, other };
Cells text_cells(const Surface &s, s32 x, s32 y, const char *text) {
  bool drawn = true, erased = true;
  for (s32 c = 0; text[c]; c++)
    for (s32 row = 0; row < 8; row++)
      for (s32 col = 0; col < 8; col++) {
        u32 value = (osd_font[(u8)text[c]][row] >> (2 * col)) & 3;
        if (!value) continue;
        const u8 *at = s.bytes.data() + (size_t)(y + row) * s.target.pitch + (size_t)(x + 8 * c + col) * 4;
        u32 pixel = (u32)(at[0] | at[1] << 8 | at[2] << 16);
        u32 red = pixel >> 16, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
        bool white = red >= 0xF0 && green >= 0xF0 && blue >= 0xF0;
        bool pure_red = red >= 0xF0 && green == 0 && blue == 0;
        if (value == 3 ? !white : value == 2 ? !pure_red : false) drawn = false;
        if (pixel != 0) erased = false;
      }
  return drawn ? Cells::drawn : erased ? Cells::erased : Cells::other;
}

u32 le32(const std::vector<u8> &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (u32)b[at + 3] << 24; }

struct FrameTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    test_host_reset();
    dir = test_temp_dir();
    ASSERT_EQ(games_open(), 0);   // the running system whose frame writer draws
  }
  void TearDown() override { games_close(); }
};

}  // namespace

TEST_F(FrameTest, bmp_capture_bytes_with_odd_width_in_both_row_orders) {
  for (s32 bits : {8, 24}) {
    for (u32 flags : {0u, (u32)FRAME_BOTTOM_UP}) {
      Surface s(3, 2, bits, flags, 16);   // a pitch wider than the row, as real surfaces have
      // Memory row 0 holds bytes 1.., memory row 1 bytes 101..
      for (s32 r = 0; r < 2; r++)
        for (s32 i = 0; i < 16; i++) s.row(r)[i] = (u8)(r * 100 + i + 1);
      std::string name = dir + "/cap" + std::to_string(bits) + "_" + std::to_string(flags) + ".bmp";
      text_copy(capture_file_name, name.c_str());
      ASSERT_EQ(capture_write(&s.target), 0);
      std::vector<u8> b = test_read_file(name);
      s32 stride = bits == 8 ? 4 : 12;
      u32 offset = bits == 8 ? 1078 : 54;
      ASSERT_EQ(b.size(), offset + 2u * stride) << bits;
      EXPECT_EQ(b[0], 'B');
      EXPECT_EQ(b[1], 'M');
      EXPECT_EQ(le32(b, 2), b.size());
      EXPECT_EQ(le32(b, 10), offset);
      EXPECT_EQ(le32(b, 14), 40u);
      EXPECT_EQ(le32(b, 18), 3u);
      EXPECT_EQ(le32(b, 22), 2u);
      EXPECT_EQ(b[28], bits);
      EXPECT_EQ(le32(b, 30), 0u);
      if (bits == 8) {
        // Cube entry 0 at the palette base is black, entry 215 white; the base entries are zero.
        EXPECT_EQ(le32(b, 54 + 4 * 9), 0u);
        EXPECT_EQ(le32(b, 54 + 4 * (10 + 215)), 0x00FFFFFFu);
        EXPECT_EQ(le32(b, 54 + 4 * (10 + 5)), 0x00FF0000u);   // red level 5: blue, green, red, 0
      }
      // The file's first row is the picture's bottom row.
      s32 bottom_memory_row = (flags & FRAME_BOTTOM_UP) ? 0 : 1;
      s32 row_bytes = 3 * bits / 8;
      for (s32 i = 0; i < row_bytes; i++) EXPECT_EQ(b[offset + i], s.row(bottom_memory_row)[i]);
      for (s32 i = row_bytes; i < stride; i++) EXPECT_EQ(b[offset + i], 0);
    }
  }
}

TEST_F(FrameTest, sixteen_bit_captures_carry_their_masks) {
  Surface s(2, 1, 16);
  text_copy(capture_file_name, (dir + "/c16.bmp").c_str());
  ASSERT_EQ(capture_write(&s.target), 0);
  std::vector<u8> b = test_read_file(dir + "/c16.bmp");
  EXPECT_EQ(le32(b, 30), 3u);   // BI_BITFIELDS
  EXPECT_EQ(le32(b, 10), 66u);
  EXPECT_EQ(le32(b, 54), 0xF800u);
  EXPECT_EQ(le32(b, 58), 0x07E0u);
  EXPECT_EQ(le32(b, 62), 0x001Fu);
}

TEST_F(FrameTest, capture_to_an_unwritable_place_shows_capture_error_and_keeps_running) {
  Surface s(320, 240, 32);
  text_copy(capture_file_name, (dir + "/no/such/folder/x.bmp").c_str());
  capture_arm();
  EXPECT_EQ(capture_pending, 1);
  EXPECT_EQ(frontend_frame_out(&s.target), 0);
  EXPECT_EQ(capture_pending, 0);
  ASSERT_NE(osd_message, nullptr);
  EXPECT_STREQ(osd_message, "Capture Error");
  text_copy(capture_file_name, (dir + "/x.png").c_str());
  capture_arm();
  EXPECT_EQ(capture_pending, 0);   // only ".bmp" names arm a capture
}

TEST_F(FrameTest, the_famicom_sprites_hidden_for_a_capture_come_back_however_it_ends) {
  // Option 29 (the Famicom sprite layer) is off while a capture is armed and
  // back at the player's value once the capture is written or has failed.
  struct Case {
    const char *name;
    s32 arms;   // a second arm before the frame must not save the hidden value
    bool armed;
  } cases[] = {{"/ok.bmp", 1, true}, {"/twice.BMP", 2, true}, {"/no/such/folder/x.bmp", 1, true}, {"/x.png", 1, false}};
  for (const Case &c : cases)
    for (s32 before : {1, 0}) {
      Surface s(64, 48, 32);
      frontend_option_set(29, before);
      text_copy(capture_file_name, (dir + c.name).c_str());
      for (s32 i = 0; i < c.arms; i++) capture_arm();
      EXPECT_EQ(capture_pending, c.armed ? 1 : 0) << c.name;
      if (c.armed) {
        EXPECT_EQ(frontend_option_get(29), 0) << c.name << ": sprites shown while armed";
      }
      EXPECT_EQ(frontend_frame_out(&s.target), 0);
      EXPECT_EQ(capture_pending, 0) << c.name;
      EXPECT_EQ(frontend_option_get(29), before) << c.name << " with the sprites " << (before ? "on" : "off");
    }
  frontend_option_set(29, 1);
}

TEST_F(FrameTest, capture_waits_for_a_drawn_frame) {
  Surface s(320, 240, 32);
  frontend_frame_skip = 2;
  text_copy(capture_file_name, (dir + "/later.bmp").c_str());
  capture_arm();
  EXPECT_EQ(frontend_frame_out(&s.target), -1);
  EXPECT_EQ(frontend_frame_out(&s.target), -1);
  EXPECT_EQ(capture_pending, 1);
  EXPECT_EQ(frontend_frame_out(&s.target), 0);
  EXPECT_EQ(capture_pending, 0);
  EXPECT_EQ(test_read_file(dir + "/later.bmp").size(), 54u + 320 * 240 * 4);
  // A query neither draws nor moves the writer's counter.
  FrameTarget query = s.target;
  query.flags |= FRAME_QUERY;
  EXPECT_EQ(frontend_frame_out(&query), -1);
  EXPECT_EQ(frontend_frame_out(&query), -1);
}

TEST_F(FrameTest, messages_live_for_their_frames_and_are_erased_once) {
  Surface s(320, 240, 32);
  char text[] = "Temporary";
  osd_show_message(text);
  text[0] = 'X';   // the message keeps its own copy
  for (s32 i = 0; i < 100; i++) {
    mem_fill(s.bytes.data(), 0x11, s.bytes.size());
    ASSERT_EQ(frontend_frame_out(&s.target), 0);
    ASSERT_EQ(osd_shown[2], 1);
    // White letters with a red edge at (8, 8).
    ASSERT_EQ(text_cells(s, 8, 8, "Temporary"), Cells::drawn) << "frame " << i;
  }
  EXPECT_STREQ(osd_message, "Temporary");
  ASSERT_EQ(frontend_frame_out(&s.target), 0);   // the erasing frame
  EXPECT_EQ(osd_shown[2], 0);
  EXPECT_EQ(text_cells(s, 8, 8, "Temporary"), Cells::erased) << "black over the letters' pixels";
  osd_show_message("A");
  osd_show_message_once("B");
  EXPECT_EQ(osd_message_frames, 1);
  frontend_frame_out(&s.target);
  EXPECT_EQ(osd_message_frames, 0);

  // Pause draws its overlay and the first frame after it erases it.
  frontend_paused = 1;
  frontend_frame_out(&s.target);
  EXPECT_EQ(osd_shown[1], 1);
  frontend_paused = 0;
  frontend_frame_out(&s.target);
  EXPECT_EQ(osd_shown[1], 0);
}
