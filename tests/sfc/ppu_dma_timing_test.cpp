// DMA and HDMA transfers through the page tables and the register dispatch,
// and the scanline counter with its timer IRQs, HDMA schedule and V-blank.
#include "ppu_fixture.h"

#include "frontend/frontend.h"

using PpuDma = PpuFixture;

// Sets up one channel through its registers at $4300 + 16n without starting it. The 24-bit address
// and the count go in low byte first. Register 7, the bank for indirect HDMA, is left alone.
static void channel(s32 n, u8 control, u8 b_address, u32 a_address, u16 count) {
  u16 base = (u16)(0x4300 + 16 * n);
  sfc_dma_reg_write(base + 0, control);
  sfc_dma_reg_write(base + 1, b_address);
  sfc_dma_reg_write(base + 2, (u8)a_address);
  sfc_dma_reg_write(base + 3, (u8)(a_address >> 8));
  sfc_dma_reg_write(base + 4, (u8)(a_address >> 16));
  sfc_dma_reg_write(base + 5, (u8)count);
  sfc_dma_reg_write(base + 6, (u8)(count >> 8));
}

TEST_F(PpuDma, mode_1_to_vram_alternates_low_and_high_bytes) {
  for (s32 i = 0; i < 5; i++) ram[0x1000 + i] = (u8)(0x10 + i);
  w(SFC_REG_VMAIN, 0x80);
  w(SFC_REG_VMADDL, 0x00);
  w(SFC_REG_VMADDH, 0x20);
  // The cycle counter runs down, so the cost of a transfer is the earlier reading minus the later
  // one.
  s32 cycles = cpu65816_get_cycles();
  // The bytes 0x10 to 0x14 go in turn to $2118 and $2119. The address advances after each high
  // byte, so the fifth byte ends up alone in the low half of word 0x2002.
  channel(0, 0x01, 0x18, 0x7E1000, 5);
  w(SFC_REG_MDMAEN, 0x01);
  EXPECT_EQ(cycles - cpu65816_get_cycles(), 5 * 30);
  EXPECT_EQ(sfc_vram_word(0x2000), 0x1110);
  EXPECT_EQ(sfc_vram_word(0x2001), 0x1312);
  EXPECT_EQ(sfc_vram[0x2002 * 2], 0x14);
  EXPECT_EQ(sfc_dma_reg_read(0x4305), 0);
  EXPECT_EQ(sfc_dma_reg_read(0x4306), 0);
  EXPECT_EQ(sfc_dma_reg_read(0x4302), 0x00);   // the register keeps the written address
  // The channel's working address has moved on by 5, unlike the value read back from the register.
  EXPECT_EQ(sfc_regs.dma[0].a_address, 0x7E1005u);
  EXPECT_EQ(io[SFC_REG_MDMAEN], 0);
}

TEST_F(PpuDma, count_zero_moves_65536_bytes_and_fixed_source_repeats_a_byte) {
  ram[0x0040] = 0x77;
  w(SFC_REG_CGADD, 0);
  s32 cycles = cpu65816_get_cycles();
  channel(1, 0x08, 0x22, 0x7E0040, 0);   // fixed address into CGDATA
  w(SFC_REG_MDMAEN, 0x02);
  // A count of 0 stands for 65536. CGRAM takes 512 bytes, so the transfer goes round it 128 times
  // and every entry gets 0x7777.
  EXPECT_EQ(cycles - cpu65816_get_cycles(), 65536 * 30);
  EXPECT_EQ(sfc_cgram[0], 0x7777);
  EXPECT_EQ(sfc_cgram[255], 0x7777);
  EXPECT_EQ(sfc_regs.dma[1].count, 0);
}

TEST_F(PpuDma, b_to_a_reads_the_port_into_memory) {
  colour(0, 0x4321);
  // colour() has moved the CGRAM address on, so it is set back to 0 before the port is read. $213B
  // then gives the low byte first, then the high one.
  w(SFC_REG_CGADD, 0);
  channel(2, 0x80, 0x3B, 0x7E2000, 2);
  w(SFC_REG_MDMAEN, 0x04);
  EXPECT_EQ(ram[0x2000], 0x21);
  EXPECT_EQ(ram[0x2001], 0x43);
}

TEST_F(PpuDma, a_bus_side_on_a_register_moves_nothing) {
  // A-to-B from $00:420B would read the trigger register; B-to-A into $00:420B
  // would start channels from inside a transfer.
  w(SFC_REG_CGADD, 0);
  channel(3, 0x00, 0x22, 0x00420B, 4);
  w(SFC_REG_MDMAEN, 0x08);
  EXPECT_EQ(sfc_cgram[0], 0);
  ram[0x3000] = 0xFF;
  channel(4, 0x80, 0x18, 0x00420B, 1);
  // Channel 5 is armed as a tripwire: if it started, it would copy 0xFF into CGRAM and entry 0
  // would no longer be 0.
  channel(5, 0x00, 0x22, 0x7E3000, 2);
  w(SFC_REG_CGADD, 0);
  w(SFC_REG_MDMAEN, 0x10);   // channel 4 only: no write reaches MDMAEN
  EXPECT_EQ(sfc_cgram[0], 0);
}

