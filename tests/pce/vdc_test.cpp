// Video controller registers, the raster counter and its interrupts, VRAM
// DMA, the catch-up renderer's priorities, and the frame writer's formats.
#include <cstring>

#include "pce/memory.h"
#include "pce/render.h"
#include "pce/vdc.h"
#include "pce_fixture.h"

namespace {

struct Video : PceFixture {
  void SetUp() override {
    PceFixture::SetUp();
    TinyRom rom;
    rom.bytes({0x80, 0xFE});
    ASSERT_EQ(open_image(rom.bank), 0);
  }
  // Selects the register through port 0, then sends the low byte before the high byte. Some
  // registers act on the write itself, VRR by storing a word and LENR by starting a copy, so
  // anything those need must be set first.
  void reg(u32 r, u16 value) {
    pce_vdc_write(0, (u8)r);
    pce_vdc_write(2, (u8)value);
    pce_vdc_write(3, (u8)(value >> 8));
  }
  // The write moves MAWR on by one increment, so a following reg(VDC_VRR, ...) fills the next
  // address without setting MAWR again.
  void vram(u16 address, u16 word) {
    reg(VDC_MAWR, address);
    reg(VDC_VRR, word);
  }
  // Half-lines until the next IRQ1 request; -1 if none within the limit.
  int half_lines_to_irq(int limit) {
    for (int i = 1; i <= limit; i++)
      if (pce_vdc_half_line()) return i;
    return -1;
  }
  // Stops at the first half of the line and does not step at all when already there. Interrupt
  // requests raised on the way are dropped, and a line number the counter never takes would loop
  // forever.
  void to_line(u16 line) {
    while (!(pce_line_counter == line && pce_half_phase == 0)) pce_vdc_half_line();
  }
};

}  // namespace

TEST_F(Video, a_frame_is_526_half_lines) {
  to_line(307);
  s32 frames = test_host.frames;
  for (int i = 0; i < 525; i++) pce_vdc_half_line();   // to the first half of line 306
  EXPECT_EQ(test_host.frames, frames + 1);
  for (int i = 0; i < 525; i++) pce_vdc_half_line();
  EXPECT_EQ(test_host.frames, frames + 1);
  pce_vdc_half_line();
  EXPECT_EQ(test_host.frames, frames + 2);
}

TEST_F(Video, vram_writes_step_by_the_increment_and_read_back) {
  struct Case { u16 cr_high; u16 step; } cases[] = {{0, 1}, {1, 32}, {2, 64}, {3, 128}};
  for (const Case &c : cases) {
    // The increment is chosen by the two bits from bit 11 up: 2 << 11 = 0x1000 selects a step of
    // 64.
    reg(VDC_CR, (u16)(c.cr_high << 11));
    vram(0x100, 0x1234);
    reg(VDC_VRR, 0x5678);
    // Two words were written, so MAWR has moved twice: with a step of 32 it ends at 0x140 and the
    // second word lies at 0x120.
    EXPECT_EQ(pce_vdc[0].regs[VDC_MAWR], 0x100 + 2 * c.step);
    EXPECT_EQ(pce_vram[0x100 + c.step], 0x5678);
    reg(VDC_MARR, 0x100);
    // Only the index is selected here, because reg() would also store a word. The two byte reads
    // that follow count as one word and move MARR by a single step.
    pce_vdc_write(0, VDC_VRR);
    EXPECT_EQ(pce_vdc_read(2), 0x34);
    EXPECT_EQ(pce_vdc_read(3), 0x12);
    EXPECT_EQ(pce_vdc[0].regs[VDC_MARR], 0x100 + c.step);
  }
}

// HDR gives (31 + 1) * 8 = 256 pixels, while 0x7F would give 1024 and is held to 512. VDW 239
// means 240 lines, of which 224 are shown, so (240 - 224) / 2 = 8 are cropped at the top. VDW 100
// means 101 lines, which fit without a crop.
TEST_F(Video, display_size_follows_hdr_and_vdw) {
  reg(VDC_HDR, 31);
  reg(VDC_VDW, 239);
  EXPECT_EQ(pce_display_width, 256);
  EXPECT_EQ(pce_display_height, 224);
  EXPECT_EQ(pce_vertical_crop, 8);
  EXPECT_EQ(pce_horizontal_offset, 0);
  reg(VDC_HDR, 0x7F);
  reg(VDC_VDW, 100);
  EXPECT_EQ(pce_display_width, 512);
  EXPECT_EQ(pce_display_height, 101);
  EXPECT_EQ(pce_vertical_crop, 0);
}

