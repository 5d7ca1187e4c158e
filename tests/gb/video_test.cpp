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
// Checks the LCD controller by writing registers and memory of an opened test cartridge and
// reading back registers, interrupt flags and the finished picture. Timing tests step gb_tick
// through ticks and to_line, while some renderer tests skip time by setting a line range and
// calling gb_lcd_catch_up. The lines end up in gb_picture, where the visible area starts at row
// 16, column 16. gb_frame_out converts that picture for a FrameTarget, so its tests fill
// gb_picture by hand. Every test opens its machine with open_rom after SetUp has reset the host,
// and TearDown closes it.
struct GbVideo : ::testing::Test {
  void SetUp() override {
    test_host_reset();
    // The frame skip test leaves this at 2, so it is set again before each test.
    frontend_frame_skip = -1;
  }
  void TearDown() override { gb_close(); }
  // Runs whole ticks with the processor idle.
  static u8 ticks(s32 n) {
    u8 flags = 0;
    // The requests of all n ticks are merged, so the result tells that an interrupt came but not
    // when; ticks(1) pins it to a single tick.
    for (s32 i = 0; i < n; i++) flags |= gb_tick();
    return flags;
  }
  static void to_line(s32 line, s32 tick) {
    // A frame is 154 lines of 12 ticks, 1848 in all, so two frames are enough to meet any valid
    // position. The position is compared before the tick, so one already reached costs no time.
    for (s32 guard = 0; guard < 154 * 12 * 2; guard++) {
      if (gb_lcd_regs[GB_LCD(GB_REG_LY_FF44)] == line && gb_lcd_tick == tick) return;
      gb_tick();
    }
    FAIL() << "line " << line << " never reached";
  }
};

FrameTarget target32(std::vector<u32> &pixels, s32 w, s32 h, u32 flags = 0) {
  // The fill value marks pixels the writer has not touched. The target keeps a pointer into this
  // vector, so the vector must outlive it and must not be resized while it is in use.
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
  // 5544 ticks are exactly three frames, matching the three callbacks expected below although the
  // LCD is off.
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
  // The last line is 153, so 200 cannot match during the full frame that follows.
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
  // Page $C holds $C000-$CFFF and the DMA register takes the high byte of the source, so 0xC1
  // copies from offset 0x100 of this page. The XOR gives each of the 160 bytes its own value.
  for (s32 i = 0; i < 160; i++) gb_page_table[0xC][0x100 + i] = (u8)(i ^ 0x5A);
  gb_io_write(GB_REG_DMA_FF46, 0xC1);
  EXPECT_EQ(gb_oam[0], 0x5A);
  EXPECT_EQ(gb_oam[159], (u8)(159 ^ 0x5A));
  // $FEA5 lies past the 160 bytes of sprite memory, yet the write lands at index 5, which is 0xA5
  // - 0xA0.
  gb_io_write(0xFEA5, 0x99);
  EXPECT_EQ(gb_oam[5], 0x99);
}

