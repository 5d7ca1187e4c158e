// Expansion sound: the register writes of each chip give the waveform levels
// they should in a short mix, silence stays silence, and the whole mix
// saturates once instead of wrapping.
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <vector>

#include "fc/apu.h"
#include "fc/expansion.h"
#include "fc/fc.h"
#include "fc/mappers/mapper.h"
#include "fc/memory.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"

namespace {

constexpr s32 RATE = 44100;
constexpr s32 FRAME = 735;

class Expansion : public testing::Test {
 protected:
  void SetUp() override {
    frontend_system_type = SYSTEM_FC;
    frontend_paused = 0;
    fc_exsound_init();
    mem_fill(n163_sound_ram, 0, sizeof n163_sound_ram);
  }
  void TearDown() override {
    fc_mapper_number = 0;
    mem_fill(n163_sound_ram, 0, sizeof n163_sound_ram);
    fc_exsound_init();
  }
  // Mixes the given number of frames and returns the last one.
  static std::vector<s32> mix(int frames, s32 interpolate = 0) {
    std::vector<s32> out;
    for (int f = 0; f < frames; f++) {
      out.assign(FRAME, 0);
      fc_exsound_mix(out.data(), FRAME, RATE, interpolate);
    }
    return out;
  }
  static std::set<s32> levels(const std::vector<s32> &samples) { return {samples.begin(), samples.end()}; }
  static int sign_changes(const std::vector<s32> &samples) {
    int changes = 0;
    for (size_t i = 1; i < samples.size(); i++) changes += (samples[i] > 0) != (samples[i - 1] > 0);
    return changes;
  }
  static void vrc6(u16 address, u8 value) { fc_vrc6_sound_write(address, value); }
  static void fds(u16 address, u8 value) { fc_exsound_fds_write(address, value); }
  // N163 channel j: 18-bit frequency, waveform start and length field, volume.
  static void n163_channel(int j, u32 frequency, u8 start, u8 length_bits, u8 volume) {
    u8 *r = n163_sound_ram + 0x40 + 8 * j;
    r[0] = (u8)frequency;
    r[2] = (u8)(frequency >> 8);
    r[4] = (u8)(((frequency >> 16) & 3) | length_bits);
    r[6] = start;
    r[7] = (u8)((r[7] & 0xF0) | volume);
  }
};

}  // namespace

TEST_F(Expansion, silence_stays_silence) {
  for (s32 mapper : {19, 20, 24}) {
    fc_mapper_number = mapper;
    fc_exsound_init();
    for (s32 interpolate : {0, 1}) {
      std::vector<s32> out = mix(3, interpolate);
      EXPECT_EQ(levels(out), std::set<s32>{0}) << mapper << " " << interpolate;
    }
  }
  // Registers of a chip the running mapper does not have add nothing, nor
  // does a mapper left over when the sound-log player runs.
  fc_mapper_number = 0;
  vrc6(FC_REG_VRC6_PULSE1, 0x0F);
  vrc6(FC_REG_VRC6_PULSE1 + 2, 0x01);
  EXPECT_EQ(levels(mix(2)), std::set<s32>{0});
  fc_mapper_number = 24;
  frontend_system_type = SYSTEM_SOUND_LOG;
  EXPECT_EQ(levels(mix(2)), std::set<s32>{0});
}

TEST_F(Expansion, vrc6_pulse_plays_its_duty_at_volume_times_16) {
  fc_mapper_number = 24;
  for (u8 duty : {0, 3, 7}) {
    fc_exsound_init();
    vrc6(FC_REG_VRC6_PULSE1, (u8)(duty << 4 | 15));
    vrc6(FC_REG_VRC6_PULSE1 + 1, 0x40);
    vrc6(FC_REG_VRC6_PULSE1 + 2, 0x81);
    std::vector<s32> out = mix(3);
    EXPECT_EQ(levels(out), (std::set<s32>{-3840, 3840})) << (int)duty;
    double high = (double)std::count(out.begin(), out.end(), 3840) / FRAME;
    EXPECT_NEAR(high, (duty + 1) / 16.0, 0.04) << (int)duty;
  }
  // Register 0 bit 7 silences the channel whatever register 2 says.
  vrc6(FC_REG_VRC6_PULSE1, 0x8F);
  EXPECT_EQ(levels(mix(2)), std::set<s32>{0});
}

TEST_F(Expansion, vrc6_sawtooth_ramps_at_its_rate_times_16) {
  fc_mapper_number = 24;
  vrc6(FC_REG_VRC6_SAW, 0x3F);
  vrc6(FC_REG_VRC6_SAW + 1, 0x00);
  vrc6(FC_REG_VRC6_SAW + 2, 0x82);
  std::vector<s32> out = mix(3);
  std::set<s32> expected;
  for (int j = 0; j < 16; j++) expected.insert((j - 8) * 2 * 1008);
  EXPECT_EQ(levels(out), expected);
}

