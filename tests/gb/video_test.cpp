// LCD controller timing, DMA, line renderers and the frame writer.
#include <gtest/gtest.h>
#include <vector>
#include "gb_test_support.h"
#include "test_host.h"
#include "gb/gb.h"
#include "gb/cpu.h"
#include "gb/lcd.h"
#include "gb/mem.h"
#include "frontend/frame.h"

using namespace gbtest;

namespace {
struct GbVideo : ::testing::Test {
  void SetUp() override {
    test_host_reset();
    frontend_frame_skip = -1;
  }
  void TearDown() override { gb_close(); }
  // Runs whole ticks with the processor idle.
  static u8 ticks(s32 n) {
    u8 flags = 0;
    for (s32 i = 0; i < n; i++) flags |= gb_tick();
    return flags;
  }
  static void to_line(s32 line, s32 tick) {
    for (s32 guard = 0; guard < 154 * 12 * 2; guard++) {
      if (gb_lcd_regs[GB_LCD(GB_REG_LY_FF44)] == line && gb_lcd_tick == tick) return;
      gb_tick();
    }
    FAIL() << "line " << line << " never reached";
  }
};

FrameTarget target32(std::vector<u32> &pixels, s32 w, s32 h, u32 flags = 0) {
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
  t.flags = flags;
  return t;
}
}  // namespace

TEST_F(GbVideo, lcd_off_keeps_counting_lines_without_interrupts) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  gb_io_write(GB_REG_STAT_FF41, 0x78);   // every STAT source
  gb_io_write(GB_REG_LCDC_FF40, 0x00);
  s32 before = frames_done;
  u8 flags = ticks(154 * 12 * 3);
  EXPECT_EQ(flags & (GB_IRQ_VBLANK | GB_IRQ_STAT), 0);
  EXPECT_EQ(frames_done - before, 3);
  gb_io_write(GB_REG_LCDC_FF40, 0x91);   // switching on restarts at line 153
  EXPECT_EQ(gb_io_read(GB_REG_LY_FF44), 153);
  ticks(1);
  EXPECT_EQ(gb_io_read(GB_REG_LY_FF44), 0);
}

TEST_F(GbVideo, ly_write_restarts_and_lyc_requests_stat) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  to_line(50, 5);
  gb_io_write(GB_REG_LY_FF44, 0x12);
  EXPECT_EQ(gb_io_read(GB_REG_LY_FF44), 153);
  gb_io_write(GB_REG_LYC_FF45, 144);
  gb_io_write(GB_REG_STAT_FF41, 0x40);
  to_line(144, 1);
  EXPECT_EQ(ticks(1) & GB_IRQ_STAT, GB_IRQ_STAT);   // tick 2 of line 144
  EXPECT_EQ(gb_io_read(GB_REG_STAT_FF41) & 0x04, 0x04);
  gb_io_write(GB_REG_LYC_FF45, 200);
  EXPECT_EQ(ticks(154 * 12) & GB_IRQ_STAT, 0);
}

TEST_F(GbVideo, vblank_ends_the_frame_one_tick_after_tick_3) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  to_line(144, 3);
  s32 before = frames_done;
  EXPECT_EQ(ticks(1) & GB_IRQ_VBLANK, GB_IRQ_VBLANK);
  EXPECT_EQ(frames_done, before + 1);
}

TEST_F(GbVideo, oam_dma_and_high_oam_addresses) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  for (s32 i = 0; i < 160; i++) gb_page_table[0xC][0x100 + i] = (u8)(i ^ 0x5A);
  gb_io_write(GB_REG_DMA_FF46, 0xC1);
  EXPECT_EQ(gb_oam[0], 0x5A);
  EXPECT_EQ(gb_oam[159], (u8)(159 ^ 0x5A));
  gb_io_write(0xFEA5, 0x99);
  EXPECT_EQ(gb_oam[5], 0x99);
}

