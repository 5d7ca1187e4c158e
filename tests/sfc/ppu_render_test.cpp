// The layered renderer on hand-built VRAM: background tiles and maps, colour
// math, windows, mosaic, mode 7, objects and the hires planes.
#include "ppu_fixture.h"

#include <vector>

#include "frontend/helpers.h"

namespace {

constexpr u16 COLOUR_A = bgr(20, 10, 4);   // BG1 (main screen)
constexpr u16 COLOUR_P = bgr(16, 30, 2);   // BG2 (sub screen)
constexpr u16 FIXED = bgr(8, 8, 8);

struct PpuRender : PpuFixture {
  // Mode 1: BG1 map at $0400 all tile 1 (colour 1), BG2 map at $0800 all
  // tile 2 (colour 2); 4-bpp tiles at character base 0.
  void two_layers() {
    w(SFC_REG_BGMODE, 1);
    w(SFC_REG_BG1SC, 0x04);
    w(SFC_REG_BG1SC + 1, 0x08);
    solid_tile_4bpp(16, 1);
    solid_tile_4bpp(32, 2);
    for (u32 i = 0; i < 1024; i++) {
      vram(0x0400 + i, 1);
      vram(0x0800 + i, 2);
    }
    colour(1, COLOUR_A);
    colour(2, COLOUR_P);
    w(SFC_REG_COLDATA, 0xE0 | 8);
  }
};

}  // namespace

TEST_F(PpuRender, blank_layers_show_the_backdrop_at_the_current_brightness) {
  colour(0, bgr(30, 15, 6));
  w(SFC_REG_INIDISP, 0x05);
  render();
  EXPECT_EQ(pixel(0, 0), bgr(10, 5, 2));
  EXPECT_EQ(pixel(255, 224), bgr(10, 5, 2));
  w(SFC_REG_INIDISP, 0x8F);
  render();
  EXPECT_EQ(pixel(100, 100), 0);
}

TEST_F(PpuRender, colour_math_table) {
  struct Case {
    const char *name;
    u8 cgwsel, cgadsub, ts;
    u16 expected;
  };
  const Case cases[] = {
      {"fixed add", 0x00, 0x01, 0x00, bgr(28, 18, 12)},
      {"fixed subtract", 0x00, 0x81, 0x00, bgr(12, 2, 0)},
      {"fixed add halved", 0x00, 0x41, 0x00, bgr(14, 9, 6)},
      {"fixed subtract halved", 0x00, 0xC1, 0x00, bgr(6, 1, 0)},
      {"sub screen add saturates", 0x02, 0x01, 0x02, bgr(31, 31, 6)},
      {"sub screen subtract", 0x02, 0x81, 0x02, bgr(4, 0, 2)},
      {"sub screen add halved", 0x02, 0x41, 0x02, bgr(18, 20, 3)},
      {"halving skipped over the sub backdrop", 0x02, 0x41, 0x00, bgr(28, 18, 12)},
      {"sub screen subtract halved", 0x02, 0xC1, 0x02, bgr(2, 0, 1)},
      {"math prevented everywhere", 0x32, 0x01, 0x02, COLOUR_A},
      {"layer without math", 0x02, 0x02, 0x02, COLOUR_A},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sfc_ppu_reset();
    w(SFC_REG_INIDISP, 0x0F);
    sfc_next_render_line = 500;
    two_layers();
    w(SFC_REG_TM, 0x01);
    w(SFC_REG_TS, c.ts);
    w(SFC_REG_CGWSEL, c.cgwsel);
    w(SFC_REG_CGADSUB, c.cgadsub);
    render();
    EXPECT_EQ(pixel(17, 40), c.expected);
  }
}

TEST_F(PpuRender, backdrop_takes_its_own_colour_math) {
  colour(0, bgr(10, 10, 10));
  w(SFC_REG_COLDATA, 0xE0 | 8);
  w(SFC_REG_CGADSUB, 0x20);
  render();
  EXPECT_EQ(pixel(3, 3), bgr(18, 18, 18));
  // A black backdrop with sub-screen add-and-halve shows the sub screen halved.
  two_layers();
  colour(0, 0);
  w(SFC_REG_TM, 0x00);
  w(SFC_REG_TS, 0x02);
  w(SFC_REG_CGWSEL, 0x02);
  w(SFC_REG_CGADSUB, 0x60);
  render();
  EXPECT_EQ(pixel(3, 3), bgr(8, 15, 1));
}

