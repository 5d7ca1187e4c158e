// The DSP: BRR decoding of hand-made blocks, key on and off, envelope steps,
// the mixer's saturation and gain rules, and the echo's kernel and bounds.
#include <gtest/gtest.h>

#include "frontend/helpers.h"
#include "sfc/apu/apu.h"
#include "test_host.h"

namespace {

constexpr u16 DIR = 0x0200;     // sample directory at $0200 (DIR = 2)
constexpr u16 SAMPLE = 0x1000;

class DspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_host_reset();
    for (s32 id = 69; id <= 81; id++) sfc_apu_option_set(id, 1);
    ASSERT_EQ(sfc_apu_init(), 0);
    sfc_dsp_write(DSP_DIR_5D, DIR >> 8);
  }
  void TearDown() override { sfc_apu_close(); }

  // Directory entry n points at start and loop.
  void directory(s32 n, u16 start, u16 loop) {
    spc_ram[DIR + n * 4] = (u8)start;
    spc_ram[DIR + n * 4 + 1] = (u8)(start >> 8);
    spc_ram[DIR + n * 4 + 2] = (u8)loop;
    spc_ram[DIR + n * 4 + 3] = (u8)(loop >> 8);
  }
  void block(u16 address, u8 header, const std::vector<u8> &data) {
    spc_ram[address] = header;
    for (s32 i = 0; i < 8; i++) spc_ram[address + 1 + i] = data[(size_t)i % data.size()];
  }
  void voice(s32 v, s32 srcn, u8 adsr1, u8 adsr2, u8 gain) {
    sfc_dsp_write(v * 16 + DSP_SRCN_X4, (u8)srcn);
    sfc_dsp_write(v * 16 + DSP_ADSR1_X5, adsr1);
    sfc_dsp_write(v * 16 + DSP_ADSR2_X6, adsr2);
    sfc_dsp_write(v * 16 + DSP_GAIN_X7, gain);
  }
  std::vector<s16> mix(s32 count, s32 rate = 22050, s32 interpolate = 0) {
    std::vector<s16> samples((size_t)count * 2);
    SampleRecord record = {samples.data(), rate, 16, 1, count, interpolate};
    EXPECT_EQ(sfc_sound_mix(&record), 0);
    return samples;
  }
};

}  // namespace

TEST_F(DspTest, brr_block_decodes_with_range_and_filter) {
  // Filter 0, range 4: each nibble n gives n x 16; 7, -8, 1, -1 repeated.
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0x40 | 0x03, {0x78, 0x1F});
  voice(0, 0, 0, 0, 0x7F);
  sfc_dsp_write(DSP_KON_4C, 0x01);
  const s16 expected[4] = {112, -128, 16, -16};
  for (s32 i = 0; i < 16; i++) EXPECT_EQ(sfc_dsp_voices[0].ring[i], expected[i % 4]) << i;
  EXPECT_EQ(sfc_dsp_voices[0].block, SAMPLE);   // end + loop: back to the loop address
  EXPECT_EQ(sfc_dsp_regs[DSP_ENDX_7C], 0);

  // Range 14 (treated as 10) with n = -8 gives -8192.
  block(SAMPLE, 0xE0, {0x88});
  sfc_dsp_voices[0].block = SAMPLE;
  sfc_dsp_decode_brr(0, 16);
  EXPECT_EQ(sfc_dsp_voices[0].ring[16], -8192);

  // Filter 1 adds 60/64 of the last sample: a constant input settles upward.
  block(SAMPLE, 0x84, {0x11});   // range 8, filter 1, nibbles 1: d = 256
  sfc_dsp_voices[0].block = SAMPLE;
  sfc_dsp_voices[0].history1 = sfc_dsp_voices[0].history2 = 0;
  sfc_dsp_decode_brr(0, 0);
  EXPECT_EQ(sfc_dsp_voices[0].ring[0], 256);
  EXPECT_EQ(sfc_dsp_voices[0].ring[1], 256 + 240);   // 256 x 60 / 64 = 240
}

