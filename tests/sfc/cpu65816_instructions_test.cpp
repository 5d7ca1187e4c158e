// 65816 instructions on a flat memory, one step at a time: addressing modes
// and their wrap rules, ROM protection, routed 16-bit accesses, decimal
// arithmetic, transfers, block moves, calls, software interrupts and the
// special opcodes, and the per-address charge.
#include "sfc/cpu/cpu65816_dispatch.h"
#include "sfc/pad.h"
#include "sfc_test_support.h"

namespace {

// Each test starts from a freshly reset CPU on its own flat memory. The usual order is native()
// for the mode and widths, then the registers, then code(), then steps(). native() rewrites P and
// PC, so registers and flags set before it can be lost, and code() has to follow it when the
// program is not at 00:8000. Tests that never call native() run in the emulation mode that reset
// leaves.
class Cpu65816Flat : public ::testing::Test {
 protected:
  SfcFlatMemory flat;
  // An alias of the core's global register block, so a write here is what the next step sees, with
  // no copy to load or read back.
  Cpu65816Registers &r = cpu65816_regs;

  void SetUp() override {
    cpu65816_reset();
    // Far more than a test spends. The timing tests compare the value before and after a step, so
    // only the difference matters.
    cpu65816_cycles_left = 100000;
    // The XCE test expects a negative request, which a value left by an earlier test would also
    // satisfy.
    cpu65816_exit_request = 0;
  }
  // Native mode with the given widths, code at 00:8000.
  void native(bool m8, bool x8) {
    r.e = 0;
    // All other bits of P go in as 0, so carry, decimal, N, V and Z start clear. A test that needs
    // one of them set must do it after this call.
    cpu65816_unpack_p((u8)((m8 ? 0x20 : 0) | (x8 ? 0x10 : 0)));
    r.pc = 0x008000;
  }
  // Also moves PC to the first byte, so the next step executes what was just written.
  void code(const std::vector<u8> &bytes, u32 at = 0x008000) {
    flat.put(at, bytes);
    r.pc = at;
  }
  void steps(int n) {
    for (int i = 0; i < n; i++) cpu65816_step();
  }
};

}  // namespace

TEST_F(Cpu65816Flat, direct_page_indexing_wraps_in_bank_zero) {
  native(true, false);
  r.d = 0xFFF0;
  r.x = 0x20;
  flat.at(0x000022) = 0x5A;
  // $FFF0 + $12 + $20 = $10022, which must wrap to $0022. This byte sits where an address without
  // the wrap would land, so a carry into bank 1 reads $A5.
  flat.at(0x010022) = 0xA5;
  code({0xB5, 0x12});   // LDA $12,X
  steps(1);
  EXPECT_EQ(r.a & 0xFF, 0x5A);
}

TEST_F(Cpu65816Flat, absolute_indexing_wraps_in_the_data_bank) {
  native(true, false);
  r.dbr = 0x7E0000;
  r.x = 1;
  flat.at(0x7E0000) = 0x11;
  // The wrong answer for $FFFF + 1: a carry into the bank would leave $7E and read $22 here.
  flat.at(0x7F0000) = 0x22;
  code({0xBD, 0xFF, 0xFF});   // LDA $FFFF,X
  steps(1);
  EXPECT_EQ(r.a & 0xFF, 0x11);
}

TEST_F(Cpu65816Flat, long_pointers_and_long_indexing_carry_into_the_bank) {
  native(true, false);
  // The pointer is $7E:FFFF, and adding Y = 1 gives $7F:0000. Unlike the absolute form, the carry
  // reaches the bank byte.
  flat.put(0x000010, {0xFF, 0xFF, 0x7E});
  flat.at(0x7F0000) = 0x33;
  r.y = 1;
  code({0xB7, 0x10});   // LDA [$10],Y
  steps(1);
  EXPECT_EQ(r.a & 0xFF, 0x33);
  flat.at(0x000001) = 0x44;
  // $FFFFFF + 2 passes the top of the 24-bit space and comes round to $00:0001.
  r.x = 2;
  code({0xBF, 0xFF, 0xFF, 0xFF});   // LDA $FFFFFF,X
  steps(1);
  EXPECT_EQ(r.a & 0xFF, 0x44);
}

