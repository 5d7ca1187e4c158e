// Timer steps and TIRQ, joypad port with multitap and 6-button pad.
#include "pce/cpu/huc6280.h"
#include "pce/memory.h"
#include "pce/pad.h"
#include "pce/timer.h"
#include "pce_fixture.h"

using TimerInterrupt = PceFixture;

TEST(Timer, reload_zero_raises_tirq_every_four_or_five_half_lines) {
  pce_timer_reset();
  pce_timer_write(0, 0);
  pce_timer_write(1, 1);
  std::vector<int> gaps;
  int last = 0;
  for (int half_line = 1; half_line <= 3144; half_line++) {
    if (pce_timer_tick()) {
      gaps.push_back(half_line - last);
      last = half_line;
    }
  }
  EXPECT_EQ(gaps.size(), 699u);   // 6992 steps a second, a tenth of a second
  for (int gap : gaps) EXPECT_TRUE(gap == 4 || gap == 5) << gap;
}

TEST(Timer, enabling_reloads_every_time_and_counts_down_reload_plus_one_steps) {
  pce_timer_reset();
  pce_timer_write(0, 0x85);   // 7 bits kept
  pce_timer_write(1, 1);
  EXPECT_EQ(pce_timer_read(), 5);
  for (int i = 0; i < 10; i++) pce_timer_tick();
  EXPECT_LT(pce_timer_read(), 5);
  pce_timer_write(1, 1);
  EXPECT_EQ(pce_timer_read(), 5);
  pce_timer_write(1, 0);
  for (int i = 0; i < 100; i++) EXPECT_EQ(pce_timer_tick(), 0);
}

TEST_F(TimerInterrupt, a_program_counts_about_117_timer_interrupts_a_frame) {
  TinyRom rom;
  rom.bytes({0x78,                     // SEI
             0xA9, 0x00, 0x8D, 0x00, 0x0C,   // reload 0
             0xA9, 0x01, 0x8D, 0x01, 0x0C,   // enable
             0xA9, 0x03, 0x8D, 0x02, 0x14,   // mask IRQ1 and IRQ2
             0x58,                     // CLI
             0x80, 0xFE});             // BRA *
  rom.at(0xE040).bytes({0xEE, 0x00, 0x20,   // INC $2000
                        0x8D, 0x03, 0x14,   // acknowledge
                        0x40});             // RTI
  rom.vector(0xFFFA, 0xE040);
  ASSERT_EQ(open_image(rom.bank), 0);
  run_frames(1);
  int first = pce_work_ram[0];
  run_frames(1);
  int per_frame = (pce_work_ram[0] - first) & 0xFF;
  EXPECT_GE(per_frame, 116);
  EXPECT_LE(per_frame, 118);
  EXPECT_EQ(huc6280_irq_status & HUC6280_TIRQ, 0) << "acknowledged";
}

namespace {
u32 no_pads[5] = {0, 0, 0, 0, 0};
}

TEST(Pad, buttons_and_directions_read_low_active_on_the_two_sel_phases) {
  pce_pad_init();
  u32 pads[5] = {PAD_B1 | PAD_RUN | PAD_UP | PAD_LEFT, 0, 0, 0, 0};
  pce_pad_input(pads);
  pce_pad_write(0);
  EXPECT_EQ(pce_pad_read(), 0xD0 | 0x6);   // button 1 (bit 0) and run (bit 3) pressed
  pce_pad_write(PCE_PAD_SEL);
  EXPECT_EQ(pce_pad_read(), 0xD0 | 0x6);   // up (bit 0) and left (bit 3) pressed
  pce_pad_input(no_pads);
  EXPECT_EQ(pce_pad_read(), 0xDF);
}

TEST(Pad, multitap_visits_the_ports_from_the_second_after_clr) {
  pce_pad_init();
  pce_pad_option_set(10, 1);
  u32 pads[5] = {PAD_B1, PAD_B2, PAD_SELECT, PAD_RUN, 0};
  pce_pad_input(pads);
  pce_pad_write(PCE_PAD_SEL | PCE_PAD_CLR);
  pce_pad_write(0);
  std::vector<u8> seen;
  for (int i = 0; i < 5; i++) {
    pce_pad_write(PCE_PAD_SEL);
    pce_pad_write(0);
    seen.push_back(pce_pad_read() & 0xF);
  }
  EXPECT_EQ(seen, (std::vector<u8>{0xD, 0xB, 0x7, 0xF, 0xE}));   // ports 1, 2, 3, 4, 0

  pce_pad_option_set(10, 0);   // without the tap every read sees pad 1
  for (int i = 0; i < 3; i++) {
    pce_pad_write(PCE_PAD_SEL);
    pce_pad_write(0);
    EXPECT_EQ(pce_pad_read() & 0xF, 0xE);
  }
  pce_pad_option_set(10, 1);
  pce_pad_option_set(11, 0);
}

TEST(Pad, six_button_pad_shows_buttons_three_to_six_every_second_clr) {
  pce_pad_init();
  pce_pad_option_set(11, 1);
  u32 pads[5] = {PAD_B3 | PAD_B6 | PAD_B1, 0, 0, 0, 0};
  pce_pad_input(pads);
  pce_pad_write(PCE_PAD_CLR);   // extra phase
  pce_pad_write(0);
  EXPECT_EQ(pce_pad_read(), 0xD0 | 0x6);   // buttons 3 and 6
  pce_pad_write(PCE_PAD_SEL);
  EXPECT_EQ(pce_pad_read(), 0xD0);
  pce_pad_write(PCE_PAD_CLR);   // normal phase again
  pce_pad_write(0);
  EXPECT_EQ(pce_pad_read(), 0xD0 | 0xE);   // button 1
  pce_pad_option_set(11, 0);
}

