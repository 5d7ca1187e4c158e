// The 65816 inside the machine: width changes taking effect at the next
// instruction, the NMI at V-blank with a program waiting in WAI, IRQ entry
// right after CLI, a command stopping the run at a line end, and a state
// save and load in the middle of a run.
#include <cstring>

#include "frontend/frontend.h"
#include "sfc/cpu/cpu65816.h"
#include "sfc_test_support.h"

namespace {

// CLC; XCE: native mode.
const std::vector<u8> NATIVE = {0x18, 0xFB};

}  // namespace

TEST(Cpu65816Run, rep_and_sep_change_the_widths_of_the_next_instruction) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  std::vector<u8> program = NATIVE;
  std::vector<u8> rest = {
      0xC2, 0x30,               // REP #$30
      0xA9, 0x34, 0x12,         // LDA #$1234
      0x85, 0x10,               // STA $10
      0xA2, 0x78, 0x56,         // LDX #$5678
      0xE2, 0x10,               // SEP #$10
      0x86, 0x14,               // STX $14 (8 bits)
      0xC2, 0x10,               // REP #$10
      0x86, 0x16,               // STX $16 (16 bits, high byte cleared)
      0x80, 0xFE,               // BRA *
  };
  program.insert(program.end(), rest.begin(), rest.end());
  image.code(0x8000, program);
  ASSERT_EQ(machine.open(image), 0);
  sfc_wram[0x15] = 0xEE;
  SfcMachine::run_frames(1);
  EXPECT_EQ(sfc_wram[0x10], 0x34);
  EXPECT_EQ(sfc_wram[0x11], 0x12);
  EXPECT_EQ(sfc_wram[0x14], 0x78);
  EXPECT_EQ(sfc_wram[0x15], 0xEE);
  EXPECT_EQ(sfc_wram[0x16], 0x78);
  EXPECT_EQ(sfc_wram[0x17], 0x00);
}

TEST(Cpu65816Run, nmi_wakes_a_wai_and_returns_past_it) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  std::vector<u8> program = NATIVE;
  std::vector<u8> rest = {
      0xA9, 0x80,               // LDA #$80
      0x8D, 0x00, 0x42,         // STA $4200: NMI on
      0xCB,                     // $8007: WAI
      0xE6, 0x10,               // INC $10
      0x80, 0xFB,               // BRA $8007
  };
  program.insert(program.end(), rest.begin(), rest.end());
  image.code(0x8000, program);
  image.code(0x8100, {0xE6, 0x11, 0xA3, 0x02, 0x85, 0x12, 0x40});   // INC $11; LDA $02,S; STA $12; RTI
  ASSERT_EQ(machine.open(image), 0);
  SfcMachine::run_frames(4);
  EXPECT_GE(sfc_wram[0x11], 3);
  EXPECT_EQ(sfc_wram[0x10], sfc_wram[0x11]);
  EXPECT_EQ(sfc_wram[0x12], 0x08);   // pushed PC: the INC after the WAI
}

TEST(Cpu65816Run, irq_waiting_behind_sei_is_taken_right_after_cli) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  std::vector<u8> program = NATIVE;
  std::vector<u8> rest = {
      0x58,                     // $8002: CLI
      0xE6, 0x13,               // $8003: INC $13
      0x80, 0xFE,               // BRA *
  };
  program.insert(program.end(), rest.begin(), rest.end());
  image.code(0x8000, program);
  // LDA $02,S; STA $12; LDA $13; STA $14; LDA $4211 (acknowledge); BRA *
  image.code(0x8200, {0xA3, 0x02, 0x85, 0x12, 0xA5, 0x13, 0x85, 0x14, 0xAD, 0x11, 0x42, 0x80, 0xFE});
  ASSERT_EQ(machine.open(image), 0);
  sfc_io_page[0x4211] = 0x80;
  SfcMachine::run_frames(1);
  EXPECT_EQ(sfc_wram[0x12], 0x03);   // entered after CLI, before the INC
  EXPECT_EQ(sfc_wram[0x14], 0x00);
  EXPECT_EQ(sfc_wram[0x13], 0x00);
}

TEST(Cpu65816Run, wai_with_interrupts_masked_still_ends_each_line) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  image.code(0x8000, {0xCB, 0x80, 0xFD});   // WAI forever (I set from reset, no NMI)
  ASSERT_EQ(machine.open(image), 0);
  SfcMachine::run_frames(2);
  EXPECT_EQ(SfcMachine::frames, 2);
  EXPECT_EQ(cpu65816_get_pc(), 0x8000);
}

TEST(Cpu65816Run, state_saved_mid_run_continues_at_the_same_instruction) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  std::vector<u8> program = NATIVE;
  std::vector<u8> rest = {
      0xC2, 0x20,               // REP #$20
      0xE6, 0x20,               // $8004: INC $20 (16 bits)
      0x80, 0xFC,               // BRA $8004
  };
  program.insert(program.end(), rest.begin(), rest.end());
  image.code(0x8000, program);
  ASSERT_EQ(machine.open(image), 0);
  SfcMachine::run_frames(1);
  std::string slot = machine.base + ".sta";
  std::strcpy(state_file_name, slot.c_str());
  ASSERT_EQ(frontend_save_state(), 0);
  u16 counter = (u16)(sfc_wram[0x20] | sfc_wram[0x21] << 8);
  EXPECT_GT(counter, 1000);
  SfcMachine::run_frames(1);
  std::vector<u8> after_one(sfc_wram, sfc_wram + 0x40);
  ASSERT_EQ(frontend_load_state(), 0);
  EXPECT_EQ((u16)(sfc_wram[0x20] | sfc_wram[0x21] << 8), counter);
  SfcMachine::run_frames(1);
  EXPECT_EQ(std::vector<u8>(sfc_wram, sfc_wram + 0x40), after_one);
}

TEST(Cpu65816Run, long_dma_leaves_one_instruction_per_line_until_paid) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  image.code(0x8000, {
                         0x9C, 0x00, 0x43,   // STZ $4300: mode 0, A bus to B bus
                         0xA9, 0x80,         // LDA #$80
                         0x8D, 0x01, 0x43,   // STA $4301: B bus $2180
                         0x9C, 0x02, 0x43,   // STZ $4302
                         0x9C, 0x03, 0x43,   // STZ $4303
                         0xA9, 0x7E,         // LDA #$7E
                         0x8D, 0x04, 0x43,   // STA $4304: from $7E:0000
                         0x9C, 0x05, 0x43,   // STZ $4305
                         0x9C, 0x06, 0x43,   // STZ $4306: 65536 bytes
                         0xA9, 0x01,         // LDA #$01
                         0x8D, 0x0B, 0x42,   // STA $420B
                         0xE6, 0x10,         // INC $10
                         0x80, 0xFC,         // BRA INC
                     });
  ASSERT_EQ(machine.open(image), 0);
  SfcMachine::run_frames(1);
  // 1966080 units are about 287 lines: the whole first frame runs one
  // instruction a line, so the loop of two instructions ran about 113 times.
  EXPECT_GE(sfc_wram[0x10], 100);
  EXPECT_LE(sfc_wram[0x10], 125);
  EXPECT_LT(cpu65816_get_cycles(), 0);
}