TEST_F(Video, dma_sets_its_status_at_once_and_interrupts_by_length) {
  struct Case { u16 length; int half_lines; } cases[] = {{8191, 4}, {0, 2}};
  for (const Case &c : cases) {
    to_line(100);
    reg(VDC_DCR, 0x2);
    reg(VDC_SOUR, 0x0000);
    reg(VDC_DESR, 0x4000);
    vram(0x0000, 0xBEEF);
    pce_vdc_read(0);
    // Writing the length starts the copy, so it comes after the control, source, destination and
    // data. The length is one less than the word count: 0 copies one word and 8191 copies 8192,
    // which is why SOUR ends at length + 1.
    reg(VDC_LENR, c.length);
    EXPECT_EQ(pce_vdc[0].status & VDC_STATUS_DMA_DONE, VDC_STATUS_DMA_DONE);
    EXPECT_EQ(pce_vram[0x4000], 0xBEEF);
    EXPECT_EQ(pce_vdc[0].regs[VDC_SOUR], (u16)(c.length + 1));
    // The interrupt comes at the line end that uses up the countdown.
    EXPECT_EQ(half_lines_to_irq(20), c.half_lines) << c.length;
  }
}

TEST_F(Video, raster_match_and_vblank_interrupts) {
  reg(VDC_RCR, 64);
  reg(VDC_CR, 0x4);
  to_line(62);
  EXPECT_EQ(half_lines_to_irq(2), 2) << "RCR 64 matches as the counter steps to 63";
  EXPECT_EQ(pce_vdc_read(0) & VDC_STATUS_RASTER, VDC_STATUS_RASTER);
  EXPECT_EQ(pce_vdc_read(1), 0);
  EXPECT_EQ(pce_vdc[0].status, 0) << "reading port 1 clears the status";
  reg(VDC_CR, 0x8);
  to_line(306);
  EXPECT_EQ(half_lines_to_irq(1), 1) << "V-blank interrupt on line 306";
  EXPECT_EQ(pce_vdc[0].status & VDC_STATUS_VBLANK, VDC_STATUS_VBLANK);
}

TEST_F(Video, sprites_behind_the_background_hide_later_sprites_too) {
  // Background tile 1: every pixel colour 1; tile 0 empty. Map entry (0,0) -> tile 1.
  for (int row = 0; row < 8; row++) pce_vram[16 + row] = 0x00FF;
  pce_vram[0] = 1;
  // Sprite pattern at word $800 (pattern 64): plane 0 all ones, 16 rows.
  for (int row = 0; row < 16; row++) pce_vram[0x800 + row] = 0xFFFF;
  // SAT at $7F00: sprite 0 behind the background, sprite 1 in front, same place.
  const u16 sat = 0x7F00;
  // Each sprite takes four words: Y, X, pattern and attributes. Y 64 and X 32 place it at the
  // picture's top-left corner, pattern 64 lies at 64 * 32 = word 0x800, and attribute bit 0x0080
  // puts it in front of the background.
  u16 entries[8] = {64, 32, 64, 0x0000, 64, 32, 64, 0x0080};
  for (int i = 0; i < 8; i++) pce_vram[sat + i] = entries[i];
  // A third sprite further right, in front, over no background.
  u16 third[4] = {64, 32 + 40, 64, 0x0080};
  for (int i = 0; i < 4; i++) pce_vram[sat + 8 + i] = third[i];
  for (int i = 12; i < 256; i++) pce_vram[sat + i] = 0x3FF;   // others off screen (X >= width + 64)
  // The patterns were stored directly in pce_vram and not through the port, so the tile flags are
  // cleared by hand before anything is drawn.
  for (u32 i = 0; i < 8192; i++) pce_tile_valid[i] = 0;
  pce_palette[1] = 0x007;         // background colour 1: blue
  pce_palette[256 + 1] = 0x038;   // sprite colour 1: red
  pce_palette[0] = 0;
  reg(VDC_HDR, 31);
  reg(VDC_VDW, 223);
  reg(VDC_DVSSR, sat);
  reg(VDC_BXR, 0);
  reg(VDC_BYR, 0);
  reg(VDC_CR, 0xC0);
  to_line(307);
  pce_sprite_list_build(0);
  to_line(305);
  const u16 *row = pce_frame_buffer + 63 * PCE_FRAME_WIDTH;
  // Sprite 0 comes first in the table and claims the pixel although it is behind the background.
  // Sprite 1 is in front but loses the pixel to it, so the background shows.
  EXPECT_EQ(row[32] & 0x1FF, 0x007) << "the background wins over both sprites";
  EXPECT_EQ(row[32 + 8] & 0x1FF, 0x038) << "right of the tile: sprite 0 shows";
  EXPECT_EQ(row[32 + 40] & 0x1FF, 0x038) << "a front sprite over no background";
  EXPECT_EQ(row[32 + 60] & 0x1FF, 0) << "backdrop";
}

