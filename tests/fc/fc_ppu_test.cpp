// Picture processor and frame writer: registers, V-blank, lazy drawing,
// sprite priority and sprite 0, and the conversion into surfaces.
#include <gtest/gtest.h>
#include <cstring>

#include "fc/cpu/cpu6502.h"
#include "fc/fc_internal.h"
#include "fc/memory.h"
#include "fc/ppu.h"
#include "fc_test_support.h"
#include "frontend/frame.h"

namespace {

class PpuFixture : public testing::Test {
 protected:
  FcMachine machine{"ppu"};
  void SetUp() override {
    FcImage image(0, 2, 0);   // pattern RAM, so tiles can be written
    image.program({0x4C, 0x00, 0xC0}, 2);
    ASSERT_EQ(machine.open(image), 0);
    frontend_frame_skip = 0;
    fc_skip_counter = 0;
    FcMachine::stop_at = 1 << 30;
  }
  void write_vram(u16 address, std::initializer_list<u8> bytes) {
    FcBus::write(0x2006, (u8)(address >> 8));
    FcBus::write(0x2006, (u8)address);
    for (u8 b : bytes) FcBus::write(0x2007, b);
  }
  // Advances the frame's line counter to the given value.
  void to_line(s32 line) {
    while (fc_line != line) fc_line_end();
  }
  u8 pixel(s32 line, s32 x) { return fc_frame_buffer[line * FC_FRAME_PITCH + 16 + x]; }
};

}  // namespace

TEST_F(PpuFixture, vblank_flag_holds_until_line_248) {
  to_line(241);
  EXPECT_TRUE(FcBus::read(0x2002) & 0x80);
  to_line(243);
  EXPECT_TRUE(FcBus::read(0x2002) & 0x80);
  EXPECT_TRUE(FcBus::read(0x2002) & 0x80);   // still set inside the hold
  to_line(250);
  EXPECT_TRUE(FcBus::read(0x2002) & 0x80);
  EXPECT_FALSE(FcBus::read(0x2002) & 0x80);
}

TEST_F(PpuFixture, palette_and_video_memory_writes) {
  write_vram(0x3F10, {0x21});
  write_vram(0x3F14, {0x22});
  EXPECT_EQ(fc_ppu_palette()[0], 0x21);
  EXPECT_EQ(fc_ppu_palette()[0x14], 0x22);
  EXPECT_EQ(fc_ppu_palette()[4], 0x00);
  write_vram(0x0010, {0x5A});
  EXPECT_EQ(fc_pattern_ram[0x10], 0x5A);
  // The first read after the address pair gives the byte there; then it advances.
  write_vram(0x0011, {0xA5});
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2006, 0x10);
  // Right after the address pair the first read does not advance.
  EXPECT_EQ(FcBus::read(0x2007), 0x5A);
  EXPECT_EQ(FcBus::read(0x2007), 0x5A);
  EXPECT_EQ(FcBus::read(0x2007), 0xA5);
}

TEST(FcPpu, writes_to_pattern_rom_are_dropped) {
  FcMachine machine("chrrom");
  FcImage image(0, 2, 1);
  image.program({0x4C, 0x00, 0xC0}, 2);
  ASSERT_EQ(machine.open(image), 0);
  u8 before = fc_chr_rom[0x10];
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2006, 0x10);
  FcBus::write(0x2007, (u8)(before ^ 0xFF));
  EXPECT_EQ(fc_chr_rom[0x10], before);
}

TEST_F(PpuFixture, a_mask_change_applies_from_the_next_line) {
  write_vram(0x0010, {0xFF});   // tile 1, row 0: colour 1
  for (int row = 1; row < 8; row++) write_vram((u16)(0x0010 + row), {0xFF});
  std::vector<u8> ones(960, 1);
  FcBus::write(0x2006, 0x20);
  FcBus::write(0x2006, 0x00);
  for (u8 b : ones) FcBus::write(0x2007, b);
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2005, 0);
  FcBus::write(0x2005, 0);
  FcBus::write(0x2001, 0x0E);   // background on, no clipping
  to_line(100);
  FcBus::write(0x2001, 0x00);
  to_line(241);
  EXPECT_EQ(pixel(100, 40), 1);
  EXPECT_EQ(pixel(101, 40), 0);
  EXPECT_EQ(pixel(50, 0), 1);
}

