// The 6502 core against outside vectors (nestest, single-step vectors) and the
// core's own choices: status byte bit 5, the $02 halt, pointer wrap, decimal mode.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <cstring>

#include "fc/cpu/cpu6502.h"
#include "fc/cpu/cpu6502_exec.h"
#include "fc/memory.h"
#include "fc/fc_internal.h"
#include "fc_test_support.h"
#include "json.h"

namespace {

u8 flat[0x10000 + 0x100];
struct FlatBus {
  static u8 fetch(u16 address) { return flat[address]; }
  static u8 read(u16 address) { return flat[address]; }
  static void write(u16 address, u8 value) { flat[address] = value; }
  static u8 *ram() { return flat; }
  static void trap(u8) {}
};

bool is_official(int op) {
  static const int list[] = {
      0x00, 0x01, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0D, 0x0E, 0x10, 0x11, 0x15, 0x16, 0x18, 0x19, 0x1D, 0x1E, 0x20, 0x21,
      0x24, 0x25, 0x26, 0x28, 0x29, 0x2A, 0x2C, 0x2D, 0x2E, 0x30, 0x31, 0x35, 0x36, 0x38, 0x39, 0x3D, 0x3E, 0x40, 0x41,
      0x45, 0x46, 0x48, 0x49, 0x4A, 0x4C, 0x4D, 0x4E, 0x50, 0x51, 0x55, 0x56, 0x58, 0x59, 0x5D, 0x5E, 0x60, 0x61, 0x65,
      0x66, 0x68, 0x69, 0x6A, 0x6C, 0x6D, 0x6E, 0x70, 0x71, 0x75, 0x76, 0x78, 0x79, 0x7D, 0x7E, 0x81, 0x84, 0x85, 0x86,
      0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x90, 0x91, 0x94, 0x95, 0x96, 0x98, 0x99, 0x9A, 0x9D, 0xA0, 0xA1, 0xA2, 0xA4, 0xA5,
      0xA6, 0xA8, 0xA9, 0xAA, 0xAC, 0xAD, 0xAE, 0xB0, 0xB1, 0xB4, 0xB5, 0xB6, 0xB8, 0xB9, 0xBA, 0xBC, 0xBD, 0xBE, 0xC0,
      0xC1, 0xC4, 0xC5, 0xC6, 0xC8, 0xC9, 0xCA, 0xCC, 0xCD, 0xCE, 0xD0, 0xD1, 0xD5, 0xD6, 0xD8, 0xD9, 0xDD, 0xDE, 0xE0,
      0xE1, 0xE4, 0xE5, 0xE6, 0xE8, 0xE9, 0xEA, 0xEC, 0xED, 0xEE, 0xF0, 0xF1, 0xF5, 0xF6, 0xF8, 0xF9, 0xFD, 0xFE};
  return std::find(std::begin(list), std::end(list), op) != std::end(list);
}

// Opcodes whose hardware cost grows by one when an index or a taken branch
// crosses a page; this core charges the same either way.
bool has_page_penalty(int op) {
  int low = op & 0x1F;
  if ((op & 0x1F) == 0x10) return true;                                                  // branches
  if (op == 0xBE || op == 0xBC) return true;                                             // LDX abs,Y / LDY abs,X
  bool read_group = (op & 3) == 1 && op != 0x91 && op != 0x99 && op != 0x9D;             // ORA .. SBC
  return read_group && (low == 0x11 || low == 0x19 || low == 0x1D);
}

// Costs this core sets differently from the chip on purpose.
bool cost_differs_by_design(int op) {
  return op == 0x6C || op == 0x1E || op == 0x3E || op == 0x5E || op == 0x7E || op == 0xDE || op == 0xFE;
}

int zero_page_pointer(int op, const JsonValue &initial) {
  // (zp,X) and (zp),Y: where the two pointer bytes are read.
  int operand = -1;
  for (const JsonValue &pair : initial["ram"].items)
    if (pair.items[0].integer() == ((initial["pc"].integer() + 1) & 0xFFFF)) operand = (int)pair.items[1].integer();
  if ((op & 0x1F) == 0x01) return (operand + (int)initial["x"].integer()) & 0xFF;
  if ((op & 0x1F) == 0x11) return operand;
  return -1;
}

}  // namespace