TEST_F(GbVideo, hblank_dma_copies_one_block_a_line_and_stops_on_request) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0x80), 3));
  // The values start at 1, so a zero in video memory means that the byte was not copied.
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
  // 0xE4 is 11 10 01 00 in binary, so each colour number maps to the shade of the same number.
  gb_io_write(GB_REG_BGP_FF47, 0xE4);
  to_line(10, 8);   // mode 0 of line 10
  gb_io_write(GB_REG_SCX_FF43, 8);
  to_line(20, 1);   // mode 2 of line 20
  gb_io_write(GB_REG_SCX_FF43, 0);
  to_line(145, 0);
  // A DMG pixel byte holds, from the top in pairs of bits, background shade, background colour,
  // sprite shade and sprite colour. 0xF0 is thus background shade 3 and colour 3 with no sprite.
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
  // Sprite coordinates are offset by 16 lines and 8 columns, so Y = 16, X = 8 is the top-left
  // corner. Both sprites share the same X, which leaves the lower entry number to decide.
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
  // Only entry 3 goes behind the background, while entry 7 still asks to be in front. Entry 7
  // stays hidden too, because the winner among the sprites is settled before the background is
  // compared.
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
  // The pitch counts bytes, so 160 pixels need 320 here, 160 at 8 bits and 480 at 24 bits.
  t.pixels = p16.data(); t.width = 160; t.height = 144; t.pitch = 320; t.bits_per_pixel = 16;
  t.red_mask = 0xF800; t.green_mask = 0x07E0; t.blue_mask = 0x001F;
  ASSERT_EQ(gb_frame_out(&t), 0);
  // 0xC7D2 splits into red 24, green 62 and blue 18; green has six bits, so 62 is twice the
  // five-bit value 31.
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
  // The five-bit components 12, 18, 12 are each shifted up by 3 within their byte, giving
  // 0x609060.
  EXPECT_EQ(p32[1], (12u << 19) | (18u << 11) | (12u << 3));
  // 24 bits: the low three bytes, little-endian.
  std::vector<u8> p24(160 * 144 * 3);
  t.pixels = p24.data(); t.pitch = 480; t.bits_per_pixel = 24;
  t.red_mask = 0xFF0000; t.green_mask = 0xFF00; t.blue_mask = 0xFF;
  ASSERT_EQ(gb_frame_out(&t), 0);
  // Pixel 1 starts at byte 3, with blue first, then green and red.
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
  // Pixel 320 starts the second row of the 320-pixel surface, the lower half of the first doubled
  // line.
  EXPECT_EQ(p[320], 0xDEADBEEFu);   // the second line of every block is left as it was
  EXPECT_NE(p[2], 0xDEADBEEFu);
  EXPECT_NE(p[2 * 320 + 319], 0xDEADBEEFu);
  // A larger surface centres the picture; bottom-up puts row 0 last in memory.
  t = target32(p, 200, 160, FRAME_BOTTOM_UP);
  ASSERT_EQ(gb_frame_out(&t), 0);
  // The margins are (200 - 160) / 2 = 20 columns and (160 - 144) / 2 = 8 rows, and bottom-up order
  // puts picture row 0 in memory row 159 - 8 = 151.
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
  // Starting at the skip value makes the first call draw; two skipped frames follow before the
  // next one is drawn.
  gb_frame_counter = 2;
  EXPECT_EQ(gb_frame_out(&t), 0);
  EXPECT_EQ(gb_frame_out(&t), -1);
  FrameTarget q = t;
  // A query answers what the next real call will return and does not advance the counter, so the
  // calls on t still give 0, -1, -1, 0.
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
    // The steps of 3 give 200 distinct colours. A frame starts with 64 slots taken, which leaves
    // 192, so the table fills up before the loop ends.
    u16 c = (u16)(0x1000 + i * 3);
    gb_io_write(GB_REG_BCPS_FF68, 0x02);
    gb_io_write(GB_REG_BCPD_FF69, c & 0xFF);
    gb_io_write(GB_REG_BCPS_FF68, 0x03);
    gb_io_write(GB_REG_BCPD_FF69, c >> 8);
  }
  EXPECT_EQ(gb_slot_count, 256);
  // The same colour again adds nothing.
  gb_io_write(GB_REG_BCPS_FF68, 0x03);
  // Writing back the high byte already stored leaves the palette word unchanged.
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
// Both ends are included, so draw(50, 50) renders a single line.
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
  // The option goes back on before the second draw, which must then show the solid tile 0.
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
  // A finished general transfer reads back as 0x7F, unlike the 0xFF after a line-by-line one.
  EXPECT_EQ(gb_io_read(GB_REG_HDMA5_FF55), 0x7F);
  EXPECT_EQ(gb_io_read(0xFF51), 0xC0);
  // The source registers advance with the copy: $C000 plus 32 bytes is $C020.
  EXPECT_EQ(gb_io_read(0xFF52), 0x20);
  // A source near the top of the address space runs on from $0000 (ROM bank 0).
  gb_io_write(0xFF51, 0xFF);
  gb_io_write(0xFF52, 0xF0);
  gb_io_write(0xFF53, 0x02);
  gb_io_write(0xFF54, 0x00);
  gb_io_write(GB_REG_HDMA5_FF55, 0x01);
  // The first block uses up $FFF0-$FFFF, so the second, at 0x210 in video memory, comes from $0000
  // and the source ends at $0010.
  EXPECT_EQ(gb_vram[0x210], gb_page_table[0][0]);
  EXPECT_EQ(gb_vram[0x211], gb_page_table[0][1]);
  EXPECT_EQ(gb_io_read(0xFF51), 0x00);
  EXPECT_EQ(gb_io_read(0xFF52), 0x10);
}

