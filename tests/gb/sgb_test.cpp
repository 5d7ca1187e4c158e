// Super Game Boy: packets sent bit by bit through P1 drive the palette,
// attribute, mask, two-player and transfer commands; hostile counts stay
// inside the map; a transferred border shows around the Game Boy picture.
#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <vector>
#include "gb_test_support.h"
#include "test_host.h"
#include "gb/gb.h"
#include "gb/lcd.h"
#include "gb/mem.h"
#include "gb/pad.h"
#include "gb/sgb.h"
#include "frontend/frame.h"
#include "sfc/ppu/ppu.h"

using namespace gbtest;

namespace {
using Packet = std::array<u8, 16>;

struct GbSgb : ::testing::Test {
  void SetUp() override {
    test_host_reset();
    frontend_frame_skip = -1;
    ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0, 3), 4));   // header supports it, border option on
    ASSERT_TRUE(gb_model_flags & GB_MODEL_SGB);
  }
  void TearDown() override { gb_close(); }
};

// The packet protocol on P1: a reset pulse, 128 bits least significant first
// (P14 low for a 1, P15 low for a 0, each followed by both high), a stop bit.
void send(const Packet &p) {
  gb_io_write(GB_REG_P1_FF00, 0x00);
  gb_io_write(GB_REG_P1_FF00, 0x30);
  for (s32 i = 0; i < 128; i++) {
    gb_io_write(GB_REG_P1_FF00, ((p[i / 8] >> (i & 7)) & 1) ? 0x10 : 0x20);
    gb_io_write(GB_REG_P1_FF00, 0x30);
  }
  gb_io_write(GB_REG_P1_FF00, 0x20);
  gb_io_write(GB_REG_P1_FF00, 0x30);
}

void send_all(const std::vector<Packet> &packets) {
  for (const Packet &p : packets) send(p);
}

Packet packet(std::initializer_list<u8> bytes) {
  Packet p{};
  size_t i = 0;
  for (u8 b : bytes) p[i++] = b;
  return p;
}

u8 cell(s32 x, s32 y) { return sgb_attribute_map[y * SGB_MAP_COLUMNS + x]; }
u16 colour(s32 palette, s32 shade) { return gb_dmg_palettes[4 * palette + shade]; }

// Shows a 4096-byte pattern on the Game Boy background (tile data at $8000,
// map $9800 holding tiles 0, 1, 2 ... row by row) so that a transfer command
// captures exactly these bytes.
void show_on_screen(const std::vector<u8> &bytes) {
  for (size_t i = 0; i < 4096; i++) gb_vram[i] = i < bytes.size() ? bytes[i] : 0;
  for (s32 row = 0; row < 13; row++)
    for (s32 col = 0; col < 20; col++) gb_vram[0x1800 + row * 32 + col] = (u8)(row * 20 + col);
  gb_io_write(GB_REG_LCDC_FF40, 0x91);
}

FrameTarget target32(std::vector<u32> &pixels, s32 w, s32 h) {
  pixels.assign((size_t)w * h, 0xDEADBEEF);
  FrameTarget t{};
  t.pixels = pixels.data();
  t.width = w;
  t.height = h;
  t.pitch = w * 4;
  t.bits_per_pixel = 32;
  t.red_mask = 0xFF0000;
  t.green_mask = 0x00FF00;
  t.blue_mask = 0x0000FF;
  return t;
}

u32 rgb32(u16 c) { return ((c & 31u) << 19) | (((c >> 5) & 31u) << 11) | (((c >> 10) & 31u) << 3); }
}  // namespace