TEST_F(DspTest, brr_results_near_the_top_are_clamped_and_wider_ones_kept_in_history) {
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0xC4, {0x10, 0x00});   // range 12, filter 1: nibble 1 gives 4096
  voice(0, 0, 0, 0, 0x7F);
  sfc_dsp_voices[0].block = SAMPLE;
  sfc_dsp_voices[0].history1 = 30000;   // 30000 x 60 / 64 = 28125; + 4096 = 32221
  sfc_dsp_decode_brr(0, 0);
  EXPECT_EQ(sfc_dsp_voices[0].ring[0], 32221);
  sfc_dsp_voices[0].block = SAMPLE;
  sfc_dsp_voices[0].history1 = 30722;   // 28801 + 4096 = 32897: above the clamp band, kept
  sfc_dsp_decode_brr(0, 0);
  EXPECT_EQ(sfc_dsp_voices[0].ring[0], (s16)(u16)32897);
  sfc_dsp_voices[0].block = SAMPLE;
  sfc_dsp_voices[0].history1 = 30000 + 650;   // 28734 + 4096 = 32830: clamped to 32767
  sfc_dsp_decode_brr(0, 0);
  EXPECT_EQ(sfc_dsp_voices[0].ring[0], 32767);
}

TEST_F(DspTest, one_block_sample_ends_during_its_key_on) {
  directory(1, SAMPLE, 0);
  block(SAMPLE, 0xB1, {0x77});   // end, no loop
  voice(2, 1, 0, 0, 0x7F);
  sfc_dsp_write(DSP_KON_4C, 0x04);
  EXPECT_EQ(sfc_dsp_regs[DSP_ENDX_7C], 0x04);
  EXPECT_EQ(sfc_dsp_regs[DSP_KON_4C] & 0x04, 0);
  EXPECT_EQ(sfc_dsp_voices[2].block, 0);
  EXPECT_EQ(sfc_dsp_voices[2].keyed, 1);   // not released
  // The next block is silence.
  sfc_dsp_decode_brr(2, 16);
  for (s32 i = 16; i < 32; i++) EXPECT_EQ(sfc_dsp_voices[2].ring[i], 0);
}

TEST_F(DspTest, a_sample_starting_at_zero_plays_silence_without_endx) {
  directory(0, 0, 0);
  voice(0, 0, 0, 0, 0x7F);
  sfc_dsp_write(DSP_KON_4C, 0x01);
  EXPECT_EQ(sfc_dsp_regs[DSP_ENDX_7C], 0);
  for (s32 i = 0; i < 16; i++) EXPECT_EQ(sfc_dsp_voices[0].ring[i], 0);
}

TEST_F(DspTest, key_on_starts_the_envelope_by_mode) {
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0x03, {0x00});
  struct Case {
    u8 adsr1, gain;
    s32 level;
  } cases[] = {
      {0x00, 0x7F, 0x7F00},   // direct GAIN
      {0x00, 0xC0, 0},        // increase
      {0x00, 0x80, 0x7FFF},   // decrease
      {0x8F, 0x7F, 0},        // ADSR
  };
  for (const Case &c : cases) {
    voice(0, 0, c.adsr1, 0, c.gain);
    sfc_dsp_write(DSP_KON_4C, 0x01);
    EXPECT_EQ(sfc_dsp_voices[0].env_level, c.level) << std::hex << (int)c.adsr1 << " " << (int)c.gain;
  }
}

TEST_F(DspTest, envelope_attack_release_and_direct_gain_steps) {
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0x03, {0x00});
  // ADSR attack rate 15: 3 steps of 1024 on the first scanline, then 2 most lines,
  // full on the 16th.
  voice(0, 0, 0x8F, 0xE0, 0);
  sfc_dsp_write(DSP_KON_4C, 0x01);
  sfc_dsp_step_envelopes();
  EXPECT_EQ(sfc_dsp_voices[0].env_level, 3 * 1024);
  s32 lines = 1;
  while (sfc_dsp_voices[0].env_phase == 0 && lines < 100) {
    sfc_dsp_step_envelopes();
    lines++;
  }
  EXPECT_EQ(lines, 16);
  EXPECT_EQ(sfc_dsp_voices[0].env_level, 0x7FFF);
  EXPECT_EQ(sfc_dsp_regs[DSP_ENVX_X8], 0x7F);
  // Sustain level 7 is the top: decay ends at once.
  sfc_dsp_step_envelopes();
  EXPECT_EQ(sfc_dsp_voices[0].env_phase, 2);
  // Release: 1024 per 524 units, a full level gone in about 16 scanlines.
  sfc_dsp_write(DSP_KOF_5C, 0x01);
  EXPECT_EQ(sfc_dsp_regs[DSP_ENDX_7C] & 1, 1);
  lines = 0;
  while (sfc_dsp_voices[0].env_level > 0 && lines < 100) {
    sfc_dsp_step_envelopes();
    lines++;
  }
  EXPECT_GE(lines, 15);
  EXPECT_LE(lines, 17);

  // A new direct GAIN on a sounding voice does not change its level.
  voice(1, 0, 0, 0, 0x40);
  sfc_dsp_write(DSP_KON_4C, 0x02);
  sfc_dsp_write(1 * 16 + DSP_GAIN_X7, 0x7F);
  for (s32 i = 0; i < 5; i++) sfc_dsp_step_envelopes();
  EXPECT_EQ(sfc_dsp_voices[1].env_level, 0x4000);
}

