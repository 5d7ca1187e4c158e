// The Super Famicom machine: entry points, resets, the paused loop, options,
// the information text, the register dispatch with the WRAM port and the pads,
// and the state file through the command loop's load and save.
#include <algorithm>
#include <cstring>

#include "frontend/frontend.h"
#include "frontend/input.h"
#include "frontend/stream.h"
#include "sfc/cpu/cpu65816.h"
#include "sfc/pad.h"
#include "sfc_test_support.h"

TEST(SfcMachine, information_text_describes_the_cartridge) {
  SfcMachine machine;
  // The image size sets the header's size code: 1 MB is 128 units of 8 KB, so k is 7 and the code
  // 10, and 1 << 10 gives the 1024k in the text. RAM code 3 gives 8k in the same way, and country
  // 1 reads as NTSC.
  ASSERT_EQ(machine.open(SfcImage(1 << 20, false, 3, 1)), 0);
  char text[INFO_TEXT_CAPACITY];
  EXPECT_STREQ(sfc_info_text(text),
               "< SUPER FAMICOM >\n\nType : LoROM\nROM Size : 1024k bytes\nSRAM Size : 8k bytes\nNTSC\n");
}

TEST(SfcMachine, options_outside_the_routed_ids_read_zero) {
  SfcMachine machine;
  ASSERT_EQ(machine.open(SfcImage(1 << 16)), 0);
  // The value set is nonzero, so an id that stored it would not read back as zero.
  for (s32 id : {0, 57, 70, 82, 200}) {
    sfc_option_set(id, 5);
    EXPECT_EQ(sfc_option_get(id), 0) << id;
  }
}

TEST(SfcMachine, reset_vector_starts_the_processor_in_emulation_mode) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  // Replaces the $8000 that the image constructor put there. It has to precede open, which writes
  // the bytes to disk and loads them from that file.
  image.vector(0xFFFC, 0x8123);
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_EQ(cpu65816_get_pc(), 0x8123);
  EXPECT_EQ(cpu65816_get_s(), 0x01FF);
  EXPECT_EQ(cpu65816_get_p() & 0x134, 0x134);   // E, M, X, I
}

// A program that shifts, increments and clears bits of its own subroutine in
// ROM, in both widths, then calls it: the ROM image stays as it was loaded,
// so the subroutine still stores $42.
TEST(SfcMachine, read_modify_write_on_its_own_rom_leaves_the_program_intact) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  // Native mode comes first because emulation mode holds the accumulator at 8 bits, and REP could
  // not widen it. The final branch to itself keeps the processor out of the zero-filled ROM until
  // the second frame ends the run.
  image.code(0x8000, {0x18, 0xFB,               // CLC; XCE: native mode
                      0xC2, 0x20,               // REP #$20
                      0xEE, 0x00, 0x90,         // INC $9000 (16 bits)
                      0x0E, 0x00, 0x90,         // ASL $9000 (16 bits)
                      0xE2, 0x20,               // SEP #$20
                      0xCE, 0x00, 0x90,         // DEC $9000
                      0xA9, 0xFF,               // LDA #$FF
                      0x1C, 0x01, 0x90,         // TRB $9001
                      0x6E, 0x02, 0x90,         // ROR $9002
                      0x20, 0x00, 0x90,         // JSR $9000
                      0x8D, 0x11, 0x00,         // STA $0011
                      0x80, 0xFE});             // BRA *
  // Had the writes landed, the word $42A9 would become $42AA, then $8554. DEC would leave $53 at
  // $9000, TRB would clear $9001 and ROR would turn $8D into $46, so no $42 would be stored.
  image.code(0x9000, {0xA9, 0x42, 0x8D, 0x10, 0x00, 0x60});   // LDA #$42; STA $0010; RTS
  ASSERT_EQ(machine.open(image), 0);
  SfcMachine::run_frames(2);
  EXPECT_EQ(sfc_wram[0x10], 0x42);
  // The caller's own store shows that the subroutine returned with A still holding $42.
  EXPECT_EQ(sfc_wram[0x11], 0x42);
  EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), sfc_rom)) << "the ROM image changed";
}

TEST(SfcMachine, soft_reset_keeps_wram_and_hard_reset_clears_it) {
  SfcMachine machine;
  ASSERT_EQ(machine.open(SfcImage(1 << 16)), 0);
  sfc_wram[0x1234] = 0x56;
  // Planted directly in the register image, because a write through sfc_io_write would go to the
  // WRAM port instead.
  sfc_io_page[0x2180] = 0x99;
  sfc_soft_reset();
  EXPECT_EQ(sfc_wram[0x1234], 0x56);
  EXPECT_EQ(sfc_io_page[0x2180], 0);
  sfc_hard_reset();
  EXPECT_EQ(sfc_wram[0x1234], 0);
}

