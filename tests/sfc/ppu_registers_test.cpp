// Picture-processor registers and ports: catch-up only on real changes, the
// VRAM prefetch and address translation, CGRAM and OAM ports, multiplier and
// divider, the counter latch, and the state section.
#include "ppu_fixture.h"

#include <vector>

#include "frontend/helpers.h"
#include "frontend/stream.h"
#include "support/test_host.h"

using PpuRegisters = PpuFixture;

// Arms the catch-up: the running line is `line` and nothing of it is drawn yet.
static void pending_line(s32 line) {
  // With both at the same line, one real change draws just that line and moves
  // sfc_next_render_line to line + 1. A mark that stays put therefore means nothing was drawn.
  sfc_render_line = line;
  sfc_next_render_line = line;
}

TEST_F(PpuRegisters, rewriting_a_register_with_its_value_renders_nothing) {
  w(SFC_REG_BGMODE, 1);
  pending_line(10);
  w(SFC_REG_BGMODE, 1);
  EXPECT_EQ(sfc_next_render_line, 10);
  w(SFC_REG_BGMODE, 2);
  EXPECT_EQ(sfc_next_render_line, 11);
}

TEST_F(PpuRegisters, cgram_pair_with_the_same_colour_renders_nothing_but_advances) {
  // Runs while the mark is still at the fixture's 500, so setting up the entry draws nothing.
  colour(5, 0x1234);
  pending_line(3);
  colour(5, 0x1234);
  EXPECT_EQ(sfc_next_render_line, 3);
  // One byte is enough to count as a change: it lands in the low half of entry 6 at once, the high
  // half still being zero.
  w(SFC_REG_CGDATA, 0x34);   // address 6 now
  EXPECT_EQ(sfc_next_render_line, 4);
  EXPECT_EQ(sfc_cgram[6], 0x0034);
}

TEST_F(PpuRegisters, catch_up_draws_nothing_in_a_frame_the_writer_skips) {
  frontend_frame_skip = 2;
  sfc_frame_skip_count = 1;
  pending_line(5);
  w(SFC_REG_BGMODE, 3);
  EXPECT_EQ(sfc_next_render_line, 5);
  // TearDown does not restore this global, so the test does.
  frontend_frame_skip = 0;
}

TEST_F(PpuRegisters, vram_reads_return_the_new_address_first_then_prefetch) {
  for (u32 i = 0; i < 4; i++) vram(0x100 + i, (u16)(0xA000 + i));
  w(SFC_REG_VMAIN, 0x80);   // increment after the high byte
  w(SFC_REG_VMADDL, 0x01);
  w(SFC_REG_VMADDH, 0x01);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_VMDATALREAD), 0x01);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_VMDATAHREAD), 0xA0);   // word $101, address moves to $102
  // The word at a new address comes out twice, first directly and then from the prefetch, so $102
  // only appears on the third low read.
  EXPECT_EQ(sfc_ppu_read(SFC_REG_VMDATALREAD), 0x01);   // prefetched word $101
  EXPECT_EQ(sfc_ppu_read(SFC_REG_VMDATAHREAD), 0xA0);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_VMDATALREAD), 0x02);
}

TEST_F(PpuRegisters, vram_writes_advance_by_the_increment_and_wrap_at_15_bits) {
  w(SFC_REG_VMAIN, 0x01);   // 32 words after the low byte
  w(SFC_REG_VMADDL, 0xF0);
  w(SFC_REG_VMADDH, 0x7F);
  w(SFC_REG_VMDATAL, 0x11);
  w(SFC_REG_VMDATAL, 0x22);
  EXPECT_EQ(sfc_vram[0x7FF0 * 2], 0x11);
  EXPECT_EQ(sfc_vram[0x0010 * 2], 0x22);
  // $7FF0 + 32 = $8010, which wraps to $0010 for the second byte; 32 more leaves $0030.
  EXPECT_EQ(sfc_regs.vram_address, 0x0030);
}