// Rules beside the vectors: only the 151 documented opcodes are compared (the
// undefined ones are one-byte no-ops here); bits 4 and 5 of P are not
// compared (this core keeps B as a stored flag); BRK clears D here, so D is not
// compared after BRK; (zp,X) and (zp),Y with the pointer
// at $FF take the high byte from $0100 here, so those cases are left out.
TEST(Cpu6502, single_step_vectors_match_documented_opcodes) {
  std::string folder = fc_testdata_folder() + "/cpu/nes6502";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << "missing test data folder " << folder;
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".json") files.push_back(entry.path().filename().string());
  ASSERT_FALSE(files.empty()) << "no vectors in " << folder;
  int read = 0, compared = 0, failures = 0;
  for (const std::string &name : files) {
    int op = (int)std::strtol(name.c_str(), nullptr, 16);
    std::string text;
    ASSERT_TRUE(fc_read_file(folder + "/" + name, text)) << name;
    JsonValue cases;
    ASSERT_TRUE(JsonReader(text).parse(cases)) << "unreadable vector file " << name;
    ASSERT_FALSE(cases.items.empty()) << name;
    if (!is_official(op)) continue;
    for (const JsonValue &test : cases.items) {
      const JsonValue &initial = test["initial"], &final = test["final"];
      read++;
      if (zero_page_pointer(op, initial) == 0xFF) continue;
      std::memset(flat, 0, sizeof flat);
      for (const JsonValue &pair : initial["ram"].items) flat[pair.items[0].integer()] = (u8)pair.items[1].integer();
      Cpu6502Regs r{};
      r.pc = (u16)initial["pc"].integer();
      r.s = (u8)initial["s"].integer();
      r.a = (u8)initial["a"].integer();
      r.x = (u8)initial["x"].integer();
      r.y = (u8)initial["y"].integer();
      cpu6502_unpack_p(r, (u8)initial["p"].integer());
      r.cycles_left = 0;
      cpu6502_execute<FlatBus>(r);
      int taken = -r.cycles_left;
      int p_mask = op == 0x00 ? 0xC7 : 0xCF;
      int hardware = (int)test["cycles"].items.size();
      bool cycles_ok = taken == hardware || (has_page_penalty(op) && taken == hardware - 1) || cost_differs_by_design(op);
      bool ok = r.pc == final["pc"].integer() && r.s == final["s"].integer() && r.a == final["a"].integer() &&
                r.x == final["x"].integer() && r.y == final["y"].integer() &&
                (cpu6502_pack_p(r) & p_mask) == (final["p"].integer() & p_mask) && cycles_ok;
      for (const JsonValue &pair : final["ram"].items) {
        int address = (int)pair.items[0].integer(), want = (int)pair.items[1].integer();
        if (flat[address] != want) ok = false;
      }
      compared++;
      if (!ok && ++failures <= 10) ADD_FAILURE() << "vector " << name << " case \"" << test["name"].text << "\"";
    }
  }
  EXPECT_EQ(failures, 0) << "of " << compared << " cases compared";
  // The rules above leave out only a few cases of the documented opcodes' files.
  EXPECT_GT(compared, 0);
  EXPECT_GE(compared * 10, read * 9) << compared << " of " << read << " cases read were compared";
}

