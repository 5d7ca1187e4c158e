// The sound unit's shell and the SPC700's page-0 registers: the boot program
// and its upload protocol through the ports, timers, DSP register access, the
// boot-area mapping, the reply generator and the state section.
#include <gtest/gtest.h>

#include "frontend/helpers.h"
#include "frontend/stream.h"
#include "sfc/apu/apu.h"
#include "test_host.h"

namespace {

class ApuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_host_reset();
    for (s32 id = 69; id <= 81; id++) sfc_apu_option_set(id, 1);
    ASSERT_EQ(sfc_apu_init(), 0);
  }
  void TearDown() override { sfc_apu_close(); }

  // Runs scanlines until the port reads the value; false after a bound.
  bool wait_port(u16 port, u8 value) {
    for (s32 line = 0; line < 2000; line++) {
      if (sfc_apu_port_read(port) == value) return true;
      sfc_apu_run_line();
    }
    return false;
  }
  // Puts a program at $0200 and runs it from there.
  void run_program(const std::vector<u8> &code, s32 lines = 4) {
    for (size_t i = 0; i < code.size(); i++) spc_ram[0x200 + i] = code[i];
    spc700_set_registers(0x200, 0, 0, 0, 0xEF, 0);
    for (s32 i = 0; i < lines; i++) sfc_apu_run_line();
  }
};

}  // namespace

TEST_F(ApuTest, boot_program_signals_and_uploads_a_program_through_the_ports) {
  EXPECT_TRUE(wait_port(0x2140, 0xAA));
  EXPECT_EQ(sfc_apu_port_read(0x2141), 0xBB);
  // MOV $F4,#$5A; BRA -3 (loops on the store), uploaded to $0300.
  const u8 program[] = {0x8F, 0x5A, 0xF4, 0x2F, 0xFB};
  sfc_apu_port_write(0x2141, 1);
  sfc_apu_port_write(0x2142, 0x00);
  sfc_apu_port_write(0x2143, 0x03);
  sfc_apu_port_write(0x2140, 0xCC);
  ASSERT_TRUE(wait_port(0x2140, 0xCC));
  for (u8 i = 0; i < sizeof program; i++) {
    sfc_apu_port_write(0x2141, program[i]);
    sfc_apu_port_write(0x2140, i);
    ASSERT_TRUE(wait_port(0x2140, i)) << "byte " << (int)i;
  }
  // Jump: command 0 with the address, index moved ahead.
  sfc_apu_port_write(0x2141, 0);
  sfc_apu_port_write(0x2142, 0x00);
  sfc_apu_port_write(0x2143, 0x03);
  sfc_apu_port_write(0x2140, sizeof program + 1);
  EXPECT_TRUE(wait_port(0x2140, 0x5A));
  for (u8 i = 0; i < sizeof program; i++) EXPECT_EQ(spc_ram[0x300 + i], program[i]);
}

TEST_F(ApuTest, port_writes_land_in_the_spc700_input_ports_only) {
  sfc_apu_port_write(0x2143, 0x77);
  EXPECT_EQ(spc_ram[0xF7], 0x77);
  // The SPC700's own write of $F4 goes to the output latch, not to what it reads.
  spc_ram[0xF4] = 0x12;
  spc700_io_write(0xF4, 0x34);
  EXPECT_EQ(spc700_io_read(0xF4), 0x12);
  EXPECT_EQ(spc_port_out[4], 0x34);
}