namespace {

// An output bitmap with 4 spare bytes after each row, so a writer that ignores the pitch puts
// later rows in the wrong place. The 0xAA fill reveals bytes that were never written. The target
// points into this object's own vector, so a copied Surface would still draw into the original's
// memory.
struct Surface {
  std::vector<u8> bytes;
  FrameTarget t{};
  Surface(s32 width, s32 height, s32 bpp, u32 flags) {
    t.width = width;
    t.height = height;
    t.bits_per_pixel = bpp;
    t.pitch = width * bpp / 8 + 4;
    t.flags = flags;
    t.palette_base = bpp == 8 ? PALETTE_CUBE_BASE : 0;
    if (bpp == 16) { t.red_mask = 0xF800; t.green_mask = 0x07E0; t.blue_mask = 0x001F; }
    if (bpp == 24 || bpp == 32) { t.red_mask = 0xFF0000; t.green_mask = 0x00FF00; t.blue_mask = 0x0000FF; }
    bytes.assign((size_t)(t.pitch * height), 0xAA);
    t.pixels = bytes.data();
  }
  u32 pixel(s32 x, s32 y) const {
    s32 bytes_per = t.bits_per_pixel / 8;
    u32 value = 0;
    // Copies just the pixel's own bytes, which also works for unaligned 24-bit pixels. The number
    // comes out right on a little-endian host.
    std::memcpy(&value, bytes.data() + (size_t)y * t.pitch + (size_t)x * bytes_per, (size_t)bytes_per);
    return value;
  }
};

}  // namespace