TEST(SfcMachine, paused_machine_presents_the_last_size_once_per_frame) {
  SfcMachine machine;
  ASSERT_EQ(machine.open(SfcImage(1 << 16)), 0);
  u32 pc = (u32)cpu65816_get_pc();
  // The run ends only when frame_done has counted enough frames, so the paused loop must go on
  // calling it or sfc_run would not return.
  frontend_paused = 1;
  SfcMachine::run_frames(3);
  // The flag is global and would otherwise leave later tests paused.
  frontend_paused = 0;
  EXPECT_EQ(SfcMachine::frames, 3);
  EXPECT_EQ(SfcMachine::last_width, 256);
  EXPECT_EQ(SfcMachine::last_height, 222);
  EXPECT_EQ((u32)cpu65816_get_pc(), pc);
}

TEST(SfcMachine, wram_port_writes_and_reads_back_its_address) {
  SfcMachine machine;
  ASSERT_EQ(machine.open(SfcImage(1 << 16)), 0);
  sfc_io_write(0x2181, 0x34);
  sfc_io_write(0x2182, 0x12);
  sfc_io_write(0x2183, 0x01);
  // The port address is now $11234. The write lands there and then steps the address, so the low
  // byte reads back as $35.
  sfc_io_write(0x2180, 0xA5);
  EXPECT_EQ(sfc_wram[0x11234], 0xA5);
  EXPECT_EQ(sfc_io_read(0x2181), 0x35);
  EXPECT_EQ(sfc_io_read(0x2182), 0x12);
  EXPECT_EQ(sfc_io_read(0x2183), 0x01);
  sfc_io_write(0x2183, 0x00);
  sfc_io_write(0x2181, 0xFF);
  sfc_io_write(0x2182, 0xFF);
  // Stored directly, so that the port address stays at $0FFFF for the read. That read steps it to
  // $10000, carrying through all three bytes into $2183.
  sfc_wram[0xFFFF] = 0x11;
  EXPECT_EQ(sfc_io_read(0x2180), 0x11);
  EXPECT_EQ(sfc_io_read(0x2183), 0x01);
}

TEST(SfcMachine, unexpected_registers_behave_as_memory) {
  SfcMachine machine;
  ASSERT_EQ(machine.open(SfcImage(1 << 16)), 0);
  sfc_io_write(0x21FF, 0x3C);
  EXPECT_EQ(sfc_io_read(0x21FF), 0x3C);
  EXPECT_EQ(debug_event_flag, 1);
  sfc_io_write(0x9000, 0x3C);   // beyond the register image: dropped
  EXPECT_EQ(sfc_io_read(0x9000), 0);
}

TEST(SfcMachine, serial_pad_reads_follow_the_button_order) {
  SfcMachine machine;
  ASSERT_EQ(machine.open(SfcImage(1 << 16)), 0);
  // B, Select, Up, Left, A, L held: every other position of the order.
  InputRecord record = {0, {PAD_B2 | PAD_SELECT | PAD_UP | PAD_LEFT | PAD_B1 | PAD_L, 0, 0, 0}, 0};
  sfc_input(&record);
  // Writing 1 and then 0 rewinds the serial position, and each later read returns one button and
  // moves on.
  sfc_io_write(0x4016, 1);
  sfc_io_write(0x4016, 0);
  std::vector<u8> bits;
  for (int i = 0; i < 16; i++) bits.push_back(sfc_io_read(0x4016));
  EXPECT_EQ(bits, (std::vector<u8>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1}));
  // The write of 1 rewinds by itself, and reads advance without a 0 following: first B, held, then
  // the next button, released.
  sfc_io_write(0x4016, 1);
  EXPECT_EQ(sfc_io_read(0x4016), 1);
  EXPECT_EQ(sfc_io_read(0x4016), 0);
  EXPECT_EQ(sfc_io_read(0x4017), 0);   // pad 2 has its own position
}

TEST(SfcMachine, automatic_pad_read_ors_the_register_image) {
  SfcMachine machine;
  ASSERT_EQ(machine.open(SfcImage(1 << 16)), 0);
  InputRecord record = {0, {PAD_RUN, PAD_B1 | PAD_R, 0, PAD_RIGHT | PAD_B6}, 0};
  sfc_input(&record);
  // Each pad is a 16-bit word, low byte at the even address: pad 1 at $4218, pad 2 at $421A, pad 4
  // at $421E. Start is bit 12, so it shows as $10 in the high byte.
  EXPECT_EQ(sfc_io_read(0x4219), 0x10);
  EXPECT_EQ(sfc_io_read(0x4218), 0x00);
  EXPECT_EQ(sfc_io_read(0x421A), 0x90);
  EXPECT_EQ(sfc_io_read(0x421F), 0x01);
  EXPECT_EQ(sfc_io_read(0x421E), 0x40);
  sfc_io_write(0x4218, 0x12);
  EXPECT_EQ(sfc_io_read(0x4218), 0x12);
  // Pad 2 still holds $90, and the stored $02 is merged into it, giving $92.
  sfc_io_write(0x421A, 0x02);
  EXPECT_EQ(sfc_io_read(0x421A), 0x92);
}

