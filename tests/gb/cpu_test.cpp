// Processor behaviour around the scheduler: the EI delay, HALT, RETI, the STOP
// speed switch, the timer and the interrupt registers, run on small programs.
#include <gtest/gtest.h>
#include "gb_test_support.h"
#include "test_host.h"
#include "gb/gb.h"
#include "gb/cpu.h"
#include "gb/lcd.h"
#include "gb/mem.h"
#include "frontend/frontend.h"

using namespace gbtest;

namespace {
struct GbCpu : ::testing::Test {
  void SetUp() override { test_host_reset(); }
  void TearDown() override { gb_close(); }
  static void start(const Rom &rom, u32 settings = 0) {
    ASSERT_TRUE(open_rom(rom, settings));
    frontend_running = -1;
    gb_slice_clocks = gb_clocks_per_tick;
  }
  static void steps(s32 n) {
    for (s32 i = 0; i < n; i++) gb_cpu_step();
  }
};
}  // namespace

TEST_F(GbCpu, ei_enables_after_the_next_instruction) {
  Rom rom(0, 0, 0);
  rom.code(0x150, {0x3E, 0x04, 0xE0, 0xFF, 0x3E, 0x04, 0xE0, 0x0F, 0xFB, 0x06, 0x11, 0x0E, 0x22, 0x18, 0xFE});
  rom.code(0x50, {0x50, 0x59, 0x18, 0xFE});   // LD D,B; LD E,C
  start(rom);
  steps(40);
  EXPECT_EQ(gb_cpu.de, 0x1100);   // LD B ran before the interrupt, LD C did not
  EXPECT_EQ(gb_irq_disabled, 1);
  EXPECT_EQ(gb_irq_flags & GB_IRQ_TIMER, 0);
}

TEST_F(GbCpu, halt_idles_until_the_interrupt_and_reti_returns_past_it) {
  Rom rom(0, 0, 0);
  rom.code(0x150, {0x3E, 0x04, 0xE0, 0xFF, 0x3E, 0x05, 0xE0, 0x07, 0xFB, 0x76, 0x06, 0x77, 0x18, 0xFE});
  rom.code(0x50, {0x0C, 0xD9});   // INC C; RETI
  start(rom);
  steps(7);
  EXPECT_EQ(gb_cpu.pc, 0x159);    // on the HALT
  steps(3);
  EXPECT_EQ(gb_cpu.pc, 0x159);    // still idling
  steps(400);
  EXPECT_GE(gb_cpu.bc & 0xFF, 1);
  EXPECT_EQ(gb_cpu.bc >> 8, 0x77);
}

TEST_F(GbCpu, halt_with_interrupts_disabled_goes_straight_on) {
  Rom rom(0, 0, 0);
  rom.code(0x150, {0xF3, 0x76, 0x06, 0x55, 0x18, 0xFE});
  start(rom);
  steps(2 + 3);   // NOP and JP $0150 first
  EXPECT_EQ(gb_cpu.bc >> 8, 0x55);
}

TEST_F(GbCpu, writing_ie_with_a_pending_flag_takes_the_interrupt_at_once) {
  Rom rom(0, 0, 0);
  rom.code(0x150, {0x3E, 0x01, 0xE0, 0x0F, 0xFB, 0x00, 0xE0, 0xFF, 0x06, 0x99, 0x18, 0xFE});
  rom.code(0x40, {0x78, 0x18, 0xFE});   // LD A,B
  start(rom);
  steps(8);
  EXPECT_EQ(gb_cpu.a, 0x00);   // B was not yet loaded
  EXPECT_EQ(gb_irq_flags & GB_IRQ_VBLANK, 0);
}

TEST_F(GbCpu, stop_switches_speed_only_on_color_with_key1_armed) {
  Rom rom(0, 0, 0, 0x80);
  rom.code(0x150, {0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x04, 0x0E, 0x33, 0x18, 0xFE});
  start(rom, 3);
  steps(2 + 4);
  EXPECT_EQ(gb_speed, 2);
  EXPECT_EQ(gb_clocks_per_tick, 72);
  EXPECT_EQ(gb_key1_read(GB_REG_KEY1_FF4D), 0xFF);
  EXPECT_EQ(gb_cpu.bc, 0x0033);   // the byte after STOP was skipped
  gb_close();
  start(rom, 0);                    // a Game Boy: STOP is a one-byte no-operation
  steps(2 + 5);
  EXPECT_EQ(gb_speed, 1);
  EXPECT_EQ(gb_cpu.bc, 0x0133);
  EXPECT_EQ(gb_key1_read(GB_REG_KEY1_FF4D), 0x7F);
}