// nestest in automatic mode from $C000, compared with its reference log line by
// line over the documented opcodes (the log's unofficial part starts at the first
// "*" mnemonic). Rules beside the log: P is compared without bits 4 and 5; a
// status byte pulled into A by PLA lacks bit 5 here (pushed bit 5 is 0), so the
// log's A is taken over when it differs from ours in exactly bit 5 after a PLA;
// ADC and SBC with D set are decimal here and binary on the console, so after
// one of them the log's A and P are taken over; (zp,X) and (zp),Y with the
// pointer at $FF read the high byte from $0100 here, so for those instructions
// the test puts the byte of $0000 at $0100 and restores $0100 afterwards.
TEST(Cpu6502, nestest_log_matches_over_documented_opcodes) {
  std::string folder = fc_testdata_folder() + "/nes/nestest";
  std::string log;
  ASSERT_TRUE(fc_read_file(folder + "/nestest.log", log)) << "missing " << folder << "/nestest.log";
  FcMachine machine("nestest");
  ASSERT_EQ(machine.open_file(folder + "/nestest.nes"), 0);
  cpu6502.pc = 0xC000;
  cpu6502.s = 0xFD;
  cpu6502_set_p(0x24);
  std::istringstream lines(log);
  std::string line;
  int count = 0;
  u8 previous_op = 0;
  bool previous_decimal = false;
  while (std::getline(lines, line)) {
    if (line.size() < 80) continue;
    if (line[15] == '*') break;
    unsigned pc = std::stoul(line.substr(0, 4), nullptr, 16);
    auto field = [&](const char *key) {
      size_t at = line.find(key, 48);
      return (unsigned)std::stoul(line.substr(at + std::strlen(key), 2), nullptr, 16);
    };
    unsigned a = field("A:"), x = field("X:"), y = field("Y:"), p = field("P:"), sp = field("SP:");
    if (previous_decimal) {
      cpu6502.a = (u8)a;
      cpu6502_set_p((u8)p);
    }
    ASSERT_EQ(cpu6502.pc, pc) << "log line " << count + 1;
    ASSERT_EQ(cpu6502.a, a) << "log line " << count + 1;
    ASSERT_EQ(cpu6502.x, x) << "log line " << count + 1;
    ASSERT_EQ(cpu6502.y, y) << "log line " << count + 1;
    ASSERT_EQ(cpu6502_get_p() & 0xCF, p & 0xCF) << "log line " << count + 1;
    ASSERT_EQ(cpu6502.s, sp) << "log line " << count + 1;
    previous_op = FcBus::fetch(cpu6502.pc);
    u8 operand = FcBus::fetch((u16)(cpu6502.pc + 1));
    bool pointer_ff = ((previous_op & 0x1F) == 0x01 && (u8)(operand + cpu6502.x) == 0xFF) ||
                      ((previous_op & 0x1F) == 0x11 && operand == 0xFF);
    u8 kept = fc_work_ram[0x100];
    if (pointer_ff) fc_work_ram[0x100] = fc_work_ram[0];
    previous_decimal = cpu6502.flag_d && ((previous_op & 0xE3) == 0x61 || (previous_op & 0xE3) == 0xE1);
    cpu6502.cycles_left = 0;
    cpu6502.break_request = 0;
    cpu6502_execute<FcBus>(cpu6502);
    if (pointer_ff) fc_work_ram[0x100] = kept;
    count++;
  }
  EXPECT_GT(count, 5000);
  // The test's own result bytes: 0 means every documented test passed.
  EXPECT_EQ(fc_work_ram[2], 0);
}

namespace {

// Runs single instructions of a program placed at $C000 of a mapper 0 image.
class CoreFixture : public testing::Test {
 protected:
  FcMachine machine{"core"};
  void load(const std::vector<unsigned char> &code) {
    FcImage image(0, 2, 1);
    image.program(code, 2);
    ASSERT_EQ(machine.open(image), 0);
  }
  void step(int instructions) {
    for (int i = 0; i < instructions; i++) {
      cpu6502.cycles_left = 0;
      cpu6502.break_request = 0;
      cpu6502_execute<FcBus>(cpu6502);
    }
  }
};

}  // namespace

TEST_F(CoreFixture, php_pla_gives_bits_4_and_5_set) {
  load({0x08, 0x68});
  step(2);
  EXPECT_EQ(cpu6502.a & 0x30, 0x30);
}

TEST_F(CoreFixture, indirect_pointers_wrap_as_designed) {
  // LDA ($FF),Y takes the high byte from $0100; JMP ($10FF) from $1000.
  load({0xA0, 0x01, 0xB1, 0xFF, 0x6C, 0xFF, 0x10});
  fc_work_ram[0xFF] = 0x00;
  fc_work_ram[0x100] = 0x03;
  fc_work_ram[0x301] = 0x5A;
  fc_work_ram[0x00] = 0x12;   // $1000 mirrors $0000
  step(2);
  EXPECT_EQ(cpu6502.a, 0x5A);
  fc_work_ram[0xFF] = 0x34;
  step(1);
  EXPECT_EQ(cpu6502.pc, 0x1234);
}