TEST_F(Cpu65816Flat, indirect_indexed_wraps_in_the_data_bank) {
  native(true, false);
  r.dbr = 0x120000;
  flat.put(0x000020, {0xFF, 0xFF});
  r.y = 2;
  // The pointer $FFFF plus Y = 2 is $10001. The carry is dropped, so the read stays in bank $12 at
  // offset $0001.
  flat.at(0x120001) = 0x66;
  code({0xB1, 0x20});   // LDA ($20),Y
  steps(1);
  EXPECT_EQ(r.a & 0xFF, 0x66);
}

TEST_F(Cpu65816Flat, stores_to_rom_are_dropped) {
  native(true, true);
  // Page entries cover 8 KB each, so this one marks $C000-$DFFF. The type guards only CPU stores:
  // flat.put below still fills the page.
  sfc_page_type[0x00C000 >> 13] = SFC_PAGE_ROM;
  flat.put(0x00C000, {0x10, 0x20});
  r.a = 0xFF;
  code({0x8D, 0x00, 0xC0, 0x9C, 0x00, 0xC0}, 0x7E0000);   // STA $C000; STZ $C000
  steps(2);
  EXPECT_EQ(flat.at(0x00C000), 0x10);
  // A is $00FF, so a wide store that got through would turn the bytes into $FF $00. Both are
  // checked, because each half of the store has to be dropped.
  native(false, true);
  code({0x8D, 0x00, 0xC0}, 0x7E0000);   // STA $C000, 16 bits
  steps(1);
  EXPECT_EQ(flat.at(0x00C000), 0x10);
  EXPECT_EQ(flat.at(0x00C001), 0x20);
}

