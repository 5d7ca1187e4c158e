// The 65816 against the single-step vectors in cpu/65816/ (emulation and
// native files): registers and memory after one instruction, and the cycle
// count where this core's fixed per-opcode charge is meant to agree.
//
// Where this design differs from the chip on purpose, these rules apply:
// - In emulation mode S always lies in page 1; the vectors' initial S is read
//   with its high byte as $01 (the chip cannot hold anything else there).
// - WDM ($42) is a one-byte instruction here: the byte after it runs as an
//   opcode, so the expected PC is one less than the vector's.
// - Cycle counts: one fixed charge per opcode, whatever the widths, the direct
//   page or the page crossings. The count is compared for the cases run with
//   8-bit accumulator and index registers, taken as the charge of the chip's
//   emulation-mode form; WDM's extra fast cycle is not counted.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "sfc/cpu/cpu65816_dispatch.h"
#include "json.h"
#include "sfc_test_support.h"

namespace {

struct CaseResult {
  std::string mismatch;   // empty when everything matched
  bool cycles_compared = false;
  bool cycles_match = true;
};

void load_registers(const JsonValue &state) {
  Cpu65816Registers &r = cpu65816_regs;
  r.e = state.integer("e") ? 1 : 0;
  r.a = (u16)state.integer("a");
  r.x = (u16)state.integer("x");
  r.y = (u16)state.integer("y");
  r.d = (u16)state.integer("d");
  r.s = (u16)state.integer("s");
  if (r.e) r.s = (u16)(0x100 | (r.s & 0xFF));
  r.pc = (u32)(state.integer("pbr") & 0xFF) << 16 | (u32)(state.integer("pc") & 0xFFFF);
  r.dbr = (u32)(state.integer("dbr") & 0xFF) << 16;
  cpu65816_unpack_p((u8)state.integer("p"));
}

CaseResult run_case(SfcFlatMemory &flat, const JsonValue &test) {
  CaseResult result;
  const JsonValue &initial = *test.get("initial");
  const JsonValue &final_state = *test.get("final");
  const JsonValue *ram = initial.get("ram");
  for (const JsonValue &pair : ram->items) flat.at((u32)pair.items[0].number) = (u8)pair.items[1].number;
  load_registers(initial);
  u32 start_pc = cpu65816_regs.pc;
  u8 opcode = flat.at(start_pc);
  bool narrow = cpu65816_regs.m && cpu65816_regs.xflag;

  cpu65816_cycles_left = 1000000;
  cpu65816_exit_request = 0;
  cpu65816_step();
  s32 units = 1000000 - cpu65816_cycles_left;

  const Cpu65816Registers &r = cpu65816_regs;
  char line[512];
  auto check = [&](const char *name, long long got, long long want) {
    if (got != want && result.mismatch.empty()) {
      std::snprintf(line, sizeof line, "%s: %s = %llX, want %llX", test.get("name")->text.c_str(), name, got, want);
      result.mismatch = line;
    }
  };
  long long want_pc = final_state.integer("pc");
  if (opcode == 0x42) want_pc = (want_pc - 1) & 0xFFFF;
  long long want_p = final_state.integer("p");
  long long got_p = cpu65816_pack_p();
  {
    check("pc", r.pc & 0xFFFF, want_pc);
    check("pbr", r.pc >> 16, final_state.integer("pbr"));
    check("a", r.a, final_state.integer("a"));
    check("x", r.x, final_state.integer("x"));
    check("y", r.y, final_state.integer("y"));
    check("s", r.s, final_state.integer("s"));
    check("d", r.d, final_state.integer("d"));
    check("dbr", r.dbr >> 16, final_state.integer("dbr"));
    check("e", r.e ? 1 : 0, final_state.integer("e"));
    check("p", got_p, want_p);
    for (const JsonValue &pair : final_state.get("ram")->items) {
      u32 address = (u32)pair.items[0].number;
      char name[32];
      std::snprintf(name, sizeof name, "ram[%06X]", address);
      check(name, flat.at(address), (long long)pair.items[1].number);
    }
    if (narrow) {
      result.cycles_compared = true;
      s32 per_cycle = start_pc < 0x800000 ? 40 : 30;
      s32 taken_extra = units % per_cycle;   // a taken branch adds 30 units
      s32 charged = units / per_cycle + (taken_extra ? 1 : 0) - (opcode == 0x42 ? 1 : 0);
      result.cycles_match = charged == (s32)test.get("cycles")->items.size();
      if (!result.cycles_match && result.mismatch.empty()) {
        std::snprintf(line, sizeof line, "%s: %d cycles, want %zu", test.get("name")->text.c_str(), charged,
                      test.get("cycles")->items.size());
        result.mismatch = line;
      }
    }
  }
  // Back to zeroed memory for the next case.
  for (const JsonValue &pair : ram->items) flat.at((u32)pair.items[0].number) = 0;
  for (const JsonValue &pair : final_state.get("ram")->items) flat.at((u32)pair.items[0].number) = 0;
  return result;
}

std::vector<std::string> vector_files(const std::string &folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(Cpu65816Vectors, every_case_ends_in_the_expected_registers_and_memory) {
  std::string folder = sfc_testdata("cpu/65816");
  std::vector<std::string> files = vector_files(folder);
  ASSERT_FALSE(files.empty()) << "no 65816 vectors in " << folder << " (set VEXO_TESTDATA)";
  SfcFlatMemory flat;
  cpu65816_reset();
  s32 cases = 0, failed = 0, timed = 0;
  std::vector<std::string> report;
  for (const std::string &file : files) {
    std::string text;
    ASSERT_TRUE(sfc_read_text(file, text)) << file;
    JsonValue tests;
    ASSERT_TRUE(JsonReader(text).parse(tests)) << "cannot parse " << file;
    s32 failed_here = 0;
    for (const JsonValue &test : tests.items) {
      CaseResult result = run_case(flat, test);
      cases++;
      if (result.cycles_compared) timed++;
      if (!result.mismatch.empty()) {
        failed++;
        if (failed_here++ == 0 && report.size() < 40) report.push_back(result.mismatch);
      }
    }
  }
  std::printf("%d cases, %d timed\n", cases, timed);
  std::string joined;
  for (const std::string &line : report) joined += line + "\n";
  EXPECT_EQ(failed, 0) << failed << " of " << cases << " cases differ (" << timed
                       << " timed):\n"
                       << joined;
  // Every case read is compared; the cycle count where the width rule allows.
  EXPECT_GT(cases, 0);
}
