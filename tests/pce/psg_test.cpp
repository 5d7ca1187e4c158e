// Wave generator: levels, channel select, waveform and DDA writes, the mix
// paths, pause, and its state section.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"
#include "pce/psg.h"
#include "support/test_host.h"

namespace {

// Drives the sound generator through its register ports and judges it by the samples it mixes or
// by the bytes of its saved state. The generator's state is global, so SetUp resets host and
// generator before each test. A tone is set up with square_on_channel, run through mix, and
// checked by its highest and lowest samples; section serves where the stored state itself is the
// subject. Channel registers act on the channel selected last, so the select write has to come
// first. Tests that change an option or frontend_paused put it back themselves.
struct Psg : ::testing::Test {
  void SetUp() override {
    test_host_reset();
    pce_psg_reset();
  }
  // Mixes one request at the given rate (11025 Hz: no smoothing passes).
  std::vector<s16> mix(s32 count = 736, s32 rate = 11025, s32 interpolate = 0) {
    // Two samples, left then right, for each of the count steps. The 0x1111 filler is neither
    // silence nor a level expected here, so entries the mixer leaves unwritten stand out.
    std::vector<s16> samples((size_t)count * 2, 0x1111);
    SampleRecord record{samples.data(), rate, 16, 1, count, interpolate};
    // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(pce_psg_mix(&record), 0);
    return samples;
  }
  // Writes no waveform: the square is the one the channel holds after a reset, so call it on a
  // freshly reset generator. Control goes last, when period and balances are in place; 0x9F is
  // channel on (0x80) with volume 31.
  void square_on_channel(u8 select, u16 period = 0x100) {
    pce_psg_write(PCE_REG_PSG_SELECT_0800, select);
    pce_psg_write(PCE_REG_PSG_BALANCE_0801, 0xFF);
    pce_psg_write(PCE_REG_PSG_FREQ_LOW_0802, (u8)period);
    pce_psg_write(PCE_REG_PSG_FREQ_HIGH_0803, (u8)(period >> 8));
    pce_psg_write(PCE_REG_PSG_CHANNEL_BALANCE_0805, 0xFF);
    pce_psg_write(PCE_REG_PSG_CONTROL_0804, 0x9F);
  }
  std::vector<u8> section() { return test_save_to_memory(pce_psg_state_save); }
};

constexpr size_t TAG = 15;   // "PC-Engine Sound"
constexpr size_t CHANNEL_BYTES = 32 + 16 + 32;

}  // namespace

TEST_F(Psg, full_volume_square_swings_between_plus_and_minus_16_times_277) {
  // 277 is 222 x 15 x 256 / 3072 = 277.5 with the fraction dropped.
  square_on_channel(0);
  std::vector<s16> out = mix();
  auto [low, high] = std::minmax_element(out.begin(), out.end());
  EXPECT_EQ(*high, 16 * 277);
  EXPECT_EQ(*low, -16 * 277);
  // Channel switch off: silence.
  pce_psg_option_set(17, 0);
  std::vector<s16> off = mix();
  EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](s16 v) { return v == 0; }));
  pce_psg_option_set(17, 1);
}