// Read-modify-write on a ROM page reads and sets the flags as on RAM, but the
// result is dropped as a plain store is: the image never changes.
TEST_F(Cpu65816Flat, read_modify_write_changes_ram_and_leaves_rom_as_it_was) {
  struct Row {
    const char *name;
    std::vector<u8> program;   // the operand reaches $00:C000 (D = $C000, X = 0)
    bool m8;
    bool carry_in;
    u16 a, before, after;
    bool carry_out, negative, zero;
  } rows[] = {
      {"ASL abs", {0x0E, 0x00, 0xC0}, true, false, 0, 0x81, 0x02, true, false, false},
      {"LSR abs", {0x4E, 0x00, 0xC0}, true, false, 0, 0x81, 0x40, true, false, false},
      {"ROL abs", {0x2E, 0x00, 0xC0}, true, true, 0, 0x41, 0x83, false, true, false},
      {"ROR abs", {0x6E, 0x00, 0xC0}, true, true, 0, 0x02, 0x81, false, true, false},
      {"INC abs", {0xEE, 0x00, 0xC0}, true, false, 0, 0xFF, 0x00, false, false, true},
      {"DEC abs", {0xCE, 0x00, 0xC0}, true, false, 0, 0x00, 0xFF, false, true, false},
      {"TSB abs", {0x0C, 0x00, 0xC0}, true, false, 0x0F, 0xF0, 0xFF, false, false, true},
      {"TRB abs", {0x1C, 0x00, 0xC0}, true, false, 0x0F, 0x1F, 0x10, false, false, false},
      {"INC dp", {0xE6, 0x00}, true, false, 0, 0x7F, 0x80, false, true, false},
      {"TSB dp", {0x04, 0x00}, true, false, 0x02, 0x01, 0x03, false, false, true},
      {"ASL abs,X", {0x1E, 0x00, 0xC0}, true, false, 0, 0x40, 0x80, false, true, false},
      {"DEC dp,X", {0xD6, 0x00}, true, false, 0, 0x01, 0x00, false, false, true},
      {"ASL abs 16", {0x0E, 0x00, 0xC0}, false, false, 0, 0x8001, 0x0002, true, false, false},
      {"LSR abs 16", {0x4E, 0x00, 0xC0}, false, false, 0, 0x0180, 0x00C0, false, false, false},
      {"ROL abs 16", {0x2E, 0x00, 0xC0}, false, true, 0, 0x4000, 0x8001, false, true, false},
      {"ROR abs 16", {0x6E, 0x00, 0xC0}, false, true, 0, 0x0001, 0x8000, true, true, false},
      {"INC abs 16", {0xEE, 0x00, 0xC0}, false, false, 0, 0x00FF, 0x0100, false, false, false},
      {"DEC abs 16", {0xCE, 0x00, 0xC0}, false, false, 0, 0x0000, 0xFFFF, false, true, false},
      {"TSB abs 16", {0x0C, 0x00, 0xC0}, false, false, 0x0F00, 0x00F0, 0x0FF0, false, false, true},
      {"TRB abs 16", {0x1C, 0x00, 0xC0}, false, false, 0x00FF, 0x1234, 0x1200, false, false, false},
      {"INC dp 16", {0xE6, 0x00}, false, false, 0, 0x7FFF, 0x8000, false, true, false},
      {"TRB dp 16", {0x14, 0x00}, false, false, 0x0100, 0x0100, 0x0000, false, false, false},
  };
  // Every row runs on both page types with the same expected flags. Only the expected memory
  // differs.
  for (const Row &row : rows) {
    for (u8 type : {SFC_PAGE_RAM, SFC_PAGE_ROM}) {
      bool rom = type == SFC_PAGE_ROM;
      SCOPED_TRACE(std::string(row.name) + (rom ? " on ROM" : " on RAM"));
      native(row.m8, true);
      sfc_page_type[0x00C000 >> 13] = type;
      // Past the operand's width the bytes are marked, to show they stay.
      u16 high = row.m8 ? 0xA500 : 0;
      flat.put(0x00C000, {(u8)row.before, (u8)((row.before | high) >> 8), 0x5A});
      // With D at $C000 the direct-page rows, whose operand is 0, reach the same address as the
      // absolute ones.
      r.d = 0xC000;
      r.x = 0;
      r.a = row.a;
      r.c = row.carry_in;
      code(row.program, 0x7E0000);
      steps(1);
      // For ASL with $81 in 8 bits the word reads $A502 on RAM and $A581 on ROM. The $A5 shows
      // that the neighbouring byte was not written.
      EXPECT_EQ(flat.at(0x00C000) | flat.at(0x00C001) << 8, (rom ? row.before : row.after) | high);
      EXPECT_EQ(flat.at(0x00C002), 0x5A);
      EXPECT_EQ(r.a, row.a);
      EXPECT_EQ(r.c != 0, row.carry_out);
      EXPECT_EQ((cpu65816_pack_p() & 0x80) != 0, row.negative);
      // For TSB and TRB, Z comes from A AND the old value, not from the result: $0F with $F0
      // stores $FF yet sets Z, and TRB of $0100 with $0100 stores 0 yet leaves it clear.
      EXPECT_EQ((cpu65816_pack_p() & 0x02) != 0, row.zero);
    }
  }
}

TEST_F(Cpu65816Flat, wide_accesses_to_registers_go_low_byte_first) {
  native(false, false);
  sfc_page_type[0x2000 >> 13] = SFC_PAGE_IO;
  sfc_page_type[0x4000 >> 13] = SFC_PAGE_IO;
  // An I/O page still needs a backing pointer, here into the flat memory's own register area at
  // the matching offset.
  sfc_page_table[0x2000 >> 13] = flat.io.data() + 0x2000;
  sfc_page_table[0x4000 >> 13] = flat.io.data() + 0x4000;
  sfc_wram_port_address = 0;
  r.a = 0x1234;
  code({0x8D, 0x81, 0x21});   // STA $2181: $2181 = $34, $2182 = $12
  steps(1);
  EXPECT_EQ(sfc_wram_port_address, 0x1234);
  sfc_pad_word[0] = 0x0009;   // A and Start
  code({0xAD, 0x18, 0x42});   // LDA $4218
  steps(1);
  // A is bit 7 of $4218 and Start is bit 4 of $4219, so the low byte reads $80 and the high byte
  // $10.
  EXPECT_EQ(r.a, 0x1080);
  // The pad word is global, so the buttons would stay pressed for later tests.
  sfc_pad_word[0] = 0;
}