TEST_F(ApuTest, timer_counters_clear_on_read_and_wrap_at_16) {
  spc700_io_write(0xFA, 2);          // timer 0 target 2
  spc700_io_write(0xF1, 0x01);
  for (s32 i = 0; i < 2 * 17; i++) sfc_apu_tick_timer(0);
  EXPECT_EQ(spc700_io_read(0xFD), 1);   // 17 counts wrap past 15
  EXPECT_EQ(spc700_io_read(0xFD), 0);
  // Target 0 divides by 256.
  spc700_io_write(0xFB, 0);
  for (s32 i = 0; i < 255; i++) sfc_apu_tick_timer(1);
  EXPECT_EQ(spc_ram[0xFE], 0);
  sfc_apu_tick_timer(1);
  EXPECT_EQ(spc_ram[0xFE], 1);
  // Setting an enable bit that is already set does not restart the timer.
  sfc_apu_tick_timer(0);
  spc700_io_write(0xF1, 0x01);
  EXPECT_EQ(spc_timer_stage[0], 1);
  spc700_io_write(0xF1, 0x00);
  spc700_io_write(0xF1, 0x01);
  EXPECT_EQ(spc_timer_stage[0], 0);
  // The counters cannot be written.
  spc700_io_write(0xFD, 9);
  EXPECT_EQ(spc_ram[0xFD], 0);
}

TEST_F(ApuTest, timers_tick_8000_and_64000_times_a_second) {
  spc700_io_write(0xFA, 1);
  spc700_io_write(0xFC, 1);
  spc700_io_write(0xF1, 0x05);
  s32 count0 = 0, count2 = 0;
  for (s32 line = 0; line < 262 * 60; line++) {
    sfc_apu_run_line();
    count0 += spc700_io_read(0xFD);
    count2 += spc700_io_read(0xFF);
  }
  EXPECT_NEAR(count0, 8000, 80);
  EXPECT_NEAR(count2, 64000, 640);
}

TEST_F(ApuTest, dsp_registers_through_f2_and_f3) {
  spc700_io_write(0xF2, 0x4C);
  spc700_io_write(0xF3, 0x00);
  sfc_dsp_regs[DSP_KON_4C] = 0x81;
  spc700_io_write(0xF2, 0xCC);   // the top bit of the address is ignored
  EXPECT_EQ(spc700_io_read(0xF3), 0x81);
  sfc_dsp_regs[DSP_ENDX_7C] = 0x0F;
  spc700_io_write(0xF2, 0x7C);
  EXPECT_EQ(spc700_io_read(0xF3), 0x0F);
  EXPECT_EQ(spc700_io_read(0xF3), 0x00);
  sfc_dsp_regs[DSP_ENDX_7C] = 0x0F;
  spc700_io_write(0xF3, 0xFF);   // ENDX, ENVX and OUTX ignore writes
  EXPECT_EQ(sfc_dsp_regs[DSP_ENDX_7C], 0x0F);
}

TEST_F(ApuTest, boot_area_mapping_keeps_and_restores_the_ram_under_it) {
  // Mapped after reset: a store to $FFC0 is dropped.
  run_program({0xE8, 0x99, 0xC5, 0xC0, 0xFF, 0x2F, 0xFE});   // MOV A,#$99; MOV !$FFC0,A; BRA *
  EXPECT_EQ(spc_ram[0xFFC0], spc_boot_program[0]);
  spc700_io_write(0xF1, 0x00);   // unmap: the shadow (the program itself) is copied back
  EXPECT_EQ(spc_boot_unmapped, 1);
  run_program({0xE8, 0x99, 0xC5, 0xC0, 0xFF, 0x2F, 0xFE});
  EXPECT_EQ(spc_ram[0xFFC0], 0x99);
  spc700_io_write(0xF1, 0x80);   // map again: the RAM goes to the shadow
  EXPECT_EQ(spc_ram[0xFFC0], spc_boot_program[0]);
  EXPECT_EQ(spc_boot_shadow[0], 0x99);
  spc700_io_write(0xF1, 0x00);
  EXPECT_EQ(spc_ram[0xFFC0], 0x99);
}

TEST_F(ApuTest, direct_page_one_reads_ram_not_the_registers) {
  sfc_dsp_regs[0x00] = 0x55;
  spc_ram[0xF2] = 0x00;
  spc_ram[0x1F3] = 0x66;
  run_program({0x40, 0xE4, 0xF3, 0x20, 0xFD, 0x2F, 0xFE});   // SETP; MOV A,$F3; CLRP; MOV Y,A; BRA *
  Spc700Registers regs;
  spc700_get_registers(&regs);
  EXPECT_EQ(regs.y, 0x66);
}