// Decay from the top of the attack to the sustain level SL x 4096 + 4095, one
// exponential step per 262 x (decay time / 9) units of credit, 1066 units a
// scanline: the scanlines each decay rate DR takes to reach its sustain level.
TEST_F(DspTest, decay_reaches_the_sustain_level_in_the_rate_s_time) {
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0x03, {0x00});
  struct Row {
    u8 decay_rate, sustain_level;
    s32 lines;
  } rows[] = {
      {0, 0, 17358}, {0, 3, 5786}, {1, 0, 10702}, {2, 1, 4177}, {3, 5, 575},
      {4, 2, 1229},  {5, 0, 1567}, {6, 4, 236},   {7, 0, 523},  {7, 6, 34},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << "DR " << (int)row.decay_rate << " SL " << (int)row.sustain_level);
    voice(0, 0, (u8)(0x8F | row.decay_rate << 4), (u8)(row.sustain_level << 5), 0);
    sfc_dsp_write(DSP_KON_4C, 0x01);
    s32 attack = 0;
    while (sfc_dsp_voices[0].env_phase == 0 && attack < 100) {
      sfc_dsp_step_envelopes();
      attack++;
    }
    EXPECT_EQ(attack, 16);
    s32 lines = 0;
    while (sfc_dsp_voices[0].env_phase == 1 && lines < 100000) {
      sfc_dsp_step_envelopes();
      lines++;
    }
    EXPECT_EQ(lines, row.lines);
    s32 sustain = row.sustain_level * 4096 + 4095;
    EXPECT_EQ(sfc_dsp_voices[0].env_level, sustain);
    EXPECT_EQ(sfc_dsp_regs[DSP_ENVX_X8], sustain >> 8);
  }
}

