// Cartridge loading, the memory map, resets and the mappers' bank switching
// and line IRQs, on small images built here.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

#include "fc/cpu/cpu6502.h"
#include "fc/fc_internal.h"
#include "fc/mappers/mapper.h"
#include "fc/memory.h"
#include "fc/ppu.h"
#include "fc_test_support.h"

namespace {

// The 8 KB bank seen at $8000, $A000, $C000, $E000 (read past the test program).
int prg_at(int slot) { return FcBus::fetch((u16)(0x8000 + slot * 0x2000 + 0x100)); }

// The 1 KB CHR bank on a pattern page: its number, or 1000 + KB for pattern RAM.
int chr_at(int page) {
  const u8 *p = fc_ppu_page_table[page];
  if (p >= fc_pattern_ram && p < fc_pattern_ram + 32768) return 1000 + (int)((p - fc_pattern_ram) / 1024);
  return p[0];
}

}  // namespace

TEST(FcCartridge, mapper_number_from_bytes_6_7_and_8) {
  struct Case {
    u8 byte6, byte7, byte8;
    s32 mapper;
  } cases[] = {
      {0x10, 0x00, 0, 1}, {0x40, 0x10, 0, 20}, {0x00, 0x10, 'N', 0}, {0x00, 0x11, 0, 0}, {0x30, 0x10, 0, 19},
  };
  for (const Case &c : cases) {
    FcMachine machine("number");
    FcImage image(0, 2, 1);
    image.bytes[6] = c.byte6;
    image.bytes[7] = c.byte7;
    image.bytes[8] = c.byte8;
    EXPECT_EQ(machine.open(image), 0) << (int)c.byte7;
    EXPECT_EQ(fc_mapper_number, c.mapper) << (int)c.byte6 << " " << (int)c.byte7;
    fc_close();
  }
}

TEST(FcCartridge, bad_images_are_refused) {
  struct Case {
    const char *what;
    FcImage image;
  } cases[] = {
      {"no program bank", FcImage(0, 0, 1)},     {"128 program banks", FcImage(0, 2, 1)},
      {"128 pattern banks", FcImage(0, 2, 1)},   {"bad magic", FcImage(0, 2, 1)},
      {"short PRG", FcImage(0, 2, 1)},           {"short CHR", FcImage(0, 2, 1)},
      {"unsupported mapper", FcImage(5, 2, 1)},  {"short trainer", FcImage(0, 1, 0, 0x04)},
  };
  cases[1].image.bytes[4] = 128;
  cases[2].image.bytes[5] = 200;
  cases[3].image.bytes[3] = 0x1B;
  cases[4].image.bytes.resize(16 + 20000);
  cases[5].image.bytes.resize(cases[5].image.bytes.size() - 1);
  cases[7].image.bytes.resize(16 + 100);
  for (const Case &c : cases) {
    FcMachine machine("bad");
    EXPECT_EQ(machine.open(c.image), -1) << c.what;
    fc_close();
  }
}

TEST(FcCartridge, trainer_ram_mirrors_and_unrouted_reads) {
  FcMachine machine("trainer");
  FcImage image(0, 1, 1, 0x04);
  std::vector<unsigned char> trainer(512, 0xAB);
  image.bytes.insert(image.bytes.begin() + 16, trainer.begin(), trainer.end());
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_EQ(FcBus::read(0x7000), 0xAB);
  EXPECT_EQ(FcBus::read(0x71FF), 0xAB);
  EXPECT_EQ(FcBus::read(0x7200), 0x00);
  FcBus::write(0x0123, 0x42);
  EXPECT_EQ(FcBus::read(0x1923), 0x42);   // work RAM mirrors
  EXPECT_EQ(FcBus::read(0x2008), 0x00);   // the picture processor is not mirrored
  EXPECT_EQ(FcBus::read(0x3456), 0x00);
  FcBus::write(0x6010, 0x99);
  EXPECT_EQ(FcBus::read(0x6010), 0x99);   // $6000 RAM without the battery bit
  FcBus::write(0x8000, 0x12);
  EXPECT_EQ(FcBus::read(0x8000), 0x00);   // mapper 0 ignores writes; ROM unchanged
}