TEST_F(PpuFixture, back_sprite_hides_later_sprites_and_sprite0_hits_on_a_pattern_row) {
  for (int row = 0; row < 8; row++) {
    write_vram((u16)(0x0010 + row), {0xFF});   // tile 1: colour 1 (background)
    write_vram((u16)(0x0028 + row), {0xFF});   // tile 2: colour 2 (plane 1)
  }
  FcBus::write(0x2006, 0x20);
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2007, 1);   // background tile at column 0, row 0
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2005, 0);
  FcBus::write(0x2005, 0);
  // Sprite 0: back priority over the background tile; sprite 1: front, same place;
  // sprite 2: front, over empty background at x = 100.
  const u8 sprites[] = {0, 2, 0x20, 0, 0, 2, 0x01, 0, 0, 2, 0x02, 100};
  FcBus::write(0x2003, 0);
  for (u8 b : sprites) FcBus::write(0x2004, b);
  FcBus::write(0x2001, 0x1E);
  to_line(0);
  EXPECT_FALSE(FcBus::read(0x2002) & 0x40);
  to_line(1);
  EXPECT_TRUE(FcBus::read(0x2002) & 0x40);
  to_line(241);
  EXPECT_EQ(pixel(1, 0), 0x20 | 1);           // background shows, marked as a sprite pixel
  EXPECT_EQ(pixel(1, 100), 0x30 + 8 + 2);     // palette 2, colour 2
  EXPECT_EQ(pixel(9, 100), 0);
}

TEST_F(PpuFixture, sprite_zero_with_an_empty_row_does_not_hit_and_option_29_keeps_hits) {
  write_vram(0x0020, {0x00, 0x00, 0x00, 0xFF});   // tile 2: only row 3 drawn
  fc_option_set(29, 0);
  const u8 sprite[] = {10, 2, 0, 0};
  FcBus::write(0x2003, 0);
  for (u8 b : sprite) FcBus::write(0x2004, b);
  to_line(13);
  EXPECT_FALSE(FcBus::read(0x2002) & 0x40);   // rows 0-2 are empty
  to_line(14);
  EXPECT_TRUE(FcBus::read(0x2002) & 0x40);    // row 3, with sprites switched off
  fc_option_set(29, 1);
}

TEST_F(PpuFixture, address_pair_mid_frame_moves_the_background) {
  for (int row = 0; row < 8; row++) write_vram((u16)(0x0010 + row), {0xFF});
  FcBus::write(0x2006, 0x22);   // nametable row 16 gets tile 1
  FcBus::write(0x2006, 0x00);
  for (int i = 0; i < 32; i++) FcBus::write(0x2007, 1);
  FcBus::write(0x2006, 0x00);   // scroll back to the top left
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2001, 0x0E);
  to_line(50);
  FcBus::write(0x2006, 0x22);   // coarse Y 16; bits 12-13 of $2200 make fine Y 2
  FcBus::write(0x2006, 0x00);
  to_line(241);
  EXPECT_EQ(pixel(50, 10), 0);
  EXPECT_EQ(pixel(51, 10), 1);
  EXPECT_EQ(pixel(56, 10), 1);
  EXPECT_EQ(pixel(57, 10), 0);
}

TEST_F(PpuFixture, y_scroll_of_240_starts_at_row_224_of_the_next_nametable_down) {
  for (int row = 0; row < 8; row++) write_vram((u16)(0x0010 + row), {0xFF});
  write_vram(0x2800 + 28 * 32, {1});   // nametable 2, tile row 28 (pixel row 224)
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2005, 0);
  FcBus::write(0x2005, 240);
  FcBus::write(0x2001, 0x0E);
  to_line(241);
  EXPECT_EQ(pixel(0, 0), 1);
  EXPECT_EQ(pixel(7, 0), 1);
  EXPECT_EQ(pixel(8, 0), 0);
}

namespace {

struct Surface {
  std::vector<u8> pixels;
  FrameTarget target{};
  Surface(s32 width, s32 height, s32 bpp, u32 flags = 0) {
    s32 pitch = width * bpp / 8;
    pixels.assign((size_t)(pitch * height), 0xEE);
    target.pixels = pixels.data();
    target.width = width;
    target.height = height;
    target.pitch = pitch;
    target.bits_per_pixel = bpp;
    target.palette_base = bpp == 8 ? PALETTE_CUBE_BASE : 0;
    if (bpp == 16) target.red_mask = 0xF800, target.green_mask = 0x07E0, target.blue_mask = 0x001F;
    if (bpp >= 24) target.red_mask = 0xFF0000, target.green_mask = 0x00FF00, target.blue_mask = 0x0000FF;
    target.flags = flags;
  }
  u32 at(s32 x, s32 y) {
    s32 bytes = target.bits_per_pixel / 8;
    u32 v = 0;
    for (s32 i = 0; i < bytes; i++) v |= (u32)pixels[(size_t)(y * target.pitch + x * bytes + i)] << (8 * i);
    return v;
  }
};

}  // namespace