namespace {
// Colour tile rows of the attribute tests: every row differs from the others
// and from itself read backwards, and the two banks hold different tiles.
u8 plane(s32 bank, s32 row, s32 p) { return (u8)((0x13 * (row + 1) + 0x4D * p + 0x9A * bank) ^ (0x80 >> row)); }
// Map attributes of columns 0-7: plain, horizontal flip, vertical flip, both,
// bank 1, bank 1 with horizontal flip and palette 3, priority with palette 5,
// vertical flip with bank 1 and palette 7.
const u8 ATTRIBUTES[8] = {0x00, 0x20, 0x40, 0x60, 0x08, 0x2B, 0x85, 0x4F};

// Puts tile `tile` (data at `offset` of each bank) in map rows 0-1 of the map at
// `map` with the attributes above; everything else in VRAM is 0.
void attribute_tiles(u32 map, u8 tile, u32 offset) {
  std::fill(gb_vram, gb_vram + 16384, 0);
  for (s32 bank = 0; bank < 2; bank++)
    for (s32 row = 0; row < 8; row++)
      for (s32 p = 0; p < 2; p++) gb_vram[bank * 8192 + offset + row * 2 + p] = plane(bank, row, p);
  for (s32 row = 0; row < 2; row++)
    for (s32 column = 0; column < 8; column++) {
      gb_vram[map + row * 32 + column] = tile;
      gb_vram[8192 + map + row * 32 + column] = ATTRIBUTES[column];
    }
}

// The colour number that map column `column`'s tile shows at tile pixel (px, row).
s32 attribute_colour(s32 column, s32 px, s32 row) {
  u8 a = ATTRIBUTES[column];
  s32 r = (a & 0x40) ? 7 - row : row, x = (a & 0x20) ? 7 - px : px, bank = (a & 0x08) ? 1 : 0;
  return (plane(bank, r, 0) >> (7 - x) & 1) | (plane(bank, r, 1) >> (7 - x) & 1) << 1;
}
}  // namespace

// Color background and window tiles take bank, flips, palette and priority from
// the map attribute in VRAM bank 1, pixel by pixel, in both tile-data modes.
TEST_F(GbVideo, color_map_attributes_flip_bank_and_palette_each_pixel) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0x80), 3));
  struct Mode { u8 lcdc; u8 tile; u32 offset; };
  const Mode modes[] = {{0x10, 0x01, 0x0010}, {0x00, 0x01, 0x1010}, {0x00, 0x81, 0x0810}};
  for (const Mode &m : modes) {
    // Background at SCX = SCY = 0.
    attribute_tiles(0x1800, m.tile, m.offset);
    gb_io_write(GB_REG_LCDC_FF40, 0x81u | m.lcdc);
    draw(0, 15);
    for (s32 line = 0; line < 16; line++)
      for (s32 x = 0; x < 64; x++) {
        s32 column = x / 8, colour = attribute_colour(column, x & 7, line & 7);
        u8 a = ATTRIBUTES[column];
        ASSERT_EQ(gb_picture[(line + 16) * GB_PICTURE_PITCH + 16 + x], gb_slot_map[4 * (a & 7) + colour])
            << "background, LCDC " << (int)m.lcdc << " line " << line << " x " << x;
        ASSERT_EQ(gb_picture_attr[(line + 16) * GB_PICTURE_PITCH + 16 + x], (a & 0x80) + colour)
            << "background, LCDC " << (int)m.lcdc << " line " << line << " x " << x;
      }
    // Window from map $9C00 over an empty background, at two horizontal places.
    for (u8 wx : {7, 10}) {
      attribute_tiles(0x1C00, m.tile, m.offset);
      gb_io_write(GB_REG_WX_FF4B, wx);
      gb_io_write(GB_REG_LCDC_FF40, 0xE1u | m.lcdc);
      gb_window_line_base = 0;
      draw(0, 15);
      for (s32 line = 0; line < 16; line++)
        for (s32 x = 0; x < 64; x++) {
          s32 k = x - (wx - 7), column = k / 8;
          s32 colour = k < 0 ? 0 : attribute_colour(column, k & 7, line & 7);
          u8 a = k < 0 ? 0 : ATTRIBUTES[column];
          u8 under = k < 0 ? 0 : (u8)(0x20 + ((a & 0x80) ? 0x40 : 0) + colour);
          ASSERT_EQ(gb_picture[(line + 16) * GB_PICTURE_PITCH + 16 + x], gb_slot_map[4 * (a & 7) + colour])
              << "window at " << (int)wx << ", LCDC " << (int)m.lcdc << " line " << line << " x " << x;
          ASSERT_EQ(gb_picture_attr[(line + 16) * GB_PICTURE_PITCH + 16 + x], under)
              << "window at " << (int)wx << ", LCDC " << (int)m.lcdc << " line " << line << " x " << x;
        }
    }
  }
}