// Fixture with an open LoROM cartridge whose 8 KB of RAM backs address $700010, and with the
// global state file name pointing into the test's own folder.
class SfcStateFile : public ::testing::Test {
 protected:
  SfcMachine machine;
  std::string slot;
  void SetUp() override {
    SfcImage image(1 << 16, false, 3);
    ASSERT_EQ(machine.open(image), 0);
    slot = machine.base + ".st1";
    std::strcpy(state_file_name, slot.c_str());
  }
  // Puts a recognisable value in each area the state file must carry: processor, WRAM, cartridge
  // RAM, pads and register image. No frame is run afterwards, so the values stay put until the
  // save.
  void change_machine() {
    cpu65816_regs.a = 0x1234;
    cpu65816_regs.pc = 0x7E0100;
    cpu65816_regs.e = 0;
    cpu65816_regs.m = 0;
    sfc_wram[0x100] = 0xCD;
    sfc_byte(0x700010) = 0xEF;
    sfc_pad_word[2] = 0x0F0F;
    sfc_io_page[0x2181] = 0x77;
  }
};

TEST_F(SfcStateFile, save_and_load_bring_back_processor_memory_and_pads) {
  change_machine();
  ASSERT_EQ(frontend_save_state(), 0);
  std::vector<u8> file = machine.read(slot);
  // Two tags stand back to back: 41 characters of file header, then 17 that open the processor
  // section. The comparison leaves out the literal's terminating zero.
  const char magic[] = "VEXO SUPERFAMICOM State File Version 0.37SUPER FAMICOM CPU";
  ASSERT_GE(file.size(), sizeof magic);
  EXPECT_EQ(std::memcmp(file.data(), magic, sizeof magic - 1), 0);
  // The reset and the two stores below wipe the changed values, so what is found after the load
  // must come from the file.
  sfc_hard_reset();
  sfc_byte(0x700010) = 0;
  sfc_pad_word[2] = 0;
  ASSERT_EQ(frontend_load_state(), 0);
  EXPECT_EQ(cpu65816_get_a(), 0x1234);
  EXPECT_EQ(cpu65816_get_pc(), 0x7E0100);
  EXPECT_EQ(cpu65816_get_p() & 0x120, 0);   // native, 16-bit accumulator
  EXPECT_EQ(sfc_wram[0x100], 0xCD);
  EXPECT_EQ(sfc_byte(0x700010), 0xEF);
  EXPECT_EQ(sfc_pad_word[2], 0x0F0F);
  EXPECT_EQ(sfc_io_page[0x2181], 0x77);
  EXPECT_LT(cpu65816_exit_request, 0);
}

TEST_F(SfcStateFile, load_rejects_foreign_and_truncated_files_leaving_the_machine) {
  change_machine();
  ASSERT_EQ(frontend_save_state(), 0);
  std::vector<u8> good = machine.read(slot);
  // Makes the live machine differ from the saved one, so even a partly applied load would show: A
  // is 0 against $1234, and WRAM holds $11 against $CD.
  sfc_hard_reset();
  sfc_wram[0x100] = 0x11;
  u32 pc = (u32)cpu65816_get_pc();

  std::vector<u8> foreign = good;
  foreign[40] = '9';   // "0.39", a version this program does not know
  // Ends ten bytes into the processor data, after both tags.
  std::vector<u8> truncated(good.begin(), good.begin() + 41 + 17 + 10);
  std::vector<u8> cut_in_memory(good.begin(), good.begin() + (long)good.size() - 40000);
  // A load must refuse the file before changing anything. In the last case the processor data is
  // whole, so applying sections as they are read would already have altered A and the program
  // counter.
  for (const auto &bad : {foreign, truncated, cut_in_memory}) {
    machine.write(bad, slot);
    EXPECT_EQ(frontend_load_state(), -1);
    EXPECT_EQ((u32)cpu65816_get_pc(), pc);
    EXPECT_EQ(cpu65816_get_a(), 0);
    EXPECT_EQ(sfc_wram[0x100], 0x11);
  }
}

TEST_F(SfcStateFile, load_masks_banks_and_forces_emulation_widths) {
  ASSERT_EQ(frontend_save_state(), 0);
  std::vector<u8> file = machine.read(slot);
  // Processor data starts after the two tags, at offset 58. Its values are little-endian.
  size_t cpu = 41 + 17;
  file[cpu + 2] = 0x34;           // X
  file[cpu + 3] = 0x12;
  file[cpu + 12] = 0xFF;          // PBR x $10000: only bits 16-23 count
  file[cpu + 13] = 0xFF;
  file[cpu + 14] = 0xAB;
  file[cpu + 15] = 0xFF;
  file[cpu + 20] = 0x00;          // P = 0 ...
  file[cpu + 21] = 0x01;          // ... with E set
  machine.write(file, slot);
  ASSERT_EQ(frontend_load_state(), 0);
  // The stored word is $FFABFFFF, and bits 16-23 of it are $AB.
  EXPECT_EQ(cpu65816_get_pbr(), 0xAB);
  EXPECT_EQ(cpu65816_get_p() & 0x130, 0x130);
  // E forces 8-bit index registers, so only the low byte of the stored $1234 survives.
  EXPECT_EQ(cpu65816_get_x(), 0x34);
}