TEST(FcCartridge, resets_keep_or_clear_memories) {
  FcMachine machine("reset");
  FcImage image(2, 4, 0, 0x02);
  image.program({0x4C, 0x00, 0xC0}, 4);
  ASSERT_EQ(machine.open(image), 0);
  fc_mapper_write(0x8000, 2);
  fc_work_ram[5] = 1;
  fc_battery_ram[5] = 2;
  fc_pattern_ram[5] = 3;
  fc_soft_reset();
  EXPECT_EQ(fc_work_ram[5], 1);
  EXPECT_EQ(fc_pattern_ram[5], 3);
  EXPECT_EQ(prg_at(0), 0);   // the mapper's initial banks again
  EXPECT_EQ(cpu6502.pc, 0xC000);
  EXPECT_EQ(fc_line, -1);
  fc_hard_reset();
  EXPECT_EQ(fc_work_ram[5], 0);
  EXPECT_EQ(fc_pattern_ram[5], 0);
  EXPECT_EQ(fc_battery_ram[5], 2);
}

TEST(FcCartridge, info_text_describes_the_header) {
  FcMachine machine("info");
  ASSERT_EQ(machine.open(FcImage(1, 8, 2, 0x03)), 0);
  char text[4096];
  fc_info_text(text);
  EXPECT_STREQ(text,
               "< Family Computer >\n\nMapper : 1\nROM Size : 128k bytes (8 banks)\nVROM Size : 16k bytes (2 banks)\n"
               "+ Vertical Mirroring\n+ Battery Backed Up\n");
}