TEST_F(Video, frame_writer_converts_every_depth_and_layout) {
  // Picture 256 x 224; its top-left pixel white-ish red (r7 g0 b0), the next one green level 4.
  reg(VDC_HDR, 31);
  reg(VDC_VDW, 223);
  u16 *top = pce_frame_buffer + 63 * PCE_FRAME_WIDTH + 32;
  top[0] = 7 << 3;
  top[1] = 4 << 6;
  // Colours hold three bits each: blue from bit 0, red from bit 3, green from bit 6. At 32 bits
  // red 7 becomes 7 << 5 = 0xE0. At 16 bits it is 28 in a five-bit field, 0xE000, and green 4 is
  // 32 in a six-bit field, 0x0400. At 8 bits the index is base + red level + 6 * green level.
  struct Case { s32 bpp; u32 flags; u32 red, green; } cases[] = {
      {32, 0, 0xE00000, 0x008000},
      {24, 0, 0xE00000, 0x008000},
      {16, 0, 0xE000, 0x0400},
      {8, 0, (u32)PALETTE_CUBE_BASE + 5, (u32)PALETTE_CUBE_BASE + 6 * 3},
  };
  for (const Case &c : cases) {
    Surface plain(256, 224, c.bpp, c.flags);
    // With no skipping, every call below writes its surface.
    frontend_frame_skip = 0;
    ASSERT_EQ(pce_frame_out(&plain.t), 0);
    EXPECT_EQ(plain.pixel(0, 0), c.red) << c.bpp;
    EXPECT_EQ(plain.pixel(1, 0), c.green) << c.bpp;

    Surface bottom_up(256, 224, c.bpp, FRAME_BOTTOM_UP);
    pce_frame_out(&bottom_up.t);
    EXPECT_EQ(bottom_up.pixel(0, 223), c.red) << c.bpp;

    Surface doubled(512, 448, c.bpp, FRAME_DOUBLE);
    pce_frame_out(&doubled.t);
    // Source pixel 1 covers columns 2 and 3 of rows 0 and 1, so these two checks test doubling in
    // both directions.
    EXPECT_EQ(doubled.pixel(2, 1), c.green) << c.bpp;
    EXPECT_EQ(doubled.pixel(3, 0), c.green) << c.bpp;

    Surface lines(512, 448, c.bpp, FRAME_DOUBLE | FRAME_SCANLINES);
    pce_frame_out(&lines.t);
    EXPECT_EQ(lines.pixel(3, 0), c.green) << c.bpp;
    EXPECT_EQ(lines.pixel(0, 1) & 0xFF, 0xAAu) << "scanline rows are left untouched";

    // The margins are (260 - 256) / 2 = 2 columns and (230 - 224) / 2 = 3 rows.
    Surface centred(260, 230, c.bpp, 0);   // larger: picture centred
    pce_frame_out(&centred.t);
    EXPECT_EQ(centred.pixel(2, 3), c.red) << c.bpp;

    Surface cut(200, 200, c.bpp, 0);   // smaller: the picture's centre part
    // Cutting 256 x 224 down to 200 x 200 drops 28 columns at the left and 12 rows at the top. The
    // marker is removed afterwards so the next depth starts from the same picture.
    top[28 + 12 * PCE_FRAME_WIDTH] = 7 << 3;
    pce_frame_out(&cut.t);
    EXPECT_EQ(cut.pixel(0, 0), c.red) << c.bpp;
    top[28 + 12 * PCE_FRAME_WIDTH] = 0;
  }
  // A 15-bit surface reports 16 bits with 5-5-5 masks: levels land in its top bits.
  Surface fifteen(256, 224, 16, 0);
  fifteen.t.red_mask = 0x7C00;
  fifteen.t.green_mask = 0x03E0;
  fifteen.t.blue_mask = 0x001F;
  pce_frame_out(&fifteen.t);
  EXPECT_EQ(fifteen.pixel(0, 0), 0x7000u);
  EXPECT_EQ(fifteen.pixel(1, 0), 0x0200u);
  // 8 bits doubled dithers: first row left uses the second level table.
  Surface dither(512, 448, 8, FRAME_DOUBLE);
  pce_frame_out(&dither.t);
  EXPECT_EQ(dither.pixel(0, 0), (u32)PALETTE_CUBE_BASE + 5);
  EXPECT_EQ(dither.pixel(2, 0), (u32)PALETTE_CUBE_BASE + 6 * 3);   // M[4] = 3
  EXPECT_EQ(dither.pixel(3, 0), (u32)PALETTE_CUBE_BASE + 6 * 3);   // L[4] = 3
}

TEST_F(Video, frame_skip_and_query_follow_the_writer_counter) {
  Surface s(256, 224, 32, 0);
  // A skip of 2 writes one call in three: two return -1 and the third returns 0.
  frontend_frame_skip = 2;
  pce_frame_counter = 0;
  std::vector<s32> results;
  for (int i = 0; i < 6; i++) results.push_back(pce_frame_out(&s.t));
  EXPECT_EQ(results, (std::vector<s32>{-1, -1, 0, -1, -1, 0}));
  Surface query(256, 224, 32, FRAME_QUERY);
  EXPECT_EQ(pce_frame_out(&query.t), -1);
  EXPECT_EQ(pce_frame_out(&query.t), -1) << "a query does not count";
  EXPECT_EQ(query.pixel(0, 0), 0xAAAAAAAAu);
  frontend_frame_skip = 0;
}