// The square wave swings between -16 and +16 times each side's level: the
// channel balance and the main balance (high nibble left, low nibble right)
// and the channel volume, through the volume table, divided by 3072.
TEST_F(Psg, each_side_plays_at_its_own_balance_and_main_balance) {
  // Each balance nibble is doubled to index the volume table (0xF gives 30, 8 gives 16), while the
  // main nibble multiplies directly. For the third row's right side that is 32 x 15 x 256 / 3072 =
  // 40.
  struct Row {
    u8 balance, main, control;
    s32 left, right;
  } rows[] = {
      {0xF0, 0xFF, 0x9F, 277, 0},   // VT[30] x 15 x VT[31] / 3072
      {0x0F, 0xFF, 0x9F, 0, 277},
      {0xF8, 0xFF, 0x9F, 277, 40},  // right: VT[16] = 32
      {0xFF, 0xF7, 0x9F, 277, 129}, // main right 7: 222 x 7 x 256 / 3072
      {0xFF, 0x3F, 0x9F, 55, 277},  // main left 3
      {0xA5, 0xC9, 0x94, 11, 2},    // VT[20] x 12 x VT[20], VT[10] x 9 x VT[20]
      {0xFF, 0xFF, 0x1F, 0, 0},     // channel off
      {0xFF, 0xFF, 0x80, 0, 0},     // volume 0
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "balance " << (int)row.balance << " main " << (int)row.main
                                    << " control " << (int)row.control);
    pce_psg_reset();
    square_on_channel(0);
    // Channel 0 is still selected, so these three writes replace its full-volume settings.
    pce_psg_write(PCE_REG_PSG_BALANCE_0801, row.main);
    pce_psg_write(PCE_REG_PSG_CHANNEL_BALANCE_0805, row.balance);
    pce_psg_write(PCE_REG_PSG_CONTROL_0804, row.control);
    std::vector<s16> out = mix();
    s32 high[2] = {-99999, -99999}, low[2] = {99999, 99999};
    for (size_t i = 0; i < out.size(); i++) {
      // Even entries are left, odd ones right.
      high[i & 1] = std::max(high[i & 1], (s32)out[i]);
      low[i & 1] = std::min(low[i & 1], (s32)out[i]);
    }
    EXPECT_EQ(high[0], 16 * row.left);
    EXPECT_EQ(low[0], -16 * row.left);
    EXPECT_EQ(high[1], 16 * row.right);
    EXPECT_EQ(low[1], -16 * row.right);
  }
}

TEST_F(Psg, selecting_channel_6_or_7_writes_channel_0) {
  for (u8 select : {6, 7}) {
    pce_psg_reset();
    square_on_channel(select);
    pce_psg_write(PCE_REG_PSG_SELECT_0800, 1);
    std::vector<s16> out = mix();
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 16 * 277) << (int)select;
    pce_psg_option_set(17, 0);
    out = mix();
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0) << "it was channel 0";
    // Back on before the next pass, which expects to hear channel 0 again.
    pce_psg_option_set(17, 1);
  }
}

TEST_F(Psg, waveform_writes_share_one_wrapping_index) {
  pce_psg_write(PCE_REG_PSG_SELECT_0800, 2);
  // Writes 32 to 39 carry 0 to 7 again, so the table expected is one ramp from -16 to 15.
  for (int i = 0; i < 40; i++) pce_psg_write(PCE_REG_PSG_DATA_0806, (u8)(i & 0x1F));
  std::vector<u8> bytes = section();
  // Skips the tag, channels 0 and 1, and the first 48 bytes of channel 2: 15 + 160 + 48 = 223. The
  // 32 signed waveform values close each 80-byte channel block.
  const u8 *wave = bytes.data() + TAG + 2 * CHANNEL_BYTES + 48;
  EXPECT_EQ((s8)wave[0], -16) << "the 33rd byte (0) landed on the first value";
  EXPECT_EQ((s8)wave[7], (39 & 0x1F) - 16);
  EXPECT_EQ((s8)wave[8], 8 - 16);
  EXPECT_EQ((s8)wave[31], 31 - 16);
}

TEST_F(Psg, a_dda_channel_stops_when_it_has_played_what_was_written) {
  pce_psg_write(PCE_REG_PSG_SELECT_0800, 0);
  pce_psg_write(PCE_REG_PSG_BALANCE_0801, 0xFF);
  pce_psg_write(PCE_REG_PSG_CHANNEL_BALANCE_0805, 0xFF);
  // 0xDF is 0x9F plus bit 0x40, which switches the channel to DDA: data writes become samples to
  // play instead of waveform values.
  pce_psg_write(PCE_REG_PSG_CONTROL_0804, 0xDF);
  for (int i = 0; i < 10; i++) pce_psg_write(PCE_REG_PSG_DATA_0806, 0x1F);
  std::vector<s16> first = mix(736, 44100);
  EXPECT_GT(*std::max_element(first.begin(), first.end()), 0);
  // These two mixes give the ten written values time to run out before the comparison.
  mix(736, 44100);
  mix(736, 44100);
  std::vector<s16> later = mix(736, 11025);
  std::vector<s16> again = mix(736, 11025);
  EXPECT_EQ(later, again) << "nothing left to play: the output holds still";
  // 0x00 lies below the midpoint and 0x1F above it, so a negative sample can only come from the
  // new data.
  for (int i = 0; i < 10; i++) pce_psg_write(PCE_REG_PSG_DATA_0806, 0x00);
  std::vector<s16> more = mix(736, 11025);
  EXPECT_LT(*std::min_element(more.begin(), more.end()), 0) << "new data plays";
}