TEST_F(GbVideo, hblank_dma_copies_one_block_a_line_and_stops_on_request) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0x80), 3));
  for (s32 i = 0; i < 64; i++) gb_page_table[0xC][i] = (u8)(i + 1);
  gb_io_write(0xFF51, 0xC0);
  gb_io_write(0xFF52, 0x00);
  gb_io_write(0xFF53, 0x00);
  gb_io_write(0xFF54, 0x00);
  to_line(10, 5);
  gb_io_write(GB_REG_HDMA5_FF55, 0x82);
  to_line(14, 1);
  EXPECT_EQ(gb_vram[0], 1);
  EXPECT_EQ(gb_vram[47], 48);
  EXPECT_EQ(gb_vram[48], 0);
  EXPECT_EQ(gb_io_read(GB_REG_HDMA5_FF55), 0xFF);
  // A new transfer stopped by a write with bit 7 clear copies nothing more.
  gb_io_write(GB_REG_HDMA5_FF55, 0x85);
  gb_io_write(GB_REG_HDMA5_FF55, 0x00);
  to_line(20, 1);
  EXPECT_EQ(gb_vram[48], 0);
  EXPECT_EQ(gb_hdma_active, 0);
}

TEST_F(GbVideo, scroll_write_applies_from_the_line_being_drawn) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  // Tile 1 solid colour 3, tile 0 blank; map column 1 uses tile 1 (LCDC bit 4 set: tiles at $8000).
  for (s32 i = 0; i < 16; i++) gb_vram[16 + i] = 0xFF;
  for (s32 row = 0; row < 32; row++) gb_vram[0x1800 + row * 32 + 1] = 1;
  gb_io_write(GB_REG_BGP_FF47, 0xE4);
  to_line(10, 8);   // mode 0 of line 10
  gb_io_write(GB_REG_SCX_FF43, 8);
  to_line(20, 1);   // mode 2 of line 20
  gb_io_write(GB_REG_SCX_FF43, 0);
  to_line(145, 0);
  auto px = [](s32 line, s32 x) { return gb_picture[(line + 16) * GB_PICTURE_PITCH + 16 + x]; };
  EXPECT_EQ(px(10, 8), 0xF0);   // old scroll: column 8 is tile 1 (shade 3, colour 3)
  EXPECT_EQ(px(11, 0), 0xF0);   // new scroll from line 11: tile 1 at column 0
  EXPECT_EQ(px(11, 8), 0x00);
  EXPECT_EQ(px(19, 0), 0xF0);
  EXPECT_EQ(px(20, 0), 0x00);   // written in mode 2 of line 20: line 20 already unscrolled
}

TEST_F(GbVideo, dmg_sprite_priorities) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  for (s32 i = 0; i < 16; i += 2) { gb_vram[16 + i] = 0xFF; gb_vram[17 + i] = 0x00; }   // tile 1: colour 1
  for (s32 i = 0; i < 16; i += 2) { gb_vram[32 + i] = 0x00; gb_vram[33 + i] = 0xFF; }   // tile 2: colour 2
  gb_io_write(GB_REG_OBP0_FF48, 0xE4);
  gb_io_write(GB_REG_LCDC_FF40, 0x93);
  u8 *oam = gb_oam;
  auto sprite = [&](s32 n, u8 y, u8 x, u8 tile, u8 attr) { oam[4*n] = y; oam[4*n+1] = x; oam[4*n+2] = tile; oam[4*n+3] = attr; };
  sprite(3, 16, 8, 1, 0x00);
  sprite(7, 16, 8, 2, 0x00);
  sprite(9, 8, 40, 1, 0x00);    // Y = 8: 8x8 sprite entirely above the screen
  gb_lcd_next_line = 0;
  gb_lcd_current_line = 7;
  gb_lcd_catch_up();
  const u8 *row0 = gb_picture + 16 * GB_PICTURE_PITCH + 16;
  EXPECT_EQ(row0[0] & 0x0F, 0x04 + 1);   // entry 3 on top: shade 1, colour 1
  EXPECT_EQ(row0[32] & 0x0F, 0);
  // Behind the background over background colour 2: neither sprite shows.
  for (s32 i = 0; i < 16; i += 2) { gb_vram[i] = 0x00; gb_vram[1 + i] = 0xFF; }   // tile 0 (the map): colour 2
  oam[4 * 3 + 3] = 0x80;
  gb_lcd_next_line = 0;
  gb_lcd_current_line = 7;
  gb_lcd_catch_up();
  EXPECT_EQ(row0[0] & 0x03, 0);
}