// BCPS / OCPS with bit 7 step through all 64 bytes of their palettes on each
// data write, wrap from 63 to 0 keeping bits 6-7, and the bytes read back
// through BCPD / OCPD (reads do not step). Without bit 7 the index stays.
TEST_F(GbVideo, color_palette_index_steps_through_64_bytes_and_wraps) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0x80), 3));
  struct Port { u16 index, data; s32 base; };
  const Port ports[] = {{GB_REG_BCPS_FF68, GB_REG_BCPD_FF69, 0}, {GB_REG_OCPS_FF6A, GB_REG_OCPD_FF6B, 32}};
  for (const Port &port : ports) {
    auto byte = [&](s32 i) { return (u8)(0x11 * i + 7 + port.base); };
    gb_io_write(port.index, 0x80);
    for (s32 i = 0; i < 64; i++) {
      EXPECT_EQ(gb_io_read(port.index) & 0x3F, i);
      gb_io_write(port.data, byte(i));
    }
    EXPECT_EQ(gb_io_read(port.index), 0x80);   // wrapped from 63 to 0
    for (s32 k = 0; k < 32; k++) EXPECT_EQ(gb_palette_ram[port.base + k], byte(2 * k) | byte(2 * k + 1) << 8) << k;
    for (s32 i = 0; i < 64; i++) {
      gb_io_write(port.index, (u8)i);
      EXPECT_EQ(gb_io_read(port.data), byte(i)) << i;
      EXPECT_EQ(gb_io_read(port.data), byte(i)) << i;   // a read does not step
    }
    // Bit 6 is kept across the wrap; without bit 7 the index stays.
    gb_io_write(port.index, 0xFF);   // byte 63: the high byte of word 31
    gb_io_write(port.data, 0x01);
    gb_io_write(port.data, 0x02);
    EXPECT_EQ(gb_io_read(port.index), 0xC1);
    EXPECT_EQ(gb_palette_ram[port.base + 31] >> 8, 0x01);
    EXPECT_EQ(gb_palette_ram[port.base] & 0xFF, 0x02);
    gb_io_write(port.index, 0x05);
    gb_io_write(port.data, 0x33);
    gb_io_write(port.data, 0x44);
    EXPECT_EQ(gb_io_read(port.index), 0x05);
    EXPECT_EQ(gb_palette_ram[port.base + 2] >> 8, 0x44);
  }
  // The two palette memories are apart: the sprite writes left the background words.
  EXPECT_EQ(gb_palette_ram[5], (u16)((0x11 * 10 + 7) | (0x11 * 11 + 7) << 8));
}

// Each STAT source alone requests the interrupt at its own moments of a frame
// and at no other: mode 0 at tick 7 and mode 2 at tick 0 of every visible line,
// mode 1 at tick 0 of line 144, LY = LYC at tick 2 of line LYC.
TEST_F(GbVideo, each_stat_source_alone_requests_at_its_moments) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  struct Moment {
    s32 line, tick, mode;
    bool operator==(const Moment &o) const { return line == o.line && tick == o.tick && mode == o.mode; }
  };
  struct Case { const char *name; u8 stat; u8 lyc; std::vector<Moment> moments; };
  std::vector<Case> cases = {
    {"mode 0", 0x08, 0xFF, {}}, {"mode 1", 0x10, 0xFF, {{144, 0, 1}}}, {"mode 2", 0x20, 0xFF, {}},
    {"LYC 0", 0x40, 0, {{0, 2, 2}}}, {"LYC 1", 0x40, 1, {{1, 2, 2}}}, {"LYC 100", 0x40, 100, {{100, 2, 2}}},
    {"LYC 144", 0x40, 144, {{144, 2, 1}}}, {"LYC 153", 0x40, 153, {{153, 2, 1}}},
  };
  for (s32 line = 0; line < 144; line++) {
    cases[0].moments.push_back({line, 7, 0});
    cases[2].moments.push_back({line, 0, 2});
  }
  for (const Case &c : cases) {
    gb_io_write(GB_REG_STAT_FF41, c.stat);
    gb_io_write(GB_REG_LYC_FF45, c.lyc);
    to_line(153, 11);
    std::vector<Moment> seen;
    for (s32 i = 0; i < 154 * 12; i++) {
      if (!(gb_tick() & GB_IRQ_STAT)) continue;
      u8 stat = gb_io_read(GB_REG_STAT_FF41);
      seen.push_back({gb_io_read(GB_REG_LY_FF44), gb_lcd_tick, stat & 3});
      if (c.stat == 0x40) {
        EXPECT_EQ(stat & 4, 4) << c.name;
      }
    }
    EXPECT_TRUE(seen == c.moments) << c.name << ": " << seen.size() << " requests, expected " << c.moments.size()
                                   << (seen.empty() ? "" : ", first at line " + std::to_string(seen[0].line) +
                                                               " tick " + std::to_string(seen[0].tick));
  }
}