TEST_F(PpuRegisters, translation_forces_increment_one_and_remaps_the_address) {
  w(SFC_REG_VMAIN, 0x04);
  EXPECT_EQ(sfc_regs.vram_increment, 1);
  EXPECT_EQ(sfc_regs.vram_translation, 32);
  // aaaaaaaaBBBccccc -> aaaaaaaacccccBBB: $0021 (BBB=1, ccccc=1) lands at $0009.
  w(SFC_REG_VMADDL, 0x21);
  w(SFC_REG_VMADDH, 0x00);
  w(SFC_REG_VMDATAL, 0x5A);
  EXPECT_EQ(sfc_vram[0x0009 * 2], 0x5A);
}

TEST_F(PpuRegisters, vram_write_redecodes_only_the_tiles_it_touches) {
  solid_tile_4bpp(16, 1);   // 4-bpp tile 1
  // This read decodes the tile. Without it the valid flag would still be 0 from vram(), and the
  // check after the write would prove nothing.
  EXPECT_EQ(sfc_tile_4bpp(1)[0], 1);
  w(SFC_REG_VMAIN, 0x80);
  w(SFC_REG_VMADDL, 16 + 8);   // planes 2-3 of row 0
  w(SFC_REG_VMADDH, 0);
  w(SFC_REG_VMDATAL, 0xFF);
  EXPECT_EQ(sfc_tile_valid_4bpp[1], 0);
  // The low byte of word 24 is plane 2, worth 4, so row 0 goes from 1 to 1 + 4 = 5. Row 1,
  // starting at pixel 8, keeps 1.
  EXPECT_EQ(sfc_tile_4bpp(1)[0], 5);
  EXPECT_EQ(sfc_tile_4bpp(1)[8], 1);
}

TEST_F(PpuRegisters, divider_by_zero_and_multiplier) {
  w(SFC_REG_WRDIVL, 0x34);
  w(SFC_REG_WRDIVH, 0x12);
  // Writing the divisor performs the division. By zero, the quotient is $FFFF and the remainder is
  // the dividend itself.
  w(SFC_REG_WRDIVB, 0);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDDIVL), 0xFF);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDDIVH), 0xFF);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDMPYL), 0x34);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDMPYH), 0x12);
  // The dividend is not written again, so it has to survive the first division.
  w(SFC_REG_WRDIVB, 0x10);   // $1234 / 16 = $123 rest 4
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDDIVL), 0x23);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDDIVH), 0x01);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDMPYL), 0x04);
  // The product is read from the same register pair as the remainder, so it replaces the 4 left
  // there.
  w(SFC_REG_WRMPYA, 200);
  w(SFC_REG_WRMPYB, 100);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDMPYL) | sfc_ppu_read(SFC_REG_RDMPYH) << 8, 20000);
}

TEST_F(PpuRegisters, mode7_product_is_signed) {
  w16(SFC_REG_M7A, 0x0100);
  // $FF counts as -1: 256 * -1 = -256, which is $FFFF00 in 24 bits.
  w(SFC_REG_M7B, 0xFF);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_MPYL), 0x00);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_MPYM), 0xFF);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_MPYH), 0xFF);
}

TEST_F(PpuRegisters, oam_address_wraps_at_544) {
  w(SFC_REG_OAMADDL, 0);
  w(SFC_REG_OAMADDH, 0);
  // The 545th byte goes back to offset 0 and replaces the 0 written first with 544 & $FF = $20, so
  // the wrap shows in the data as well as in the address.
  for (s32 i = 0; i < 545; i++) w(SFC_REG_OAMDATA, (u8)i);
  EXPECT_EQ(sfc_regs.oam_address, 1);
  EXPECT_EQ(sfc_oam[0], (u8)544);
  EXPECT_EQ(sfc_oam[543], (u8)543);
}