TEST_F(GbCpu, timer_raises_one_overflow_per_tick_and_div_keeps_written_values) {
  start(Rom(0, 0, 0));
  gb_io_write(GB_REG_DIV_FF04, 0x37);
  EXPECT_EQ(gb_io_read(GB_REG_DIV_FF04), 0x37);
  gb_io_write(GB_REG_TAC_FF07, 0x05);
  gb_io_write(GB_REG_TMA_FF06, 0xFE);
  gb_io_write(GB_REG_TIMA_FF05, 0x10);
  s32 ticks = 0;
  u8 start_value = gb_io_read(GB_REG_TIMA_FF05);
  gb_timer_tick(1);
  ticks = gb_io_read(GB_REG_TIMA_FF05) - start_value;
  EXPECT_TRUE(ticks == 2 || ticks == 3);
  gb_io_write(GB_REG_TIMA_FF05, 0xFF);
  EXPECT_EQ(gb_timer_tick(1), 1);
  EXPECT_EQ(gb_io_read(GB_REG_TIMA_FF05), 0xFE);   // reloaded, the rest waits for the next tick
  EXPECT_EQ(gb_timer_tick(1), 1);
}

// A reload value that overflows again at once (TMA = $FF at the fastest rate)
// raises the interrupt every tick; the counts held back at each overflow must
// not pile up until the counter's arithmetic overflows (the sanitizers abort).
TEST_F(GbCpu, timer_reloading_to_ff_keeps_overflowing_without_a_growing_backlog) {
  start(Rom(0, 0, 0));
  gb_io_write(GB_REG_TAC_FF07, 0x05);
  gb_io_write(GB_REG_TMA_FF06, 0xFF);
  gb_io_write(GB_REG_TIMA_FF05, 0xFF);
  s32 overflows = 0;
  for (s32 i = 0; i < 20000; i++) overflows += gb_timer_tick(1);
  EXPECT_EQ(overflows, 20000);
  EXPECT_EQ(gb_io_read(GB_REG_TIMA_FF05), 0xFF);
}

// A program that restarts the LCD faster than it reaches V-blank (here by
// writing LY, which restarts the line counter) still ends a frame once per two
// frame periods, so the host keeps presenting, reading input and can quit.
TEST_F(GbCpu, a_program_that_keeps_restarting_the_lcd_still_ends_frames) {
  Rom rom(0, 0, 0);
  rom.code(0x150, {0xE0, 0x44, 0x18, 0xFC});   // LDH ($44),A; JR back
  start(rom);
  s32 before = frames_done;
  for (s32 i = 0; i < 200000 && frames_done - before < 3; i++) gb_cpu_step();
  EXPECT_GE(frames_done - before, 3);
}

TEST_F(GbCpu, undefined_opcode_is_skipped_and_raises_the_debug_event) {
  Rom rom(0, 0, 0);
  rom.code(0x150, {0xD3, 0x06, 0x42, 0x18, 0xFE});
  start(rom);
  debug_event_flag = -1;
  steps(2 + 2);
  EXPECT_EQ(debug_event_flag, 1);
  EXPECT_EQ(gb_cpu.bc >> 8, 0x42);
}

TEST_F(GbCpu, paused_run_still_ends_frames_and_moves_the_clock) {
  start(Rom(0x10, 0, 0));
  gb_option_set(41, 0);
  frontend_paused = 1;
  run_frames(60);
  frontend_paused = 0;
  EXPECT_EQ(gb_option_get(41), 1);
  EXPECT_EQ(gb_cpu.pc, 0x100);   // the processor did not run
}