namespace {
u8 bg_plane(s32 tile, s32 row, s32 p) { return (u8)((tile * 29 + row * 7 + p * 101) ^ (p ? 0x5A : 0xC3)); }
}  // namespace

// Every visible pixel of the background shows map pixel ((x + SCX) mod 256,
// (L + SCY) mod 256), in both tile-data modes; DMG bytes go through BGP, Color
// bytes through the palette of the map attribute.
TEST_F(GbVideo, background_scroll_shows_each_map_pixel) {
  for (s32 color = 0; color < 2; color++) {
    ASSERT_TRUE(open_rom(Rom(0, 0, 0, color ? 0x80 : 0), color ? 3 : 0));
    for (s32 t = 0; t < 256; t++)
      for (s32 row = 0; row < 8; row++)
        for (s32 p = 0; p < 2; p++) {
          gb_vram[16 * t + 2 * row + p] = bg_plane(t, row, p);
          if (t < 128) gb_vram[0x1000 + 16 * t + 2 * row + p] = bg_plane(t, row, p);
        }
    auto tile_at = [](s32 row, s32 column) { return (u8)((column * 7 + row * 13) & 0xFF); };
    auto palette_at = [](s32 row, s32 column) { return (u8)((column * 3 + row) & 7); };
    for (s32 row = 0; row < 32; row++)
      for (s32 column = 0; column < 32; column++) {
        gb_vram[0x1800 + row * 32 + column] = tile_at(row, column);
        if (color) gb_vram[8192 + 0x1800 + row * 32 + column] = palette_at(row, column);
      }
    gb_io_write(GB_REG_BGP_FF47, 0x1B);   // colour c shows shade 3 - c
    for (u8 lcdc : {0x91, 0x81}) {
      gb_io_write(GB_REG_LCDC_FF40, lcdc);
      for (u8 scy : {0, 5, 250})
        for (u8 scx : {0, 3, 7, 13, 250}) {
          gb_io_write(GB_REG_SCX_FF43, scx);
          gb_io_write(GB_REG_SCY_FF42, scy);
          draw(0, 143);
          for (s32 line = 0; line < 144; line++)
            for (s32 x = 0; x < 160; x++) {
              s32 y = (line + scy) & 255, mx = (x + scx) & 255, bit = 7 - (mx & 7);
              u8 t = tile_at(y >> 3, mx >> 3);
              s32 c = (bg_plane(t, y & 7, 0) >> bit & 1) | (bg_plane(t, y & 7, 1) >> bit & 1) << 1;
              s32 expected = color ? gb_slot_map[4 * palette_at(y >> 3, mx >> 3) + c] : c * 16 + (3 - c) * 64;
              ASSERT_EQ(gb_picture[(line + 16) * GB_PICTURE_PITCH + 16 + x], expected)
                  << (color ? "Color" : "DMG") << " LCDC " << (int)lcdc << " SCX " << (int)scx << " SCY " << (int)scy
                  << " line " << line << " x " << x;
            }
        }
    }
    gb_close();
  }
}