TEST_F(ApuTest, execution_budget_runs_one_more_instruction_at_zero) {
  spc_ram[0x200] = 0x00;   // NOP, 2 cycles
  spc_ram[0x201] = 0x00;
  spc700_set_registers(0x200, 0, 0, 0, 0xEF, 0);
  EXPECT_EQ(spc700_execute(160), -160);   // two NOPs: the budget was exactly 0 after the first
  EXPECT_EQ(spc700_execute(0), 0);        // nothing runs on an empty budget
  // Catch-up when the SPC700 is already behind the 65816 runs nothing...
  s32 cpu_left = cpu65816_get_cycles();
  spc_balance = cpu_left - 100;
  spc700_catch_up();
  EXPECT_EQ(spc_balance, cpu_left - 100);
  // ...and when it is ahead of the 65816's position it runs up to it.
  spc700_set_registers(0x200, 0, 0, 0, 0xEF, 0);
  spc_ram[0x200] = 0x2F;   // BRA *
  spc_ram[0x201] = 0xFE;
  spc_balance = cpu_left + 1000;
  spc700_catch_up();
  EXPECT_LE(spc_balance, cpu_left);
  EXPECT_GT(spc_balance, cpu_left - 320);
}

TEST_F(ApuTest, arithmetic_edge_cases) {
  // DIV by zero: A = Y = $FF with V set.
  run_program({0xCD, 0x00, 0x8D, 0x12, 0xE8, 0x34, 0x9E, 0x2F, 0xFE});   // MOV X,#0; MOV Y,#$12; MOV A,#$34; DIV
  Spc700Registers regs;
  spc700_get_registers(&regs);
  EXPECT_EQ(regs.a, 0xFF);
  EXPECT_EQ(regs.y, 0xFF);
  EXPECT_NE(regs.v, 0);
  // ADDW $FFFF + $FFFF = $FFFE, C set, V clear.
  spc_ram[0x10] = 0xFF;
  spc_ram[0x11] = 0xFF;
  run_program({0xE8, 0xFF, 0x8D, 0xFF, 0x7A, 0x10, 0x2F, 0xFE});   // MOV A,#$FF; MOV Y,#$FF; ADDW YA,$10
  spc700_get_registers(&regs);
  EXPECT_EQ(regs.a, 0xFE);
  EXPECT_EQ(regs.y, 0xFF);
  EXPECT_EQ(regs.c, 1);
  EXPECT_EQ(regs.v, 0);
}

TEST_F(ApuTest, with_the_spc700_off_ports_answer_from_the_reply_generator) {
  sfc_apu_option_set(OPT_SFC_EMULATE_SPC700, 0);
  EXPECT_EQ(sfc_apu_port_read(0x2140), 0);   // seed 0 steps to 7
  bool seen_aa = false, seen_bb = false;
  for (s32 i = 0; i < 2000 && !(seen_aa && seen_bb); i++) {
    seen_aa |= sfc_apu_port_read(0x2140) == 0xAA;
    seen_bb |= sfc_apu_port_read(0x2141) == 0xBB;
  }
  EXPECT_TRUE(seen_aa);
  EXPECT_TRUE(seen_bb);
  // Writes are ignored and the per-line step stands still.
  sfc_apu_port_write(0x2140, 0x42);
  EXPECT_EQ(spc_ram[0xF4], 0);
  spc700_io_write(0xF1, 0x01);
  spc700_io_write(0xFA, 1);
  for (s32 i = 0; i < 10; i++) sfc_apu_run_line();
  EXPECT_EQ(spc_ram[0xFD], 0);
}

