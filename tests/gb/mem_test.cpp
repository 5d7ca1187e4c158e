// Cartridge loading, bank controllers, the clock and the companion files.
#include <gtest/gtest.h>
#include <filesystem>
#include "gb_test_support.h"
#include "test_host.h"
#include "gb/gb.h"
#include "gb/cpu.h"
#include "gb/mem.h"
#include "frontend/frontend.h"

using namespace gbtest;

namespace {
// Pages are 4 KB, so entry 6 is $6000, which lies $2000 into the switchable bank mapped at $4000.
u8 bank_at_4000() { return gb_page_table[6][0]; }   // each test bank holds its number at offset $2000
u8 read(u16 a) { return a >= 0xFE00 ? gb_io_read(a) : gb_page_table[a >> 12][a & 0xFFF]; }
// Below $8000 the byte is a controller command, since ROM itself is not writable. The $A000 window
// has its own path because a clock register may be selected there instead of RAM. Going straight
// to the page table would bypass both.
void write(u16 a, u8 v) {
  if (a < 0x8000) gb_mbc_write(a, v);
  else if (a >= 0xA000 && a < 0xC000) gb_cart_ram_write(a, v);
  else if (a >= 0xFE00) gb_io_write(a, v);
  else gb_page_table[a >> 12][a & 0xFFF] = v;
}
struct GbMem : ::testing::Test {
  void SetUp() override { test_host_reset(); }
  void TearDown() override { gb_close(); }
};
}  // namespace

TEST_F(GbMem, header_codes_give_bank_counts) {
  struct { u8 rom, ram; s32 rom_banks, ram_banks; } cases[] = {
    {0x00, 0, 2, 1}, {0x05, 1, 64, 1}, {0x52, 2, 72, 1}, {0x01, 3, 4, 4}, {0x01, 4, 4, 16}, {0x01, 5, 4, 32},
  };
  // TearDown closes just the last machine, so each pass closes its own before the next open.
  for (auto &c : cases) {
    ASSERT_TRUE(open_rom(Rom(0x1B, c.rom, c.ram)));
    EXPECT_EQ(rom_bank_count, c.rom_banks);
    EXPECT_EQ(ram_bank_count, c.ram_banks);
    gb_close();
  }
  // A header code outside the table gives 2 banks.
  Rom odd(0x00, 0x00, 0);
  odd.bytes[0x148] = 0x09;
  ASSERT_TRUE(open_rom(odd));
  EXPECT_EQ(rom_bank_count, 2);
}

TEST_F(GbMem, open_fails_on_short_image_and_unknown_controller) {
  Rom short_rom(0x01, 0x02, 0);
  short_rom.bytes.resize(3 * 16384);   // the header asks for 8 banks
  EXPECT_FALSE(open_rom(short_rom));
  gb_close();
  EXPECT_FALSE(open_rom(Rom(0x20, 0x00, 0)));   // MBC6 is not supported
}

TEST_F(GbMem, mbc1_bank_numbers) {
  ASSERT_TRUE(open_rom(Rom(0x01, 0x06, 0)));   // 128 banks
  // A written 0 is replaced by 1, so bank 0 does not appear in the upper window this way.
  write(0x2000, 0x00);
  EXPECT_EQ(bank_at_4000(), 1);
  write(0x2000, 0x05);
  EXPECT_EQ(bank_at_4000(), 5);
  // The 1 lands in bit 5, so with low bits 0 the bank is 1 << 5 = $20; here the zero is not
  // replaced by 1.
  write(0x4000, 0x01);   // mode 0: high bits of the ROM bank
  write(0x2000, 0x00);
  EXPECT_EQ(bank_at_4000(), 0x20);
  write(0x6000, 0x01);   // mode 1: $4000 selects the RAM bank, $2000 drops the high bits
  write(0x2000, 0x03);
  EXPECT_EQ(bank_at_4000(), 3);
}