// A constant 16384 through the echo at 22050 Hz (no low-pass) with EDL 0: the
// echo input is the voice's output after the main volume; it comes back 367
// frames later through the FIR kernel and each side's echo volume (through
// its curve: $D0 is -40, $90 is -72, $7F is 79). Frame 0 is silent (the gain
// before the call was 0), so the first echo is heard at frame 368, with only
// the kernel's first entry; from frame 370 on the echo is steady.
TEST_F(DspTest, echo_comes_back_at_each_side_s_own_volume) {
  struct Row {
    u8 vol_left, vol_right, main_left, main_right, echo_left, echo_right;
    std::vector<u8> fir;
    s32 dry_left, dry_right, first_left, first_right, steady_left, steady_right;
  } rows[] = {
      // gains 508 / 504; kernel {32512, 0, ...}
      {0x40, 0x20, 0x40, 0x7F, 0x40, 0xD0, {0x7F}, 4064, 4032, 5576, 2782, 5576, 2782},
      // gains 504 / -1008; kernel {23808, 8960, 0, ...}
      {0x7F, 0x7F, 0x20, 0xC0, 0x7F, 0x10, {0x40, 0x40}, 4032, -8064, 5839, -8796, 6520, -9072},
      // gains 756 / 1512
      {0x30, 0x60, 0x7F, 0x7F, 0x90, 0x7F, {0x7F}, 6048, 12096, 2673, 19502, 2673, 19502},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "volumes " << (int)row.vol_left << "/" << (int)row.vol_right
                                    << " main " << (int)row.main_left << "/" << (int)row.main_right << " echo "
                                    << (int)row.echo_left << "/" << (int)row.echo_right);
    sfc_apu_close();
    ASSERT_EQ(sfc_apu_init(), 0);
    sfc_dsp_write(DSP_DIR_5D, DIR >> 8);
    directory(0, SAMPLE, SAMPLE);
    block(SAMPLE, 0xC3, {0x44});
    voice(0, 0, 0, 0, 0x7F);
    sfc_dsp_write(DSP_VOL_L_X0, row.vol_left);
    sfc_dsp_write(DSP_VOL_R_X1, row.vol_right);
    sfc_dsp_write(DSP_MVOL_L_0C, row.main_left);
    sfc_dsp_write(DSP_MVOL_R_1C, row.main_right);
    sfc_dsp_write(DSP_PITCH_H_X3, 0x10);
    sfc_dsp_write(DSP_EON_4D, 0x01);
    sfc_dsp_write(DSP_EFB_0D, 0);
    sfc_dsp_write(DSP_EDL_7D, 0);
    sfc_dsp_write(DSP_EVOL_L_2C, row.echo_left);
    sfc_dsp_write(DSP_EVOL_R_3C, row.echo_right);
    for (size_t k = 0; k < row.fir.size(); k++) sfc_dsp_write((s32)k * 16 + DSP_FIR_XF, row.fir[k]);
    sfc_dsp_write(DSP_KON_4C, 0x01);
    std::vector<s16> out = mix(420);
    auto expect_frame = [&](s32 frame, s32 left, s32 right) {
      EXPECT_EQ(out[(size_t)frame * 2], left) << "frame " << frame;
      EXPECT_EQ(out[(size_t)frame * 2 + 1], right) << "frame " << frame;
    };
    expect_frame(0, 0, 0);
    for (s32 frame : {1, 200, 366, 367}) expect_frame(frame, row.dry_left, row.dry_right);
    expect_frame(368, row.first_left, row.first_right);
    for (s32 frame : {370, 400, 419}) expect_frame(frame, row.steady_left, row.steady_right);
  }
}

TEST_F(DspTest, loud_voices_saturate_instead_of_wrapping) {
  // Eight voices of a full-scale square wave at the highest volumes.
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0xC3, {0x77, 0x77, 0x77, 0x77, 0x88, 0x88, 0x88, 0x88});
  sfc_dsp_write(DSP_MVOL_L_0C, 0x7F);
  sfc_dsp_write(DSP_MVOL_R_1C, 0x80);
  for (s32 v = 0; v < 8; v++) {
    voice(v, 0, 0, 0, 0x7F);
    sfc_dsp_write(v * 16 + DSP_VOL_L_X0, 0x7F);
    sfc_dsp_write(v * 16 + DSP_VOL_R_X1, 0x7F);
    sfc_dsp_write(v * 16 + DSP_PITCH_H_X3, 0x10);
  }
  sfc_dsp_write(DSP_KON_4C, 0xFF);
  for (s32 interpolate : {0, 1}) {
    mix(400, 22050, interpolate);   // past the gain ramp
    std::vector<s16> samples = mix(400, 22050, interpolate);
    s32 pinned = 0;
    for (size_t i = 0; i < samples.size(); i += 2) {
      EXPECT_NE(samples[i], -32768);
      // Left and right have opposite master volumes: never the same sign.
      EXPECT_LE((s32)samples[i] * samples[i + 1], 0) << i;
      if (samples[i] == 32767 || samples[i] == -32767) pinned++;
    }
    EXPECT_GT(pinned, 300) << interpolate;
  }
}

TEST_F(DspTest, a_silent_voice_does_not_advance_until_it_is_heard) {
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0xB2, {0x12, 0x34});
  voice(0, 0, 0, 0, 0x7F);
  sfc_dsp_write(DSP_PITCH_H_X3, 0x10);
  sfc_dsp_write(DSP_KON_4C, 0x01);
  mix(100);   // both volumes 0
  EXPECT_EQ(sfc_dsp_voices[0].position, 0u);
  sfc_dsp_write(DSP_VOL_L_X0, 0x40);
  sfc_dsp_write(DSP_MVOL_L_0C, 0x40);
  mix(100);
  EXPECT_GT(sfc_dsp_voices[0].position, 0u);
  // A pitch near 0 (step below 10) does not advance either.
  u32 position = sfc_dsp_voices[0].position;
  sfc_dsp_write(DSP_PITCH_H_X3, 0);
  sfc_dsp_write(DSP_PITCH_L_X2, 0);
  mix(100);
  EXPECT_EQ(sfc_dsp_voices[0].position, position);
}