TEST_F(PpuDma, hdma_table_starting_with_zero_stops_at_line_zero) {
  ram[0x4000] = 0;
  channel(0, 0x00, 0x32, 0x7E4000, 0);
  io[SFC_REG_HDMAEN] = 0x01;
  sfc_ppu_line = -1;
  sfc_ppu_line_end();
  // sfc_hdma_enable holds the channels still running, apart from the HDMAEN register. A zero line
  // count clears the channel's bit before anything is transferred.
  EXPECT_EQ(sfc_hdma_enable, 0);
  // Entry 256, just behind the 256 palette colours, is the fixed colour that $2132 writes to.
  EXPECT_EQ(sfc_cgram[256], 0);
}

TEST_F(PpuDma, indirect_hdma_repeat_count_transfers_on_consecutive_lines) {
  // Table: $83 then the data pointer $5000; then a stop byte.
  ram[0x4000] = 0x83;
  ram[0x4001] = 0x00;
  ram[0x4002] = 0x50;
  ram[0x4003] = 0x00;
  // In $2132 bit 5 selects red and bit 7 blue, with the intensity in the low five bits: red 1, red
  // 2, then blue 3. Blue leaves red as it was, so the third line gives bgr(2, 0, 3).
  ram[0x5000] = 0x21;
  ram[0x5001] = 0x22;
  ram[0x5002] = 0x83;
  channel(0, 0x40, 0x32, 0x7E4000, 0);
  // The table holds only a 16-bit pointer, so the data bank comes from this register.
  sfc_dma_reg_write(0x4307, 0x7E);
  io[SFC_REG_HDMAEN] = 0x01;
  sfc_ppu_line = -1;
  s32 cycles = cpu65816_get_cycles();
  sfc_ppu_line_end();   // line 0
  EXPECT_EQ(cycles - cpu65816_get_cycles(), 30);
  EXPECT_EQ(sfc_cgram[256], bgr(1, 0, 0));
  sfc_ppu_line_end();
  EXPECT_EQ(sfc_cgram[256], bgr(2, 0, 0));
  sfc_ppu_line_end();
  EXPECT_EQ(sfc_cgram[256], bgr(2, 0, 3));
  // All three lines are done, but the channel stays on until the next line end reads the following
  // table byte.
  EXPECT_EQ(sfc_hdma_enable, 0x01);
  sfc_ppu_line_end();   // reads the stop byte
  EXPECT_EQ(sfc_hdma_enable, 0x00);
}

TEST_F(PpuDma, direct_hdma_counter_without_repeat_transfers_once_then_waits) {
  // Count 2 without the repeat bit: four bytes on the first line, none on the second. Count 1 then
  // sends the next four bytes, and 0 ends the table.
  const u8 table[] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01, 0x55, 0x66, 0x77, 0x88, 0x00};
  for (u32 i = 0; i < sizeof table; i++) ram[0x4000 + i] = table[i];
  channel(1, 0x04, 0x0D, 0x7E4000, 0);   // mode 4: $210D-$2110
  io[SFC_REG_HDMAEN] = 0x02;
  sfc_ppu_line = -1;
  s32 cycles = cpu65816_get_cycles();
  sfc_ppu_line_end();
  EXPECT_EQ(cycles - cpu65816_get_cycles(), 150);
  // A scroll register takes the new byte as its high half and moves its old high half down. After
  // one write 0x11 gives 0x1100, and 0x55 two lines later gives 0x5511.
  EXPECT_EQ(sfc_regs.bg_hofs[0], 0x1100);
  EXPECT_EQ(sfc_regs.bg_vofs[0], 0x2200);
  EXPECT_EQ(sfc_regs.bg_hofs[1], 0x3300);
  EXPECT_EQ(sfc_regs.bg_vofs[1], 0x4400);
  sfc_ppu_line_end();   // waiting line: nothing
  EXPECT_EQ(sfc_regs.bg_hofs[0], 0x1100);
  sfc_ppu_line_end();
  EXPECT_EQ(sfc_regs.bg_hofs[0], 0x5511);
  EXPECT_EQ(sfc_regs.bg_vofs[1], 0x8844);
}

using PpuTiming = PpuFixture;