TEST(FcMappers, bank_switching_by_register_writes) {
  struct Write {
    u16 address;
    u8 value;
  };
  struct Case {
    int mapper, prg, chr;
    std::vector<Write> writes;
    int prg_banks[4];   // 8 KB banks at $8000-$E000
    int chr_banks[8];   // -1: not checked
  } cases[] = {
      {0, 1, 1, {}, {0, 1, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {2, 8, 0, {{0x8000, 0x0F}}, {14, 15, 14, 15}, {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}},
      {3, 2, 4, {{0x8000, 2}}, {0, 1, 2, 3}, {16, 17, 18, 19, 20, 21, 22, 23}},
      // A reset write in the middle discards the bits; control $0C, then PRG 3.
      {1, 8, 2,
       {{0x8000, 1}, {0x8000, 1}, {0x8000, 0x80}, {0x8000, 0}, {0xA000, 0}, {0xC000, 1}, {0xE000, 1}, {0x8000, 0},
        {0xE000, 1}, {0x8000, 1}, {0x8000, 0}, {0x8000, 0}, {0xE000, 0}},
       {6, 7, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {4, 4, 4,
       {{0x8000, 6}, {0x8001, 3}, {0x8000, 7}, {0x8001, 2}, {0x8000, 0}, {0x8001, 8}, {0x8000, 1}, {0x8001, 12},
        {0x8000, 2}, {0x8001, 20}, {0x8000, 3}, {0x8001, 21}, {0x8000, 4}, {0x8001, 22}, {0x8000, 5}, {0x8001, 23},
        {0x8000, 0x46}},
       {6, 2, 3, 7}, {8, 9, 12, 13, 20, 21, 22, 23}},
      {6, 8, 0, {{0x8000, 0x0D}}, {6, 7, 14, 15}, {1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015}},
      {9, 8, 4, {{0xA000, 5}, {0xB000, 2}, {0xE000, 7}}, {5, 13, 14, 15}, {8, 9, 10, 11, 28, 29, 30, 31}},
      {16, 8, 4, {{0x6008, 3}, {0x6002, 17}}, {6, 7, 14, 15}, {0, 1, 17, 3, 4, 5, 6, 7}},
      {17, 8, 4, {{0x4504, 9}, {0x4507, 3}, {0x4512, 21}}, {9, 1, 14, 3}, {0, 1, 21, 3, 4, 5, 6, 7}},
      {19, 8, 4, {{0xE000, 4}, {0xE800, 5}, {0xF000, 6}, {0x9000, 0xE5}, {0x8800, 7}}, {4, 5, 6, 15},
       {0, 7, 1002, 3, 4, 5, 6, 7}},
      // With the $E800 bit of the lower half set, $E0 and up stay ROM banks.
      {19, 8, 4, {{0xE800, 0x41}, {0x9000, 0xE5}}, {0, 1, 14, 15}, {0, 1, 0xE5 & 31, 3, 4, 5, 6, 7}},
      // Control $10 (4 KB CHR), CHR 0 := 3, CHR 1 := 1.
      {1, 2, 2,
       {{0x8000, 0}, {0x8000, 0}, {0x8000, 0}, {0x8000, 0}, {0x8000, 1}, {0xA000, 1}, {0xA000, 1}, {0xA000, 0},
        {0xA000, 0}, {0xA000, 0}, {0xC000, 1}, {0xC000, 0}, {0xC000, 0}, {0xC000, 0}, {0xC000, 0}},
       {0, 1, 2, 3}, {12, 13, 14, 15, 4, 5, 6, 7}},
      {21, 8, 4, {{0x8000, 3}, {0xA000, 6}, {0x9004, 2}, {0xB000, 5}, {0xB002, 1}, {0xC004, 9}}, {14, 6, 3, 15},
       {21, 1, 2, 9, 4, 5, 6, 7}},
      {22, 8, 4, {{0xB000, 6}}, {0, 1, 14, 15}, {3, 1, 2, 3, 4, 5, 6, 7}},
      {23, 8, 4, {{0xB008, 6}}, {0, 1, 14, 15}, {0, 6, 2, 3, 4, 5, 6, 7}},
      {25, 8, 4, {{0xB001, 4}}, {0, 1, 14, 15}, {0, 4, 2, 3, 4, 5, 6, 7}},
      // The 8 KB register switches the $C000 slot.
      {24, 4, 4, {{0x8000, 2}, {0xC000, 5}, {0xD001, 9}, {0xE002, 30}}, {4, 5, 5, 7}, {0, 9, 2, 3, 4, 5, 30, 7}},
      // 32 KB banks are masked by the number of 32 KB banks.
      {34, 4, 2, {{0x8000, 3}, {0x7FFE, 3}}, {4, 5, 6, 7}, {12, 13, 14, 15, 4, 5, 6, 7}},
  };
  for (const Case &c : cases) {
    FcMachine machine("banks");
    FcImage image(c.mapper, c.prg, c.chr);
    image.program({0x4C, 0x00, 0xC0}, c.prg);
    ASSERT_EQ(machine.open(image), 0) << "mapper " << c.mapper;
    for (const Write &w : c.writes) FcBus::write(w.address, w.value);
    for (int slot = 0; slot < 4; slot++) EXPECT_EQ(prg_at(slot), c.prg_banks[slot]) << "mapper " << c.mapper << " slot " << slot;
    for (int page = 0; page < 8; page++)
      if (c.chr_banks[page] >= 0) {
        EXPECT_EQ(chr_at(page), c.chr_banks[page]) << "mapper " << c.mapper << " page " << page;
      }
    fc_close();
  }
}

TEST(FcMappers, bank_routines_reject_banks_that_do_not_exist) {
  FcMachine machine("reject");
  FcImage image(0, 2, 1);
  image.program({0x4C, 0x00, 0xC0}, 2);
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_EQ(fc_prg_16k(0, 2), -1);
  EXPECT_EQ(fc_prg_16k(0, -1), -1);
  EXPECT_EQ(fc_prg_32k(1), -1);
  EXPECT_EQ(fc_prg_8k(0, 4), -1);
  EXPECT_EQ(fc_chr_1k(0, 8), -1);
  EXPECT_EQ(prg_at(0), 0);
  EXPECT_EQ(fc_chr_4k(1, 9), 0);   // falls back to the 4 KB bank numbered like the slot
  EXPECT_EQ(chr_at(4), 4);
  EXPECT_EQ(fc_chr_8k(3), 0);      // falls back to bank 0
  EXPECT_EQ(chr_at(1), 1);
}

// Steps the frame's line counter as the core does and lists the values of
// fc_line at which an IRQ was requested.
static std::vector<s32> irq_lines(int line_ends) {
  std::vector<s32> lines;
  for (int i = 0; i < line_ends; i++) {
    fc_line_end();
    if (fc_line_irq()) lines.push_back(fc_line);
  }
  return lines;
}

TEST(FcMappers, mmc3_counter_fires_on_the_fifth_visible_line_end_and_waits_for_rendering) {
  FcMachine machine("mmc3irq");
  FcImage image(4, 2, 1);
  image.program({0x4C, 0x00, 0xC0}, 2);
  ASSERT_EQ(machine.open(image), 0);
  FcBus::write(0xC000, 5);
  FcBus::write(0xC001, 7);
  FcBus::write(0xE001, 0);
  FcBus::write(0x2001, 0x00);
  EXPECT_TRUE(irq_lines(30).empty());
  EXPECT_EQ(mmc3_irq_counter, 5);   // rendering off: the counter does not move
  fc_line = -1;
  FcBus::write(0x2001, 0x18);
  std::vector<s32> lines = irq_lines(262);
  ASSERT_FALSE(lines.empty());
  // Counted down at the line ends with the counter in 0-239: 0, 1, 2, 3, 4.
  EXPECT_EQ(lines[0], 4);
  EXPECT_EQ(lines[1], 11);   // then every latch value of lines
}

TEST(FcMappers, bandai_counter_requests_on_every_line_once_negative) {
  FcMachine machine("bandai");
  FcImage image(16, 2, 1);
  image.program({0x4C, 0x00, 0xC0}, 2);
  ASSERT_EQ(machine.open(image), 0);
  FcBus::write(0x600B, 0x10);
  FcBus::write(0x600C, 0x01);   // (0x10 | 0x100) - 112 cycles
  FcBus::write(0x600A, 1);
  std::vector<s32> lines = irq_lines(10);
  ASSERT_EQ(lines.size(), 9u);   // 160 cycles: negative from the second line end on
  FcBus::write(0x600A, 0);
  EXPECT_TRUE(irq_lines(5).empty());
}

// The line IRQs of the counting mappers: after each step's register writes,
// the line ends (counted from 1 after the writes) at which an IRQ is requested.
// Mappers 6 and 17 count up by 113 a line and fire once past $FFFF; 19 counts
// up to $7FFF and requests on every line there; the VRC counters (21-25) step
// once a line and fire when leaving 254, 24 reloading its latch then and the
// others running on through 255 and 0 (so next after 256 lines).
TEST(FcMappers, counting_mappers_fire_on_the_expected_lines_and_reload_as_built) {
  struct Write {
    u16 address;
    u8 value;
  };
  struct Step {
    std::vector<Write> writes;
    int line_ends;
    std::vector<int> fires;
  };
  struct Case {
    int mapper;
    const char *what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {6, "counter $FF00",
       {{{{0x4502, 0x00}, {0x4503, 0xFF}}, 10, {3}},          // one shot: stops after firing
        {{{0x4502, 0x00}, {0x4503, 0xFE}}, 10, {5}},          // a new count arms it again
        {{{0x4502, 0x00}, {0x4503, 0xFF}, {0x4501, 0}}, 10, {}}}},
      {17, "latch $FF00",
       {{{{0x4502, 0x00}, {0x4503, 0xFF}}, 10, {3}},
        {{{0x4503, 0xFF}}, 10, {3}},                          // the latch's low byte is kept
        {{{0x8502, 0x00}, {0x8503, 0xFE}}, 10, {5}},          // the registers repeat at $8000-$FFFF
        {{{0x4503, 0xFF}, {0x4501, 0}}, 10, {}}}},
      {19, "counter $7F00",
       {{{{0x5000, 0x00}, {0x5800, 0xFF}}, 6, {3, 4, 5, 6}},  // held at $7FFF: every line
        {{{0x5000, 0x00}}, 6, {3, 4, 5, 6}},                  // the low byte starts it over
        {{{0x5800, 0x7F}}, 6, {}}}},
      {21, "$F000/$F002/$F004",
       {{{{0xF000, 0x0C}, {0xF002, 0x0F}, {0xF004, 2}}, 300, {3, 259}},
        {{{0xF000, 0x0C}}, 5, {3}},                           // a latch write loads the counter
        {{{0xF004, 0}}, 300, {}}}},
      {21, "$F000/$F040/$F080",
       {{{{0xF000, 0x0C}, {0xF040, 0x0F}, {0xF080, 2}}, 300, {3, 259}}, {{{0xF080, 0}}, 300, {}}}},
      {25, "$F000/$F002/$F001",
       {{{{0xF000, 0x0C}, {0xF002, 0x0F}, {0xF001, 2}}, 300, {3, 259}},
        {{{0xF002, 0x0F}}, 5, {3}},
        {{{0xF001, 0}}, 300, {}}}},
      {22, "$F000/$F002/$F001",
       {{{{0xF000, 0x0C}, {0xF002, 0x0F}, {0xF001, 2}}, 300, {3, 259}},
        {{{0xF000, 0x0C}}, 5, {3}},
        {{{0xF001, 0}}, 300, {}}}},
      {23, "$F000/$F004/$F008",
       {{{{0xF000, 0x0C}, {0xF004, 0x0F}, {0xF008, 2}}, 300, {3, 259}},
        {{{0xF004, 0x0F}}, 5, {3}},
        {{{0xF008, 0}}, 300, {}}}},
      {23, "$F000/$F001/$F002",
       {{{{0xF000, 0x0C}, {0xF001, 0x0F}, {0xF002, 2}}, 300, {3, 259}}, {{{0xF002, 0}}, 300, {}}}},
      {24, "latch $FC",
       {{{{0xF000, 0xFC}, {0xF001, 2}}, 10, {3, 6, 9}},      // reloaded from the latch on firing
        {{{0xF000, 0xFE}, {0xF001, 2}}, 4, {1, 2, 3, 4}},
        {{{0xF002, 0}}, 300, {}}}},
  };
  for (const Case &c : cases) {
    FcMachine machine("lineirq");
    FcImage image(c.mapper, 8, 4);
    image.program({0x4C, 0x00, 0xC0}, 8);
    ASSERT_EQ(machine.open(image), 0) << "mapper " << c.mapper;
    int step_number = 0;
    for (const Step &step : c.steps) {
      step_number++;
      for (const Write &w : step.writes) FcBus::write(w.address, w.value);
      std::vector<int> fires;
      for (int i = 1; i <= step.line_ends; i++) {
        fc_line_end();
        if (fc_line_irq()) fires.push_back(i);
      }
      EXPECT_EQ(fires, step.fires) << "mapper " << c.mapper << " (" << c.what << ") step " << step_number;
    }
    fc_close();
  }
}

TEST(FcSystem, vblank_irq_option_raises_one_request_a_frame_at_line_250) {
  FcMachine machine("line250");
  FcImage image(0, 2, 1);
  image.program({0x4C, 0x00, 0xC0}, 2);
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_TRUE(irq_lines(600).empty());
  fc_option_set(27, 1);
  EXPECT_EQ(fc_option_get(27), 1);
  fc_line = -1;
  std::vector<s32> lines = irq_lines(262 * 2);
  EXPECT_EQ(lines, (std::vector<s32>{250, 250}));
}

TEST(FcSystem, frame_ends_at_line_242_with_the_nmi_answer) {
  FcMachine machine("frameend");
  FcImage image(0, 2, 1);
  image.program({0x4C, 0x00, 0xC0}, 2);
  ASSERT_EQ(machine.open(image), 0);
  FcBus::write(0x2000, 0x80);
  FcMachine::frames = 0;
  FcMachine::stop_at = 1000;
  s32 nmi_line = 0;
  for (int i = 0; i < 262; i++) {
    if (fc_line_end()) nmi_line = fc_line;
    if (fc_line == 241) {
      EXPECT_EQ(FcMachine::frames, 0);
    }
  }
  EXPECT_EQ(nmi_line, 242);
  EXPECT_EQ(FcMachine::frames, 1);
  EXPECT_EQ(fc_line, -1);
  EXPECT_EQ(fc_option_get(30), 0);
  EXPECT_EQ(fc_option_get(36), 0);
}

TEST(FcSystem, paused_run_presents_frames_without_advancing_the_machine) {
  FcMachine machine("paused");
  FcImage image(0, 2, 1);
  image.program({0xE6, 0x10, 0x4C, 0x00, 0xC0}, 2);   // INC $10; JMP $C000
  ASSERT_EQ(machine.open(image), 0);
  FcMachine::run_frames(1);
  u8 counter = fc_work_ram[0x10];
  s32 line = fc_line;
  frontend_paused = 1;
  FcMachine::run_frames(3);
  frontend_paused = 0;
  EXPECT_EQ(FcMachine::frames, 3);
  EXPECT_EQ(fc_work_ram[0x10], counter);
  EXPECT_EQ(fc_line, line);
  FcMachine::run_frames(1);
  EXPECT_NE(fc_work_ram[0x10], counter);
}