TEST_F(PpuRender, colour_window_limits_math_to_its_region) {
  two_layers();
  w(SFC_REG_TM, 0x01);
  w(SFC_REG_CGADSUB, 0x01);
  w(SFC_REG_WOBJSEL, 0x20);   // colour window uses window 1
  w(SFC_REG_WH0, 0);
  w(SFC_REG_WH0 + 1, 127);
  w(SFC_REG_CGWSEL, 0x10);    // math only inside the colour window
  render();
  EXPECT_EQ(pixel(0, 5), bgr(28, 18, 12));
  EXPECT_EQ(pixel(127, 5), bgr(28, 18, 12));
  EXPECT_EQ(pixel(128, 5), COLOUR_A);
  w(SFC_REG_CGWSEL, 0x20);    // only outside
  render();
  EXPECT_EQ(pixel(127, 5), COLOUR_A);
  EXPECT_EQ(pixel(128, 5), bgr(28, 18, 12));
  // Without clipping the colour window covers nothing.
  sfc_ppu_option_set(OPT_SFC_USE_CLIPPING, 0);
  w(SFC_REG_CGWSEL, 0x10);
  render();
  EXPECT_EQ(pixel(0, 5), COLOUR_A);
}

TEST_F(PpuRender, window_table) {
  struct Case {
    const char *name;
    u8 w12sel, wbglog, tmw;
    s32 left1, right1, left2, right2;
    s32 clipping;
    std::vector<s32> hidden;   // pairs of inclusive ranges
  };
  const Case cases[] = {
      {"window 1 hides its area", 0x02, 0, 0x01, 10, 20, 0, 0, 1, {10, 20}},
      {"inverted window 1 hides the rest", 0x03, 0, 0x01, 10, 20, 0, 0, 1, {0, 9, 21, 255}},
      {"empty window hides nothing", 0x02, 0, 0x01, 200, 100, 0, 0, 1, {}},
      {"empty inverted window hides everything", 0x03, 0, 0x01, 200, 100, 0, 0, 1, {0, 255}},
      {"both windows OR", 0x0A, 0, 0x01, 10, 20, 30, 40, 1, {10, 20, 30, 40}},
      {"both windows AND apart", 0x0A, 1, 0x01, 10, 20, 30, 40, 1, {}},
      {"both windows AND overlapping", 0x0A, 1, 0x01, 10, 35, 30, 40, 1, {30, 35}},
      {"both windows XOR", 0x0A, 2, 0x01, 10, 35, 30, 40, 1, {10, 29, 36, 40}},
      {"both windows XNOR", 0x0A, 3, 0x01, 10, 35, 30, 40, 1, {0, 9, 30, 35, 41, 255}},
      {"window off the main screen", 0x02, 0, 0x00, 10, 20, 0, 0, 1, {}},
      {"clipping option off", 0x02, 0, 0x01, 10, 20, 0, 0, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sfc_ppu_reset();
    w(SFC_REG_INIDISP, 0x0F);
    sfc_next_render_line = 500;
    sfc_ppu_option_set(OPT_SFC_USE_CLIPPING, c.clipping);
    two_layers();
    w(SFC_REG_TM, 0x01);
    w(SFC_REG_TMW, c.tmw);
    w(SFC_REG_W12SEL, c.w12sel);
    w(SFC_REG_WBGLOG, c.wbglog);
    w(SFC_REG_WH0, (u8)c.left1);
    w(SFC_REG_WH0 + 1, (u8)c.right1);
    w(SFC_REG_WH0 + 2, (u8)c.left2);
    w(SFC_REG_WH0 + 3, (u8)c.right2);
    render();
    for (s32 x = 0; x < 256; x++) {
      bool hidden = false;
      for (size_t i = 0; i + 1 < c.hidden.size(); i += 2) hidden = hidden || (x >= c.hidden[i] && x <= c.hidden[i + 1]);
      ASSERT_EQ(pixel(x, 9), hidden ? 0 : COLOUR_A) << "x = " << x;
    }
  }
  sfc_ppu_option_set(OPT_SFC_USE_CLIPPING, 1);
}

TEST_F(PpuRender, scroll_wraps_by_map_size) {
  // BG1 2 bpp in mode 0, 64x32 map: quadrant 1 holds tile 1 everywhere.
  w(SFC_REG_BGMODE, 0);
  w(SFC_REG_TM, 0x01);
  solid_tile_2bpp(1, 1);
  colour(1, COLOUR_A);
  w(SFC_REG_BG1SC, 0x04 | 1);
  for (u32 i = 0; i < 1024; i++) vram(0x0800 + i, 1);
  w16(SFC_REG_BG1HOFS, 256);
  render();
  EXPECT_EQ(pixel(0, 0), COLOUR_A);
  w(SFC_REG_BG1SC, 0x04);   // 32x32: 256 wraps to the first quadrant again
  render();
  EXPECT_EQ(pixel(0, 0), 0);
  // Fine scroll: a single tile in map column 1 shows from x = 8 - 3.
  for (u32 i = 0; i < 1024; i++) vram(0x0400 + i, i == 1 ? 1 : 0);
  w16(SFC_REG_BG1HOFS, 3);
  render();
  EXPECT_EQ(pixel(4, 0), 0);
  EXPECT_EQ(pixel(5, 0), COLOUR_A);
  EXPECT_EQ(pixel(12, 0), COLOUR_A);
  EXPECT_EQ(pixel(13, 0), 0);
}

TEST_F(PpuRender, mode0_palettes_are_offset_per_background_and_8bpp_ignores_palette) {
  w(SFC_REG_BGMODE, 0);
  w(SFC_REG_TM, 0x02);
  w(SFC_REG_BG1SC + 1, 0x08);
  solid_tile_2bpp(1, 3);
  for (u32 i = 0; i < 1024; i++) vram(0x0800 + i, 1 | 1 << 10);   // palette 1
  colour(32 + 4 + 3, COLOUR_P);
  render();
  EXPECT_EQ(pixel(50, 50), COLOUR_P);
  // Mode 3: BG1 at 8 bpp, tile 1 at words 32-63 with colour 5, palette bits set.
  w(SFC_REG_BGMODE, 3);
  w(SFC_REG_TM, 0x01);
  w(SFC_REG_BG1SC, 0x10);
  for (u32 row = 0; row < 8; row++) {
    vram(32 + row, 0x00FF);        // planes 0 and 2: 1 + 4
    vram(32 + 8 + row, 0x00FF);
  }
  for (u32 i = 0; i < 1024; i++) vram(0x1000 + i, 1 | 7 << 10);
  colour(5, COLOUR_A);
  render();
  EXPECT_EQ(pixel(50, 50), COLOUR_A);
}

TEST_F(PpuRender, big_tiles_are_made_of_four_tiles_and_flip_as_a_whole) {
  // Mode 1 BG1 16x16: name 1 -> tiles 1, 2 (right), 17, 18 (below).
  w(SFC_REG_BGMODE, 0x11);
  w(SFC_REG_TM, 0x01);
  w(SFC_REG_BG1SC, 0x20);
  solid_tile_4bpp(16 * 1, 1);
  solid_tile_4bpp(16 * 2, 2);
  solid_tile_4bpp(16 * 17, 3);
  solid_tile_4bpp(16 * 18, 4);
  for (s32 c = 1; c <= 4; c++) colour((u8)c, (u16)c);
  vram(0x2000, 1);
  render();
  EXPECT_EQ(pixel(0, 0), 1);
  EXPECT_EQ(pixel(8, 0), 2);
  EXPECT_EQ(pixel(0, 8), 3);
  EXPECT_EQ(pixel(15, 15), 4);
  vram(0x2000, 1 | 0xC000);   // both flips
  render();
  EXPECT_EQ(pixel(0, 0), 4);
  EXPECT_EQ(pixel(8, 8), 1);
}

TEST_F(PpuRender, offset_per_tile_moves_single_columns) {
  // Mode 2: BG1 all tile 1 in map row 0 only; BG3's map at $0C00 gives column
  // 2 a V scroll of 8 (row 1, empty) for BG1.
  w(SFC_REG_BGMODE, 2);
  w(SFC_REG_TM, 0x01);
  w(SFC_REG_BG1SC, 0x04);
  w(SFC_REG_BG1SC + 2, 0x0C);
  solid_tile_4bpp(16, 1);
  colour(1, COLOUR_A);
  for (u32 i = 0; i < 32; i++) vram(0x0400 + i, 1);
  vram(0x0C00 + 32 + 1, 0x2000 | 8);   // V entry of option column 1 -> screen column 2
  render();
  EXPECT_EQ(pixel(8, 0), COLOUR_A);
  EXPECT_EQ(pixel(16, 0), 0);
  EXPECT_EQ(pixel(24, 0), COLOUR_A);
  // With BG3 H scroll 0 the leftmost column never takes an entry.
  vram(0x0C00 + 32 + 1, 0);
  vram(0x0C00 + 32 + 0, 0x2000 | 8);
  render();
  EXPECT_EQ(pixel(0, 0), COLOUR_A);
  EXPECT_EQ(pixel(8, 0), 0);
}

TEST_F(PpuRender, mosaic_takes_the_top_left_pixel_of_each_block) {
  // A 2-bpp tile with a different colour in each pixel column.
  w(SFC_REG_BGMODE, 0);
  w(SFC_REG_TM, 0x01);
  w(SFC_REG_BG1SC, 0x04);
  for (u32 row = 0; row < 8; row++) vram(8 + row, row & 1 ? 0xFF00 : 0x5555);
  for (u32 i = 0; i < 1024; i++) vram(0x0400 + i, 1);
  colour(1, 1);
  colour(2, 2);
  w(SFC_REG_MOSAIC, 0x31);   // blocks of 4 on BG1
  render(5, 9);
  // Blocks start at lines 4 and 8: line 5 copies line 4's (even row) pixels.
  EXPECT_EQ(pixel(0, 5), pixel(0, 4));
  EXPECT_EQ(pixel(1, 5), pixel(0, 4));
  EXPECT_EQ(pixel(3, 5), pixel(0, 4));
  EXPECT_EQ(pixel(0, 9), pixel(0, 8));
  EXPECT_EQ(pixel(0, 4), 0);   // line 4 itself was not in the run
  EXPECT_EQ(pixel(3, 9), pixel(0, 8));
  EXPECT_EQ(pixel(4, 9), pixel(4, 8));
}

TEST_F(PpuRender, mode7_identity_zoom_flip_and_outside_area) {
  w(SFC_REG_BGMODE, 7);
  w(SFC_REG_TM, 0x01);
  sfc_vram[1 * 2] = 1;                               // map (1, 0) = tile 1
  for (u32 i = 0; i < 64; i++) sfc_vram[(64 + i) * 2 + 1] = 5;   // tile 1 all colour 5
  for (u32 i = 0; i < 64; i++) sfc_vram[i * 2 + 1] = (i & 7) == 0 ? 6 : 0;   // tile 0: column 0 colour 6
  colour(5, COLOUR_A);
  colour(6, COLOUR_P);
  w16(SFC_REG_M7A, 0x0100);
  w16(SFC_REG_M7D, 0x0100);
  render();
  EXPECT_EQ(pixel(0, 0), COLOUR_P);
  EXPECT_EQ(pixel(1, 0), 0);
  EXPECT_EQ(pixel(8, 0), COLOUR_A);
  EXPECT_EQ(pixel(15, 7), COLOUR_A);
  EXPECT_EQ(pixel(16, 0), COLOUR_P);
  EXPECT_EQ(pixel(8, 8), COLOUR_P);
  // Half size: plane x 8..15 lands at screen 4..7.
  w16(SFC_REG_M7A, 0x0200);
  render();
  EXPECT_EQ(pixel(4, 0), COLOUR_A);
  EXPECT_EQ(pixel(7, 0), COLOUR_A);
  EXPECT_EQ(pixel(8, 0), COLOUR_P);   // plane x 16: tile 0 column 0
  // Without the matrix option the plane shows unscaled.
  sfc_ppu_option_set(OPT_SFC_USE_MATRIX, 0);
  render();
  EXPECT_EQ(pixel(8, 0), COLOUR_A);
  EXPECT_EQ(pixel(4, 0), 0);
  sfc_ppu_option_set(OPT_SFC_USE_MATRIX, 1);
  // Vertical flip: screen line 0 shows plane row 255.
  w16(SFC_REG_M7A, 0x0100);
  w(SFC_REG_M7SEL, 0x02);
  render();
  EXPECT_EQ(pixel(8, 0), COLOUR_P);   // map row 31 holds tile 0
  sfc_vram[(31 * 128 + 1) * 2] = 1;
  render();
  EXPECT_EQ(pixel(8, 0), COLOUR_A);
  EXPECT_EQ(pixel(8, 8), COLOUR_P);
  // Outside the plane: transparent with area 2, tile 0 with area 3.
  w(SFC_REG_M7SEL, 0x80);
  w16(SFC_REG_M7X, 0);
  w16(SFC_REG_BG1HOFS, 0x1FF8);   // -8: screen x 0-7 is left of the plane
  render();
  EXPECT_EQ(pixel(0, 0), 0);
  EXPECT_EQ(pixel(8, 0), COLOUR_P);
  w(SFC_REG_M7SEL, 0xC0);
  render();
  EXPECT_EQ(pixel(0, 0), COLOUR_P);
}

TEST_F(PpuRender, mode7_window_hides_exactly_its_pixels) {
  w(SFC_REG_BGMODE, 7);
  w(SFC_REG_TM, 0x01);
  w(SFC_REG_TMW, 0x01);
  for (u32 i = 0; i < 64; i++) sfc_vram[i * 2 + 1] = 5;
  colour(5, COLOUR_A);
  w16(SFC_REG_M7A, 0x0100);
  w16(SFC_REG_M7D, 0x0100);
  w(SFC_REG_W12SEL, 0x02);
  w(SFC_REG_WH0, 100);
  w(SFC_REG_WH0 + 1, 150);
  w(SFC_REG_WOBJSEL, 0x80);   // colour window on window 2
  w(SFC_REG_WH0 + 2, 50);
  w(SFC_REG_WH0 + 3, 255);
  render();
  for (s32 x = 0; x < 256; x++) ASSERT_EQ(pixel(x, 3), x >= 100 && x <= 150 ? 0 : COLOUR_A) << x;
}

TEST_F(PpuRender, object_priority_against_backgrounds) {
  // Mode 1 with BG3 priority: BG1 high-priority tile (15) and BG3 high (17).
  w(SFC_REG_BGMODE, 0x09);
  w(SFC_REG_TM, 0x15);
  w(SFC_REG_BG1SC, 0x04);
  w(SFC_REG_BG1SC + 2, 0x0C);
  solid_tile_4bpp(16, 1);
  solid_tile_2bpp(0x1000 / 8 + 2, 1);   // BG3 character base $1000, tile 2
  w(SFC_REG_BG34NBA, 0x01);
  colour(1, COLOUR_A);   // BG1 and BG3 colour 1
  for (u32 i = 0; i < 1024; i++) vram(0x0400 + i, 0x2000 | 1);
  for (u32 i = 0; i < 32; i++) vram(0x0C00 + i, 0x2000 | 2);   // BG3 rows 0-7 only
  // Object 0: 8x8 at (0, line 1-8 and 9-16) with priority 3, tile 3 of the object table.
  w(SFC_REG_OBSEL, 0x02);   // objects at byte $8000 = word $4000
  solid_tile_4bpp(0x4000 + 3 * 16, 1);
  colour(128 + 1, COLOUR_P);
  object(0, 0, 8, 3, 0x30);
  render();
  EXPECT_EQ(pixel(0, 9), COLOUR_P);   // over BG1 high (line 8 has no BG3)
  object(0, 0, 0, 3, 0x30);
  render();
  EXPECT_EQ(pixel(0, 1), COLOUR_A);   // BG3 high-priority tile (17) stays in front
  w(SFC_REG_BGMODE, 0x01);
  render();
  EXPECT_EQ(pixel(0, 1), COLOUR_P);   // without the BG3 bit it is 7
}

TEST_F(PpuRender, first_object_claims_its_pixels_even_when_hidden) {
  w(SFC_REG_BGMODE, 1);
  w(SFC_REG_TM, 0x11);
  w(SFC_REG_BG1SC, 0x04);
  solid_tile_4bpp(16, 1);
  colour(1, COLOUR_A);
  for (u32 i = 0; i < 1024; i++) vram(0x0400 + i, 0x2000 | 1);   // BG1 high: 15
  solid_tile_4bpp(16 * 3, 2);
  colour(128 + 2, bgr(1, 1, 1));
  colour(128 + 16 + 2, bgr(2, 2, 2));
  object(5, 0, 20, 3, 0x00);          // priority 0: behind BG1
  object(9, 4, 20, 3, 0x32);          // priority 3, palette 1: would be in front
  render();
  EXPECT_EQ(pixel(0, 21), COLOUR_A);   // object 5 hidden behind BG1
  EXPECT_EQ(pixel(4, 21), COLOUR_A);   // object 9 cannot draw where object 5 claimed
  EXPECT_EQ(pixel(8, 21), bgr(2, 2, 2));
  // Rotation: object 9 drawn first now wins the overlap.
  w(SFC_REG_OAMADDH, 0x80);
  w(SFC_REG_OAMADDL, 9);
  render();
  EXPECT_EQ(pixel(4, 21), bgr(2, 2, 2));
}

TEST_F(PpuRender, object_sizes_positions_and_names) {
  w(SFC_REG_BGMODE, 1);
  w(SFC_REG_TM, 0x10);
  for (u32 t = 0; t < 1024; t++) solid_tile_4bpp(t * 16, (t & 7) + 1);
  for (s32 c = 1; c <= 8; c++) colour((u8)(128 + c), (u16)c);
  // Size mode 0 large: 16x16 from tiles 1, 2, 17, 18 at Y = 0 (line 1).
  object(0, 10, 0, 1, 0x00, true);
  render();
  EXPECT_EQ(pixel(10, 0), 0);
  EXPECT_EQ(pixel(10, 1), 2);                    // tile 1 -> colour 2
  EXPECT_EQ(pixel(18, 1), 3);                    // tile 2
  EXPECT_EQ(pixel(10, 9), (17 & 7) + 1);         // tile 17
  EXPECT_EQ(pixel(25, 16), (18 & 7) + 1);        // tile 18
  EXPECT_EQ(pixel(26, 16), 0);
  // Y = 240 puts a 16-pixel object's top at line -15: only its last line shows on line 0.
  object(0, 40, 240, 1, 0x00, true);
  render();
  EXPECT_EQ(pixel(40, 0), (17 & 7) + 1);
  EXPECT_EQ(pixel(40, 1), 0);
  // Negative x through bit 8: x = -4 shows the tile's last four columns.
  object(0, 0x1FC, 50, 1, 0x00);
  render();
  EXPECT_EQ(pixel(0, 51), 2);
  EXPECT_EQ(pixel(3, 51), 2);
  EXPECT_EQ(pixel(4, 51), 0);
  // Name $FF in a 2x2 object: $FF, $100 (second table), $10F, $110.
  w(SFC_REG_OBSEL, 0x08);     // second table 8192 bytes (256 tiles) further
  object(0, 100, 100, 0xFF, 0x00, true);
  render();
  EXPECT_EQ(pixel(100, 101), (0xFF & 7) + 1);
  EXPECT_EQ(pixel(108, 101), ((0x100 + 256) & 7) + 1);
  EXPECT_EQ(pixel(100, 109), ((0x10F + 256) & 7) + 1);
}

TEST_F(PpuRender, only_palettes_4_to_7_take_object_colour_math) {
  w(SFC_REG_BGMODE, 1);
  w(SFC_REG_TM, 0x10);
  solid_tile_4bpp(16, 1);
  colour(128 + 2 * 16 + 1, COLOUR_A);
  colour(128 + 4 * 16 + 1, COLOUR_A);
  w(SFC_REG_COLDATA, 0xE0 | 8);
  w(SFC_REG_CGADSUB, 0x10);
  object(0, 0, 0, 1, 2 << 1);
  object(1, 16, 0, 1, 4 << 1);
  render();
  EXPECT_EQ(pixel(0, 1), COLOUR_A);
  EXPECT_EQ(pixel(16, 1), bgr(28, 18, 12));
}

TEST_F(PpuRender, sub_screen_options) {
  two_layers();
  w(SFC_REG_TM, 0x01);
  w(SFC_REG_TS, 0x02);
  sfc_ppu_option_set(OPT_SFC_SHOW_SUB_SCREEN, 1);
  render();
  EXPECT_EQ(pixel(30, 30), COLOUR_P);
  sfc_ppu_option_set(OPT_SFC_SHOW_SUB_SCREEN, 0);
  // Hidden sub screen: math sees what the last drawn sub pass left.
  w(SFC_REG_CGWSEL, 0x02);
  w(SFC_REG_CGADSUB, 0x81);
  sfc_ppu_option_set(OPT_SFC_HIDE_SUB_SCREEN, 1);
  colour(2, bgr(1, 1, 1));
  render();
  EXPECT_EQ(pixel(30, 30), bgr(4, 0, 2));
  sfc_ppu_option_set(OPT_SFC_HIDE_SUB_SCREEN, 0);
  sfc_ppu_option_set(OPT_SFC_DISPLAY_BG1, 0);
  render();
  EXPECT_EQ(pixel(30, 30), 0);
  sfc_ppu_option_set(OPT_SFC_DISPLAY_BG1, 1);
}

TEST_F(PpuRender, hires_keeps_both_half_pixels_and_earlier_lines_get_equal_halves) {
  // Mode 1 for lines 0-99, then mode 5 with BG2 (2 bpp) whose texels
  // alternate colours 1 and 2: even half-pixels colour 1, odd ones colour 2.
  w(SFC_REG_TM, 0x02);
  w(SFC_REG_BG1SC + 1, 0x08);
  for (u32 row = 0; row < 8; row++) vram(16 + row, 0x55AA);   // 2-bpp tile 2: colours 1, 2, 1, 2 ...
  solid_tile_4bpp(32, 1);                                         // 4-bpp tile 2
  for (u32 i = 0; i < 1024; i++) vram(0x0800 + i, 2);
  colour(1, bgr(10, 0, 0));
  colour(2, bgr(0, 20, 0));
  w(SFC_REG_BGMODE, 1);
  render(0, 99);
  EXPECT_EQ(sfc_hires_frame, 0);
  w(SFC_REG_BGMODE, 5);
  render(100, 224);
  EXPECT_EQ(sfc_hires_frame, 1);
  EXPECT_EQ(pixel(0, 100, 0), bgr(10, 0, 0));
  EXPECT_EQ(pixel(0, 100, 1), bgr(0, 20, 0));
  EXPECT_EQ(pixel(0, 50, 0), pixel(0, 50, 1));
  sfc_blend_hires_planes(0, 224);
  EXPECT_EQ(pixel(0, 100), bgr(5, 10, 0));
  EXPECT_EQ(pixel(0, 50), bgr(10, 0, 0));
}

TEST_F(PpuRender, whole_frame_render_ignores_the_frame_skip) {
  colour(0, bgr(7, 7, 7));
  frontend_frame_skip = 5;
  sfc_frame_skip_count = 0;
  sfc_render_line = 100;
  sfc_next_render_line = 0;
  sfc_ppu_catch_up();
  EXPECT_EQ(pixel(0, 50), 0);   // a frame the writer will skip draws nothing
  sfc_ppu_render_frame();
  EXPECT_EQ(pixel(0, 0), bgr(7, 7, 7));
  EXPECT_EQ(pixel(255, 224), bgr(7, 7, 7));
  frontend_frame_skip = 0;
}

TEST_F(PpuRender, hires_next_tile_wraps_inside_vram) {
  // BG2 in mode 5 at 2 bpp: character base $F000 plus name $1FF is tile $FFF,
  // the last one; its partner is tile 0.
  w(SFC_REG_BGMODE, 5);
  w(SFC_REG_TM, 0x02);
  w(SFC_REG_BG1SC + 1, 0x10);
  w(SFC_REG_BG12NBA, 0xF0);
  for (u32 i = 0; i < 1024; i++) vram(0x1000 + i, 0x1FF);
  solid_tile_2bpp(0xFFF, 1);
  solid_tile_2bpp(0, 2);
  colour(1, bgr(9, 0, 0));
  colour(2, bgr(0, 9, 0));
  render();
  EXPECT_EQ(pixel(0, 20, 0), bgr(9, 0, 0));
  EXPECT_EQ(pixel(3, 20, 1), bgr(9, 0, 0));
  EXPECT_EQ(pixel(4, 20, 0), bgr(0, 9, 0));
  EXPECT_EQ(pixel(7, 20, 1), bgr(0, 9, 0));
}

TEST_F(PpuRender, mode7_quarter_turn_maps_screen_lines_to_plane_columns) {
  w(SFC_REG_BGMODE, 7);
  w(SFC_REG_TM, 0x01);
  sfc_vram[1 * 2] = 1;
  for (u32 i = 0; i < 64; i++) sfc_vram[(64 + i) * 2 + 1] = 5;
  for (u32 i = 0; i < 64; i++) sfc_vram[i * 2 + 1] = (i & 7) == 0 ? 6 : 0;
  colour(5, COLOUR_A);
  colour(6, COLOUR_P);
  // A = 0, B = 1, C = -1, D = 0: plane x = screen line, plane y = -screen x (wrapping).
  w16(SFC_REG_M7B, 0x0100);
  w16(SFC_REG_M7C, 0xFF00);
  render();
  EXPECT_EQ(pixel(0, 7), 0);
  EXPECT_EQ(pixel(0, 8), COLOUR_A);
  EXPECT_EQ(pixel(0, 15), COLOUR_A);
  EXPECT_EQ(pixel(0, 16), COLOUR_P);
  EXPECT_EQ(pixel(1, 8), COLOUR_P);   // plane row 1023 holds tile 0
}

// Any register values, memory contents and scroll samples render inside the
// buffers (the sanitizer build checks every access); a fixed seed keeps it
// reproducible.
TEST_F(PpuRender, arbitrary_registers_and_memory_render_inside_the_buffers) {
  u32 seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
  };
  for (s32 round = 0; round < 40; round++) {
    for (s32 i = 0; i < 65536; i++) sfc_vram[i] = (u8)next();
    for (s32 i = 0; i < 544; i++) sfc_oam[i] = (u8)next();
    mem_fill(sfc_tile_valid_2bpp, 0, 4096);
    mem_fill(sfc_tile_valid_4bpp, 0, 2048);
    mem_fill(sfc_tile_valid_8bpp, 0, 1024);
    for (s32 i = 0; i < 80; i++) {
      u16 address = (u16)(0x2101 + next() % 0x33);
      if (address == SFC_REG_VMDATAL || address == SFC_REG_VMDATAH || address == SFC_REG_OAMDATA) continue;
      w(address, (u8)next());
    }
    w(SFC_REG_INIDISP, 0x0F);
    sfc_ppu_option_set(OPT_SFC_SHOW_SUB_SCREEN, (s32)(next() & 1) && (next() & 1));
    for (s32 line = 0; line < SFC_LINE_SAMPLES; line++) {
      for (s32 bg = 0; bg < 4; bg++) {
        sfc_line_hofs[bg][line] = (u16)next();
        sfc_line_vofs[bg][line] = (u16)next();
      }
      for (s32 m = 0; m < 6; m++) sfc_line_m7[m][line] = (u16)next();
    }
    s32 first = (s32)(next() % 240), last = first + (s32)(next() % 30);
    sfc_ppu_render_lines(first, last);
    sfc_ppu_render_lines(0, SFC_MAX_LINE);
  }
  sfc_ppu_option_set(OPT_SFC_SHOW_SUB_SCREEN, 0);
  SUCCEED();
}

TEST_F(PpuRender, objects_have_no_per_line_limit) {
  // 64 objects of 8 pixels overlapping along one line (twice the hardware's
  // 32) and 64 more on a second line: all of them draw.
  w(SFC_REG_BGMODE, 1);
  w(SFC_REG_TM, 0x10);
  solid_tile_4bpp(16, 1);
  colour(128 + 1, COLOUR_A);
  for (s32 n = 0; n < 64; n++) object(n, 4 * n, 10, 1, 0x00);
  for (s32 n = 64; n < 128; n++) object(n, 4 * (n - 64), 100, 1, 0x00);
  render();
  for (s32 x = 0; x < 256; x++) {
    ASSERT_EQ(pixel(x, 11), COLOUR_A) << x;
    ASSERT_EQ(pixel(x, 101), COLOUR_A) << x;
  }
}