TEST_F(GbSgb, commands_from_packets) {
  struct Case {
    const char *name;
    std::vector<Packet> packets;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
    {"PAL01 sets palette 0 and colours 1-3 of palette 1, sharing colour 0",
     {packet({0x01, 0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x44, 0x00, 0x55, 0x00, 0x66, 0x00, 0x77, 0x00})},
     [] {
       EXPECT_EQ(colour(0, 0), 0x0011); EXPECT_EQ(colour(0, 1), 0x0022);
       EXPECT_EQ(colour(0, 2), 0x0033); EXPECT_EQ(colour(0, 3), 0x0044);
       EXPECT_EQ(colour(1, 0), 0x0011); EXPECT_EQ(colour(1, 1), 0x0055);
       EXPECT_EQ(colour(1, 2), 0x0066); EXPECT_EQ(colour(1, 3), 0x0077);
     }},
    {"PAL23", {packet({0x09, 0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0x04, 0x40, 0x05, 0x50, 0x06, 0x60, 0x07, 0x70})},
     [] {
       EXPECT_EQ(colour(2, 0), 0x1001); EXPECT_EQ(colour(2, 3), 0x4004);
       EXPECT_EQ(colour(3, 0), 0x1001); EXPECT_EQ(colour(3, 1), 0x5005); EXPECT_EQ(colour(3, 3), 0x7007);
     }},
    {"PAL03", {packet({0x11, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00})},
     [] { EXPECT_EQ(colour(0, 1), 0x0002); EXPECT_EQ(colour(3, 1), 0x0005); EXPECT_EQ(colour(3, 0), 0x0001); }},
    {"PAL12", {packet({0x19, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00})},
     [] { EXPECT_EQ(colour(1, 3), 0x0004); EXPECT_EQ(colour(2, 3), 0x0007); EXPECT_EQ(colour(2, 0), 0x0001); }},
    {"ATTR_BLK inside, frame and outside",
     // control 7: inside palette 1, frame palette 2, outside palette 3; cells 2..6 x 3..8
     {packet({0x21, 0x01, 0x07, 0x39, 2, 3, 6, 8})},
     [] {
       EXPECT_EQ(cell(4, 5), 0x10);   // inside
       EXPECT_EQ(cell(2, 5), 0x20);   // left edge
       EXPECT_EQ(cell(6, 8), 0x20);   // corner
       EXPECT_EQ(cell(1, 5), 0x30);   // outside
       EXPECT_EQ(cell(19, 17), 0x30);
     }},
    {"ATTR_BLK control 1 colours the frame with the inside palette and keeps the outside",
     {packet({0x21, 0x01, 0x01, 0x02, 0, 0, 3, 3})},
     [] { EXPECT_EQ(cell(0, 0), 0x20); EXPECT_EQ(cell(1, 1), 0x20); EXPECT_EQ(cell(4, 4), 0x00); }},
    {"ATTR_BLK sets apply in order",
     {packet({0x21, 0x02, 0x04, 0x10, 0, 0, 0, 0, 0x04, 0x20, 0, 0, 0, 0})},
     [] { EXPECT_EQ(cell(10, 10), 0x20); }},
    {"ATTR_LIN bit 7 with number 5 paints column 5",
     {packet({0x29, 0x01, 0x80 | 0x60 | 5})},
     [] {
       for (s32 y = 0; y < 18; y++) EXPECT_EQ(cell(5, y), 0x30);
       EXPECT_EQ(cell(4, 0), 0x00);
     }},
    {"ATTR_LIN bit 7 clear paints a row",
     {packet({0x29, 0x02, 0x20 | 17, 0x40 | 0})},
     [] {
       for (s32 x = 0; x < 20; x++) { EXPECT_EQ(cell(x, 17), 0x10); EXPECT_EQ(cell(x, 0), 0x20); }
       EXPECT_EQ(cell(0, 1), 0x00);
     }},
    {"ATTR_DIV by column and by row",
     {packet({0x31, 0x01, 0x40 | 0x24 | 0x03, 10})},
     [] { EXPECT_EQ(cell(9, 0), 0x10); EXPECT_EQ(cell(10, 17), 0x20); EXPECT_EQ(cell(11, 5), 0x30); }},
    {"ATTR_DIV by row",
     {packet({0x31, 0x01, 0x04, 3})},
     [] { EXPECT_EQ(cell(19, 2), 0x10); EXPECT_EQ(cell(0, 3), 0x00); EXPECT_EQ(cell(0, 4), 0x00); }},
    {"MLT_REQ switches the two-player reading on",
     {packet({0x89, 0x01})},
     [] {
       gb_io_write(GB_REG_P1_FF00, 0x30);
       u8 first = gb_io_read(GB_REG_P1_FF00);
       gb_io_write(GB_REG_P1_FF00, 0x10);
       gb_io_write(GB_REG_P1_FF00, 0x30);
       EXPECT_NE(first, gb_io_read(GB_REG_P1_FF00));
     }},
    {"unlisted commands change nothing",
     {packet({0x41, 0xFF, 0xFF}), packet({0xC1, 0xFF, 0xFF})},
     [] {
       EXPECT_EQ(cell(0, 0), 0x00);
       EXPECT_EQ(sgb_mask_frames, 0);
     }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gb_soft_reset();
    gb_set_multiplayer(0);
    send_all(c.packets);
    c.check();
  }
}

TEST_F(GbSgb, multi_packet_command_runs_at_its_last_packet) {
  // Three packets: the one set of ATTR_BLK is complete in the first, but the
  // command waits for the packet count in its first byte.
  send(packet({0x23, 0x01, 0x04, 0x30, 0, 0, 0, 0}));
  send(packet({0x11}));   // continuation packets carry data only
  EXPECT_EQ(cell(10, 10), 0x00);
  send(packet({0x00}));
  EXPECT_EQ(cell(10, 10), 0x30);
  // The next command starts fresh.
  send(packet({0x29, 0x01, 0x00}));
  EXPECT_EQ(cell(10, 0), 0x00);
}

TEST_F(GbSgb, attribute_commands_stay_inside_received_bytes_and_the_map) {
  std::vector<u8> files_before(sgb_attribute_files, sgb_attribute_files + sizeof sgb_attribute_files);
  // A seven-packet ATTR_BLK fills the packet buffer with sets that paint the whole map palette 3 ...
  std::vector<Packet> big(7);
  big[0] = packet({0x21 | 6, 0x00});
  for (s32 p = 1; p < 7; p++)
    for (s32 i = 0; i < 16; i++) big[p][i] = (i % 6 == 0) ? 0x07 : (i % 6 == 1) ? 0x3F : 0xFF;
  send_all(big);
  EXPECT_EQ(cell(0, 0), 0x00);   // a set count of 0 painted nothing
  // ... then one-packet commands asking for 255 sets or lines read only their own 16 bytes.
  send(packet({0x21, 0xFF, 0x04, 0x10, 30, 30, 40, 40}));   // every cell lies outside
  for (s32 i = 0; i < SGB_MAP_CELLS; i++) ASSERT_EQ(sgb_attribute_map[i], 0x10) << i;
  send(packet({0x31, 0xFF, 0x00, 0x00}));
  for (s32 i = 0; i < SGB_MAP_CELLS; i++) ASSERT_EQ(sgb_attribute_map[i], 0x00) << i;
  // Hostile rectangles and lines past the map.
  send(packet({0x21, 0x02, 0x07, 0x2A, 200, 200, 255, 255, 0x03, 0x15, 19, 17, 255, 255}));
  EXPECT_EQ(cell(19, 17), 0x10);   // frame of the second set
  EXPECT_EQ(cell(0, 0), 0x20);     // outside of the second set
  send(packet({0x29, 0x0E, 0x80 | 20, 0x80 | 31, 18, 31, 0x9F, 0x1F, 0xFF, 0x7F, 0xF4, 0x72, 0x52, 0x32, 0x12, 0xD4}));
  EXPECT_EQ(cell(0, 0), 0x20);
  send(packet({0x31, 0x01, 0x40 | 0x30, 0xFF}));   // division line past the map: all cells before it
  EXPECT_EQ(cell(19, 17), 0x00);
  send(packet({0x31, 0x01, 0x40 | 0x3C, 0xFF}));
  EXPECT_EQ(cell(19, 17), 0x30);
  EXPECT_EQ(std::vector<u8>(sgb_attribute_files, sgb_attribute_files + sizeof sgb_attribute_files), files_before);
}

TEST_F(GbSgb, transferred_palettes_and_attribute_files) {
  // PAL_TRN: 128 stored palettes, palette n's colours n, n + 1, n + 2, n + 3.
  std::vector<u8> screen(4096);
  for (s32 n = 0; n < 128; n++)
    for (s32 k = 0; k < 4; k++) {
      screen[n * 8 + 2 * k] = (u8)(n + k);
      screen[n * 8 + 2 * k + 1] = 0x01;
    }
  show_on_screen(screen);
  send(packet({0x59}));
  EXPECT_GE(sgb_mask_frames, 50);
  // PAL_SET: numbers above 127 wrap to the low 7 bits.
  send(packet({0x51, 3, 0, 0x80 | 10, 0, 127, 0, 0xFF, 0}));
  EXPECT_EQ(colour(0, 0), 0x0103);
  EXPECT_EQ(colour(1, 2), 0x010C);
  EXPECT_EQ(colour(2, 3), 0x0182);
  EXPECT_EQ(colour(3, 0), 0x017F);
  EXPECT_EQ(sgb_mask_frames, 50);   // no file asked for: the mask stays

  // ATTR_TRN: file 2 has palette 1 in its first cell and palette 3 in its last.
  std::fill(screen.begin(), screen.end(), 0);
  screen[2 * 90 + 0] = 0x40;
  screen[2 * 90 + 89] = 0x03;
  screen[44 * 90 + 10] = 0xE4;   // file 44: cells 40-43 = palettes 3, 2, 1, 0
  show_on_screen(screen);
  send(packet({0xA9}));
  send(packet({0xB1, 2}));
  EXPECT_EQ(sgb_mask_frames, 0);
  EXPECT_EQ(cell(0, 0), 0x10);
  EXPECT_EQ(cell(1, 0), 0x00);
  EXPECT_EQ(cell(19, 17), 0x30);
  // PAL_SET applying a file.
  send(packet({0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0x80 | 0x40 | 44}));
  EXPECT_EQ(cell(0, 2), 0x30);
  EXPECT_EQ(cell(1, 2), 0x20);
  EXPECT_EQ(cell(2, 2), 0x10);
  EXPECT_EQ(cell(3, 2), 0x00);
  // File numbers count modulo 45: 47 is file 2.
  send(packet({0xB1, 47}));
  EXPECT_EQ(cell(0, 0), 0x10);
  EXPECT_EQ(cell(0, 2), 0x00);
  EXPECT_EQ(cell(19, 17), 0x30);
}

TEST_F(GbSgb, mask_blanks_the_picture_until_its_count_ends_or_a_command_clears_it) {
  std::vector<u32> pixels;
  FrameTarget t = target32(pixels, 256, 224);
  send(packet({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x00}));   // palette 0: black .. red
  auto shown = [&] {
    std::fill(gb_picture, gb_picture + GB_PICTURE_PITCH * GB_PICTURE_ROWS, 0xC0);   // shade 3
    EXPECT_EQ(gb_frame_out(&t), 0);
    return pixels[(size_t)100 * 256 + 128];
  };
  gb_io_write(GB_REG_LCDC_FF40, 0x91);
  EXPECT_EQ(shown(), rgb32(0x001F));
  send(packet({0xB9, 0x01}));
  s32 blank = 0;
  for (s32 i = 0; i < 400; i++)
    if (shown() == rgb32(0x0000)) blank++;
  EXPECT_EQ(blank, 300);
  EXPECT_EQ(shown(), rgb32(0x001F));
  // An attribute command or MASK_EN 0 ends the blanking at once.
  send(packet({0xB9, 0x01}));
  EXPECT_EQ(shown(), rgb32(0x0000));
  send(packet({0x29, 0x00}));
  EXPECT_EQ(shown(), rgb32(0x001F));
  send(packet({0xB9, 0x01}));
  send(packet({0xB9, 0x00}));
  EXPECT_EQ(shown(), rgb32(0x001F));
  // A transfer blanks for at least 50 frames and does not shorten a longer mask.
  show_on_screen({});
  send(packet({0x99}));
  EXPECT_EQ(sgb_mask_frames, 50);
  send(packet({0xB9, 0x01}));
  send(packet({0x99}));
  EXPECT_EQ(sgb_mask_frames, 300);
}

TEST_F(GbSgb, attribute_palettes_colour_the_picture) {
  std::vector<u32> pixels;
  FrameTarget t = target32(pixels, 256, 224);
  send(packet({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x00, 0, 0, 0, 0, 0xE0, 0x03}));   // 0: red, 1: green
  send(packet({0x21, 0x01, 0x01, 0x01, 0, 0, 10, 17}));   // cells 0-10 x 0-17: palette 1 (frame included)
  gb_io_write(GB_REG_LCDC_FF40, 0x91);
  std::fill(gb_picture, gb_picture + GB_PICTURE_PITCH * GB_PICTURE_ROWS, 0xF0);   // shade 3, stray palette bits
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(pixels[(size_t)40 * 256 + 48], rgb32(0x03E0));              // cell (0, 0)
  EXPECT_EQ(pixels[(size_t)40 * 256 + 48 + 8 * 11], rgb32(0x001F));     // cell (11, 0)
  EXPECT_EQ(pixels[(size_t)(40 + 143) * 256 + 48 + 159], rgb32(0x001F));
}

TEST_F(GbSgb, transferred_border_surrounds_the_picture) {
  // Border tiles: tile 1 all colour 1, tile 2 all colour 3 (4 bits a pixel:
  // planes 0/1 in the first 16 bytes, planes 2/3 in the next 16).
  std::vector<u8> tiles(4096, 0);
  for (s32 r = 0; r < 8; r++) {
    tiles[32 * 1 + 2 * r] = 0xFF;
    tiles[32 * 2 + 2 * r] = 0xFF;
    tiles[32 * 2 + 2 * r + 1] = 0xFF;
  }
  show_on_screen(tiles);
  send(packet({0x99, 0x00}));   // CHR_TRN, tiles $00-$7F
  // Border map: tile 1 with palette 4 everywhere, tile 2 with palette 5 at the
  // top left; then the colours of palettes 4-7.
  std::vector<u8> screen(4096, 0);
  for (s32 i = 0; i < 1024; i++) {
    screen[2 * i] = 0x01;
    screen[2 * i + 1] = 0x10;
  }
  screen[0] = 0x02;
  screen[1] = 0x14;
  auto put_colour = [&](s32 index, u16 c) {
    screen[0x800 + 2 * (index - 64)] = (u8)c;
    screen[0x800 + 2 * (index - 64) + 1] = (u8)(c >> 8);
  };
  put_colour(64, 0x0421);
  put_colour(65, 0x001F);          // palette 4 colour 1: red
  put_colour(16 * 5 + 3, 0x7C00);  // palette 5 colour 3: blue
  show_on_screen(screen);
  send(packet({0xA1}));   // PCT_TRN
  send(packet({0xB9, 0x00}));   // end the transfer mask
  send(packet({0x01, 0xE0, 0x03, 0xE0, 0x03, 0xE0, 0x03, 0xE0, 0x03}));   // picture palette 0 all green

  std::vector<u32> pixels;
  FrameTarget t = target32(pixels, 256, 224);
  std::fill(gb_picture, gb_picture + GB_PICTURE_PITCH * GB_PICTURE_ROWS, 0x00);
  ASSERT_EQ(gb_frame_out(&t), 0);
  auto at = [&](s32 x, s32 y) { return pixels[(size_t)y * 256 + x]; };
  EXPECT_EQ(at(2, 3), rgb32(0x7C00));      // the top-left border tile
  EXPECT_EQ(at(12, 3), rgb32(0x001F));     // the rest of the border
  EXPECT_EQ(at(47, 100), rgb32(0x001F));   // left of the picture
  EXPECT_EQ(at(208, 100), rgb32(0x001F));  // right of the picture
  EXPECT_EQ(at(100, 39), rgb32(0x001F));   // above
  EXPECT_EQ(at(100, 184), rgb32(0x001F));  // below
  EXPECT_EQ(at(48, 40), rgb32(0x03E0));    // the Game Boy picture, 160 x 144 in the middle
  EXPECT_EQ(at(207, 183), rgb32(0x03E0));
  EXPECT_EQ(at(255, 222), rgb32(0x001F));

  // The second tile bank: CHR_TRN with bit 0 set leaves tiles $00-$7F alone.
  std::vector<u8> other(4096, 0);
  show_on_screen(other);
  send(packet({0x99, 0x01}));
  send(packet({0xB9, 0x00}));
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(at(12, 3), rgb32(0x001F));
  // Switching the picture processor's first layer off leaves the backdrop, the first border colour.
  sfc_ppu_option_set(OPT_SFC_DISPLAY_BG1, 0);
  ASSERT_EQ(gb_frame_out(&t), 0);
  sfc_ppu_option_set(OPT_SFC_DISPLAY_BG1, 1);
  EXPECT_EQ(at(12, 3), rgb32(0x0421));
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(at(12, 3), rgb32(0x001F));
  // A reset clears the border again.
  gb_soft_reset();
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_NE(at(12, 3), rgb32(0x001F));
}

TEST(GbSgbModel, without_the_border_model_packets_do_nothing) {
  test_host_reset();
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0, 3), 0));   // border option off
  ASSERT_FALSE(gb_model_flags & GB_MODEL_SGB);
  send(packet({0xB9, 0x01}));
  EXPECT_EQ(sgb_mask_frames, 0);
  gb_close();
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0, 0), 4));   // the header lacks support
  ASSERT_FALSE(gb_model_flags & GB_MODEL_SGB);
  std::vector<u8> map_before(sgb_attribute_map, sgb_attribute_map + SGB_MAP_CELLS);
  send(packet({0x21, 0x01, 0x04, 0x30, 30, 30, 40, 40}));
  EXPECT_EQ(std::vector<u8>(sgb_attribute_map, sgb_attribute_map + SGB_MAP_CELLS), map_before);
  gb_close();
}