TEST_F(GbMem, mbc2_selects_only_with_address_bit_8) {
  ASSERT_TRUE(open_rom(Rom(0x06, 0x03, 0)));   // 16 banks
  write(0x2000, 0x05);                           // bit 8 clear: ignored
  EXPECT_EQ(bank_at_4000(), 1);
  // Address $2100 has bit 8 set, so the write counts. With 16 banks the low four bits decide: $15
  // gives 5.
  write(0x2100, 0x15);
  EXPECT_EQ(bank_at_4000(), 5);
  write(0x2100, 0x00);
  EXPECT_EQ(bank_at_4000(), 1);
}

TEST_F(GbMem, mbc5_maps_bank_zero_and_wraps) {
  ASSERT_TRUE(open_rom(Rom(0x19, 0x02, 0)));   // 8 banks
  write(0x2000, 0x00);
  EXPECT_EQ(bank_at_4000(), 0);
  write(0x2000, 0x0B);   // 11 mod 8
  EXPECT_EQ(bank_at_4000(), 3);
}

TEST_F(GbMem, mbc3_clock_registers_and_ram_banks) {
  ASSERT_TRUE(open_rom(Rom(0x10, 0x02, 3)));
  write(0x4000, 0x03);
  write(0xA123, 0x77);
  // Values 0 to 3 put a RAM bank in the window, 8 to $0C a clock register. The register fills the
  // whole window, which is why a write at $A000 reads back at $BFFF.
  write(0x4000, 0x08);   // seconds
  write(0xA000, 42);
  EXPECT_EQ(read(0xBFFF), 42);
  EXPECT_EQ(gb_option_get(41), 42);
  write(0x4000, 0x0C);   // day high
  write(0xA000, 0x41);
  EXPECT_EQ(gb_clock_register(4), 0x41);
  // Back on bank 3, the byte stored before the clock writes must still be there.
  write(0x4000, 0x03);
  EXPECT_EQ(read(0xA123), 0x77);
}

TEST_F(GbMem, clock_counts_frames_into_days) {
  ASSERT_TRUE(open_rom(Rom(0x10, 0x00, 0)));
  // Options 41 to 44 hold seconds, minutes, hours and days, so this is day 255 at 23:59:59.
  gb_option_set(44, 255);
  gb_option_set(43, 23);
  gb_option_set(42, 59);
  gb_option_set(41, 59);
  for (s32 i = 0; i < 60; i++) gb_clock_tick();   // one second: day 255 -> 256
  EXPECT_EQ(gb_option_get(44), 256);
  // Mask $81 keeps bit 0, the ninth day bit, and bit 7, the day carry. Day 256 sets the first and
  // leaves the second clear.
  EXPECT_EQ(gb_clock_register(4) & 0x81, 0x01);
  gb_option_set(44, 511);
  gb_option_set(43, 23);
  gb_option_set(42, 59);
  gb_option_set(41, 59);
  for (s32 i = 0; i < 60; i++) gb_clock_tick();
  EXPECT_EQ(gb_option_get(44), 512);   // day 0 with the carry
  // The rollover above left the time at 00:00:00, so exactly 60 * 86400 ticks make one day and
  // seconds end at 0 again.
  gb_option_set(44, 0);
  for (s32 i = 0; i < 60 * 86400; i++) gb_clock_tick();
  EXPECT_EQ(gb_option_get(44), 1);
  EXPECT_EQ(gb_option_get(41), 0);
}

TEST_F(GbMem, battery_ram_and_clock_survive_close_and_reopen) {
  Rom rom(0x10, 0x00, 3);
  ASSERT_TRUE(open_rom(rom));
  // The path is kept because the second open must use the same folder: open_rom writes to a fresh
  // one, where no companion files would be found.
  std::string image = current_launch.file_name;
  write(0x4000, 0x02);
  write(0xA010, 0x5A);
  gb_option_set(42, 33);
  gb_close();
  // Drops the three characters of ".gb", as the companions share the image's base name.
  std::string base = image.substr(0, image.size() - 3);
  EXPECT_EQ(test_read_file(base + ".sav").size(), 4u * 8192);
  EXPECT_EQ(test_read_file(base + ".tim").size(), 5u);
  set_launch(image);
  ASSERT_EQ(gb_open(), 0);
  write(0x4000, 0x02);
  EXPECT_EQ(read(0xA010), 0x5A);
  EXPECT_EQ(gb_option_get(42), 33);
}