TEST_F(PpuRegisters, oam_rotation_picks_the_first_object) {
  w(SFC_REG_OAMADDH, 0x80);
  w(SFC_REG_OAMADDL, 5);
  EXPECT_EQ(sfc_regs.first_object, 5);
  // With bit 7 clear, a new low byte leaves the chosen object alone.
  w(SFC_REG_OAMADDH, 0x00);
  w(SFC_REG_OAMADDL, 9);
  EXPECT_EQ(sfc_regs.first_object, 5);
}

TEST_F(PpuRegisters, counter_latch_in_vblank_reads_zero_and_acknowledges_the_timer) {
  io[SFC_REG_TIMEUP] = 0x80;
  sfc_ppu_line = 230;
  EXPECT_EQ(sfc_ppu_read(SFC_REG_SLHV), 0);
  EXPECT_EQ(io[SFC_REG_TIMEUP], 0);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_OPHCT), 0);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_OPHCT), 0);
  // The count is the line plus one. The first read gives its low byte, the next its high byte,
  // which is 0 for 231.
  EXPECT_EQ(sfc_ppu_read(SFC_REG_OPVCT), 231 & 0xFF);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_OPVCT), 0);
}

TEST_F(PpuRegisters, rdnmi_and_timeup_clear_their_flags_when_read) {
  io[SFC_REG_RDNMI] = 0x82;
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDNMI), 0x82);
  // Only bit 7 is cleared by the read; the other bits stay.
  EXPECT_EQ(sfc_ppu_read(SFC_REG_RDNMI), 0x02);
  io[SFC_REG_TIMEUP] = 0xC0;
  EXPECT_EQ(sfc_ppu_read(SFC_REG_TIMEUP), 0xC0);
  EXPECT_EQ(sfc_ppu_read(SFC_REG_TIMEUP), 0x40);
  sfc_ppu_line = 100;
  EXPECT_EQ(sfc_ppu_read(SFC_REG_HVBJOY) & 0x80, 0);
  sfc_ppu_line = 225;
  EXPECT_EQ(sfc_ppu_read(SFC_REG_HVBJOY) & 0x80, 0x80);
}

TEST_F(PpuRegisters, coldata_sets_the_chosen_components_of_the_fixed_colour) {
  w(SFC_REG_COLDATA, 0x20 | 5);   // red
  // Bits 5, 6 and 7 select red, green and blue, and the low five bits are the value. Red is not
  // selected here and keeps its 5.
  w(SFC_REG_COLDATA, 0xC0 | 9);   // green and blue
  EXPECT_EQ(sfc_cgram[256], bgr(5, 9, 9));
  EXPECT_EQ(sfc_colour_table[256], bgr(5, 9, 9));
}

TEST_F(PpuRegisters, brightness_scales_the_colour_table) {
  colour(1, bgr(31, 15, 30));
  sfc_next_render_line = 500;
  w(SFC_REG_INIDISP, 0x05);
  sfc_colour_table_rebuild();
  // Each component is multiplied by brightness / 15 and truncated: 31 * 5 / 15 gives 10.
  EXPECT_EQ(sfc_colour_table[1], bgr(31 * 5 / 15, 15 * 5 / 15, 30 * 5 / 15));
  w(SFC_REG_INIDISP, 0x8F);   // forced blank: black
  sfc_colour_table_rebuild();
  EXPECT_EQ(sfc_colour_table[1], 0);
}

// ---------------------------------------------------------------------------
// State section

static std::vector<u8> save_section() { return test_save_to_memory(sfc_ppu_state_save); }

static s32 load_section(const std::vector<u8> &bytes) {
  stream_begin_memory_read(bytes.data(), (s32)bytes.size());
  // The result is held so that the memory stream is closed after a rejected load too.
  s32 result = sfc_ppu_state_load();
  stream_end_memory_read();
  return result;
}

