// The Famicom state file and battery RAM: round trips after play that come
// back byte for byte and carry on identically, damaged files that change
// nothing, and ".sav" across close and reopen.
#include <gtest/gtest.h>
#include <cstring>

#include "fc/cpu/cpu6502.h"
#include "fc/fc_internal.h"
#include "fc/memory.h"
#include "fc/ppu.h"
#include "fc_test_support.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"
#include "support/test_host.h"

namespace {

std::vector<u8> save_state() { return test_save_to_memory(fc_state_save); }

// Feeds the bytes to fc_state_load through a memory stream. The begin and end calls must pair up
// even when the load fails, so the result is kept until the stream is closed. 0 means loaded, -1
// refused.
s32 load_state(const std::vector<u8> &bytes) {
  stream_begin_memory_read(bytes.data(), (s32)bytes.size());
  s32 result = fc_state_load();
  stream_end_memory_read();
  return result;
}

// Folds the picture, work RAM, battery RAM and main CPU registers into one number by xor and
// multiply per byte. A difference elsewhere in the machine shows only once it has reached one of
// these, hence the frames run before comparing.
u64 machine_hash() {
  u64 hash = 1469598103934665603ull;
  auto mix = [&](const u8 *data, size_t n) {
    for (size_t i = 0; i < n; i++) hash = (hash ^ data[i]) * 1099511628211ull;
  };
  mix(fc_frame_buffer, FC_FRAME_PITCH * FC_FRAME_ROWS);
  mix(fc_work_ram, 2048);
  mix(fc_battery_ram, 8192);
  u8 regs[] = {cpu6502.a, cpu6502.x, cpu6502.y, cpu6502.s, (u8)cpu6502.pc, (u8)(cpu6502.pc >> 8)};
  mix(regs, sizeof regs);
  return hash;
}

// Where two state files first differ, for the failure message.
std::string first_difference(const std::vector<u8> &a, const std::vector<u8> &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return "first difference at byte " + std::to_string(i);
  return a.size() == b.size() ? "identical" : "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// Needs an opened machine. A failing ASSERT returns from this helper only, so the calling test
// goes on with its next statement.
void expect_round_trip(const char *what) {
  FcMachine::run_frames(300);
  std::vector<u8> first = save_state();
  ASSERT_EQ(load_state(first), 0) << what;
  std::vector<u8> second = save_state();
  EXPECT_TRUE(first == second) << what << ": a loaded state saves differently, " << first_difference(first, second);
  // The machine carries on exactly as from the saved moment.
  FcMachine::run_frames(120);
  u64 straight = machine_hash();
  // By now the machine is 120 frames past the save, so a field the load forgets keeps its later
  // value and can show in the hash. The first load above could not reveal that, because nothing
  // had moved since the save.
  ASSERT_EQ(load_state(first), 0);
  FcMachine::run_frames(120);
  EXPECT_EQ(machine_hash(), straight) << what << ": the loaded machine runs differently";
}

}  // namespace

TEST(FcState, round_trip_is_byte_identical_for_mappers_0_1_4_and_24) {
  {
    FcMachine machine("rt0");
    ASSERT_EQ(machine.open_file(fc_testdata_folder() + "/nes/homebrew/nes15-NTSC.nes"), 0);
    expect_round_trip("mapper 0");
  }
  {
    FcMachine machine("rt1");
    ASSERT_EQ(machine.open_file(fc_testdata_folder() + "/nes/homebrew/novathesquirrel.nes"), 0);
    expect_round_trip("mapper 1");
  }
  {
    FcMachine machine("rt4");
    ASSERT_EQ(machine.open(mmc3_image()), 0);
    expect_round_trip("mapper 4");
    // Without this the round trip could pass on a machine whose line IRQ state was never
    // exercised.
    EXPECT_GT(fc_work_ram[0x21], 0) << "mapper 4 line IRQs never fired";
  }
  {
    FcMachine machine("rt24");
    ASSERT_EQ(machine.open(vrc6_image()), 0);
    expect_round_trip("mapper 24");
    EXPECT_GT(fc_work_ram[0x21], 0) << "mapper 24 line IRQs never fired";
  }
}

TEST(FcState, damaged_state_fails_and_leaves_the_game_untouched) {
  FcMachine machine("damaged");
  ASSERT_EQ(machine.open(mmc3_image()), 0);
  FcMachine::run_frames(200);
  std::vector<u8> good = save_state();
  struct Damage {
    const char *what;
    std::vector<u8> bytes;
  } cases[] = {
      {"truncated in the middle", std::vector<u8>(good.begin(), good.begin() + (long)good.size() / 2)},
      {"truncated before the last byte", std::vector<u8>(good.begin(), good.end() - 1)},
      {"foreign magic", good},
      {"damaged CPU tag", good},
      {"page code out of range", good},
  };
  // Cases 2 to 4 start as intact copies and are damaged here by index, so the order of the table
  // must match these lines.
  cases[2].bytes[0] = 'X';
  size_t cpu = std::string(good.begin(), good.end()).find("FAMICOM CPU");
  cases[3].bytes[cpu + 3] ^= 0x20;
  size_t memory = std::string(good.begin(), good.end()).find("FAMICOM Memory");
  // Skips the 14-character tag and 51200 bytes of memory contents to reach the page codes, four
  // bytes each. Offset 20 * 4 + 2 is then the third byte of code 20.
  size_t codes = memory + 14 + 2048 + 32768 + 8192 + 8192;
  cases[4].bytes[codes + 20 * 4 + 2] = 0x7F;
  for (const Damage &c : cases) {
    EXPECT_EQ(load_state(c.bytes), -1) << c.what;
    // Saving again and comparing with the good state shows that a refused load left no partial
    // change. The cases share one machine, so damage from one would also show in those after it.
    std::vector<u8> now = save_state();
    EXPECT_TRUE(now == good) << c.what << ": the failed load changed the machine, " << first_difference(now, good);
  }
  u8 before = fc_work_ram[0x20];
  FcMachine::run_frames(2);
  EXPECT_NE(fc_work_ram[0x20], before) << "the game stopped after a failed load";
}

// Builds the older layouts by cutting pieces out of a current state, first to 0.28 and then from
// that to 0.27.
TEST(FcState, older_layouts_still_load) {
  FcMachine machine("old");
  ASSERT_EQ(machine.open(mmc3_image()), 0);
  FcMachine::run_frames(30);
  std::vector<u8> state = save_state();
  // Version 0.28: no cycle budget at the end of the CPU section and no sound
  // extra section after the pad section.
  std::string text(state.begin(), state.end());
  size_t version = text.find("0.29");
  ASSERT_NE(version, std::string::npos);
  state[version + 3] = '8';
  // The tail is cut before the CPU bytes are erased, while the offsets found in text still match
  // state.
  state.resize(text.find("FAMICOM Sound Extra"));
  // 11 characters of tag and 17 bytes of CPU fields come before the four-byte budget.
  size_t budget = text.find("FAMICOM CPU") + 11 + 17;
  state.erase(state.begin() + (long)budget, state.begin() + (long)budget + 4);
  ASSERT_EQ(load_state(state), 0);
  // Version 0.27: the mapper block holds five registers and no 1 KB page codes follow it.
  text.assign(state.begin(), state.end());
  state[version + 3] = '7';
  size_t video = text.find("FAMICOM Video");
  size_t block_end = video - 12 * 4;
  // Removes 76 bytes: the last seven four-byte registers (28) and the twelve page codes (48) that
  // end at the video tag.
  state.erase(state.begin() + (long)block_end - 7 * 4, state.begin() + (long)video);
  EXPECT_EQ(load_state(state), 0);
}

TEST(FcState, battery_ram_survives_close_and_reopen) {
  FcMachine machine("battery");
  std::string game = fc_testdata_folder() + "/nes/homebrew/novathesquirrel.nes";
  ASSERT_EQ(machine.open_file(game), 0);
  FcMachine::run_frames(30);
  // Battery RAM starts at $6000, so this lands at offset 0x64, which is checked after the reopen.
  fc_io_write(0x6064, 0x5A);
  fc_close();
  std::string saved;
  ASSERT_TRUE(fc_read_file(machine.base + ".sav", saved));
  EXPECT_EQ(saved.size(), 8192u);
  ASSERT_EQ(machine.open_file(game), 0);
  EXPECT_EQ(fc_battery_ram[0x64], 0x5A);
  fc_close();

  // A failed open leaves the file as it was.
  FcImage broken(1, 2, 0, 0x02);
  // Keeps the 16-byte header but only 1000 bytes after it, so the open has to fail for lack of ROM
  // data.
  broken.bytes.resize(16 + 1000);
  fc_write_file(machine.folder + "/novathesquirrel.nes", broken.bytes);
  EXPECT_EQ(machine.open_file(machine.folder + "/novathesquirrel.nes"), -1);
  // Closing after the failed open must not write battery RAM over the good save.
  fc_close();
  std::string after;
  ASSERT_TRUE(fc_read_file(machine.base + ".sav", after));
  EXPECT_EQ(after, saved);
}

TEST(FcState, no_sav_without_the_battery_bit_and_a_short_sav_loads_what_it_has) {
  FcMachine machine("nobattery");
  FcImage plain(0, 2, 1);
  // LDA #$77, STA $6000, then JMP $C005, which jumps to itself and keeps the CPU in place.
  plain.program({0xA9, 0x77, 0x8D, 0x00, 0x60, 0x4C, 0x05, 0xC0}, 2);
  ASSERT_EQ(machine.open(plain), 0);
  FcMachine::run_frames(2);
  EXPECT_EQ(fc_battery_ram[0], 0x77);   // $6000 is RAM even without the bit
  fc_close();
  std::string none;
  EXPECT_FALSE(fc_read_file(machine.base + ".sav", none));

  FcImage battery(0, 2, 1, 0x02);
  // Three bytes fill offsets 0 to 2; offset 3 must read 0.
  fc_write_file(machine.base + ".sav", {1, 2, 3});
  ASSERT_EQ(machine.open(battery), 0);
  EXPECT_EQ(fc_battery_ram[2], 3);
  EXPECT_EQ(fc_battery_ram[3], 0);
}

// Damaged bytes anywhere in the register parts of a state file either fail the
// load or give a machine that still runs; nothing reaches outside its tables.
TEST(FcState, scrambled_register_fields_never_break_the_machine) {
  FcMachine machine("scrambled");
  ASSERT_EQ(machine.open(vrc6_image()), 0);
  FcMachine::run_frames(20);
  std::vector<u8> good = save_state();
  std::string text(good.begin(), good.end());
  size_t codes = text.find("FAMICOM Memory") + 14 + 2048 + 32768 + 8192 + 8192;
  size_t video = text.find("FAMICOM Video") + 13 + 8192 + 256;
  size_t sound = text.find("FAMICOM Sound");
  u32 seed = 12345;
  // A fixed seed gives the same damage on every run. The low eight bits are dropped because they
  // repeat with a short period in this kind of generator.
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  int loaded = 0;
  for (int round = 0; round < 300; round++) {
    std::vector<u8> bad = good;
    for (int k = 0; k < 4; k++) {
      // Half-open ranges of register bytes; the large memory blocks are left out, since changes
      // there would rarely test a range check. The second range ends at the video tag, as the
      // subtraction undoes the offset added above.
      size_t regions[4][2] = {{0, 68}, {codes, video - 8192 - 256 - 13}, {video, sound}, {sound, good.size()}};
      size_t *region = regions[next() % 4];
      size_t at = region[0] + next() % (region[1] - region[0]);
      bad[at] = (u8)next();
    }
    if (load_state(bad) == 0) {
      loaded++;
      FcMachine::run_frames(2);
    }
    // Restores the good state so that damage does not add up between rounds; it must load even
    // after a scrambled machine has run.
    ASSERT_EQ(load_state(good), 0);
  }
  // Guards against a run in which each load was refused and no scrambled machine was ever started.
  EXPECT_GT(loaded, 0);
}

TEST(FcCartridgeRobustness, random_headers_open_or_fail_cleanly) {
  u32 seed = 99;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (int round = 0; round < 60; round++) {
    FcMachine machine("headers");
    FcImage image(0, 2, 1);
    // The first four bytes stay intact, so the file is still recognised by its magic and the
    // random fields get parsed.
    for (int i = 4; i < 16; i++) image.bytes[(size_t)i] = (u8)next();
    // Limits both ROM size counts to 0 to 15; many headers still promise more data than the image
    // holds.
    image.bytes[4] &= 0x0F;
    image.bytes[5] &= 0x0F;
    // Either result is accepted; the test passes if opening, one frame and closing all return,
    // including a close after a failed open.
    if (machine.open(image) == 0) FcMachine::run_frames(1);
    fc_close();
  }
}