TEST_F(GbMem, short_save_loads_what_it_holds_and_failed_open_keeps_it) {
  Rom rom(0x1B, 0x00, 3);   // MBC5 with battery, 4 banks
  std::string image = launch_rom(rom);
  std::string sav = image.substr(0, image.size() - 3) + ".sav";
  std::vector<u8> old(5000, 0x33);
  ASSERT_TRUE(test_write_file(sav, old));
  ASSERT_EQ(gb_open(), 0);
  // Offset 4999 is the last of the 5000 saved bytes and 5000 the first beyond them, both inside
  // bank 0.
  EXPECT_EQ(read(0xA000 + 4999), 0x33);
  EXPECT_EQ(read(0xA000 + 5000), 0x00);
  gb_close();
  // Written back whole: the loaded bytes first, the rest zero.
  std::vector<u8> grown = old;
  grown.resize(4 * 8192, 0);
  EXPECT_EQ(test_read_file(sav), grown);
  old = grown;
  // An image that fails to open never writes the companion file.
  Rom broken = rom;
  // The header asks for two banks, 32768 bytes, so 16484 bytes must be refused. The close that
  // follows is the moment a blank RAM could overwrite the good save.
  broken.bytes.resize(16384 + 100);
  ASSERT_TRUE(test_write_file(image, broken.bytes));
  set_launch(image);
  EXPECT_NE(gb_open(), 0);
  gb_close();
  EXPECT_EQ(test_read_file(sav), old);
}

TEST_F(GbMem, hard_reset_keeps_cartridge_ram_and_clears_work_ram) {
  ASSERT_TRUE(open_rom(Rom(0x10, 0x00, 1)));
  write(0xA000, 0x11);
  write(0xC000, 0x22);
  write(0xFF80, 0x33);
  write(0x4000, 0x08);
  write(0xA000, 9);
  // Leaves the seconds register, so that $A000 is cartridge RAM again before the reset.
  write(0x4000, 0x00);
  gb_hard_reset();
  EXPECT_EQ(read(0xA000), 0x11);
  EXPECT_EQ(read(0xC000), 0x00);
  EXPECT_EQ(read(0xFF80), 0x00);
  EXPECT_EQ(gb_option_get(41), 9);
}

TEST_F(GbMem, model_flags_follow_settings_and_header) {
  // Settings 3 and 7 differ in bit 2, the border option. The last two rows share a header and show
  // its effect alone: without it the SGB flag goes and A starts as $FF instead of $01.
  struct { u32 settings; u8 color, sgb; u32 flags; u8 a; } cases[] = {
    {0, 0x80, 0, 0, 0x01},                                  // Color cartridge run as a Game Boy
    {3, 0x00, 0, GB_MODEL_POCKET, 0xFF},                    // plain cartridge in Color mode: Pocket
    {3, 0x80, 0, GB_MODEL_POCKET | GB_MODEL_COLOR, 0x11},
    {7, 0x00, 3, GB_MODEL_POCKET | GB_MODEL_SGB, 0x01},
    {3, 0x00, 3, GB_MODEL_POCKET, 0xFF},                    // border option off
  };
  for (auto &c : cases) {
    ASSERT_TRUE(open_rom(Rom(0x00, 0x00, 0, c.color, c.sgb), c.settings));
    EXPECT_EQ(gb_model_flags, c.flags);
    EXPECT_EQ(gb_cpu.a, c.a);
    gb_close();
  }
}