TEST_F(Psg, channels_5_and_6_can_play_noise_the_others_cannot) {
  for (u8 channel : {4, 5, 3}) {
    pce_psg_reset();
    square_on_channel(channel, 0);   // period 0: no tone at all
    pce_psg_write(PCE_REG_PSG_NOISE_0807, 0x9F);
    std::vector<s16> out = mix();
    // With no tone, a channel without noise gives one constant value, hence a set of at most one.
    std::set<s16> values(out.begin(), out.end());
    if (channel == 3) {
      EXPECT_LE(values.size(), 1u) << "channel 4 has no noise";
    } else {
      EXPECT_GT(values.size(), 8u) << "noise on channel " << channel + 1;
    }
  }
}

TEST_F(Psg, paused_mix_is_silent_and_advances_nothing) {
  square_on_channel(0);
  // Moves the channel on from its reset position before the state is recorded.
  mix();
  std::vector<u8> before = section();
  frontend_paused = 1;
  std::vector<s16> out = mix();
  frontend_paused = 0;
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](s16 v) { return v == 0; }));
  EXPECT_EQ(section(), before);
}

TEST_F(Psg, interpolated_mixes_ramp_and_stay_in_range_at_every_rate) {
  // Periods 64, 77, 90, 103, 116 and 129 differ, so the six waves drift against each other and
  // their sum takes many levels.
  for (int c = 0; c < 6; c++) square_on_channel((u8)c, (u16)(0x40 + c * 13));
  for (s32 rate : {44100, 33075, 22050, 11025}) {
    for (s32 interpolate : {0, 1, 2}) {
      // Keeps the length near 50 ms at each rate: 2208 steps at 44100, 552 at 11025.
      std::vector<s16> out = mix(rate * 736 / 44100 * 3, rate, interpolate);
      auto [low, high] = std::minmax_element(out.begin(), out.end());
      // Six channels at full level reach 26592, which still fits in 16 bits; interpolation must
      // not overshoot it.
      EXPECT_LE(*high, 6 * 16 * 277);
      EXPECT_GE(*low, -6 * 16 * 277);
      EXPECT_GT(*high, 0) << rate << " " << interpolate;
    }
  }
}

TEST_F(Psg, state_section_round_trips_and_refuses_a_short_one) {
  square_on_channel(3);
  for (int i = 0; i < 7; i++) pce_psg_write(PCE_REG_PSG_DATA_0806, (u8)(i * 3));
  mix();
  std::vector<u8> saved = section();
  // Wipes the generator so that a match afterwards has to come from the loaded bytes.
  pce_psg_reset();
  stream_begin_memory_read(saved.data(), (s32)saved.size());
  EXPECT_EQ(pce_psg_state_load(), 0);
  stream_end_memory_read();
  EXPECT_EQ(section(), saved);

  // Only the tail is missing, so a loader that applied values while reading would already have
  // changed the earlier channels when the data ran out.
  std::vector<u8> cut(saved.begin(), saved.end() - 10);
  pce_psg_reset();
  std::vector<u8> fresh = section();
  stream_begin_memory_read(cut.data(), (s32)cut.size());
  EXPECT_EQ(pce_psg_state_load(), -1);
  stream_end_memory_read();
  EXPECT_EQ(section(), fresh) << "a failed load changes nothing";
}
