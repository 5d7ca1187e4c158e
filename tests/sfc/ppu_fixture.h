// A picture processor on its own: a register image, 128 KB of RAM mapped at
// banks $00 and $7E/$7F for DMA sources, and helpers to fill VRAM, CGRAM and
// OAM and to read back screen pixels.
#pragma once
#include <gtest/gtest.h>
#include <vector>

#include "frontend/frame.h"
#include "sfc/ppu/ppu_internal.h"

struct PpuFixture : ::testing::Test {
  std::vector<u8> io = std::vector<u8>(32768);
  std::vector<u8> ram = std::vector<u8>(131072);
  u8 *saved_io = nullptr;

  void SetUp() override {
    saved_io = sfc_io_page;
    sfc_io_page = io.data();
    for (s32 page = 0; page < 2048; page++) {
      sfc_page_type[page] = SFC_PAGE_RAM;
      sfc_page_table[page] = ram.data() + (page & 15) * 8192;
    }
    for (s32 i = 1; i < 4; i++) {
      sfc_page_type[i] = SFC_PAGE_IO;
      sfc_page_table[i] = io.data() + i * 8192;
    }
    ASSERT_EQ(sfc_ppu_init(), 0);
    frontend_frame_skip = 0;
    sfc_next_render_line = 500;   // register writes render nothing unless a test asks
    w(SFC_REG_INIDISP, 0x0F);     // full brightness
    for (s32 id = OPT_SFC_DISPLAY_BG1; id <= OPT_SFC_DISPLAY_MODE; id++)
      sfc_ppu_option_set(id, id <= OPT_SFC_DISPLAY_SP || (id >= OPT_SFC_USE_MATRIX && id <= OPT_SFC_USE_MOSAIC));
  }
  void TearDown() override {
    sfc_ppu_close();
    sfc_io_page = saved_io;
    for (s32 page = 0; page < 2048; page++) {
      sfc_page_type[page] = SFC_PAGE_RAM;
      sfc_page_table[page] = nullptr;
    }
  }

  void w(u16 address, u8 value) { sfc_ppu_write(address, value); }
  void w16(u16 address, u16 value) {   // a word-latch register: low byte, then high
    w(address, (u8)value);
    w(address, (u8)(value >> 8));
  }
  void vram(u32 word, u16 value) {
    sfc_vram[(word & 0x7FFF) * 2] = (u8)value;
    sfc_vram[(word & 0x7FFF) * 2 + 1] = (u8)(value >> 8);
    sfc_tile_valid_2bpp[(word & 0x7FFF) >> 3] = 0;
    sfc_tile_valid_4bpp[(word & 0x7FFF) >> 4] = 0;
    sfc_tile_valid_8bpp[(word & 0x7FFF) >> 5] = 0;
  }
  void colour(u8 index, u16 bgr) {
    w(SFC_REG_CGADD, index);
    w(SFC_REG_CGDATA, (u8)bgr);
    w(SFC_REG_CGDATA, (u8)(bgr >> 8));
  }
  // A 2-bpp tile whose every pixel has colour index `value` (0-3).
  void solid_tile_2bpp(u32 tile, u32 value) {
    for (u32 row = 0; row < 8; row++)
      vram(tile * 8 + row, (u16)(((value & 1) ? 0x00FF : 0) | ((value & 2) ? 0xFF00 : 0)));
  }
  // A 4-bpp tile whose every pixel has colour index `value` (0-15), tile number in 16-word units.
  void solid_tile_4bpp(u32 word_base, u32 value) {
    for (u32 row = 0; row < 8; row++) {
      vram(word_base + row, (u16)(((value & 1) ? 0x00FF : 0) | ((value & 2) ? 0xFF00 : 0)));
      vram(word_base + 8 + row, (u16)(((value & 4) ? 0x00FF : 0) | ((value & 8) ? 0xFF00 : 0)));
    }
  }
  void object(s32 n, s32 x, u8 y, u8 tile, u8 attributes, bool large = false) {
    sfc_oam[4 * n] = (u8)x;
    sfc_oam[4 * n + 1] = y;
    sfc_oam[4 * n + 2] = tile;
    sfc_oam[4 * n + 3] = attributes;
    u8 &high = sfc_oam[512 + (n >> 2)];
    s32 shift = 2 * (n & 3);
    high = (u8)((high & ~(3 << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
  }
  // Copies the current scroll and mode-7 words into every line's samples, as
  // the line ends would.
  void sample_lines() {
    for (s32 line = 0; line < SFC_LINE_SAMPLES; line++) {
      for (s32 bg = 0; bg < 4; bg++) {
        sfc_line_hofs[bg][line] = sfc_regs.bg_hofs[bg];
        sfc_line_vofs[bg][line] = sfc_regs.bg_vofs[bg];
      }
      for (s32 m = 0; m < 6; m++) sfc_line_m7[m][line] = sfc_regs.m7[m];
    }
  }
  void render(s32 first = 0, s32 last = 224) {
    sample_lines();
    sfc_ppu_render_lines(first, last);
  }
  u16 pixel(s32 x, s32 line, s32 plane = 0) const {
    return sfc_main_screen[SFC_ORIGIN + line * SFC_ROW + x + plane * SFC_PLANE];
  }
  u16 sub_pixel(s32 x, s32 line) const { return sfc_sub_screen[SFC_ORIGIN + line * SFC_ROW + x]; }
};

constexpr u16 bgr(u32 r, u32 g, u32 b) { return (u16)(r | g << 5 | b << 10); }