TEST_F(GbMem, info_text_reports_the_header) {
  ASSERT_TRUE(open_rom(Rom(0x1B, 0x52, 3, 0x80, 3)));
  char buffer[4096];
  // The type is printed in decimal, so $1B shows as 27. Sizes come from the bank counts: 72 * 16k
  // = 1152k and 4 * 8k = 32k.
  EXPECT_STREQ(gb_info_text(buffer),
               "< GAMEBOY >\n\nGame Title : VEXOTEST\nType : 27\nROM Size : 1152k bytes (72 banks)\n"
               "RAM Size : 32k bytes (4 banks)\n+ Gameboy Color\n+ Super Gameboy Border\n");
}

namespace {
// The ROM bank pages 4-7 show, or -1 when they are not one whole bank.
s32 mapped_rom_bank() {
  s32 bank = (s32)((gb_page_table[4] - gb_rom) / 16384);
  for (s32 p = 0; p < 4; p++)
    if (gb_page_table[4 + p] != gb_rom + (size_t)bank * 16384 + (size_t)p * 4096) return -1;
  return bank;
}
}  // namespace

// Every supported cartridge type, from the power-on mapping: the ROM bank that a
// sequence of controller writes leaves at $4000, among them bank 0 written where
// the controller maps bank 1 instead and the high bank bits.
TEST_F(GbMem, rom_bank_writes_on_every_controller) {
  struct Write { u16 address; u8 value; };
  struct Sequence { std::vector<Write> writes; s32 bank; };
  struct Controller { const char *name; std::vector<u8> types; u8 rom_code; std::vector<Sequence> sequences; };
  const std::vector<Controller> controllers = {
    {"none", {0x00, 0x08, 0x09}, 0x00, {
      {{{0x2000, 0x00}}, 1}, {{{0x2000, 0x03}, {0x4000, 0x01}}, 1},
    }},
    {"MBC1", {0x01, 0x02, 0x03}, 0x06, {   // 128 banks
      {{{0x2000, 0x00}}, 1}, {{{0x2000, 0x20}}, 1}, {{{0x3FFF, 0x1F}}, 31},
      {{{0x2000, 0x05}, {0x4000, 0x02}}, 0x45}, {{{0x4000, 0x01}}, 0x20}, {{{0x5FFF, 0x03}, {0x2000, 0x00}}, 0x60},
      {{{0x4000, 0x02}, {0x4000, 0x00}}, 1},
      // Mode 1: $4000 selects a RAM bank and leaves the ROM bank; $2000 drops the high bits.
      {{{0x2000, 0x05}, {0x6000, 0x01}, {0x4000, 0x02}}, 5},
      {{{0x4000, 0x02}, {0x2000, 0x04}, {0x7FFF, 0x01}, {0x2000, 0x04}}, 4},
      {{{0x4000, 0x02}, {0x6000, 0x01}, {0x2000, 0x00}}, 1},
    }},
    {"MBC2", {0x05, 0x06}, 0x03, {   // 16 banks
      {{{0x2100, 0x00}}, 1}, {{{0x2100, 0x10}}, 1}, {{{0x2100, 0x1F}}, 15}, {{{0x3F00, 0x07}}, 7},
      {{{0x2000, 0x05}}, 1}, {{{0x4100, 0x03}}, 1},
    }},
    {"MBC3", {0x0F, 0x10, 0x11, 0x12, 0x13}, 0x06, {   // 128 banks
      {{{0x2000, 0x00}}, 1}, {{{0x2000, 0x80}}, 1}, {{{0x2000, 0xFF}}, 127}, {{{0x3FFF, 0x45}}, 0x45},
      {{{0x2000, 0x09}, {0x4000, 0x03}}, 9},
    }},
    {"MBC5", {0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E}, 0x52, {   // 72 banks: bank n shows n mod 72
      {{{0x2000, 0x00}}, 0}, {{{0x2FFF, 0x07}}, 7}, {{{0x2000, 0xFF}}, 255 % 72}, {{{0x3000, 0x01}}, 256 % 72},
      {{{0x3000, 0x01}, {0x2000, 0x03}}, 259 % 72}, {{{0x2000, 0x05}, {0x3FFF, 0xFE}}, 5},
      {{{0x3000, 0x01}, {0x3000, 0x00}}, 0}, {{{0x1000, 0x09}, {0x4000, 0x02}}, 1},
    }},
  };
  for (const Controller &c : controllers) {
    for (u8 type : c.types) {
      ASSERT_TRUE(open_rom(Rom(type, c.rom_code, 3))) << "type " << (int)type;
      for (size_t s = 0; s < c.sequences.size(); s++) {
        gb_mem_reset();
        ASSERT_EQ(mapped_rom_bank(), 1);
        for (const Write &w : c.sequences[s].writes) write(w.address, w.value);
        EXPECT_EQ(mapped_rom_bank(), c.sequences[s].bank) << c.name << " type " << (int)type << " sequence " << s;
      }
      gb_close();
    }
  }
}