TEST_F(Video, the_second_controller_appears_with_its_port_and_keeps_its_own_registers) {
  EXPECT_EQ(pce_supergrafx, 0);
  // Touching this port is enough to switch the second controller on; no separate enable is needed.
  pce_vdc_write(PCE_PORT_VDC2_SELECT_0010, VDC_BXR);
  EXPECT_EQ(pce_supergrafx, 1);
  pce_vdc_write(0x12, 0x34);
  pce_vdc_write(0x13, 0x01);
  reg(VDC_BXR, 0x0022);   // through ports 0-3: the first controller
  EXPECT_EQ(pce_vdc[1].regs[VDC_BXR], 0x0134);
  EXPECT_EQ(pce_vdc[0].regs[VDC_BXR], 0x0022);
  pce_vdc_write(PCE_PORT_VPC_SELECT_000E, 1);   // ports 0-3 now reach the second one
  reg(VDC_BYR, 0x0055);
  EXPECT_EQ(pce_vdc[1].regs[VDC_BYR], 0x0055);
  pce_vram[65536 + 7] = 0x7777;
  std::vector<u8> first = save_state("sgx.sta");
  // The live values are wiped so that only the loaded state can bring them back. The second
  // controller's memory starts at word 65536.
  pce_vdc[1].regs[VDC_BXR] = 0;
  pce_vram[65536 + 7] = 0;
  ASSERT_EQ(load_state(dir + "/sgx.sta"), 0);
  EXPECT_EQ(pce_vdc[1].regs[VDC_BXR], 0x0134);
  EXPECT_EQ(pce_vram[65536 + 7], 0x7777);
  EXPECT_EQ(save_state("sgx2.sta"), first);
}

TEST_F(Video, a_scroll_write_takes_effect_on_the_next_line) {
  // Tile $100 is solid colour 1; map row r uses palette r, whose colour 1 is r.
  for (int row = 0; row < 8; row++) pce_vram[0x1000 + row] = 0x00FF;
  for (u32 i = 0; i < 8192; i++) pce_tile_valid[i] = 0;
  reg(VDC_MWR, 0x00);   // 32 x 32 map
  for (int r = 0; r < 16; r++) {
    for (int c = 0; c < 32; c++) pce_vram[r * 32 + c] = (u16)((r << 12) | 0x100);
    pce_palette[r * 16 + 1] = (u16)(0x100 + r);
  }
  reg(VDC_HDR, 31);
  reg(VDC_VDW, 223);
  reg(VDC_CR, 0x80);
  reg(VDC_BXR, 0);
  reg(VDC_BYR, 0);
  to_line(62);
  to_line(100);
  pce_render_catch_up();   // what a write at line 100 does first
  reg(VDC_BYR, 40);
  to_line(305);
  auto colour_at = [](int line) { return pce_frame_buffer[line * PCE_FRAME_WIDTH + 40] & 0x1FF; };
  EXPECT_EQ(colour_at(63), 0x100) << "first line shows map line BYR = 0";
  EXPECT_EQ(colour_at(100), 0x100 + (100 - 63) / 8) << "up to the write: the old scroll";
  EXPECT_EQ(colour_at(101), 0x100 + 41 / 8) << "the next line shows map line BYR + 1";
}

TEST_F(Video, a_background_palette_write_shows_from_the_next_drawn_line) {
  // The renderer keeps its palette tables across catch-ups; a colour written
  // between two of them must reach the lines drawn after it.
  for (int row = 0; row < 8; row++) pce_vram[0x1000 + row] = 0x00FF;   // tile $100: solid colour 1
  for (u32 i = 0; i < 8192; i++) pce_tile_valid[i] = 0;
  reg(VDC_MWR, 0x00);
  for (int i = 0; i < 32 * 32; i++) pce_vram[i] = (u16)((3 << 12) | 0x100);   // palette 3
  pce_palette[3 * 16 + 1] = 0x0AA;
  reg(VDC_HDR, 31);
  reg(VDC_VDW, 223);
  reg(VDC_CR, 0x80);
  reg(VDC_BXR, 0);
  reg(VDC_BYR, 0);
  to_line(62);
  to_line(100);
  // The palette is stored directly below, not through a port, so the lines up to 100 have to be
  // drawn first to keep the old colour.
  pce_render_catch_up();
  pce_palette[3 * 16 + 1] = 0x155;
  pce_palette[0] = 0x003;   // the backdrop too: nothing of the map shows it here
  to_line(305);
  auto colour_at = [](int line) { return pce_frame_buffer[line * PCE_FRAME_WIDTH + 40] & 0x1FF; };
  EXPECT_EQ(colour_at(100), 0x0AA) << "drawn before the write";
  EXPECT_EQ(colour_at(101), 0x155) << "drawn after the write";
  EXPECT_EQ(colour_at(200), 0x155);
}