TEST_F(DspTest, echo_kernel_has_the_rate_s_length_and_stays_bounded) {
  for (s32 k = 0; k < 8; k++) sfc_dsp_write(k * 16 + DSP_FIR_XF, 0x7F);
  s32 kernel[64];
  EXPECT_EQ(sfc_dsp_echo_kernel(44100, kernel, 64), 10);
  EXPECT_EQ(sfc_dsp_echo_kernel(22050, kernel, 64), 5);
  EXPECT_EQ(sfc_dsp_echo_kernel(11025, kernel, 64), 2);
  // A very high rate fills the room it has and no more.
  EXPECT_EQ(sfc_dsp_echo_kernel(2000000, kernel, 16), 16);
  EXPECT_EQ(sfc_dsp_echo_kernel(0, kernel, 16), 0);
  // The curve of the echo volume.
  EXPECT_EQ(sfc_dsp_echo_volume(0x7F), 79);
  EXPECT_EQ(sfc_dsp_echo_volume(-128), -80);
  EXPECT_EQ(sfc_dsp_echo_volume(32), 32);
  EXPECT_EQ(sfc_dsp_echo_volume(-33), -32);
}

TEST_F(DspTest, echo_with_full_feedback_stays_inside_the_ring_and_the_range) {
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0xC3, {0x77, 0x77, 0x88, 0x88});
  voice(0, 0, 0, 0, 0x7F);
  sfc_dsp_write(DSP_VOL_L_X0, 0x7F);
  sfc_dsp_write(DSP_VOL_R_X1, 0x7F);
  sfc_dsp_write(DSP_MVOL_L_0C, 0x7F);
  sfc_dsp_write(DSP_MVOL_R_1C, 0x7F);
  sfc_dsp_write(DSP_PITCH_H_X3, 0x08);
  sfc_dsp_write(DSP_EON_4D, 0x01);
  sfc_dsp_write(DSP_EFB_0D, 0x7F);
  sfc_dsp_write(DSP_EVOL_L_2C, 0x7F);
  sfc_dsp_write(DSP_EVOL_R_3C, 0x80);
  sfc_dsp_write(DSP_EDL_7D, 0x0F);   // the longest delay
  for (s32 k = 0; k < 8; k++) sfc_dsp_write(k * 16 + DSP_FIR_XF, 0x7F);
  sfc_dsp_write(DSP_KON_4C, 0x01);
  // Requests of every size, up to several times the ring, at every rate.
  for (s32 rate : {44100, 33075, 22050, 11025, 96000}) {
    for (s32 count : {1, 736, 2208, 20000}) {
      s32 start = dsp_echo_pos;
      std::vector<s16> samples = mix(count, rate, 1);
      for (s16 s : samples) ASSERT_NE(s, -32768);
      // Two ring entries a frame, wrapping at the ring's end.
      EXPECT_EQ(dsp_echo_pos, (start + 2 * count) % 65536) << rate << " Hz, " << count << " frames";
    }
  }
}