// The cartridge RAM bank that controller writes leave at $A000, on every
// supported type: MBC1 only in mode 1, MBC3 2 bits, MBC5 4 bits and 3 with the
// rumble motor, MBC2 and plain cartridges none.
TEST_F(GbMem, ram_bank_writes_on_every_controller) {
  struct Write { u16 address; u8 value; };
  struct Sequence { std::vector<Write> writes; s32 bank; };
  struct Controller { const char *name; std::vector<u8> types; u8 ram_code; std::vector<Sequence> sequences; };
  const std::vector<Controller> controllers = {
    {"none", {0x00, 0x08, 0x09}, 0x03, {{{{0x4000, 0x01}}, 0}}},
    {"MBC1", {0x01, 0x02, 0x03}, 0x03, {
      {{{0x6000, 0x01}, {0x4000, 0x02}}, 2}, {{{0x6000, 0x01}, {0x5FFF, 0x07}}, 3}, {{{0x4000, 0x02}}, 0},
      {{{0x6000, 0x01}, {0x4000, 0x01}, {0x6000, 0x00}}, 1},
    }},
    {"MBC2", {0x05, 0x06}, 0x03, {{{{0x4000, 0x01}}, 0}, {{{0x2100, 0x02}}, 0}}},
    {"MBC3", {0x11, 0x12, 0x13}, 0x04, {{{{0x4000, 0x02}}, 2}, {{{0x4000, 0x07}}, 3}, {{{0x5FFF, 0x0D}}, 1}}},
    {"MBC3 with clock", {0x0F, 0x10}, 0x03, {
      {{{0x4000, 0x03}}, 3}, {{{0x4000, 0x13}}, 3}, {{{0x4000, 0x08}, {0x4000, 0x01}}, 1},
    }},
    {"MBC5", {0x19, 0x1A, 0x1B}, 0x04, {{{{0x4000, 0x09}}, 9}, {{{0x5000, 0x1F}}, 15}, {{{0x4000, 0x13}}, 3}}},
    {"MBC5 with rumble", {0x1C, 0x1D, 0x1E}, 0x04, {{{{0x4000, 0x09}}, 1}, {{{0x5FFF, 0x0F}}, 7}, {{{0x4000, 0x06}}, 6}}},
  };
  for (const Controller &c : controllers) {
    for (u8 type : c.types) {
      ASSERT_TRUE(open_rom(Rom(type, 0x01, c.ram_code))) << "type " << (int)type;
      for (s32 bank = 0; bank < ram_bank_count; bank++) {
        gb_ram_bank_select((u32)bank);
        write(0xA000, (u8)(0x40 + bank));
      }
      for (size_t s = 0; s < c.sequences.size(); s++) {
        gb_mem_reset();
        for (const Write &w : c.sequences[s].writes) write(w.address, w.value);
        EXPECT_EQ(read(0xA000), 0x40 + c.sequences[s].bank) << c.name << " type " << (int)type << " sequence " << s;
      }
      gb_close();
    }
  }
}