TEST_F(Video, sprite_rows_draw_left_to_right_and_mirrored) {
  // Sprite pattern 64, row 0: pixel 0 colour 3, pixels 1 and 15 colour 1.
  pce_vram[0x800] = 0xC001;
  pce_vram[0x800 + 16] = 0x8000;
  const u16 sat = 0x7F00;
  // Mirroring sends pixel p to column 64 + 15 - p, so the colour 3 pixel lands on column 79.
  u16 entries[8] = {64, 32, 64, 0x0000, 64, 64, 64, 0x0800};   // the second mirrored
  for (int i = 0; i < 8; i++) pce_vram[sat + i] = entries[i];
  for (int i = 8; i < 256; i++) pce_vram[sat + i] = 0x3FF;
  pce_palette[0] = 0;
  pce_palette[256 + 1] = 0x038;
  pce_palette[256 + 3] = 0x1C0;
  reg(VDC_HDR, 31);
  reg(VDC_VDW, 223);
  reg(VDC_DVSSR, sat);
  reg(VDC_CR, 0x40);
  to_line(307);
  pce_sprite_list_build(0);
  to_line(305);
  const u16 *row = pce_frame_buffer + 63 * PCE_FRAME_WIDTH;
  const struct { int column; u16 colour; } cases[] = {
      {32, 0x1C0}, {33, 0x038}, {34, 0}, {46, 0}, {47, 0x038},   // as stored
      {64, 0x038}, {65, 0}, {77, 0}, {78, 0x038}, {79, 0x1C0},   // mirrored
  };
  for (const auto &c : cases) EXPECT_EQ(row[c.column] & 0x1FF, c.colour) << "column " << c.column;
}