TEST_F(GbVideo, frame_writer_formats_and_palettes) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));   // green palette
  gb_io_write(GB_REG_LCDC_FF40, 0x91);
  std::fill(gb_picture, gb_picture + GB_PICTURE_PITCH * GB_PICTURE_ROWS, 0x00);
  std::vector<u16> p16(160 * 144);
  FrameTarget t{};
  t.pixels = p16.data(); t.width = 160; t.height = 144; t.pitch = 320; t.bits_per_pixel = 16;
  t.red_mask = 0xF800; t.green_mask = 0x07E0; t.blue_mask = 0x001F;
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(p16[0], 0xC7D2);
  std::vector<u8> p8(160 * 144);
  t.pixels = p8.data(); t.pitch = 160; t.bits_per_pixel = 8; t.palette_base = 10;
  t.red_mask = t.green_mask = t.blue_mask = 0;
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(p8[0], 152);
  // DMG pixel bytes: $E4 shows the background shade 3, $E5 the sprite shade 1.
  std::vector<u32> p32;
  FrameTarget t32 = target32(p32, 160, 144);
  gb_picture[16 * GB_PICTURE_PITCH + 16] = 0xE4;
  gb_picture[16 * GB_PICTURE_PITCH + 17] = 0xE5;
  ASSERT_EQ(gb_frame_out(&t32), 0);
  EXPECT_EQ(p32[0], 0x000000u);
  EXPECT_EQ(p32[1], (12u << 19) | (18u << 11) | (12u << 3));
  // 24 bits: the low three bytes, little-endian.
  std::vector<u8> p24(160 * 144 * 3);
  t.pixels = p24.data(); t.pitch = 480; t.bits_per_pixel = 24;
  t.red_mask = 0xFF0000; t.green_mask = 0xFF00; t.blue_mask = 0xFF;
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(p24[3], 12 << 3);
  EXPECT_EQ(p24[4], 18 << 3);
  EXPECT_EQ(p24[5], 12 << 3);
}

TEST_F(GbVideo, pocket_mode_uses_the_grey_palette) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0), 1));
  std::fill(gb_picture, gb_picture + GB_PICTURE_PITCH * GB_PICTURE_ROWS, 0x00);
  gb_picture[16 * GB_PICTURE_PITCH + 17] = 0x40;   // shade 1
  std::vector<u32> p;
  FrameTarget t = target32(p, 160, 144);
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(p[0], 0xF8F8F8u);
  EXPECT_EQ(p[1], (18u << 19) | (18u << 11) | (18u << 3));
}

