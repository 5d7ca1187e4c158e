// The Game Boy state file: a byte-identical round trip, and loads that fail
// (truncated, foreign, out-of-range fields) with nothing applied.
#include <gtest/gtest.h>
#include <cstring>
#include "gb_test_support.h"
#include "test_host.h"
#include "gb/gb.h"
#include "gb/apu.h"
#include "gb/cpu.h"
#include "gb/lcd.h"
#include "gb/mem.h"
#include "frontend/frontend.h"
#include "frontend/stream.h"

using namespace gbtest;

namespace {
// Checks saving and loading of a running Game Boy session by comparing whole state files byte for
// byte. The fixture runs a small cartridge program for some frames, save_state writes a file and
// returns its bytes, and load_state applies a file to the live session. Saving once more after a
// load is the main probe: equal bytes mean that everything the file records is equal too. The
// offsets in the failure tests mirror the file layout by hand, so they have to move with the
// format.
constexpr s32 HEADER = 36 + 4 + 4 + 512;
// The header takes 556 bytes, so the CPU section covers offsets 556 to 586 and the memory section
// starts at 587.
constexpr s32 CPU_SECTION = 11 + 20;

// A Color MBC3 cartridge with clock and 4 RAM banks running a loop that keeps
// writing to cartridge RAM, sound and video registers.
Rom busy_rom() {
  Rom rom(0x10, 0x02, 3, 0x80);
  // HL climbs from $A000. Bit 6 of H stays clear up to $BFFF and is first set at $C000, where HL
  // is loaded again, so the writes stay inside the 8 KiB cartridge RAM window.
  rom.code(0x150, {
    0x3E, 0x80, 0xE0, 0x26,   // LD A,$80; LDH ($26),A   sound on
    0x3E, 0x77, 0xE0, 0x24,   // LD A,$77; LDH ($24),A
    0x3E, 0xF3, 0xE0, 0x12,   // LD A,$F3; LDH ($12),A
    0x3E, 0x87, 0xE0, 0x14,   // LD A,$87; LDH ($14),A   trigger channel 1
    0x21, 0x00, 0xA0,         // LD HL,$A000
    0x3C,                     // loop: INC A
    0x22,                     // LD (HL+),A
    0xE0, 0x43,               // LDH ($43),A  SCX
    0xCB, 0x74,               // BIT 6,H
    0x28, 0xF9,               // JR Z,loop
    0x21, 0x00, 0xA0,         // LD HL,$A000
    0x18, 0xF4,               // JR loop
  });
  return rom;
}

// The file is read back only after the commit. The checks are non-fatal, so after a failed save
// the caller still gets whatever the path holds.
std::vector<u8> save_state(const std::string &path) {
  EXPECT_EQ(file_open_replace(path.c_str()), 1);
  EXPECT_EQ(gb_state_save(), 0);
  EXPECT_EQ(file_commit(), 0);
  return test_read_file(path);
}

// A file that cannot be opened gives the same -1 the tests expect from a rejected load. The file
// is closed whether or not the load succeeds.
s32 load_state(const std::string &path) {
  if (file_open(path.c_str(), 0) == 0) return -1;
  s32 r = gb_state_load();
  file_close();
  return r;
}

struct GbState : ::testing::Test {
  std::string dir;
  void SetUp() override {
    test_host_reset();
    ASSERT_TRUE(open_rom(busy_rom(), 3));
    dir = test_temp_dir();
    run_frames(20);
  }
  void TearDown() override { gb_close(); }
};
}  // namespace

TEST_F(GbState, round_trip_is_byte_identical) {
  std::vector<u8> a = save_state(dir + "/a.sta");
  // The bound is 587 + 81920 = 82507 bytes. Without it, two files that both lacked a large memory
  // block could still compare equal.
  ASSERT_GT(a.size(), (size_t)(HEADER + CPU_SECTION + 4 * 8192 + 16384 + 32768));
  run_frames(7);   // move on, then go back
  ASSERT_EQ(load_state(dir + "/a.sta"), 0);
  std::vector<u8> b = save_state(dir + "/b.sta");
  EXPECT_EQ(a, b) << dir;
}