// Tall and wide sprites: the cells of a sprite are 64 words each, a cell
// row 128 words below the last; a flip mirrors the whole sprite, cells and
// pixels. Every pixel of the sprite has its own colour pattern, and the frame
// is compared pixel by pixel with the stored image read back flipped.
TEST_F(Video, tall_sprites_flip_as_a_whole) {
  struct Row {
    const char *name;
    u16 pattern, attributes;
    u16 base;   // where the image is stored: the pattern's cell with its low bits cleared by size
    s32 width, height;
    bool hflip, vflip;
  } rows[] = {
      {"16x32", 0x20D, 0x1080, 0x4100, 16, 32, false, false},
      {"16x32 vertical flip", 0x20D, 0x9080, 0x4100, 16, 32, false, true},
      {"16x32 both flips", 0x20D, 0x9880, 0x4100, 16, 32, true, true},
      {"32x64", 0x20F, 0x2185, 0x4000, 32, 64, false, false},
      {"32x64 vertical flip", 0x20F, 0xA185, 0x4000, 32, 64, false, true},
      {"32x64 horizontal flip", 0x20F, 0x3985, 0x4000, 32, 64, true, false},
      {"32x64 both flips", 0x20F, 0xA985, 0x4000, 32, 64, true, true},
  };
  auto colour = [](s32 x, s32 y) { return 1 + (x * 7 + y * 3 + (x * y) % 5) % 15; };
  const u16 sat = 0x7F00;
  const s32 left = 48, top_y = 80;
  reg(VDC_HDR, 31);
  reg(VDC_VDW, 223);
  reg(VDC_DVSSR, sat);
  reg(VDC_CR, 0x40);
  pce_palette[0] = 0;
  for (s32 pal : {0, 5})
    for (s32 k = 1; k < 16; k++) pce_palette[256 + pal * 16 + k] = (u16)(k * 33 + pal);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    for (u32 a = 0x3000; a < 0x5000; a++) pce_vram[a] = 0;
    for (s32 y = 0; y < row.height; y++)
      for (s32 x = 0; x < row.width; x++) {
        u32 cell = row.base + 128u * (u32)(y / 16) + 64u * (u32)(x / 16);
        for (s32 plane = 0; plane < 4; plane++)
          if ((colour(x, y) >> plane) & 1) pce_vram[cell + 16 * plane + y % 16] |= (u16)(0x8000 >> (x % 16));
      }
    u16 entry[4] = {(u16)top_y, (u16)left, row.pattern, row.attributes};
    for (int i = 0; i < 4; i++) pce_vram[sat + i] = entry[i];
    for (int i = 4; i < 256; i++) pce_vram[sat + i] = 0x3FF;
    to_line(307);
    pce_sprite_list_build(0);
    to_line(305);
    u16 pal = (u16)((row.attributes & 0xF) * 16);
    s32 wrong = 0;
    for (s32 y = -1; y <= row.height; y++)
      for (s32 x = -1; x <= row.width; x++) {
        bool inside = x >= 0 && y >= 0 && x < row.width && y < row.height;
        s32 sx = row.hflip ? row.width - 1 - x : x, sy = row.vflip ? row.height - 1 - y : y;
        u16 expected = inside ? pce_palette[256 + pal + colour(sx, sy)] : 0;
        u16 got = pce_frame_buffer[(top_y - 1 + y) * PCE_FRAME_WIDTH + left + x] & 0x1FF;
        if (got != expected && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " not " << expected;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Video, supergrafx_layer_order_follows_the_priority_register) {
  pce_vdc_write(PCE_PORT_VDC2_SELECT_0010, 0);   // second controller on
  auto reg2 = [](u32 r, u16 value) {
    pce_vdc_write(16, (u8)r);
    pce_vdc_write(18, (u8)value);
    pce_vdc_write(19, (u8)(value >> 8));
  };
  for (int v = 0; v < 2; v++) {
    // Each controller has 65536 words of its own, and its map uses the palette with its own
    // number, so a colour tells which background won.
    u16 *vram = pce_vram + (v << 16);
    for (int row = 0; row < 8; row++) vram[0x1000 + row] = 0x00FF;   // tile $100: colour 1
    for (int i = 0; i < 32 * 32; i++) vram[i] = (u16)((v << 12) | 0x100);
  }
  u16 *vram1 = pce_vram + 65536;
  for (int row = 0; row < 16; row++) vram1[0x800 + row] = 0xFFFF;   // sprite pattern 64
  u16 sprite[4] = {64, 32, 64, 0x0080};
  for (int i = 0; i < 4; i++) vram1[0x7F00 + i] = sprite[i];
  for (int i = 4; i < 256; i++) vram1[0x7F00 + i] = 0x3FF;
  for (int i = 0; i < 256; i++) pce_vram[0x7F00 + i] = 0x3FF;
  for (u32 i = 0; i < 8192; i++) pce_tile_valid[i] = 0;
  pce_palette[1] = 0x007;          // background of VDC 0
  pce_palette[16 + 1] = 0x038;     // background of VDC 1
  pce_palette[256 + 1] = 0x1C0;    // sprite of VDC 1
  reg(VDC_HDR, 31);
  reg(VDC_VDW, 223);
  reg(VDC_MWR, 0);
  reg(VDC_DVSSR, 0x7F00);
  reg(VDC_CR, 0x80);
  reg2(VDC_MWR, 0);
  reg2(VDC_DVSSR, 0x7F00);
  reg2(VDC_CR, 0xC0);
  struct Case { u8 priority; u16 colour; } cases[] = {{0x00, 0x007}, {0x50, 0x1C0}, {0x70, 0x1C0}};
  // Column 32 lies under the second controller's sprite and changes with the priority value.
  // Column 80 has no sprite, so the first background must win there in all three cases.
  for (const Case &c : cases) {
    pce_vdc_write(PCE_PORT_VPC_PRIORITY_0009, c.priority);
    to_line(307);
    pce_sprite_list_build(1);
    pce_sprite_list_build(0);
    to_line(305);
    EXPECT_EQ(pce_frame_buffer[63 * PCE_FRAME_WIDTH + 32] & 0x1FF, c.colour) << (int)c.priority;
    EXPECT_EQ(pce_frame_buffer[63 * PCE_FRAME_WIDTH + 80] & 0x1FF, 0x007) << "VDC 0's background over VDC 1's";
  }
}