TEST(GbSgbModel, border_model_switched_on_later_brings_the_picture_processor_up) {
  // A state load may turn the border model on in a session opened without it.
  test_host_reset();
  frontend_frame_skip = -1;
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0, 3), 0));
  gb_model_flags |= GB_MODEL_SGB;
  gb_io_write(GB_REG_LCDC_FF40, 0x91);
  std::vector<u32> pixels;
  FrameTarget t = target32(pixels, 256, 224);
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(pixels[(size_t)10 * 256 + 10], 0u);   // the empty border: colour 0 of the default ramp
  send(packet({0xB9, 0x01}));
  EXPECT_EQ(sgb_mask_frames, 300);
  gb_close();
}

TEST(GbSgbModel, color_picture_with_the_border_gets_no_attribute_palettes) {
  test_host_reset();
  frontend_frame_skip = -1;
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0x80, 3), 7));
  ASSERT_EQ(gb_model_flags & (GB_MODEL_SGB | GB_MODEL_COLOR), (u32)(GB_MODEL_SGB | GB_MODEL_COLOR));
  send(packet({0x21, 0x01, 0x04, 0x30, 30, 30, 40, 40}));   // every cell palette 3
  EXPECT_EQ(sgb_attribute_map[0], 0x30);
  gb_io_write(GB_REG_LCDC_FF40, 0x91);
  std::fill(gb_picture, gb_picture + GB_PICTURE_PITCH * GB_PICTURE_ROWS, 0x05);   // colour slot 5
  std::vector<u32> pixels;
  FrameTarget t = target32(pixels, 256, 224);
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(gb_picture[16 * GB_PICTURE_PITCH + 16], 0x05);
  gb_close();
}