TEST_F(GbVideo, frame_writer_geometry_double_scanlines_bottom_up) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  std::fill(gb_picture, gb_picture + GB_PICTURE_PITCH * GB_PICTURE_ROWS, 0x00);
  gb_picture[16 * GB_PICTURE_PITCH + 16] = 0xC0;   // top-left pixel shade 3 (black)
  std::vector<u32> p;
  FrameTarget t = target32(p, 320, 288, FRAME_DOUBLE | FRAME_SCANLINES);
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(p[0], 0u);
  EXPECT_EQ(p[1], 0u);
  EXPECT_EQ(p[320], 0xDEADBEEFu);   // the second line of every block is left as it was
  EXPECT_NE(p[2], 0xDEADBEEFu);
  EXPECT_NE(p[2 * 320 + 319], 0xDEADBEEFu);
  // A larger surface centres the picture; bottom-up puts row 0 last in memory.
  t = target32(p, 200, 160, FRAME_BOTTOM_UP);
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(p[(159 - 8) * 200 + 20], 0u);
  EXPECT_EQ(p[0], 0xDEADBEEFu);
  // A smaller surface gets the centre of the picture.
  t = target32(p, 100, 100);
  ASSERT_EQ(gb_frame_out(&t), 0);
  EXPECT_NE(p[99 * 100 + 99], 0xDEADBEEFu);
}

TEST_F(GbVideo, frame_skip_counts_and_query_answers) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  std::vector<u32> p;
  FrameTarget t = target32(p, 160, 144);
  frontend_frame_skip = 2;
  gb_frame_counter = 2;
  EXPECT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(gb_frame_out(&t), -1);
  FrameTarget q = t;
  q.flags = FRAME_QUERY;
  EXPECT_EQ(gb_frame_out(&q), -1);
  EXPECT_EQ(gb_frame_out(&t), -1);
  EXPECT_EQ(gb_frame_out(&q), 0);
  EXPECT_EQ(gb_frame_out(&t), 0);
}

TEST_F(GbVideo, color_slots_fill_to_256_then_take_the_nearest) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0x80), 3));
  gb_slots_reset();
  gb_io_write(GB_REG_BCPS_FF68, 0x02);   // palette 0 colour 1, no increment
  for (s32 i = 0; i < 200; i++) {
    u16 c = (u16)(0x1000 + i * 3);
    gb_io_write(GB_REG_BCPS_FF68, 0x02);
    gb_io_write(GB_REG_BCPD_FF69, c & 0xFF);
    gb_io_write(GB_REG_BCPS_FF68, 0x03);
    gb_io_write(GB_REG_BCPD_FF69, c >> 8);
  }
  EXPECT_EQ(gb_slot_count, 256);
  // The same colour again adds nothing.
  gb_io_write(GB_REG_BCPS_FF68, 0x03);
  gb_io_write(GB_REG_BCPD_FF69, gb_palette_ram[1] >> 8);
  EXPECT_EQ(gb_slot_count, 256);
  // The next frame starts with the 64 palette words.
  to_line(100, 0);
  to_line(0, 1);
  EXPECT_EQ(gb_slot_count, 64);
}

namespace {
// Window map row 2 -> tile 2 (row 4 colour 1), row 3 -> tile 3 (row 6 colour 2).
void window_tiles(bool color) {
  gb_vram[2 * 16 + 4 * 2] = 0xFF;
  gb_vram[3 * 16 + 6 * 2 + 1] = 0xFF;
  for (s32 c = 0; c < 32; c++) {
    gb_vram[0x1800 + 2 * 32 + c] = 2;
    gb_vram[0x1800 + 3 * 32 + c] = 3;
  }
  if (color) gb_io_write(GB_REG_BCPS_FF68, 0);
}
void draw(s32 first, s32 last) {
  gb_lcd_next_line = first;
  gb_lcd_current_line = last;
  gb_lcd_catch_up();
}
}  // namespace