TEST_F(PpuRegisters, state_round_trip_restores_registers_and_memories) {
  colour(7, bgr(1, 2, 3));
  // The low two bits are the map size (1), the rest the base: $44 << 8 = $4400.
  w(SFC_REG_BG1SC, 0x45);
  w16(SFC_REG_BG1HOFS, 0x0123);
  w(SFC_REG_WH0, 40);
  w(SFC_REG_W12SEL, 0x03);
  vram(0x1234, 0xBEEF);
  sfc_oam[17] = 0x99;
  sfc_regs.dma[3].a_address = 0x7E1234;
  sfc_ppu_line = 100;
  std::vector<u8> bytes = save_section();
  // Pins the section's length, so a field added, dropped or resized fails here even if it
  // round-trips.
  EXPECT_EQ(bytes.size(), 19u + 8 + 9 + 40 + 6 + 12 + 2 + 514 + 12 * 11 + 11 + 8 * 19 + 1 + 131072);
  // Without the reset the live state would still hold these values, and a load that did nothing
  // could pass.
  sfc_ppu_reset();
  ASSERT_EQ(load_section(bytes), 0);
  EXPECT_EQ(sfc_cgram[7], bgr(1, 2, 3));
  EXPECT_EQ(sfc_regs.bg_size[0], 1);
  EXPECT_EQ(sfc_regs.bg_screen_base[0], 0x4400);
  EXPECT_EQ(sfc_regs.bg_hofs[0], 0x0123);
  EXPECT_EQ(sfc_line_hofs[0][200], 0x0123);
  EXPECT_EQ(sfc_regs.window_left[0], 40);
  EXPECT_EQ(sfc_regs.window_select[0], 3);
  EXPECT_EQ(sfc_vram_word(0x1234), 0xBEEF);
  EXPECT_EQ(sfc_oam[17], 0x99);
  EXPECT_EQ(sfc_regs.dma[3].a_address, 0x7E1234u);
  EXPECT_EQ(sfc_ppu_line, 100);
  EXPECT_EQ(sfc_next_render_line, 500);
}

TEST_F(PpuRegisters, state_line_out_of_range_loads_as_zero) {
  sfc_ppu_line = 300;
  std::vector<u8> bytes = save_section();
  // A live value other than 0 shows that the load really stores zero instead of leaving the line
  // alone.
  sfc_ppu_line = 7;
  ASSERT_EQ(load_section(bytes), 0);
  EXPECT_EQ(sfc_ppu_line, 0);
}

TEST_F(PpuRegisters, state_load_rejects_foreign_or_short_sections_and_changes_nothing) {
  colour(9, bgr(4, 4, 4));
  std::vector<u8> bytes = save_section();
  // Differs from the saved colour, so a rejected load that had already copied the palette would
  // show.
  colour(9, bgr(8, 8, 8));
  std::vector<u8> foreign = bytes;
  foreign[0] = 'X';
  EXPECT_EQ(load_section(foreign), -1);
  // The tag still matches and only the tail is missing, so the load must notice the shortage
  // before it changes anything.
  std::vector<u8> shorter(bytes.begin(), bytes.end() - 100);
  EXPECT_EQ(load_section(shorter), -1);
  EXPECT_EQ(sfc_cgram[9], bgr(8, 8, 8));
}

TEST_F(PpuRegisters, state_values_are_brought_into_range) {
  std::vector<u8> bytes = save_section();
  // OAM address field (after tag, two u32, two u16 and one u8) set to $FFFF.
  bytes[19 + 8 + 5] = 0xFF;
  bytes[19 + 8 + 6] = 0xFF;
  ASSERT_EQ(load_section(bytes), 0);
  // OAM has 544 bytes, so a larger address would send the next OAMDATA write past its end.
  EXPECT_LT(sfc_regs.oam_address, 544);
}

TEST_F(PpuRegisters, a_second_init_replaces_the_buffers_and_resets) {
  colour(3, bgr(1, 1, 1));
  // TearDown closes only once, so this call has to release the first set itself.
  ASSERT_EQ(sfc_ppu_init(), 0);   // the leak checker of the sanitizer build watches the first set
  EXPECT_EQ(sfc_cgram[3], 0);
  EXPECT_EQ(sfc_regs.vram_increment, 1);
  EXPECT_EQ(sfc_priority[SFC_ORIGIN], 0xFF);
}