TEST_F(Cpu65816Flat, decimal_arithmetic_per_byte) {
  struct Row {
    bool carry;
    u8 opcode;
    u16 a, operand;
    bool wide;
    u16 result;
    bool carry_out;
  } rows[] = {
      {false, 0x69, 0x09, 0x01, false, 0x10, false},
      {false, 0x69, 0x99, 0x01, false, 0x00, true},
      {true, 0x69, 0x58, 0x46, false, 0x05, true},
      {true, 0xE9, 0x10, 0x01, false, 0x09, true},
      {true, 0xE9, 0x00, 0x01, false, 0x99, false},
      {false, 0x69, 0x1999, 0x0001, true, 0x2000, false},
      {true, 0xE9, 0x1000, 0x0001, true, 0x0999, true},
  };
  for (const Row &row : rows) {
    native(!row.wide, true);
    r.dflag = 1;
    // For SBC a set carry means no borrow: $10 - $01 gives $09 with carry 1, while $00 - $01 gives
    // $99 with carry 0. ADC adds it: $58 + $46 + 1 = 105, so $05 and a carry.
    r.c = row.carry;
    r.a = row.a;
    // Two operand bytes are written in either width. An 8-bit row consumes only the first, and the
    // single step never reaches the second.
    code({row.opcode, (u8)row.operand, (u8)(row.operand >> 8)});
    steps(1);
    u16 mask = row.wide ? 0xFFFF : 0xFF;
    EXPECT_EQ(r.a & mask, row.result) << std::hex << row.a << " " << row.operand;
    EXPECT_EQ(r.c != 0, row.carry_out) << std::hex << row.a;
  }
}

TEST_F(Cpu65816Flat, transfers_into_a_wide_index_copy_all_sixteen_bits) {
  native(true, false);
  r.a = 0xBEEF;
  code({0xAA, 0x8A});   // TAX; TXA
  steps(1);
  // The width follows the destination: X is 16 bits wide, so the high byte of A is copied too,
  // although M is set.
  EXPECT_EQ(r.x, 0xBEEF);
  r.x = 0x1234;
  steps(1);
  EXPECT_EQ(r.a, 0xBE34);   // only the low byte changes with M set
}

TEST_F(Cpu65816Flat, block_moves_one_byte_per_execution) {
  native(true, false);
  r.a = 2;
  r.x = 0x1000;
  r.y = 0x2000;
  flat.put(0x051000, {1, 2, 3});
  code({0x54, 0x06, 0x05, 0xEA});   // MVN $05,$06 (destination $06)
  steps(1);
  // A went from 2 to 1, so PC stays on the instruction and the next step moves another byte. Two
  // more steps take A through 0 to $FFFF, and only then does PC pass the three bytes.
  EXPECT_EQ(r.pc, 0x008000u);
  steps(2);
  EXPECT_EQ(r.pc, 0x008003u);
  EXPECT_EQ(r.a, 0xFFFF);
  EXPECT_EQ(r.x, 0x1003);
  EXPECT_EQ(r.y, 0x2003);
  EXPECT_EQ(r.dbr, 0x060000u);
  EXPECT_EQ(flat.at(0x062002), 3);

  native(true, true);
  r.a = 0;
  r.x = 0;
  r.y = 5;
  code({0x44, 0x00, 0x00});   // MVP
  steps(1);
  // With 8-bit indexes X steps down from 0 to $FF, not $FFFF. A = 0 still moves one byte.
  EXPECT_EQ(r.x, 0xFF);
  EXPECT_EQ(r.y, 4);
}