TEST_F(PpuFixture, frame_writer_colours_backdrop_mask_and_placement) {
  u8 *palette = fc_ppu_palette();
  palette[0] = 0x30;   // level 5 grey
  palette[8] = 0x16;
  palette[9] = 0x2D;   // level 1 grey
  palette[10] = 0x0E;  // black
  u8 *row = fc_frame_buffer + 8 * FC_FRAME_PITCH + 16;
  row[0] = 8;                 // palette 2, colour 0: the backdrop
  row[1] = 9;
  row[2] = 10;
  row[3] = FC_PIXEL_MASKED;
  Surface s(320, 240, 32);
  EXPECT_EQ(fc_frame_out(&s.target), 0);
  EXPECT_EQ(s.at(32, 8), 0xF0F0F0u);   // 6 x 5 = 30 in the top five bits
  EXPECT_EQ(s.at(33, 8), 0x303030u);
  EXPECT_EQ(s.at(34, 8), 0u);
  EXPECT_EQ(s.at(35, 8), 0u);
  EXPECT_EQ(s.at(31, 8), 0xEEEEEEEEu);   // outside the picture: untouched
  palette[9] = 0x0E;   // a palette write shows in the next frame drawn
  EXPECT_EQ(fc_frame_out(&s.target), 0);
  EXPECT_EQ(s.at(33, 8), 0u);
  palette[9] = 0x2D;

  Surface small(8, 224, 8);
  fc_frame_out(&small.target);
  EXPECT_EQ(small.at(0, 0), (u32)(PALETTE_CUBE_BASE + 5 + 30 + 180));   // middle columns only

  Surface twice(512, 448, 16, FRAME_DOUBLE | FRAME_SCANLINES | FRAME_BOTTOM_UP);
  fc_frame_out(&twice.target);
  EXPECT_EQ(twice.at(2, 447), 0x3186u);        // level 1 grey, 5-6-5, bottom-up row 0
  EXPECT_EQ(twice.at(3, 447), 0x3186u);
  EXPECT_EQ(twice.at(2, 446), 0xEEEEu);        // the scanline row is not drawn
}

TEST_F(PpuFixture, frame_skip_skips_frames_and_the_renderer_follows) {
  frontend_frame_skip = 2;
  Surface s(256, 224, 32);
  FrameTarget query = s.target;
  query.flags = FRAME_QUERY;
  int drawn = 0;
  for (int frame = 0; frame < 9; frame++) {
    s32 asked = fc_frame_out(&query);
    EXPECT_EQ(asked, fc_frame_will_skip() ? -1 : 0);
    if (fc_frame_out(&s.target) == 0) drawn++;
  }
  EXPECT_EQ(drawn, 3);
  frontend_frame_skip = 0;
}

namespace {

// Row bytes of background tile t: both planes differ from tile to tile and no
// row reads the same backwards, so a pixel's colour tells which tile and which
// column of it was drawn.
u8 tile_plane(s32 t, s32 row, s32 plane) { return (u8)((t * 29 + row * 7 + plane * 101) ^ (plane ? 0x5A : 0xC3)); }

}  // namespace