TEST_F(ApuTest, options_answer_only_their_ids) {
  sfc_apu_option_set(75, 0);
  EXPECT_EQ(sfc_apu_option_get(75), 0);
  sfc_apu_option_set(70, 5);
  EXPECT_EQ(sfc_apu_option_get(70), 0);
  EXPECT_EQ(sfc_apu_option_get(82), 0);
  EXPECT_EQ(sfc_apu_option_get(69), 1);
}

namespace {
std::vector<u8> save_section() { return test_save_to_memory(sfc_apu_state_save); }
s32 load_section(const std::vector<u8> &bytes) {
  EXPECT_EQ(stream_begin_memory_read(bytes.data(), (s32)bytes.size()), 0);
  s32 result = sfc_apu_state_load();
  stream_end_memory_read();
  return result;
}
}  // namespace

TEST_F(ApuTest, state_section_stores_an_untouched_boot_area_as_zeros_and_round_trips) {
  std::vector<u8> bytes = save_section();
  ASSERT_EQ(bytes.size(), 19u + 65536 + 64 + 4 + 17 + 16 + 3 + 8 + 10 + 128 + 8 * 141 + 4);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 19), "SUPER FAMICOM Sound");
  for (s32 i = 0; i < 128; i++) EXPECT_EQ(bytes[19 + 0xFFC0 + i], 0) << i;   // boot area and shadow
  // The unit is unchanged by the save.
  EXPECT_EQ(spc_ram[0xFFC0], spc_boot_program[0]);

  // Play a little, save, disturb, load: the same state comes back.
  EXPECT_TRUE(wait_port(0x2140, 0xAA));
  sfc_dsp_write(DSP_KON_4C, 0x01);
  std::vector<u8> played = save_section();
  sfc_apu_reset();
  spc_ram[0x1234] = 0x99;
  ASSERT_EQ(load_section(played), 0);
  EXPECT_EQ(save_section(), played);
  EXPECT_EQ(spc_ram[0xFFC0], spc_boot_program[0]);
  EXPECT_EQ(spc_boot_shadow[0], spc_boot_program[0]);
}

TEST_F(ApuTest, state_load_rejects_a_foreign_tag_and_bounds_what_it_reads) {
  std::vector<u8> bytes = save_section();
  std::vector<u8> foreign = bytes;
  foreign[0] = 'X';
  spc_ram[0x1234] = 0x5A;
  EXPECT_EQ(load_section(foreign), -1);
  EXPECT_EQ(spc_ram[0x1234], 0x5A);
  // A section cut short fails.
  std::vector<u8> cut(bytes.begin(), bytes.end() - 10);
  EXPECT_EQ(load_section(cut), -1);
  // Hostile voice fields: positions and levels are kept inside their ranges.
  size_t voice0 = 19 + 65536 + 64 + 4 + 17 + 16 + 3 + 8 + 10 + 128;
  for (s32 i = 0; i < 4; i++) bytes[voice0 + 64 + i] = 0xFF;   // ring position
  for (size_t i = voice0 + 64; i < voice0 + 141; i++) bytes[i] = 0x7F;
  for (size_t i = bytes.size() - 4; i < bytes.size(); i++) bytes[i] = 0xFF;   // echo position
  ASSERT_EQ(load_section(bytes), 0);
  EXPECT_LT(sfc_dsp_voices[0].position, (u32)sfc_dsp_voices[0].length);
  EXPECT_LE(sfc_dsp_voices[0].env_level, 0x7FFF);
  EXPECT_LE(sfc_dsp_voices[0].env_phase, 2);
  EXPECT_EQ(dsp_echo_pos, 0xFFFE) << "the last even ring entry";
  // The mixer runs safely over what was loaded, wrapping at the ring's end.
  std::vector<s16> samples(736 * 2);
  SampleRecord record = {samples.data(), 44100, 16, 1, 736, 1};
  EXPECT_EQ(sfc_sound_mix(&record), 0);
  EXPECT_EQ(dsp_echo_pos, 0xFFFE + 2 * 736 - 65536);
}