// The window's own line counter stands still on the lines it has reached
// but does not draw (DMG: the window off or WX past the screen; Color: WX
// past the screen only), while the lines above WY hold nothing back: a
// window moved in from WX 255 at line WY starts there at its line 0.
TEST_F(GbVideo, window_line_counter_counts_only_lines_the_window_reached) {
  struct Case {
    const char *what;
    void (*lines)();   // draws lines 0 to `checked`
    s32 checked, dmg_line, color_line;   // the window line shown at line `checked`
  } cases[] = {
      {"window off for lines 40-49",
       [] {
         gb_io_write(GB_REG_WX_FF4B, 7);
         gb_window_line_base = 20;
         draw(0, 39);
         gb_io_write(GB_REG_LCDC_FF40, 0x91);
         draw(40, 49);
         gb_io_write(GB_REG_LCDC_FF40, 0xB1);
         draw(50, 50);
       },
       50, 20, 30},
      {"hidden by WX 255 above WY 100",
       [] {
         gb_io_write(GB_REG_WY_FF4A, 100);
         gb_io_write(GB_REG_WX_FF4B, 255);
         draw(0, 99);
         gb_io_write(GB_REG_WX_FF4B, 7);
         draw(100, 120);
       },
       120, 20, 20},
  };
  for (const Case &c : cases)
    for (s32 color = 0; color < 2; color++) {
      ASSERT_TRUE(open_rom(Rom(0, 0, 0, color ? 0x80 : 0), color ? 3 : 0));
      window_tiles(color);
      gb_io_write(GB_REG_BGP_FF47, 0xE4);
      gb_io_write(GB_REG_LCDC_FF40, 0xB1);
      c.lines();
      // Window line 20 is colour 1 of tile 2, line 30 colour 2 of tile 3.
      s32 line = color ? c.color_line : c.dmg_line, colour = line == 20 ? 1 : 2;
      size_t at = (size_t)(c.checked + 16) * GB_PICTURE_PITCH + 16;
      if (!color) {
        EXPECT_EQ(gb_picture[at] & 0x30, colour << 4) << c.what << ": DMG shows window line " << line;
      } else {
        EXPECT_EQ(gb_picture_attr[at], 0x20 + colour) << c.what << ": Color shows window line " << line;
      }
      gb_close();
    }
}

TEST_F(GbVideo, background_option_off_draws_colour_zero) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  for (s32 i = 0; i < 16; i++) gb_vram[i] = 0xFF;
  gb_io_write(GB_REG_BGP_FF47, 0xE4);
  gb_option_set(45, 0);
  draw(0, 143);
  gb_option_set(45, 1);
  EXPECT_EQ(gb_picture[16 * GB_PICTURE_PITCH + 16], 0);
  draw(0, 143);
  EXPECT_EQ(gb_picture[16 * GB_PICTURE_PITCH + 16], 0xF0);
}

TEST_F(GbVideo, general_dma_copies_at_once_and_its_source_wraps_at_16_bits) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0x80), 3));
  for (s32 i = 0; i < 32; i++) gb_page_table[0xC][i] = (u8)(0x80 + i);
  gb_io_write(0xFF51, 0xC0);
  gb_io_write(0xFF52, 0x00);
  gb_io_write(0xFF53, 0x01);
  gb_io_write(0xFF54, 0x00);
  gb_io_write(GB_REG_HDMA5_FF55, 0x01);   // two blocks
  EXPECT_EQ(gb_vram[0x100], 0x80);
  EXPECT_EQ(gb_vram[0x11F], 0x9F);
  EXPECT_EQ(gb_io_read(GB_REG_HDMA5_FF55), 0x7F);
  EXPECT_EQ(gb_io_read(0xFF51), 0xC0);
  EXPECT_EQ(gb_io_read(0xFF52), 0x20);
  // A source near the top of the address space runs on from $0000 (ROM bank 0).
  gb_io_write(0xFF51, 0xFF);
  gb_io_write(0xFF52, 0xF0);
  gb_io_write(0xFF53, 0x02);
  gb_io_write(0xFF54, 0x00);
  gb_io_write(GB_REG_HDMA5_FF55, 0x01);
  EXPECT_EQ(gb_vram[0x210], gb_page_table[0][0]);
  EXPECT_EQ(gb_vram[0x211], gb_page_table[0][1]);
  EXPECT_EQ(gb_io_read(0xFF51), 0x00);
  EXPECT_EQ(gb_io_read(0xFF52), 0x10);
}