TEST_F(Cpu65816Flat, long_call_pushes_bank_and_last_byte_and_returns_past_it) {
  native(true, true);
  r.s = 0x1FF;
  flat.at(0x123456) = 0x6B;   // RTL
  code({0x22, 0x56, 0x34, 0x12});
  steps(1);
  EXPECT_EQ(r.pc, 0x123456u);
  // The stack receives $00, $80, $03: the address of the last byte of the four-byte call at $8000.
  // RTL adds 1 to it and resumes at $8004.
  EXPECT_EQ(flat.at(0x0001FF), 0x00);
  EXPECT_EQ(flat.at(0x0001FE), 0x80);
  EXPECT_EQ(flat.at(0x0001FD), 0x03);
  steps(1);
  EXPECT_EQ(r.pc, 0x008004u);
  EXPECT_EQ(r.s, 0x1FF);
}

TEST_F(Cpu65816Flat, brk_in_emulation_mode_and_rti) {
  // The emulation-mode vector, pointing at $9000.
  flat.put(0x00FFFE, {0x00, 0x90});
  flat.at(0x009000) = 0x40;   // RTI
  code({0x00, 0x00});
  r.s = 0x1FF;
  steps(1);
  EXPECT_EQ(r.pc, 0x009000u);
  EXPECT_EQ(flat.at(0x0001FF), 0x80);
  // The return address is $8002, two past the opcode, so RTI also skips the byte after BRK.
  EXPECT_EQ(flat.at(0x0001FE), 0x02);
  EXPECT_EQ(flat.at(0x0001FD) & 0x30, 0x30);
  EXPECT_NE(r.i, 0);
  steps(1);
  EXPECT_EQ(r.pc, 0x008002u);
}

TEST_F(Cpu65816Flat, emulation_stack_stays_in_page_one) {
  r.s = 0x100;
  code({0x48, 0x68});   // PHA; PLA
  r.a = 0x77;
  steps(1);
  EXPECT_EQ(flat.at(0x000100), 0x77);
  // The push writes to $0100 and S then wraps to $01FF instead of $00FF. The pull wraps back the
  // other way before it reads.
  EXPECT_EQ(r.s, 0x1FF);
  steps(1);
  EXPECT_EQ(r.s, 0x100);
}

TEST_F(Cpu65816Flat, xce_into_emulation_forces_eight_bit_and_page_one) {
  native(false, false);
  r.s = 0x0A55;
  r.x = 0x1234;
  // XCE swaps carry and E, so a set carry enters emulation and the old E, 0, comes back in carry.
  r.c = 1;
  code({0xFB});
  steps(1);
  EXPECT_NE(r.e, 0);
  EXPECT_EQ(r.c, 0);
  // The low byte of S survives and the high byte becomes $01. X loses its high byte in the same
  // way: $1234 becomes $34.
  EXPECT_EQ(r.s, 0x0155);
  EXPECT_EQ(r.x, 0x34);
  EXPECT_EQ(cpu65816_pack_p() & 0x30, 0x30);
  EXPECT_LT(cpu65816_exit_request, 0);
}

TEST_F(Cpu65816Flat, stp_and_wdm_do_not_stop) {
  code({0xDB, 0xEA, 0x42, 0xEA, 0xEA});
  steps(2);
  EXPECT_EQ(r.pc, 0x008002u);
  s32 before = cpu65816_cycles_left;
  steps(1);   // WDM: one byte, one extra fast cycle
  EXPECT_EQ(r.pc, 0x008003u);
  // The 80 units a NOP costs at this address, plus 30. The following step runs the byte after WDM
  // as an instruction of its own.
  EXPECT_EQ(before - cpu65816_cycles_left, 2 * 40 + 30);
  steps(1);
  EXPECT_EQ(r.pc, 0x008004u);
}

TEST_F(Cpu65816Flat, wai_stays_put_and_ends_the_line) {
  code({0xCB});
  steps(1);
  EXPECT_EQ(r.pc, 0x008000u);
  // The rest of the budget is thrown away whatever its size, and since PC has not moved, WAI runs
  // again on the next step.
  EXPECT_EQ(cpu65816_cycles_left, -1);
}