// The ring's end is invisible: the same sound with its echo comes out the
// same whether the ring positions start at 0 or cross the end of the ring.
TEST_F(DspTest, echo_sounds_the_same_across_the_end_of_the_ring) {
  auto play = [&](s32 start) {
    sfc_apu_close();
    EXPECT_EQ(sfc_apu_init(), 0);
    sfc_dsp_write(DSP_DIR_5D, DIR >> 8);
    directory(0, SAMPLE, SAMPLE);
    block(SAMPLE, 0xC3, {0x77, 0x12, 0x88, 0x9A});
    voice(0, 0, 0, 0, 0x7F);
    sfc_dsp_write(DSP_VOL_L_X0, 0x40);
    sfc_dsp_write(DSP_VOL_R_X1, 0x30);
    sfc_dsp_write(DSP_MVOL_L_0C, 0x40);
    sfc_dsp_write(DSP_MVOL_R_1C, 0x40);
    sfc_dsp_write(DSP_PITCH_H_X3, 0x08);
    sfc_dsp_write(DSP_EON_4D, 0x01);
    sfc_dsp_write(DSP_EFB_0D, 0x60);
    sfc_dsp_write(DSP_EVOL_L_2C, 0x40);
    sfc_dsp_write(DSP_EVOL_R_3C, 0x40);
    sfc_dsp_write(DSP_EDL_7D, 0x03);
    for (s32 k = 0; k < 8; k++) sfc_dsp_write(k * 16 + DSP_FIR_XF, (u8)(0x30 - 4 * k));
    sfc_dsp_write(DSP_KON_4C, 0x01);
    dsp_echo_pos = start;
    std::vector<s16> out;
    for (s32 part = 0; part < 8; part++) {
      std::vector<s16> samples = mix(1500);
      out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
  };
  std::vector<s16> from_zero = play(0);
  s64 echo = 0;
  for (s16 v : from_zero) echo += v != 0;
  ASSERT_GT(echo, 0);
  // Read and write positions both pass the end during the run.
  std::vector<s16> across = play(65536 - 2 * 4000);
  EXPECT_EQ(dsp_echo_pos, (65536 - 2 * 4000 + 2 * 12000) % 65536);
  ASSERT_EQ(across.size(), from_zero.size());
  size_t differ = 0;
  for (size_t i = 0; i < across.size(); i++) differ += across[i] != from_zero[i];
  EXPECT_EQ(differ, 0u) << "of " << across.size() << " values";
}

TEST_F(DspTest, main_and_echo_switches) {
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0xC3, {0x77, 0x77, 0x88, 0x88});
  voice(0, 0, 0, 0, 0x7F);
  sfc_dsp_write(DSP_VOL_L_X0, 0x40);
  sfc_dsp_write(DSP_VOL_R_X1, 0x40);
  sfc_dsp_write(DSP_MVOL_L_0C, 0x40);
  sfc_dsp_write(DSP_MVOL_R_1C, 0x40);
  sfc_dsp_write(DSP_PITCH_H_X3, 0x08);
  sfc_dsp_write(DSP_EON_4D, 0x01);
  sfc_dsp_write(DSP_EVOL_L_2C, 0x40);
  sfc_dsp_write(DSP_EVOL_R_3C, 0x40);
  sfc_dsp_write(DSP_FIR_XF, 0x7F);
  sfc_dsp_write(DSP_KON_4C, 0x01);
  auto loud = [](const std::vector<s16> &s) {
    s64 sum = 0;
    for (s16 v : s) sum += (s64)v * v;
    return sum;
  };
  sfc_apu_option_set(OPT_SFC_SOUND_MAIN, 0);
  // EDL 0: the echo comes back one sixtieth of a second later.
  EXPECT_EQ(loud(mix(367)), 0);
  EXPECT_GT(loud(mix(367)), 0);   // only the echo is heard
  sfc_apu_option_set(OPT_SFC_SOUND_ECHO, 0);
  EXPECT_EQ(loud(mix(367)), 0);
  sfc_apu_option_set(OPT_SFC_SOUND_MAIN, 1);
  sfc_apu_option_set(OPT_SFC_SOUND_CHANNEL1, 0);
  EXPECT_EQ(loud(mix(367)), 0);   // the only voice is switched off
  sfc_apu_option_set(OPT_SFC_SOUND_CHANNEL1, 1);
  EXPECT_GT(loud(mix(367)), 0);
  // With the SPC700 switched off the whole unit, the DSP included, is silent.
  sfc_apu_option_set(OPT_SFC_EMULATE_SPC700, 0);
  EXPECT_EQ(loud(mix(367)), 0);
}

TEST_F(DspTest, without_interpolation_the_first_pair_uses_the_last_call_s_gains) {
  directory(0, SAMPLE, SAMPLE);
  block(SAMPLE, 0xC3, {0x44});   // a constant 16384
  voice(0, 0, 0, 0, 0x7F);
  sfc_dsp_write(DSP_VOL_L_X0, 0x40);
  sfc_dsp_write(DSP_MVOL_L_0C, 0x40);
  sfc_dsp_write(DSP_PITCH_H_X3, 0x10);
  sfc_dsp_write(DSP_KON_4C, 0x01);
  std::vector<s16> first = mix(4);
  EXPECT_EQ(first[0], 0);   // the gain before this call was 0
  // 16384 x (64 x 127 x 64 / 1024) >> 11 = 4064 from the second pair on.
  EXPECT_EQ(first[2], 4064);
  EXPECT_EQ(mix(1)[0], 4064);
}