// Every pixel of 8x8 and 8x16 sprites under each flip, over an empty
// background: rows of a tall sprite run over both tiles (swapped by the
// vertical flip), colour 0 is transparent, DMG shades come from OBP0 or OBP1,
// Color sprites take their palette and VRAM bank from the attribute.
TEST_F(GbVideo, sprite_flips_place_every_pattern_pixel) {
  auto plane = [](s32 bank, s32 row, s32 p) { return (u8)((0x35 * (row + 1) + 0x6B * p + 0x51 * bank) ^ (0x80 >> (row & 7))); };
  for (s32 color = 0; color < 2; color++) {
    ASSERT_TRUE(open_rom(Rom(0, 0, 0, color ? 0x80 : 0), color ? 3 : 0));
    for (s32 bank = 0; bank < 2; bank++)
      for (s32 row = 0; row < 16; row++)
        for (s32 p = 0; p < 2; p++) gb_vram[bank * 8192 + 4 * 16 + 2 * row + p] = plane(bank, row, p);   // tiles 4 and 5
    gb_io_write(GB_REG_OBP0_FF48, 0xE4);
    gb_io_write(GB_REG_OBP1_FF49, 0x1B);
    const s32 top = 24, left = 42;
    const std::vector<u8> attributes = color ? std::vector<u8>{0x00, 0x20, 0x40, 0x60, 0x0D, 0x6B}
                                             : std::vector<u8>{0x00, 0x20, 0x40, 0x60, 0x30, 0x58};   // DMG ignores bit 3
    for (s32 height : {8, 16})
      for (u8 tile : {4, 5})
        for (u8 a : attributes) {
          gb_oam[0] = (u8)(top + 16);
          gb_oam[1] = (u8)(left + 8);
          gb_oam[2] = tile;
          gb_oam[3] = a;
          gb_io_write(GB_REG_LCDC_FF40, height == 16 ? 0x96 : 0x92);   // sprites on, background off
          draw(0, 143);
          // A tall sprite always starts at the even tile (row 0); an 8x8 sprite of tile 5 shows rows 8-15.
          s32 first_row = height == 8 && tile == 5 ? 8 : 0;
          for (s32 i = -1; i <= height; i++)
            for (s32 k = -1; k <= 8; k++) {
              bool inside = i >= 0 && i < height && k >= 0 && k < 8;
              s32 row = first_row + ((a & 0x40) ? height - 1 - i : i), px = (a & 0x20) ? 7 - k : k;
              s32 bank = color && (a & 0x08) ? 1 : 0;
              s32 c = inside ? (plane(bank, row, 0) >> (7 - px) & 1) | (plane(bank, row, 1) >> (7 - px) & 1) << 1 : 0;
              u8 obp = (a & 0x10) ? 0x1B : 0xE4;
              s32 expected = color ? gb_slot_map[c ? 32 + 4 * (a & 7) + c : 0] : (c ? ((obp >> 2 * c) & 3) * 4 + c : 0);
              ASSERT_EQ(gb_picture[(top + i + 16) * GB_PICTURE_PITCH + 16 + left + k], expected)
                  << (color ? "Color" : "DMG") << " height " << height << " tile " << (int)tile << " attributes "
                  << (int)a << " row " << i << " column " << k;
            }
        }
    gb_close();
  }
}