TEST_F(TimerInterrupt, skipping_a_polling_loop_keeps_the_timing_exact) {
  // The same program twice: between timer interrupts it alternately polls a
  // flag (LDA abs: skipped whole while the slice lasts; or LDA abs,X with
  // X = 0: same length and cost, always stepped) and counts in a loop that is
  // never skipped, so the count shows any cycle the skipping got wrong.
  std::vector<std::vector<u8>> runs;
  for (u8 load : {0xAD, 0xBD}) {
    TinyRom rom;
    rom.bytes({0x78, 0xA9, 0x05, 0x8D, 0x00, 0x0C, 0xA9, 0x01, 0x8D, 0x01, 0x0C,
               0xA9, 0x03, 0x8D, 0x02, 0x14, 0xA2, 0x00, 0x58,
               load, 0x00, 0x20,     // wait: LDA $2000 (or $2000,X)
               0xF0, 0xFB,           //   BEQ wait
               0x9C, 0x00, 0x20,     //   STZ $2000
               0xEE, 0x02, 0x20,     // work: INC $2002
               0xD0, 0x03,           //   BNE +3
               0xEE, 0x03, 0x20,     //   INC $2003
               0xAD, 0x00, 0x20,     //   LDA $2000
               0xF0, 0xF3,           //   BEQ work
               0x9C, 0x00, 0x20,     //   STZ $2000
               0x80, 0xE6});         //   BRA wait
    rom.at(0xE040).bytes({0xEE, 0x00, 0x20, 0x8D, 0x03, 0x14, 0x40});
    rom.vector(0xFFFA, 0xE040);
    ASSERT_EQ(open_image(rom.bank), 0);
    std::vector<u8> states;
    for (int frame = 0; frame < 20; frame++) {
      run_frames(1);
      std::vector<u8> state = save_state("poll.sta");
      const size_t cpu = 42, work_ram = 42 + 32 + 16 + 4 + 8192;
      states.insert(states.end(), state.begin() + cpu, state.begin() + cpu + 32);
      states.insert(states.end(), state.begin() + work_ram, state.begin() + work_ram + 4);
    }
    EXPECT_GT(pce_work_ram[3], 0);
    runs.push_back(states);
    pce_close();
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); i++)
    ASSERT_EQ(runs[0][i], runs[1][i]) << "frame " << i / 36 << " byte " << i % 36;
}

TEST_F(TimerInterrupt, a_pending_interrupt_enters_right_after_cli_and_its_status_stays_until_acknowledged) {
  TinyRom rom;
  rom.bytes({0x78,                                   // SEI
             0xA9, 0x00, 0x8D, 0x00, 0x0C,           // reload 0
             0xA9, 0x01, 0x8D, 0x01, 0x0C,           // enable
             0xA9, 0x03, 0x8D, 0x02, 0x14,           // mask IRQ1 and IRQ2
             0xA2, 0x00, 0xCA, 0xD0, 0xFD,           // 256 turns with I set: TIRQ pending
             0x58,                                   // CLI
             0xAD, 0x00, 0x20, 0x8D, 0x01, 0x20,     // $2001 = handler marker
             0xAD, 0x03, 0x14, 0x8D, 0x03, 0x20,     // $2003 = status after the handler
             0x8D, 0x03, 0x14,                       // acknowledge
             0xAD, 0x03, 0x14, 0x8D, 0x04, 0x20,     // $2004 = status after that
             0x78, 0x80, 0xFE});                     // SEI; BRA *
  rom.at(0xE060).bytes({0xA9, 0x01, 0x8D, 0x00, 0x20,   // marker
                        0xAD, 0x03, 0x14, 0x8D, 0x02, 0x20, 0x40});
  rom.vector(0xFFFA, 0xE060);
  ASSERT_EQ(open_image(rom.bank), 0);
  run_frames(1);
  EXPECT_EQ(pce_work_ram[1], 1) << "entered before the instruction after CLI";
  EXPECT_EQ(pce_work_ram[2] & HUC6280_TIRQ, HUC6280_TIRQ);
  EXPECT_EQ(pce_work_ram[3] & HUC6280_TIRQ, HUC6280_TIRQ) << "still set after the handler";
  EXPECT_EQ(pce_work_ram[4] & HUC6280_TIRQ, 0) << "cleared by the write to $1403";
}

TEST(Pad, the_input_record_reaches_the_port_and_the_fifth_pad_is_never_pressed) {
  test_host_reset();
  pce_pad_init();
  pce_pad_option_set(10, 1);
  InputRecord record{};
  record.pad[0] = PAD_RUN;
  record.pad[3] = PAD_B2;
  pce_input(&record);
  pce_pad_write(PCE_PAD_CLR);
  pce_pad_write(0);
  std::vector<u8> ports;
  for (int i = 0; i < 5; i++) {
    ports.push_back(pce_pad_read() & 0xF);
    pce_pad_write(PCE_PAD_SEL);
    pce_pad_write(0);
  }
  EXPECT_EQ(ports, (std::vector<u8>{0x7, 0xF, 0xF, 0xD, 0xF}));   // ports 0, 1, 2, 3, 4
  pce_pad_option_set(10, 0);
}