// Over a quarter of an emulated second (27720 ticks of 36 processor clocks, 72
// at double speed) TIMA counts a quarter of its TAC rate times the speed, each
// overflow reloads TMA and raises IF bit 2 in that tick, and DIV counts 4096
// times the speed. With TAC bit 2 clear TIMA stands still.
TEST_F(GbCpu, timer_counts_at_each_tac_rate_and_reloads_from_tma) {
  start(Rom(0, 0, 0));
  struct Case { u8 tac; s32 speed; s32 counts; };
  const Case cases[] = {
    {0x04, 1, 1024}, {0x05, 1, 65536}, {0x06, 1, 16384}, {0x07, 1, 4096},
    {0x04, 2, 2048}, {0x05, 2, 131072}, {0x06, 2, 32768}, {0x07, 2, 8192},
    {0x01, 1, 0},
  };
  const u8 tma = 0x9C;   // 100 counts from one overflow to the next
  for (const Case &c : cases) {
    gb_speed = c.speed;
    gb_clocks_per_tick = 36 * c.speed;
    gb_io_write(GB_REG_TAC_FF07, c.tac);
    gb_io_write(GB_REG_TMA_FF06, tma);
    gb_io_write(GB_REG_TIMA_FF05, 0x00);
    gb_tick();   // settles what an earlier rate left in the counter's fraction
    gb_io_write(GB_REG_TIMA_FF05, 0x80);
    s32 counts = 0, overflows = 0, div_counts = 0;
    for (s32 i = 0; i < 27720; i++) {
      u8 before = gb_io_read(GB_REG_TIMA_FF05), div_before = gb_io_read(GB_REG_DIV_FF04);
      u8 flags = gb_tick();
      u8 after = gb_io_read(GB_REG_TIMA_FF05);
      div_counts += (u8)(gb_io_read(GB_REG_DIV_FF04) - div_before);
      if (flags & GB_IRQ_TIMER) {
        ASSERT_EQ(after, tma) << "TAC " << (int)c.tac << " tick " << i;
        counts += 256 - before;
        overflows++;
      } else {
        counts += after - before;
      }
    }
    EXPECT_EQ(counts, c.counts) << "TAC " << (int)c.tac << " speed " << c.speed;
    EXPECT_EQ(overflows, c.counts ? 1 + (c.counts - 128) / 100 : 0) << "TAC " << (int)c.tac << " speed " << c.speed;
    EXPECT_EQ(div_counts, 4096 * c.speed) << "TAC " << (int)c.tac << " speed " << c.speed;
  }
  gb_speed = 1;
  gb_clocks_per_tick = 36;
  // The running processor takes the tick's flag into IF. (The ticks above
  // charged line stalls to the processor; it starts on a fresh slice.)
  gb_slice_clocks = gb_clocks_per_tick;
  gb_io_write(GB_REG_TAC_FF07, 0x05);
  gb_io_write(GB_REG_TIMA_FF05, 0xFF);
  gb_irq_flags = 0;
  steps(20);
  EXPECT_EQ(gb_irq_flags & GB_IRQ_TIMER, GB_IRQ_TIMER);
  // In processor clocks: 9000 JRs of 8 clocks with the LCD off (no line
  // stalls) are 72000 clocks, 2000 ticks, and 2000 x 262144 / 110880 counts.
  gb_io_write(GB_REG_LCDC_FF40, 0x00);
  gb_io_write(GB_REG_TMA_FF06, 0x00);
  u16 countdown = gb_tick_countdown;
  s32 counts = 0;
  for (s32 i = 0; i < 9000; i++) {
    u8 before = gb_io_read(GB_REG_TIMA_FF05);
    steps(1);
    counts += (u8)(gb_io_read(GB_REG_TIMA_FF05) - before);
  }
  s32 ticks = (u16)(countdown - gb_tick_countdown);
  EXPECT_GE(ticks, 1999);
  EXPECT_LE(ticks, 2000);
  EXPECT_NEAR(counts, 2000 * 262144 / 110880, 3);
}

// The I/O page: unclaimed bytes, timer bytes and high RAM read back as written;
// IF and IE hold the whole byte; KEY1 takes only bit 0 (reading $7E after
// reset); every write lands in the page image as well; below $FE00 nothing.
TEST_F(GbCpu, io_page_routes_each_register) {
  start(Rom(0, 0, 0));
  EXPECT_EQ(gb_io_read(GB_REG_KEY1_FF4D), 0x7E);
  struct Case { u16 address; u8 value, reads; };
  const Case cases[] = {
    {0xFF03, 0xA5, 0xA5}, {0xFF06, 0x12, 0x12}, {0xFF08, 0x3C, 0x3C}, {0xFF0E, 0x5A, 0x5A},
    {0xFF0F, 0xE5, 0xE5}, {0xFF4D, 0xFF, 0x7F}, {0xFF4D, 0x00, 0x7E}, {0xFF71, 0x33, 0x33},
    {0xFF80, 0x44, 0x44}, {0xFFFE, 0x55, 0x55}, {0xFFFF, 0xE3, 0xE3},
  };
  for (const Case &c : cases) {
    gb_io_write(c.address, c.value);
    EXPECT_EQ(gb_io_read(c.address), c.reads) << std::hex << c.address;
    EXPECT_EQ(gb_io_image[c.address & 0x1FF], c.value) << std::hex << c.address;
  }
  EXPECT_EQ(gb_irq_flags, 0xE5);
  EXPECT_EQ(gb_irq_enable, 0xE3);
  gb_page_table[0xF][0xDFF] = 0x77;   // $FDFF, plain memory below the page
  EXPECT_EQ(gb_io_read(0xFDFF), 0);
  gb_io_write(0xFDFF, 0x11);
  EXPECT_EQ(gb_page_table[0xF][0xDFF], 0x77);
}