// Every pixel of the window at several WX and WY: window map column k starts at
// screen column WX - 7 + 8k and window line w shows on line WY + w; left of it
// and above it the (empty) background stays. WX above 166 hides the window.
TEST_F(GbVideo, window_position_shows_each_window_pixel) {
  for (s32 color = 0; color < 2; color++) {
    ASSERT_TRUE(open_rom(Rom(0, 0, 0, color ? 0x80 : 0), color ? 3 : 0));
    for (s32 t = 1; t < 64; t++)
      for (s32 row = 0; row < 8; row++)
        for (s32 p = 0; p < 2; p++) gb_vram[16 * t + 2 * row + p] = bg_plane(t, row, p);
    auto tile_at = [](s32 row, s32 column) { return (u8)((column * 5 + row * 3) % 63 + 1); };
    for (s32 row = 0; row < 32; row++)
      for (s32 column = 0; column < 32; column++) gb_vram[0x1C00 + row * 32 + column] = tile_at(row, column);
    gb_io_write(GB_REG_BGP_FF47, 0x1B);
    gb_io_write(GB_REG_LCDC_FF40, 0xF1);   // window on from $9C00, tiles at $8000
    struct Case { u8 wx, wy; };
    for (Case c : {Case{7, 0}, Case{0, 0}, Case{3, 0}, Case{10, 0}, Case{15, 33}, Case{166, 0}, Case{167, 0}}) {
      gb_io_write(GB_REG_WX_FF4B, c.wx);
      gb_io_write(GB_REG_WY_FF4A, c.wy);
      draw(0, 143);
      for (s32 line = 0; line < 144; line++)
        for (s32 x = 0; x < 160; x++) {
          s32 wx = x - (c.wx - 7), w = line - c.wy;
          bool inside = c.wx <= 166 && wx >= 0 && w >= 0;
          s32 colour = 0;
          if (inside) {
            u8 t = tile_at(w >> 3, wx >> 3);
            s32 bit = 7 - (wx & 7);
            colour = (bg_plane(t, w & 7, 0) >> bit & 1) | (bg_plane(t, w & 7, 1) >> bit & 1) << 1;
          }
          size_t at = (size_t)(line + 16) * GB_PICTURE_PITCH + 16 + (size_t)x;
          if (color) {
            ASSERT_EQ(gb_picture[at], gb_slot_map[colour]) << "WX " << (int)c.wx << " WY " << (int)c.wy << " line " << line << " x " << x;
            ASSERT_EQ(gb_picture_attr[at], inside ? 0x20 + colour : 0) << "WX " << (int)c.wx << " line " << line << " x " << x;
          } else {
            ASSERT_EQ(gb_picture[at], colour * 16 + (3 - colour) * 64) << "WX " << (int)c.wx << " WY " << (int)c.wy << " line " << line << " x " << x;
          }
        }
    }
    // Lines drawn with WX above 166 do not advance the window's own line: after
    // 50 of them, line 50 shows window line 0.
    gb_io_write(GB_REG_WY_FF4A, 0);
    gb_io_write(GB_REG_WX_FF4B, 167);
    draw(0, 49);
    gb_io_write(GB_REG_WX_FF4B, 7);
    draw(50, 50);
    for (s32 x = 0; x < 160; x++) {
      u8 t = tile_at(0, x >> 3);
      s32 bit = 7 - (x & 7), colour = (bg_plane(t, 0, 0) >> bit & 1) | (bg_plane(t, 0, 1) >> bit & 1) << 1;
      size_t at = (size_t)(50 + 16) * GB_PICTURE_PITCH + 16 + (size_t)x;
      ASSERT_EQ(gb_picture[at], color ? gb_slot_map[colour] : colour * 16 + (3 - colour) * 64) << "x " << x;
    }
    gb_close();
  }
}

// Color sprite priority over each kind of pixel beneath (as the background and
// window renderers mark it), for a sprite with and without the behind-
// background attribute; and the lower OAM entry wins where two overlap.
TEST_F(GbVideo, color_sprite_priority_over_each_kind_of_pixel) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0x80), 3));
  for (s32 row = 0; row < 8; row++) gb_vram[16 + 2 * row] = 0xFF;   // tile 1: colour 1 everywhere
  gb_io_write(GB_REG_LCDC_FF40, 0x93);
  struct Case { const char *under; u8 attr; bool front_shows, behind_shows; };
  const Case cases[] = {
    {"background colour 0", 0x00, true, true},        {"background colour 2", 0x02, true, false},
    {"priority background colour 0", 0x80, true, true}, {"priority background colour 1", 0x81, false, false},
    {"window colour 0", 0x20, true, false},           {"window colour 3", 0x23, true, false},
    {"priority window colour 0", 0x60, false, false}, {"priority window colour 2", 0x62, false, false},
    {"a sprite drawn before", 0x10, false, false},
  };
  const s32 line = 30, x = 40;
  u8 *picture = gb_picture + (line + 16) * GB_PICTURE_PITCH + 16 + x;
  u8 *under = gb_picture_attr + (line + 16) * GB_PICTURE_PITCH + 16 + x;
  for (const Case &c : cases)
    for (u8 behind : {0x00, 0x80}) {
      std::fill(gb_oam, gb_oam + 160, 0);
      gb_oam[0] = (u8)(line + 16);
      gb_oam[1] = (u8)(x + 8);
      gb_oam[2] = 1;
      gb_oam[3] = (u8)(behind | 2);   // sprite palette 2
      std::fill(picture, picture + 8, 0xEE);
      std::fill(under, under + 8, c.attr);
      gb_render_color_sprites(line, line);
      bool shows = behind ? c.behind_shows : c.front_shows;
      EXPECT_EQ(picture[3], shows ? gb_slot_map[32 + 4 * 2 + 1] : 0xEE) << c.under << (behind ? ", behind" : ", in front");
      EXPECT_EQ(under[3], shows ? 0x10 : c.attr) << c.under << (behind ? ", behind" : ", in front");
    }
  // Entries 2 and 5 overlap: entry 2 (palette 3) shows.
  std::fill(gb_oam, gb_oam + 160, 0);
  for (s32 n : {5, 2}) {
    gb_oam[4 * n] = (u8)(line + 16);
    gb_oam[4 * n + 1] = (u8)(x + 8 + (n == 5 ? 4 : 0));
    gb_oam[4 * n + 2] = 1;
    gb_oam[4 * n + 3] = (u8)(n == 2 ? 3 : 6);
  }
  std::fill(under, under + 16, 0);
  gb_render_color_sprites(line, line);
  EXPECT_EQ(picture[5], gb_slot_map[32 + 4 * 3 + 1]);
  EXPECT_EQ(picture[9], gb_slot_map[32 + 4 * 6 + 1]);
}