// Vertical mirroring keeps the two nametables side by side apart, each with its
// own tiles and attribute bytes. Every pixel of the picture must show the
// background pixel at (x + scroll X, line + scroll Y), whatever the fine parts
// of the scroll, from either pattern table.
TEST_F(PpuFixture, background_scroll_shows_each_nametable_pixel_at_any_fine_scroll) {
  fc_ppu_set_mirroring(1);
  auto tile_at = [](s32 table, s32 row, s32 column) { return (u8)(column * 3 + row * 11 + table * 101); };
  auto attribute = [](s32 table, s32 entry) { return (u8)(0x1B * (entry + 1) + 0x55 * table + entry * entry); };
  auto fill = [](u16 address, s32 count, auto byte) {
    FcBus::write(0x2006, (u8)(address >> 8));
    FcBus::write(0x2006, (u8)address);
    for (s32 i = 0; i < count; i++) FcBus::write(0x2007, byte(i));
  };
  for (s32 table = 0; table < 2; table++) {
    fill((u16)(0x2000 + 0x400 * table), 960, [&](s32 i) { return tile_at(table, i / 32, i % 32); });
    fill((u16)(0x23C0 + 0x400 * table), 64, [&](s32 i) { return attribute(table, i); });
  }
  FcBus::write(0x2001, 0x0E);   // background on, nothing masked
  for (s32 patterns = 0; patterns < 2; patterns++) {
    fill((u16)(0x1000 * patterns), 4096, [](s32 i) { return tile_plane(i / 16, i & 7, (i >> 3) & 1); });
    fill((u16)(0x1000 * (1 - patterns)), 4096, [](s32) { return (u8)0; });
    FcBus::write(0x2000, (u8)(patterns << 4));   // nametable 0 (the address writes above moved it)
    for (s32 scroll_y : {0, 13})
      for (s32 scroll_x : {0, 3, 7, 11, 250}) {
        (void)FcBus::read(0x2002);   // the next $2005 write is the X scroll
        FcBus::write(0x2005, (u8)scroll_x);
        FcBus::write(0x2005, (u8)scroll_y);
        to_line(-1);
        to_line(241);
        for (s32 line = 0; line < 240; line++)
          for (s32 x = 0; x < 256; x++) {
            s32 y = (line + scroll_y) % 240, p = x + scroll_x, column = p / 8 & 31, table = p / 256, bit = 7 - (p & 7);
            u8 t = tile_at(table, y / 8, column);
            s32 colour = (tile_plane(t, y & 7, 0) >> bit & 1) | (tile_plane(t, y & 7, 1) >> bit & 1) << 1;
            s32 palette = attribute(table, (y / 32) * 8 + column / 4) >> ((column & 2) | ((y >> 2) & 4)) & 3;
            ASSERT_EQ(pixel(line, x), colour | palette * 4) << "table " << patterns << " scroll " << scroll_x << ", "
                                                            << scroll_y << " line " << line << " x " << x;
          }
      }
  }
  FcBus::write(0x2000, 0x00);
}

// Sprite 0 whose pattern has a single row set hits on the line that shows that
// row: row r unflipped, row (height - 1 - r) under vertical flip; 8x16 sprites
// count their rows over both tiles. The sprite's pixel is drawn on that line only.
TEST_F(PpuFixture, sprite_zero_hits_on_the_line_of_its_only_row_with_vertical_flip) {
  struct Case { bool tall; s32 row; bool flip; };
  const Case cases[] = {
    {false, 0, false}, {false, 0, true}, {false, 2, false}, {false, 2, true}, {false, 7, true},
    {true, 3, false},  {true, 3, true},  {true, 12, false}, {true, 12, true},
  };
  const s32 y = 40;
  for (const Case &c : cases) {
    // Tiles 2 and 3 of the first pattern table (rows 0-7 and 8-15): only the
    // chosen row, colour 1 in the leftmost pixel.
    for (s32 i = 0; i < 32; i++) write_vram((u16)(0x20 + i), {0});
    write_vram((u16)(0x20 + (c.row / 8) * 16 + (c.row & 7)), {0x80});
    const u8 sprite[] = {(u8)y, 2, (u8)(c.flip ? 0x80 : 0x00), 100};
    FcBus::write(0x2003, 0);
    for (u8 b : sprite) FcBus::write(0x2004, b);
    FcBus::write(0x2000, c.tall ? 0x20 : 0x00);
    FcBus::write(0x2001, 0x16);   // sprites on, nothing masked
    s32 height = c.tall ? 16 : 8;
    s32 hit = y + 1 + (c.flip ? height - 1 - c.row : c.row);
    to_line(-1);
    to_line(hit - 1);
    EXPECT_FALSE(FcBus::read(0x2002) & 0x40) << "tall " << c.tall << " row " << c.row << " flip " << c.flip;
    to_line(hit);
    EXPECT_TRUE(FcBus::read(0x2002) & 0x40) << "tall " << c.tall << " row " << c.row << " flip " << c.flip;
    to_line(241);
    for (s32 line = y + 1; line <= y + height; line++)
      EXPECT_EQ(pixel(line, 100), line == hit ? 0x31 : 0) << "tall " << c.tall << " row " << c.row
                                                           << " flip " << c.flip << " line " << line;
  }
  FcBus::write(0x2000, 0x00);
}