TEST_F(GbState, double_speed_is_restored_from_the_header) {
  gb_speed = 2;
  gb_clocks_per_tick = 72;
  save_state(dir + "/fast.sta");
  // Speed and clock count are moved away from the saved pair, so finding 2 and 72 again can only
  // come from the load.
  gb_speed = 1;
  gb_clocks_per_tick = 36;
  ASSERT_EQ(load_state(dir + "/fast.sta"), 0);
  EXPECT_EQ(gb_speed, 2);
  EXPECT_EQ(gb_clocks_per_tick, 72);
}

TEST_F(GbState, failed_loads_change_nothing) {
  std::vector<u8> good = save_state(dir + "/good.sta");
  // These frames make the live session differ from the good file; a load that applied part of its
  // data before failing would then show up against the second snapshot.
  run_frames(3);
  std::vector<u8> before = save_state(dir + "/before.sta");
  // Running offsets of the sections: mem 587, pages 587 + 14 + 81920 = 82521, mbc 82585, video
  // 82610, sound 83079. A wrong sum would corrupt some other field than the one the label names.
  size_t mem = HEADER + CPU_SECTION;
  size_t pages = mem + 14 + 4 * 8192 + 16384 + 32768;
  size_t mbc = pages + 64;
  size_t video = mbc + 20 + 5;
  size_t sound = video + 469;
  // Writes the value least significant byte first, replacing four bytes in place without changing
  // the file size.
  auto put32 = [](std::vector<u8> &v, size_t at, u32 x) {
    for (s32 i = 0; i < 4; i++) v[at + i] = (u8)(x >> (8 * i));
  };
  struct Bad { const char *what; std::vector<u8> bytes; };
  std::vector<Bad> bad;
  std::vector<u8> v;
  v = good; std::memcpy(v.data(), "VEXO FAMICOM State File Version 0.27", 36); bad.push_back({"foreign magic", v});
  v = good; v[30] = '8'; bad.push_back({"other version", v});
  v = good; put32(v, 40, 3); bad.push_back({"speed 3", v});
  v = good; put32(v, 36, 0x08); bad.push_back({"unknown model bit", v});
  v = good; put32(v, pages + 4 * 4, 5000); bad.push_back({"page index past the pool", v});
  // The page table holds 16 words, one for each 4 KiB of address space, so word 4 maps $4000. The
  // image has 8 banks of four such pages, 32 in all, which 33 exceeds.
  v = good; put32(v, pages + 4 * 4, 4 * 8 + 1); bad.push_back({"ROM bank past the image", v});
  v = good; put32(v, pages + 8 * 4, 1540); bad.push_back({"work RAM page in the VRAM slot", v});
  // MBC3 selects its clock registers with 8 to 12, so 13 is the first value past them.
  v = good; put32(v, mbc + 16, 13); bad.push_back({"clock register 5", v});
  v = good; put32(v, mbc + 12, 8); bad.push_back({"WRAM bank 8", v});
  v = good; put32(v, video + 13 + 4, 12); bad.push_back({"LCD tick 12", v});
  v = good; put32(v, sound + 13 + 32, 9); bad.push_back({"waveform index 9", v});
  v = good; put32(v, sound + 13 + 32 + 4, 32); bad.push_back({"position past the waveform", v});
  // The sound frequency is an 11-bit number, so 2047 is the largest valid value.
  v = good; put32(v, sound + 13 + 32 + 16 * 4, 2048); bad.push_back({"frequency 2048", v});
  // Cuts at 1 and then every 23rd of the size spread the truncations over all sections; the case
  // after the loop adds the loss of just the last byte.
  for (size_t cut = 1; cut < good.size(); cut += good.size() / 23) {
    v = good;
    v.resize(cut);
    bad.push_back({"truncated", v});
  }
  v = good; v.pop_back(); bad.push_back({"one byte short", v});
  u8 ram_before = gb_page_table[10][5];
  for (auto &b : bad) {
    ASSERT_TRUE(test_write_file(dir + "/bad.sta", b.bytes));
    EXPECT_EQ(load_state(dir + "/bad.sta"), -1) << b.what << " " << b.bytes.size();
    EXPECT_EQ(gb_page_table[10][5], ram_before) << b.what;
    // The full snapshot is compared after each bad file, so one case that leaks a change is
    // reported under its own label.
    EXPECT_EQ(save_state(dir + "/after.sta"), before) << b.what << " " << b.bytes.size();
  }
}