// Runs one whole frame, lines -1 to 261, which is 263 line ends, and counts those that ask for an
// IRQ. Starting at 261 makes the first call wrap into a new frame. TIMEUP is cleared each time so
// that one IRQ cannot affect the next line.
static s32 irq_lines_in_frame() {
  s32 count = 0;
  sfc_ppu_line = 261;
  for (s32 i = 0; i < 263; i++) {
    if (sfc_ppu_line_end()) count++;
    sfc_io_page[SFC_REG_TIMEUP] = 0;
  }
  return count;
}

TEST_F(PpuTiming, h_timer_fires_every_visible_line_below_1340) {
  w(SFC_REG_NMITIMEN, 0x10);
  w(SFC_REG_HTIMEL, 0x3B);
  w(SFC_REG_HTIMEH, 0x05);   // 1339
  EXPECT_EQ(irq_lines_in_frame(), 226);   // lines -1 to 224
  // Only the low byte changes; the high byte is still 5, so the timer goes from 0x053B to 0x053C,
  // the first value that never fires.
  w(SFC_REG_HTIMEL, 0x3C);   // 1340
  EXPECT_EQ(irq_lines_in_frame(), 0);
  w(SFC_REG_HTIMEL, 0x00);
  w(SFC_REG_HTIMEH, 0x01);   // 256
  EXPECT_EQ(irq_lines_in_frame(), 226);
}

TEST_F(PpuTiming, v_timer_fires_once_and_not_in_vblank) {
  w(SFC_REG_NMITIMEN, 0x30);
  w(SFC_REG_VTIMEL, 100);
  EXPECT_EQ(irq_lines_in_frame(), 1);
  w(SFC_REG_VTIMEL, 230);
  EXPECT_EQ(irq_lines_in_frame(), 0);
}

TEST_F(PpuTiming, overscan_moves_vblank_from_the_next_frame) {
  w(SFC_REG_SETINI, 0x04);
  // The overscan bit takes effect when the frame wraps, so the test goes through a line end from
  // 261 before looking at the height.
  sfc_ppu_line = 261;
  sfc_ppu_line_end();
  EXPECT_EQ(sfc_last_visible_line, 239);
  EXPECT_EQ(sfc_shown_height, 237);
  while (sfc_ppu_line != 225) sfc_ppu_line_end();
  EXPECT_EQ(sfc_ppu_vblank_start(), 0);
  EXPECT_EQ(io[SFC_REG_RDNMI] & 0x80, 0);
}

TEST_F(PpuTiming, vblank_start_renders_the_rest_presents_and_raises_nmi) {
  w(SFC_REG_NMITIMEN, 0x80);
  colour(0, bgr(3, 4, 5));
  sfc_ppu_line = 261;
  sfc_ppu_line_end();
  while (sfc_ppu_line != 225) sfc_ppu_line_end();
  // The result is -1 on the line where V-blank begins with NMI enabled, and 0 when called again
  // one line later.
  EXPECT_EQ(sfc_ppu_vblank_start(), -1);
  EXPECT_EQ(io[SFC_REG_RDNMI] & 0x80, 0x80);
  // 500 is past every line, so later register writes have nothing left to render.
  EXPECT_EQ(sfc_next_render_line, 500);
  EXPECT_EQ(pixel(0, 0), bgr(3, 4, 5));
  EXPECT_EQ(pixel(255, 224), bgr(3, 4, 5));
  sfc_ppu_line_end();
  EXPECT_EQ(sfc_ppu_vblank_start(), 0);   // only on the first V-blank line
}

TEST_F(PpuTiming, scroll_written_during_a_line_shows_from_the_next_line) {
  // BG1: tile 1 (colour 1) in column 0 of the map, tile 0 elsewhere.
  w(SFC_REG_BGMODE, 0);
  w(SFC_REG_TM, 0x01);
  w(SFC_REG_BG1SC, 0x04);   // map at $0400
  solid_tile_2bpp(1, 1);
  // Puts tile 1 in column 0 of all 32 map rows, so the left edge is red on every line until the
  // scroll moves it.
  for (u32 row = 0; row < 32; row++) vram(0x0400 + 32 * row, 1);
  colour(1, bgr(31, 0, 0));
  sfc_ppu_line = 261;
  sfc_ppu_line_end();
  for (s32 line = 0; line <= 50; line++) sfc_ppu_line_end();   // line 50 runs
  w16(SFC_REG_BG1HOFS, 0x0008);                           // column 0 leaves the screen
  while (sfc_ppu_line != 225) sfc_ppu_line_end();
  sfc_ppu_vblank_start();
  EXPECT_EQ(pixel(0, 10), bgr(31, 0, 0));
  EXPECT_EQ(pixel(0, 50), bgr(31, 0, 0));
  EXPECT_EQ(pixel(0, 51), 0);
}