TEST_F(Expansion, n163_plays_its_active_channels_from_sound_ram) {
  fc_mapper_number = 19;
  for (int a = 0; a < 0x40; a++) n163_sound_ram[a] = 0xF0;   // samples -16, 14, -16, 14 ...
  for (int j = 0; j < 8; j++) n163_channel(j, 0x2000, 0, 0, 15);
  n163_sound_ram[0x7F] = 0x0F;   // one channel: only channel 7 plays
  std::vector<s32> one = mix(3);
  EXPECT_EQ(levels(one), (std::set<s32>{-16 * 240, 14 * 240}));
  n163_sound_ram[0x7F] = 0x7F;   // all eight, each at an eighth of its frequency
  fc_exsound_init();
  std::vector<s32> eight = mix(3);
  EXPECT_EQ(levels(eight), (std::set<s32>{-16 * 240 * 8, 14 * 240 * 8}));
  EXPECT_NEAR((double)sign_changes(one) / sign_changes(eight), 8.0, 0.7);
}

TEST_F(Expansion, n163_waveform_past_the_end_reads_the_copy) {
  fc_mapper_number = 19;
  for (int a = 0; a < 0x40; a++) n163_sound_ram[a] = 0xF0;
  n163_channel(7, 0x8000, 250, 0, 15);   // 32 samples from 250: 6 at the end, 26 from the copy
  n163_sound_ram[0x7D] = 0xF0;
  n163_sound_ram[0x7F] = 0x0F;
  std::vector<s32> out = mix(3);
  // Without the copy the samples past 255 would read 0.
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), 0);
  EXPECT_GT(sign_changes(out), 100);
}

TEST_F(Expansion, fds_wave_plays_at_its_gain_and_63_without_bit_7) {
  fc_mapper_number = 20;
  for (int i = 0; i < 64; i++) fds((u16)(FC_REG_FDS_WAVE_TABLE + i), i < 32 ? 63 : 0);   // 31, then -32
  fds(FC_REG_FDS_FREQ_LOW, 0x00);
  fds(FC_REG_FDS_FREQ_HIGH, 0x04);
  struct Case {
    u8 volume;
    s32 gain;
  } cases[] = {{0xA0, 32}, {0x20, 63}};
  for (const Case &c : cases) {
    fds(FC_REG_FDS_VOLUME, c.volume);
    std::vector<s32> out = mix(3);
    EXPECT_EQ(levels(out), (std::set<s32>{-32 * c.gain, 31 * c.gain})) << (int)c.volume;
  }
}

TEST_F(Expansion, fds_modulation_table_sounds_as_a_second_tone) {
  fc_mapper_number = 20;
  fds(FC_REG_FDS_VOLUME, 0x80);   // the wave at gain 0
  for (int i = 0; i < 32; i++) fds(FC_REG_FDS_MOD_TABLE, i < 16 ? 3 : 4);   // +12 twice, then -16 twice
  fds(FC_REG_FDS_MOD_GAIN, 0xBF);
  fds(FC_REG_FDS_MOD_FREQ_LOW, 0x00);
  fds(FC_REG_FDS_MOD_FREQ_HIGH, 0x04);
  std::vector<s32> out = mix(3);
  EXPECT_EQ(levels(out), (std::set<s32>{-16 * 63, 12 * 63}));
}

TEST_F(Expansion, interpolation_ramps_the_level_from_silence) {
  fc_mapper_number = 24;
  vrc6(FC_REG_VRC6_PULSE1, 0x7F);
  vrc6(FC_REG_VRC6_PULSE1 + 1, 0x40);
  vrc6(FC_REG_VRC6_PULSE1 + 2, 0x81);
  std::vector<s32> first = mix(1, 1);
  for (int i = 0; i < 20; i++) EXPECT_LE(std::abs(first[i]), 16 * 20) << i;
  std::vector<s32> later = mix(2, 1);
  s32 peak = 0;
  for (s32 v : later) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 3700);
  EXPECT_LE(peak, 3840);
}

TEST_F(Expansion, the_full_mix_saturates_instead_of_wrapping) {
  fc_mapper_number = 19;
  fc_apu_init();
  // Eight channels on a constant -16 waveform, with a pulse of the sound unit on top.
  for (int j = 0; j < 8; j++) n163_channel(j, 0x2000, 0, 0, 15);
  n163_sound_ram[0x7F] = 0x7F;
  fc_apu_write(FC_REG_SND_CHN, 0x01);
  fc_apu_write(FC_REG_SQ1_VOL, 0xBF);
  fc_apu_write(FC_REG_SQ1_LO, 0xFD);
  fc_apu_write(FC_REG_SQ1_HI, 0x08);
  std::vector<s16> samples(FRAME * 2);
  SampleRecord record = {samples.data(), RATE, 16, 1, FRAME, 0};
  s16 low = 0, high = -32768;
  for (int f = 0; f < 3; f++) {
    ASSERT_EQ(fc_sound_mix(&record), 0);
    if (f == 0) continue;   // the channels start from amplitude 0
    for (s16 v : samples) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  EXPECT_EQ(low, -32768);
  EXPECT_LT(high, 0);
  fc_apu_init();
}