// Through a whole frame, tick by tick: LY counts 0-153, STAT shows mode 2 for
// ticks 0-3, mode 3 for ticks 4-6 and mode 0 for ticks 7-11 of lines 0-143 and
// mode 1 on lines 144-153; the coincidence bit is set from tick 2 of line LYC
// to tick 2 of the next line. Rewriting LCDC with bit 7 already set restarts nothing.
TEST_F(GbVideo, stat_mode_and_coincidence_follow_the_line_timing) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  gb_io_write(GB_REG_LYC_FF45, 77);
  to_line(153, 11);
  for (s32 line = 0; line < 154; line++)
    for (s32 tick = 0; tick < 12; tick++) {
      gb_tick();
      u8 stat = gb_io_read(GB_REG_STAT_FF41);
      ASSERT_EQ(gb_io_read(GB_REG_LY_FF44), line) << "tick " << tick;
      s32 mode = line >= 144 ? 1 : tick < 4 ? 2 : tick < 7 ? 3 : 0;
      ASSERT_EQ(stat & 3, mode) << "line " << line << " tick " << tick;
      bool coincidence = (line == 77 && tick >= 2) || (line == 78 && tick < 2);
      ASSERT_EQ((stat & 4) != 0, coincidence) << "line " << line << " tick " << tick;
    }
  to_line(50, 5);
  gb_io_write(GB_REG_LCDC_FF40, 0x91);
  EXPECT_EQ(gb_io_read(GB_REG_LY_FF44), 50);
  EXPECT_EQ(gb_lcd_tick, 5);
}

// DMG sprite pixels over each background colour: the byte keeps the background
// bits, takes the sprite shade, and the sprite colour unless the sprite is
// behind the background and the background colour is not 0.
TEST_F(GbVideo, dmg_sprite_pixel_bytes_over_each_background_colour) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  for (s32 row = 0; row < 8; row++) gb_vram[16 + 2 * row + 1] = 0xFF;   // tile 1: colour 2 everywhere
  gb_io_write(GB_REG_OBP0_FF48, 0x9C);   // colour 2 -> shade 1
  gb_io_write(GB_REG_LCDC_FF40, 0x93);
  const s32 line = 30, x = 40;
  u8 *picture = gb_picture + (line + 16) * GB_PICTURE_PITCH + 16 + x;
  for (s32 colour = 0; colour < 4; colour++)
    for (u8 behind : {0x00, 0x80}) {
      std::fill(gb_oam, gb_oam + 160, 0);
      gb_oam[0] = (u8)(line + 16);
      gb_oam[1] = (u8)(x + 8);
      gb_oam[2] = 1;
      gb_oam[3] = behind;
      u8 background = (u8)(((3 - colour) << 6) | (colour << 4));
      std::fill(picture, picture + 8, background);
      gb_render_dmg_sprites(line, line);
      u8 expected = (u8)(background + 0x04 + (behind && colour ? 0 : 2));
      EXPECT_EQ(picture[2], expected) << "background colour " << colour << (behind ? ", behind" : ", in front");
    }
}