// Color bank registers: SVBK maps work-RAM bank (value AND 7) at $D000, bank 1
// for 0, and reads back (value AND 7); VBK maps VRAM bank (value AND 1) at
// $8000 and reads back bit 0. A plain Game Boy keeps bank 1 and VRAM bank 0.
TEST_F(GbMem, color_work_ram_and_video_ram_bank_registers) {
  for (s32 color = 0; color < 2; color++) {
    ASSERT_TRUE(open_rom(Rom(0x00, 0x00, 0, color ? 0x80 : 0x00), color ? 3 : 0));
    struct Case { u8 value; s32 bank; u8 reads; };
    for (Case c : {Case{5, 5, 5}, Case{0, 1, 0}, Case{1, 1, 1}, Case{7, 7, 7}, Case{0x0B, 3, 3}, Case{0xF8, 1, 0}}) {
      write(0xFF70, c.value);
      EXPECT_EQ(gb_page_table[13], gb_wram + (color ? c.bank : 1) * 4096) << "SVBK " << (int)c.value << " color " << color;
      EXPECT_EQ(read(0xFF70), c.reads) << "SVBK " << (int)c.value;
    }
    EXPECT_EQ(gb_page_table[12], gb_wram);
    for (u8 v : {0x01, 0x00, 0xFF, 0xFE}) {
      write(0xFF4F, v);
      s32 bank = color ? (v & 1) : 0;
      EXPECT_EQ(gb_page_table[8], gb_vram + bank * 8192) << "VBK " << (int)v << " color " << color;
      EXPECT_EQ(gb_page_table[9], gb_vram + bank * 8192 + 4096) << "VBK " << (int)v << " color " << color;
      EXPECT_EQ(read(0xFF4F) & 1, v & 1) << "VBK " << (int)v;
    }
    gb_close();
  }
}

// The power-on page map, also after banks were switched and the memory reset:
// ROM bank 0 then 1, VRAM bank 0, RAM bank 0, work-RAM banks 0 and 1, and the
// $E000 and $F000 pages as memory of their own (no mirror of $C000).
TEST_F(GbMem, memory_reset_restores_the_power_on_page_map) {
  ASSERT_TRUE(open_rom(Rom(0x03, 0x06, 0x03, 0x80), 3));   // MBC1, Color
  write(0x4000, 0x02);
  write(0x2000, 0x05);
  write(0x6000, 0x01);
  write(0x4000, 0x03);
  write(0xFF70, 0x06);
  write(0xFF4F, 0x01);
  gb_mem_reset();
  const u8 *expected[16];
  for (s32 p = 0; p < 8; p++) expected[p] = gb_rom + (p / 4) * 16384 + (p % 4) * 4096;
  expected[8] = gb_vram;
  expected[9] = gb_vram + 4096;
  expected[12] = gb_wram;
  expected[13] = gb_wram + 4096;
  expected[14] = gb_wram + 0x8000;
  expected[15] = gb_wram + 0x9000;
  for (s32 p : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15}) EXPECT_EQ(gb_page_table[p], expected[p]) << "page " << p;
  EXPECT_EQ(gb_page_table[10] + 4096, gb_page_table[11]);
  write(0xA000, 0x5A);   // RAM bank 0 again
  gb_ram_bank_select(0);
  EXPECT_EQ(read(0xA000), 0x5A);
  write(0xC123, 0x11);
  write(0xE123, 0x22);
  EXPECT_EQ(read(0xC123), 0x11);
  // The controller's registers start over too: in mode 0 with bank bits 0,
  // $4000 = 1 selects ROM bank $20.
  write(0x4000, 0x01);
  EXPECT_EQ(gb_page_table[4], gb_rom + 0x20 * 16384);
}