TEST_F(Cpu65816Flat, charge_depends_only_on_the_address) {
  struct Row {
    u32 at;
    std::vector<u8> program;
    s32 units;
  } rows[] = {
      {0x008000, {0xEA}, 80},
      {0x808000, {0xEA}, 60},
      {0x008000, {0xD0, 0x00}, 80 + 30},   // BNE taken (Z clear after reset? set below)
      {0x808000, {0xF0, 0x00}, 60},        // BEQ not taken
      {0x008000, {0x80, 0x00}, 80},        // BRA: no extra
      {0x008000, {0xAF, 0x00, 0x00, 0x7E}, 5 * 40},
  };
  for (const Row &row : rows) {
    // The field keeps a result, not the flag: Z counts as set when it is 0. A value of 1 therefore
    // means Z clear, so BNE is taken and BEQ is not.
    r.z = 1;
    code(row.program, row.at);
    s32 before = cpu65816_cycles_left;
    steps(1);
    EXPECT_EQ(before - cpu65816_cycles_left, row.units) << std::hex << row.at << " " << (int)row.program[0];
  }
}

// BIT in the accumulator's width: N and V from the operand's top two bits,
// Z from A AND the operand; the immediate form changes only Z.
TEST_F(Cpu65816Flat, bit_takes_n_and_v_from_the_top_of_its_width) {
  struct Row {
    const char *name;
    std::vector<u8> program;   // memory operands at $00:0040 (X = 2 for the indexed forms)
    bool m8;
    u16 a, operand;
    bool n_before, v_before;
    bool negative, overflow, zero;
  } rows[] = {
      {"abs 16, bit 15", {0x2C, 0x40, 0x00}, false, 0x0001, 0x8000, false, true, true, false, true},
      {"abs 16, bit 14", {0x2C, 0x40, 0x00}, false, 0x8000, 0x4000, true, false, false, true, true},
      {"dp 16, low byte ignored for N and V", {0x24, 0x40}, false, 0x0100, 0x00C0, true, true, false, false, true},
      {"dp,X 16, both", {0x34, 0x3E}, false, 0x0080, 0xC080, false, false, true, true, false},
      {"abs,X 16, Z from the high byte", {0x3C, 0x3E, 0x00}, false, 0x4000, 0x4000, false, false, false, true, false},
      {"abs 8, bit 7", {0x2C, 0x40, 0x00}, true, 0xFF01, 0xFF80, false, true, true, false, true},
      {"dp 8, bit 6, B not in Z", {0x24, 0x40}, true, 0xFF00, 0x4000 | 0x40, false, false, false, true, true},
      {"imm 16 keeps N and V", {0x89, 0x00, 0xC0}, false, 0x0000, 0xC000, false, true, false, true, true},
      {"imm 16, Z from all 16 bits", {0x89, 0x00, 0x80}, false, 0x8000, 0x8000, true, false, true, false, false},
      {"imm 8 keeps N and V", {0x89, 0xC0}, true, 0x0040, 0x00C0, true, true, true, true, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    native(row.m8, true);
    r.x = 2;
    flat.put(0x000040, {(u8)row.operand, (u8)(row.operand >> 8)});
    r.a = row.a;
    // N is held as bit 7 of a value, hence $80, while V is a plain flag.
    r.n = row.n_before ? 0x80 : 0;
    r.v = row.v_before;
    code(row.program);
    steps(1);
    u8 p = cpu65816_pack_p();
    EXPECT_EQ((p & 0x80) != 0, row.negative);
    EXPECT_EQ((p & 0x40) != 0, row.overflow);
    // In the 8-bit row with A = $FF00 and operand $4040 the low bytes share no bits, so Z is set.
    // A 16-bit AND would give $4000 and clear it.
    EXPECT_EQ((p & 0x02) != 0, row.zero);
    EXPECT_EQ(r.a, row.a);
    // An immediate operand is one or two bytes by the M width, so a wrong width would show here as
    // a wrong PC.
    EXPECT_EQ(r.pc, 0x008000u + (u32)row.program.size());
  }
}

// MVN and MVP run once per byte until A passes 0, stepping X and Y in the
// index width: 16 bits wrap inside the bank, 8 bits inside the low byte.
TEST_F(Cpu65816Flat, block_moves_step_the_index_registers_in_their_width) {
  struct Row {
    const char *name;
    u8 opcode;
    bool m8, x8;
    u16 a, x, y;
    std::vector<u16> sources, destinations;   // offsets in banks $05 and $06, in order
    u16 x_after, y_after;
  } rows[] = {
      {"MVN x8 wraps the low byte", 0x54, true, true, 2, 0xFE, 0x10, {0xFE, 0xFF, 0x00}, {0x10, 0x11, 0x12}, 0x01, 0x13},
      {"MVP x8 wraps the low byte", 0x44, true, true, 2, 0x01, 0x01, {0x01, 0x00, 0xFF}, {0x01, 0x00, 0xFF}, 0xFE, 0xFE},
      {"MVN x16 wraps in the bank", 0x54, false, false, 2, 0xFFFE, 0x8000, {0xFFFE, 0xFFFF, 0x0000},
       {0x8000, 0x8001, 0x8002}, 0x0001, 0x8003},
      {"MVP x16 borrows into the high byte", 0x44, false, false, 2, 0x1001, 0x2100, {0x1001, 0x1000, 0x0FFF},
       {0x2100, 0x20FF, 0x20FE}, 0x0FFE, 0x20FD},
      {"MVN x8, A of one byte", 0x54, false, true, 0, 0x80, 0x90, {0x80}, {0x90}, 0x81, 0x91},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share the destination bank, so bytes moved by an earlier row could otherwise pass for
    // this row's. It also erases the program, which is why code() comes later.
    flat.memory.assign(flat.memory.size(), 0);
    native(row.m8, row.x8);
    r.a = row.a;
    r.x = row.x;
    r.y = row.y;
    r.dbr = 0;
    for (size_t i = 0; i < row.sources.size(); i++) flat.at(0x050000 + row.sources[i]) = (u8)(0xA0 + i);
    code({row.opcode, 0x06, 0x05, 0xEA});   // destination bank $06, source bank $05
    s32 executions = 0, before = cpu65816_cycles_left;
    // One table for the whole move, as in a run: nothing between two
    // executions clears the high bytes of X and Y for the instruction.
    while (r.pc == 0x008000u && executions < 1000) {
      cpu65816_step_in(row.m8, row.x8);
      executions++;
    }
    EXPECT_EQ(executions, (s32)row.sources.size());
    // Each byte moved costs seven cycles of 40 units, including the repeated fetch of the
    // instruction.
    EXPECT_EQ(before - cpu65816_cycles_left, executions * 7 * 40);
    EXPECT_EQ(r.pc, 0x008003u);
    EXPECT_EQ(r.a, 0xFFFF);
    EXPECT_EQ(r.dbr, 0x060000u);
    EXPECT_EQ(r.x, row.x_after);
    EXPECT_EQ(r.y, row.y_after);
    for (size_t i = 0; i < row.destinations.size(); i++)
      EXPECT_EQ(flat.at(0x060000 + row.destinations[i]), 0xA0 + i) << "byte " << i;
  }

  // With M set the count still runs on all 16 bits of A: $0100 moves 257 bytes.
  native(true, false);
  r.a = 0x0100;
  r.x = 0x1000;
  r.y = 0x2000;
  code({0x54, 0x06, 0x05});
  s32 executions = 0;
  while (r.pc == 0x008000u && executions < 1000) {
    cpu65816_step_in(true, false);
    executions++;
  }
  // A count kept in the low byte alone would go from $00 to $FF and stop after one byte.
  EXPECT_EQ(executions, 257);
  EXPECT_EQ(r.a, 0xFFFF);
  EXPECT_EQ(r.x, 0x1101);
}