TEST_F(GbState, save_also_writes_battery_ram_and_clock_at_the_next_run) {
  std::string image = current_launch.file_name;
  // Drops the last three characters of the image name, the length of a ".gb" ending, to get the
  // base for the battery files.
  std::string base = image.substr(0, image.size() - 3);
  save_state(dir + "/s.sta");
  run_frames(1);
  EXPECT_EQ(test_read_file(base + ".sav").size(), 4u * 8192);
  EXPECT_EQ(test_read_file(base + ".tim").size(), 5u);
}

TEST_F(GbState, corrupted_states_load_cleanly_or_fail_cleanly) {
  std::vector<u8> good = save_state(dir + "/good.sta");
  // Bytes outside the big memory blocks: the header words, the CPU section and everything after the RAM.
  size_t blocks_end = HEADER + CPU_SECTION + 14 + 4 * 8192 + 16384 + 32768;
  // A fixed seed makes each run corrupt the same bytes, so a failure can be repeated. The shift
  // drops the lowest bits, which cycle quickly in this kind of generator.
  u32 seed = 12345;
  auto next = [&]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
  for (s32 round = 0; round < 300; round++) {
    std::vector<u8> v = good;
    for (s32 k = 0; k < 3; k++) {
      // About half the picks hit the model and speed words at 36 to 43, the rest fall after the
      // memory blocks. A quarter of all picks are then redirected to the CPU section.
      size_t at = (next() & 1) ? 36 + next() % 8 : blocks_end + next() % (good.size() - blocks_end);
      if (next() % 4 == 0) at = HEADER + next() % CPU_SECTION;
      v[at] = (u8)next();
    }
    ASSERT_TRUE(test_write_file(dir + "/fuzz.sta", v));
    // Either result is accepted; a state that does load must also survive two frames of running.
    if (load_state(dir + "/fuzz.sta") == 0) run_frames(2);
  }
  // After all those rounds the intact file must still load and save back unchanged.
  ASSERT_EQ(load_state(dir + "/good.sta"), 0);
  EXPECT_EQ(save_state(dir + "/again.sta"), good);
}

TEST_F(GbState, soft_reset_keeps_memory_and_restarts_the_processor) {
  gb_page_table[0xC][0x10] = 0x5A;
  gb_io_write(0xFF90, 0xA5);
  gb_soft_reset();
  EXPECT_EQ(gb_cpu.pc, 0x100);
  EXPECT_EQ(gb_page_table[0xC][0x10], 0x5A);
  EXPECT_EQ(gb_io_read(0xFF90), 0xA5);
}

TEST(GbStateLarge, rom_banks_past_256_keep_their_page_across_a_state) {
  test_host_reset();
  ASSERT_TRUE(open_rom(Rom(0x19, 0x08, 0), 3));   // MBC5, 512 banks
  std::string dir = test_temp_dir();
  // MBC5 takes bit 8 of the bank number here and the low eight bits at $2000: 256 + 0x2C (44) =
  // 300.
  gb_mbc_write(0x3000, 0x01);
  gb_mbc_write(0x2000, 0x2C);   // bank 300
  ASSERT_EQ(gb_page_table[6][0], (u8)300);
  std::vector<u8> a = save_state(dir + "/a.sta");
  gb_mbc_write(0x2000, 0x01);
  ASSERT_EQ(load_state(dir + "/a.sta"), 0);
  EXPECT_EQ(gb_page_table[6][0], (u8)300);
  // The byte check alone would also accept 44, since 300 is cut to eight bits; comparing the
  // pointer proves that bit 8 survived.
  EXPECT_EQ(gb_page_table[4], gb_rom + (size_t)300 * 16384);
  EXPECT_EQ(save_state(dir + "/b.sta"), a);
  gb_close();
}