// Sprite pixels over an empty background: every pixel of an 8x8 and an 8x16
// sprite under each combination of flips takes its pattern pixel (rows counted
// over both tiles of a tall sprite), colour 0 stays transparent, and the
// palette comes from the attribute's low bits. 8x8 sprites read the table that
// $2000 bit 3 selects; 8x16 sprites the one that their tile number's bit 0 does.
TEST_F(PpuFixture, sprite_flips_place_every_pattern_pixel) {
  auto plane = [](s32 table, s32 row, s32 p) {
    return (u8)((0x35 * (row + 1) + 0x6B * p + 0x47 * table) ^ (0x80 >> (row & 7)));
  };
  for (s32 table = 0; table < 2; table++)
    for (s32 row = 0; row < 16; row++) {
      u16 tile_row = (u16)(0x1000 * table + 0x20 + (row / 8) * 16 + (row & 7));   // tiles 2 and 3
      write_vram(tile_row, {plane(table, row, 0)});
      write_vram((u16)(tile_row + 8), {plane(table, row, 1)});
    }
  FcBus::write(0x2001, 0x16);   // sprites only, nothing masked
  struct Mode { u8 ctrl, tile; s32 table; };
  const Mode modes[] = {{0x00, 2, 0}, {0x08, 2, 1}, {0x20, 2, 0}, {0x28, 2, 0}, {0x20, 3, 1}};
  const s32 y = 40, x = 100;
  for (const Mode &m : modes) {
    bool tall = (m.ctrl & 0x20) != 0;
    for (u8 attributes : {0x00, 0x41, 0x82, 0xC3}) {
      const u8 sprite[] = {(u8)y, m.tile, attributes, (u8)x};
      FcBus::write(0x2003, 0);
      for (u8 b : sprite) FcBus::write(0x2004, b);
      FcBus::write(0x2000, m.ctrl);
      to_line(-1);
      to_line(241);
      s32 height = tall ? 16 : 8;
      for (s32 i = 0; i < height; i++)
        for (s32 k = 0; k < 8; k++) {
          s32 row = (attributes & 0x80) ? height - 1 - i : i, bit = (attributes & 0x40) ? k : 7 - k;
          s32 colour = (plane(m.table, row, 0) >> bit & 1) | (plane(m.table, row, 1) >> bit & 1) << 1;
          ASSERT_EQ(pixel(y + 1 + i, x + k), colour ? 0x30 + (attributes & 3) * 4 + colour : 0)
              << "$2000 " << (int)m.ctrl << " tile " << (int)m.tile << " attributes " << (int)attributes << " row " << i
              << " column " << k;
        }
      EXPECT_EQ(pixel(y, x), 0);
      EXPECT_EQ(pixel(y + 1 + height, x), 0);
    }
  }
  FcBus::write(0x2000, 0x00);
}

// $2007 steps the address by 1, or by 32 with $2000 bit 2, on writes and on
// reads (except the first read after an address pair), wrapping at $3FFF;
// $2006's first byte keeps 6 bits; $2004 steps the 8-bit sprite address.
TEST_F(PpuFixture, data_ports_step_their_addresses) {
  for (u8 ctrl : {0x00, 0x04}) {
    s32 step = ctrl ? 32 : 1;
    FcBus::write(0x2000, ctrl);
    write_vram(0x2100, {0x11, 0x22, 0x33});
    for (s32 i = 0; i < 3; i++) EXPECT_EQ(fc_ppu_vram_read((u16)(0x2100 + step * i)), 0x11 * (i + 1)) << "step " << step;
    FcBus::write(0x2006, 0x21);
    FcBus::write(0x2006, 0x00);
    EXPECT_EQ(FcBus::read(0x2007), 0x11);   // the first read does not step
    for (s32 i = 0; i < 3; i++) EXPECT_EQ(FcBus::read(0x2007), 0x11 * (i + 1)) << "step " << step;
    write_vram(0x2100, {0, 0, 0});
  }
  FcBus::write(0x2000, 0x00);
  write_vram(0x3FFF, {0x55, 0x66});   // the second byte wraps to $0000
  EXPECT_EQ(fc_ppu_vram_read(0x0000), 0x66);
  FcBus::write(0x2006, 0xFF);          // $3F00: only 6 bits of the high byte
  FcBus::write(0x2006, 0x00);
  FcBus::write(0x2007, 0x2A);
  EXPECT_EQ(fc_ppu_palette()[0], 0x2A);
  FcBus::write(0x2003, 0xFE);
  for (u8 b : {0xA1, 0xA2, 0xA3}) FcBus::write(0x2004, b);
  EXPECT_EQ(fc_ppu_oam[0xFE], 0xA1);
  EXPECT_EQ(fc_ppu_oam[0xFF], 0xA2);
  EXPECT_EQ(fc_ppu_oam[0x00], 0xA3);
  FcBus::write(0x2003, 0xFF);
  EXPECT_EQ(FcBus::read(0x2004), 0xA2);
  EXPECT_EQ(FcBus::read(0x2004), 0xA3);   // a read steps too
}