TEST(GbSgbModel, program_sends_a_packet_through_p1) {
  // A small program shifts a 16-byte packet at $0200 out through P1, least
  // significant bit first, the way Super Game Boy programs do.
  Rom rom(0, 0, 0, 0, 3);
  rom.code(0x150, {
    0x3E, 0x00, 0xE0, 0x00,   // LD A,$00 ; LDH (P1),A   reset pulse
    0x3E, 0x30, 0xE0, 0x00,   // LD A,$30 ; LDH (P1),A
    0x21, 0x00, 0x02,         // LD HL,$0200
    0x0E, 0x10,               // LD C,16
    0x2A, 0x57, 0x06, 0x08,   // byte: LD A,(HL+) ; LD D,A ; LD B,8
    0xCB, 0x3A,               // bit: SRL D
    0x3E, 0x10, 0x38, 0x02,   // LD A,$10 ; JR C,+2
    0x3E, 0x20,               // LD A,$20
    0xE0, 0x00,               // LDH (P1),A
    0x3E, 0x30, 0xE0, 0x00,   // LD A,$30 ; LDH (P1),A
    0x05, 0x20, 0xEF,         // DEC B ; JR NZ,bit
    0x0D, 0x20, 0xE8,         // DEC C ; JR NZ,byte
    0x3E, 0x20, 0xE0, 0x00,   // stop bit
    0x3E, 0x30, 0xE0, 0x00,
    0x18, 0xFE,               // JR $
  });
  rom.code(0x200, {0x21, 0x01, 0x04, 0x20, 30, 30, 40, 40});   // ATTR_BLK: every cell palette 2
  test_host_reset();
  ASSERT_TRUE(open_rom(rom, 4));
  run_frames(2);
  for (s32 i = 0; i < SGB_MAP_CELLS; i++) ASSERT_EQ(sgb_attribute_map[i], 0x20) << i;
  gb_close();
}