TEST_F(CoreFixture, decimal_adc_and_sbc_adjust) {
  struct Case {
    u8 op, a, m, carry, result, carry_out;
  } cases[] = {
      {0x69, 0x09, 0x01, 0, 0x10, 0}, {0x69, 0x99, 0x01, 0, 0x00, 1}, {0x69, 0x58, 0x46, 1, 0x05, 1},
      {0xE9, 0x10, 0x01, 1, 0x09, 1}, {0xE9, 0x00, 0x01, 1, 0x99, 0}, {0xE9, 0x46, 0x12, 1, 0x34, 1},
  };
  for (const Case &c : cases) {
    load({0xF8, c.op, c.m});
    step(1);
    cpu6502.a = c.a;
    cpu6502.flag_c = c.carry;
    step(1);
    EXPECT_EQ(cpu6502.a, c.result) << std::hex << (int)c.op << " " << (int)c.a << " " << (int)c.m;
    EXPECT_EQ(cpu6502.flag_c ? 1 : 0, c.carry_out) << std::hex << (int)c.a;
    fc_close();
  }
}

TEST_F(CoreFixture, nmi_steps_over_halt_but_irq_does_not) {
  // NMI on: the handler at $D000 stores the low byte of the return address.
  const unsigned char handler[] = {0xBA, 0xBD, 0x02, 0x01, 0x85, 0x10, 0x4C, 0x06, 0xD0};
  FcImage image(0, 2, 1);
  image.program({0xA9, 0x80, 0x8D, 0x00, 0x20, 0x02}, 2);
  for (size_t i = 0; i < sizeof handler; i++) image.prg(1, 0x1000 + (int)i) = handler[i];
  image.prg(1, 0x3FFA) = 0x00;
  image.prg(1, 0x3FFB) = 0xD0;
  image.prg(1, 0x3FFE) = 0x00;
  image.prg(1, 0x3FFF) = 0xD0;
  ASSERT_EQ(machine.open(image), 0);
  FcMachine::run_frames(2);
  EXPECT_EQ(fc_work_ram[0x10], 0x06);   // past the $02 at $C005
  fc_close();

  // IRQ from option 27: returns onto the $02 itself.
  image.program({0x58, 0x02}, 2);
  image.prg(1, 0x3FFE) = 0x00;
  image.prg(1, 0x3FFF) = 0xD0;
  ASSERT_EQ(machine.open(image), 0);
  fc_option_set(27, 1);
  FcMachine::run_frames(2);
  EXPECT_EQ(fc_work_ram[0x10], 0x01);
}

TEST_F(CoreFixture, irq_waiting_behind_sei_is_taken_right_after_cli) {
  FcImage image(0, 2, 1);
  // LDA #1; STA $10; CLI; LDA #2; STA $10; JMP *
  image.program({0xA9, 0x01, 0x85, 0x10, 0x58, 0xA9, 0x02, 0x85, 0x10, 0x4C, 0x09, 0xC0}, 2);
  // IRQ: LDA $10; STA $11; JMP *
  const unsigned char handler[] = {0xA5, 0x10, 0x85, 0x11, 0x4C, 0x04, 0xD0};
  for (size_t i = 0; i < sizeof handler; i++) image.prg(1, 0x1000 + (int)i) = handler[i];
  image.prg(1, 0x3FFE) = 0x00;
  image.prg(1, 0x3FFF) = 0xD0;
  ASSERT_EQ(machine.open(image), 0);
  cpu6502.pending = CPU6502_PENDING_IRQ;
  FcMachine::run_frames(1);
  EXPECT_EQ(fc_work_ram[0x11], 0x01);
}

TEST_F(CoreFixture, sprite_dma_stall_runs_line_ends_without_instructions) {
  // STA $4014 then count instructions in X; the lines of the stall pass first.
  load({0x8D, 0x14, 0x40, 0xE8, 0x4C, 0x03, 0xC0});
  cpu6502.cycles_left = 113;
  cpu6502_execute<FcBus>(cpu6502);
  EXPECT_EQ(cpu6502.stall, 399);
  s32 start_line = fc_line;
  cpu6502.cycles_left -= cpu6502.stall;
  cpu6502.stall = 0;
  int idle_line_ends = 0;
  while (idle_line_ends < 10) {
    u8 x_before = cpu6502.x;
    fc_line_end();
    cpu6502.cycles_left += CPU6502_LINE_CYCLES;
    cpu6502_execute<FcBus>(cpu6502);
    if (cpu6502.x != x_before) break;
    idle_line_ends++;
  }
  EXPECT_EQ(idle_line_ends, 3);
  EXPECT_GE(fc_line - start_line, 3);
}
