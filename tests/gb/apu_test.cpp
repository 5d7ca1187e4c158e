// The sound unit: register reads, channel activity, the sample channel's ring,
// the mixer (rates, interpolation, pause, saturation) and its state section.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <vector>
#include "gb_test_support.h"
#include "test_host.h"
#include "gb/apu.h"
#include "gb/cpu.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/sound.h"
#include "frontend/stream.h"

using namespace gbtest;

namespace {
struct GbApu : ::testing::Test {
  void SetUp() override {
    test_host_reset();
    for (s32 id = 49; id <= 53; id++) gb_apu_option_set(id, 1);
    gb_apu_init();
  }
  void TearDown() override {
    frontend_paused = 0;
    for (s32 id = 49; id <= 53; id++) gb_apu_option_set(id, 1);
  }
};

std::vector<s16> mix(s32 count, s32 rate = 44100, s32 interpolate = 0) {
  std::vector<s16> out((size_t)count * 2, 0x5555);
  SampleRecord r{out.data(), rate, 16, 1, count, interpolate};
  EXPECT_EQ(gb_apu_mix(&r), 0);
  return out;
}

s64 energy(const std::vector<s16> &v, s32 channel) {
  s64 e = 0;
  for (size_t i = (size_t)channel; i < v.size(); i += 2) e += (s64)v[i] * v[i];
  return e;
}

std::vector<u8> section() { return test_save_to_memory(gb_apu_state_save); }

s32 load(const std::vector<u8> &bytes) {
  stream_begin_memory_read(bytes.data(), (s32)bytes.size());
  s32 r = gb_apu_state_load();
  stream_end_memory_read();
  return r;
}

void square1(u16 frequency) {
  gb_apu_write(0xFF26, 0x80);
  gb_apu_write(0xFF24, 0x77);
  gb_apu_write(0xFF25, 0x11);   // channel 1 to both outputs
  gb_apu_write(0xFF11, 0x80);   // duty 2
  gb_apu_write(0xFF12, 0xF0);
  gb_apu_write(0xFF13, frequency & 0xFF);
  gb_apu_write(0xFF14, 0x80 | (frequency >> 8));
}
}  // namespace

TEST_F(GbApu, status_register_reports_active_channels) {
  EXPECT_EQ(gb_apu_read(0xFF26), 0x80);   // every frequency is 0 after init
  square1(1750);
  EXPECT_EQ(gb_apu_read(0xFF26), 0x81);
  gb_apu_write(0xFF13, 0xFF);
  gb_apu_write(0xFF14, 0x87);   // frequency 2047: silent
  EXPECT_EQ(gb_apu_read(0xFF26), 0x80);
  gb_apu_write(0xFF26, 0x00);
  EXPECT_EQ(gb_apu_read(0xFF26), 0x00);
  EXPECT_EQ(gb_apu_read(0xFF12), 0xF0);   // other registers read back as written
}

TEST_F(GbApu, square_channel_sounds_on_the_routed_output_only) {
  square1(1750);
  gb_apu_write(0xFF25, 0x01);   // output 1 only
  for (s32 rate : {44100, 22050, 11025}) {
    for (s32 interp = 0; interp < 2; interp++) {
      std::vector<s16> out = mix(rate / 60, rate, interp);
      EXPECT_GT(energy(out, 0), 0) << rate << " " << interp;
      EXPECT_EQ(energy(out, 1), 0) << rate << " " << interp;
    }
  }
  gb_apu_option_set(49, 0);
  EXPECT_EQ(energy(mix(735), 0), 0);
}

TEST_F(GbApu, paused_mixer_gives_silence) {
  square1(1750);
  frontend_paused = 1;
  std::vector<s16> out = mix(735);
  EXPECT_EQ(energy(out, 0) + energy(out, 1), 0);
}

// Every channel at full level: the sum stays inside 16 bits without any clamp
// (four channels of at most 210 x 16 and the sample channel of 15 x 630), and a
// volume above unity saturates it at the volume step instead of wrapping.
TEST_F(GbApu, full_mix_stays_within_16_bits_and_saturates_at_the_volume_step) {
  for (s32 n = 0; n < 5; n++) gb_apu_option_set(49 + n, 1);
  square1(1750);
  gb_apu_write(0xFF24, 0x77);
  gb_apu_write(0xFF25, 0xFF);   // every channel to both outputs
  gb_apu_write(0xFF16, 0x80);
  gb_apu_write(0xFF17, 0xF0);
  gb_apu_write(0xFF18, 0xD6);
  gb_apu_write(0xFF19, 0x86);
  gb_apu_write(0xFF1A, 0x00);
  for (u16 a = 0xFF30; a < 0xFF40; a++) gb_apu_write(a, a < 0xFF38 ? 0xFF : 0x00);   // full-scale wave
  gb_apu_write(0xFF1A, 0x80);
  gb_apu_write(0xFF1C, 0x20);
  gb_apu_write(0xFF1D, 0x00);
  gb_apu_write(0xFF1E, 0x87);
  gb_apu_write(0xFF21, 0xF0);
  gb_apu_write(0xFF22, 0x00);
  gb_apu_write(0xFF23, 0x80);
  for (s32 i = 0; i < 200; i++) gb_apu_write(0xFF12, (i & 1) ? 0xF0 : 0x00);   // sample channel at full swing
  gb_apu_write(0xFF12, 0xF0);
  std::vector<s16> out = mix(2000);
  s32 peak = 0;
  for (s16 v : out) peak = std::max(peak, std::abs((s32)v));
  EXPECT_LE(peak, 4 * 210 * 16 + 15 * 630);
  EXPECT_GT(peak, 16000) << "the channels add up";
  // Four times the volume: what would leave 16 bits is held at 32767 or -32767, with its sign.
  std::vector<s16> loud = out;
  frontend_volume = 1024;
  sound_apply_volume(loud.data(), (s32)loud.size());
  frontend_volume = 256;
  s32 pinned = 0;
  for (size_t i = 0; i < out.size(); i++) {
    s32 want = std::clamp((s32)out[i] * 4, -32767, 32767);
    ASSERT_EQ(loud[i], want) << i;
    pinned += std::abs(want) == 32767;
  }
  EXPECT_GT(pinned, 0);
}

TEST_F(GbApu, sample_channel_drops_a_short_ring_and_plays_a_long_one) {
  for (s32 n = 0; n < 4; n++) gb_apu_option_set(49 + n, 0);
  gb_apu_write(0xFF12, 0xF0);
  gb_apu_write(0xFF12, 0x00);   // four entries: fewer than 30
  EXPECT_EQ(energy(mix(735), 0), 0);
  for (s32 i = 0; i < 40; i++) gb_apu_write(0xFF12, (i & 1) ? 0xF0 : 0x00);
  EXPECT_GT(energy(mix(735), 0), 0);
}

TEST_F(GbApu, frame_step_runs_lengths_and_noise_bounds) {
  gb_apu_write(0xFF26, 0x80);
  gb_apu_write(0xFF11, 0x3F);   // length 64 - 63 -> 1 frame
  gb_apu_write(0xFF12, 0xF0);
  gb_apu_write(0xFF13, 0x00);
  gb_apu_write(0xFF14, 0xC4);   // trigger with the length counter on
  EXPECT_EQ(gb_apu_read(0xFF26) & 1, 1);
  gb_apu_frame_tick();
  EXPECT_EQ(gb_apu_read(0xFF26) & 1, 0);
  gb_apu_write(0xFF22, 0xE1);   // divisor 2 << 14: frequency below 0 until the next frame step
  gb_apu_write(0xFF21, 0xF0);
  gb_apu_write(0xFF23, 0x80);
  gb_apu_frame_tick();
  EXPECT_EQ(gb_apu_read(0xFF26) & 8, 0);
}

TEST_F(GbApu, state_section_round_trip_and_checked_fields) {
  square1(1500);
  gb_apu_write(0xFF1B, 0x00);   // wave length 256 x 30 frames
  gb_apu_frame_tick();
  mix(735, 44100, 1);
  std::vector<u8> a = section();
  ASSERT_EQ(a.size(), (size_t)GB_APU_SECTION_BYTES);
  auto field = [&](const std::vector<u8> &v, s32 channel, s32 index) {
    size_t at = 13 + 32 + (size_t)channel * 96 + (size_t)index * 4;
    return (s32)(v[at] | v[at + 1] << 8 | v[at + 2] << 16 | v[at + 3] << 24);
  };
  EXPECT_EQ(field(a, 2, 17), 7680);
  mix(735, 44100, 1);
  ASSERT_EQ(load(a), 0);
  EXPECT_EQ(section(), a);
  std::vector<u8> b = a;
  b[13 + 32 + 96 * 3] = 2;   // the noise channel playing a duty table
  EXPECT_EQ(load(b), -1);
  b = a;
  b[0] = 'X';
  EXPECT_EQ(load(b), -1);
  b = a;
  b.resize(300);
  EXPECT_EQ(load(b), -1);
  EXPECT_EQ(section(), a);
}

TEST_F(GbApu, timed_volume_switching_fills_the_ring_at_one_entry_per_20_clocks) {
  for (s32 n = 0; n < 4; n++) gb_apu_option_set(49 + n, 0);
  gb_apu_write(0xFF21, 0xA0);   // noise initial volume 10: a $88 level of 10 x 50 / 200 = 2
  gb_tick_countdown = 0;
  for (s32 i = 0; i <= 60; i++) {
    gb_slice_clocks = 100000 - i * 50;   // the processor clock runs down 50 clocks between writes
    gb_apu_write(0xFF25, (i & 1) ? 0x88 : 0x00);
  }
  gb_slice_clocks = 0;
  std::vector<s16> out = mix(735);
  bool level = false;
  for (size_t i = 0; i < out.size(); i += 2) {
    EXPECT_TRUE(out[i] == 0 || out[i] == 2 * 630) << out[i];
    level |= out[i] == 2 * 630;
  }
  EXPECT_TRUE(level);
}

namespace {
// A channel's field (channel 1-5, field 1-24, in the order of the state section) as saved.
s32 channel_field(s32 channel, s32 field) {
  std::vector<u8> bytes = section();
  size_t at = 13 + 32 + 4 * (size_t)(24 * (channel - 1) + field - 1);
  return (s32)((u32)bytes[at] | (u32)bytes[at + 1] << 8 | (u32)bytes[at + 2] << 16 | (u32)bytes[at + 3] << 24);
}
constexpr s32 FIELD_LENGTH_COUNTER = 5, FIELD_VOLUME = 6, FIELD_FREQUENCY = 17;
}  // namespace

// Channel 1's sweep, frame by frame: every 2 x time / 3 frames the frequency
// moves by (frequency >> shift) + 1 up or down; a time or shift of 0 holds it;
// leaving 0-2047 clamps it and ends the length counter.
TEST_F(GbApu, sweep_moves_channel_1_frequency_by_its_shift_each_step) {
  struct Case { u8 nr10; s32 start; std::vector<s32> frequencies; bool ended; };
  const Case cases[] = {
    {0x31, 1024, {1537, 1537, 2047}, true},        // time 3 (a step every other frame), up, shift 1
    {0x3A, 1024, {767, 767, 575, 575, 431}, false}, // time 3, down, shift 2
    {0x13, 200, {255, 287, 364, 410}, false},       // time 1 (2, 1, 2, 1 steps a frame), up, shift 3
    {0x51, 256, {385, 385, 385, 578, 578, 578, 868}, false},   // time 5: a step every 10 / 3 frames
    {0x19, 100, {24, 11, 2, 0, 0}, false},          // time 1, down, shift 1: stops at 0
    {0x19, 1, {0}, true},                           // the second step of the frame goes below 0
    {0x02, 1024, {1024, 1024}, false},              // time 0
    {0x70, 1024, {1024, 1024}, false},              // shift 0
  };
  for (const Case &c : cases) {
    gb_apu_init();
    gb_apu_write(0xFF26, 0x80);
    gb_apu_write(0xFF10, c.nr10);
    gb_apu_write(0xFF11, 0x80);
    gb_apu_write(0xFF12, 0xF0);
    gb_apu_write(0xFF13, (u32)c.start & 0xFF);
    gb_apu_write(0xFF14, 0x80 | (u32)c.start >> 8);   // trigger, length counter off
    for (size_t frame = 0; frame < c.frequencies.size(); frame++) {
      gb_apu_frame_tick();
      EXPECT_EQ(channel_field(1, FIELD_FREQUENCY), c.frequencies[frame]) << "NR10 " << (int)c.nr10 << " frame " << frame + 1;
    }
    EXPECT_EQ(channel_field(1, FIELD_LENGTH_COUNTER) == 0, c.ended) << "NR10 " << (int)c.nr10;
    s32 last = c.frequencies.back();
    EXPECT_EQ(gb_apu_read(0xFF26) & 1, last != 0 && last != 2047 ? 1 : 0) << "NR10 " << (int)c.nr10;
  }
}

// A trigger with NRx4 bit 6 set loads the length counter, and the channel falls
// silent after exactly that many frames: ((64 - (v AND 63)) x 60) / 256 + 1 for
// NR11, NR21 and NR41, (256 - v) x 30 for NR31. With bit 6 clear it never ends.
TEST_F(GbApu, length_counters_end_each_channel_after_their_frames) {
  struct Channel { const char *name; u16 length, frequency_low, trigger; u8 bit; };
  const Channel channels[] = {
    {"square 1", 0xFF11, 0xFF13, 0xFF14, 1}, {"square 2", 0xFF16, 0xFF18, 0xFF19, 2},
    {"wave", 0xFF1B, 0xFF1D, 0xFF1E, 4}, {"noise", 0xFF20, 0, 0xFF23, 8},
  };
  struct Case { u8 value; s32 frames; };
  const std::vector<Case> short_lengths = {{0x00, 16}, {0x01, 15}, {0x20, 8}, {0x30, 4}, {0x3F, 1}, {0xC0, 16}, {0x7B, 2}};
  const std::vector<Case> wave_lengths = {{0xFF, 30}, {0xF0, 480}, {0x00, 7680}};
  auto frames_until_silent = [](u8 bit) {
    s32 frames = 0;
    while ((gb_apu_read(0xFF26) & bit) && frames < 10000) {
      gb_apu_frame_tick();
      frames++;
    }
    return frames;
  };
  for (const Channel &c : channels) {
    gb_apu_init();
    gb_apu_write(0xFF26, 0x80);
    gb_apu_write(0xFF1A, 0x80);   // the wave channel's DAC on
    gb_apu_write(0xFF22, 0x01);   // noise frequency 2046
    if (c.frequency_low) gb_apu_write(c.frequency_low, 0x00);
    for (const Case &k : c.bit == 4 ? wave_lengths : short_lengths) {
      gb_apu_write(c.length, k.value);
      gb_apu_write(c.trigger, 0xC4);   // trigger, length counter on, frequency bits 8-10 = 4
      EXPECT_EQ(frames_until_silent(c.bit), k.frames) << c.name << " length value " << (int)k.value;
    }
    gb_apu_write(c.length, 0x3F);
    gb_apu_write(c.trigger, 0x84);   // length counter off
    for (s32 frame = 0; frame < 100; frame++) gb_apu_frame_tick();
    EXPECT_EQ(gb_apu_read(0xFF26) & c.bit, c.bit) << c.name << " with the length counter off";
  }
}

// Envelopes, frame by frame after a trigger: each frame takes 64 from the
// timer, and each time it goes below 0 it gains period x 60 and the volume
// steps once in the NRx2 direction, held within 0-15. Period 0 holds it.
TEST_F(GbApu, envelope_steps_the_volume_at_its_period) {
  struct Case { u8 nrx2; std::vector<s32> volumes; };
  const Case cases[] = {
    {0xF7, {14, 14, 14, 14, 14, 14, 13, 13, 13, 13, 13, 13, 13, 12}},   // down, period 7
    {0xA2, {9, 8, 8, 7, 7, 6, 6, 5}},                                   // down, period 2
    {0x09, {2, 3, 4, 5, 6, 7}},                                         // up, period 1: two steps at first
    {0xD9, {15, 15, 15}},                                               // up, held at 15
    {0x21, {0, 0}},                                                     // down, held at 0
    {0xF0, {15, 15, 15}},                                               // period 0
  };
  struct Channel { s32 number; u16 envelope, trigger; };
  const Channel channels[] = {{1, 0xFF12, 0xFF14}, {2, 0xFF17, 0xFF19}, {4, 0xFF21, 0xFF23}};
  for (const Channel &ch : channels)
    for (const Case &c : cases) {
      gb_apu_init();
      gb_apu_write(0xFF26, 0x80);
      // A first note leaves the envelope timer part-way; the trigger reloads it.
      gb_apu_write(ch.envelope, 0x07);
      gb_apu_write(ch.trigger, 0x84);
      for (s32 frame = 0; frame < 3; frame++) gb_apu_frame_tick();
      gb_apu_write(ch.envelope, c.nrx2);
      gb_apu_write(ch.trigger, 0x84);
      for (size_t frame = 0; frame < c.volumes.size(); frame++) {
        gb_apu_frame_tick();
        EXPECT_EQ(channel_field(ch.number, FIELD_VOLUME), c.volumes[frame])
            << "channel " << ch.number << " NRx2 " << (int)c.nrx2 << " frame " << frame + 1;
      }
    }
}

// The mixer without interpolation, by its fields: each channel steps
// (2097152 div (2048 - frequency)) x 2^24 / rate per pair, its position and
// phase carry that on across frames, its amplitudes become volume x 2 x route x
// NR50 level per output, and the next frame starts from those amplitudes.
TEST_F(GbApu, mixer_steps_positions_and_amplitudes_follow_the_registers) {
  gb_apu_write(0xFF26, 0x80);
  gb_apu_write(0xFF24, 0x73);   // output 1 level 3, output 2 level 7
  gb_apu_write(0xFF25, 0x65);   // square 1 -> 1, square 2 -> 2, wave -> both, noise -> none
  const u32 f1 = 1024, f2 = 1750, f3 = 1900;
  gb_apu_write(0xFF11, 0x80);   // duty 2
  gb_apu_write(0xFF12, 0xF0);
  gb_apu_write(0xFF13, f1 & 0xFF);
  gb_apu_write(0xFF14, 0x80 | f1 >> 8);
  gb_apu_write(0xFF16, 0x40);   // duty 1
  gb_apu_write(0xFF17, 0xA0);
  gb_apu_write(0xFF18, f2 & 0xFF);
  gb_apu_write(0xFF19, 0x80 | f2 >> 8);
  gb_apu_write(0xFF1A, 0x80);
  gb_apu_write(0xFF1C, 0x20);   // level 8
  gb_apu_write(0xFF1D, f3 & 0xFF);
  gb_apu_write(0xFF1E, 0x80 | f3 >> 8);
  gb_apu_write(0xFF21, 0xF0);
  gb_apu_write(0xFF22, 0x21);   // divisor 2 << 2: frequency 2040
  gb_apu_write(0xFF23, 0x80);
  struct Expect { s32 frequency, length, amp1, amp2; };
  const Expect expect[4] = {{1024, 32, 90, 0}, {1750, 32, 0, 140}, {1900, 32, 48, 112}, {2040, 8192, 0, 0}};
  auto entry = [](s32 channel, s32 position) {
    static const s32 high_steps[2] = {8, 4};   // duty 2 and duty 1
    if (channel < 2) return (position & 15) < high_steps[channel] ? 16 : -16;
    return position < 16 ? (position - 8) * 2 : (24 - position) * 2;   // the power-on wave samples
  };
  const s32 count = 735, rate = 44100;
  auto step_of = [&](s32 n) { return (s32)((double)(2097152 / (2048 - expect[n].frequency)) * 16777216.0 / rate); };
  mix(count, rate);
  for (s32 n = 0; n < 4; n++) {
    s64 travelled = (s64)step_of(n) * count;
    EXPECT_EQ(channel_field(n + 1, 3), step_of(n)) << "channel " << n + 1;
    EXPECT_EQ(channel_field(n + 1, 2), (s32)((travelled >> 24) % expect[n].length)) << "channel " << n + 1;
    EXPECT_EQ(channel_field(n + 1, 4), (s32)(travelled & 0xFFFFFF)) << "channel " << n + 1;
    EXPECT_EQ(channel_field(n + 1, 7), expect[n].amp1) << "channel " << n + 1;
    EXPECT_EQ(channel_field(n + 1, 8), expect[n].amp2) << "channel " << n + 1;
  }
  // The next frame, with square 1 turned down to volume 5: each tone starts
  // from its entry at the first frame's end times the amplitudes that frame
  // left, and takes its new targets at its next step.
  gb_apu_write(0xFF12, 0x50);
  std::vector<s16> out = mix(count, rate);
  const s32 target1[3] = {30, 0, 48}, target2[3] = {0, 140, 112};
  std::vector<s32> expected((size_t)count * 2, 0);
  for (s32 n = 0; n < 3; n++) {
    s32 step = step_of(n);
    s64 travelled = (s64)step * count;
    s32 position = (s32)((travelled >> 24) % 32), phase = (s32)(travelled & 0xFFFFFF);
    s32 cur1 = entry(n, position) * expect[n].amp1, cur2 = entry(n, position) * expect[n].amp2;
    for (s32 i = 0; i < count; i++) {
      expected[(size_t)(2 * i)] += cur1;
      expected[(size_t)(2 * i + 1)] += cur2;
      phase += step;
      while (phase >= 1 << 24) {
        phase -= 1 << 24;
        position = (position + 1) % 32;
        cur1 = entry(n, position) * target1[n];
        cur2 = entry(n, position) * target2[n];
      }
    }
    EXPECT_EQ(channel_field(n + 1, 2), position) << "channel " << n + 1 << ", second frame";
    EXPECT_EQ(channel_field(n + 1, 7), target1[n]) << "channel " << n + 1 << ", second frame";
  }
  for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ(out[i], expected[i]) << "sample " << i / 2 << " output " << i % 2 + 1;
}

// Register decoding that only the channels' fields show: wave RAM nibbles
// (high nibble first) as (nibble - 8) x 2, NR32's output levels, and NR43's
// frequency 2048 - (divisor << shift) with divisor 2 x (v AND 7), or 1 for 0.
TEST_F(GbApu, wave_ram_levels_and_noise_divisor_decode_into_the_channels) {
  for (s32 k = 0; k < 16; k++) gb_apu_write(0xFF30 + (u32)k, (u32)(k * 0x11 + 0x0F) & 0xFF);
  std::vector<u8> bytes = section();
  for (s32 k = 0; k < 16; k++) {
    u8 v = (u8)(k * 0x11 + 0x0F);
    EXPECT_EQ((s8)bytes[13 + 2 * k], ((v >> 4) - 8) * 2) << "byte " << k;
    EXPECT_EQ((s8)bytes[13 + 2 * k + 1], ((v & 15) - 8) * 2) << "byte " << k;
  }
  struct Level { u8 nr32; s32 volume; };
  for (Level c : {Level{0x00, 0}, Level{0x20, 8}, Level{0x40, 4}, Level{0x60, 2}, Level{0x9F, 0}, Level{0xDF, 4}}) {
    gb_apu_write(0xFF1C, c.nr32);
    EXPECT_EQ(channel_field(3, FIELD_VOLUME), c.volume) << "NR32 " << (int)c.nr32;
    EXPECT_EQ(channel_field(3, 16), c.volume) << "NR32 " << (int)c.nr32;
  }
  struct Noise { u8 nr43; s32 frequency; };
  for (Noise c : {Noise{0x00, 2047}, Noise{0x01, 2046}, Noise{0x07, 2034}, Noise{0x10, 2046}, Noise{0x35, 1968},
                  Noise{0x08, 2047}, Noise{0xA3, 2048 - (6 << 10)}}) {
    gb_apu_write(0xFF22, c.nr43);
    EXPECT_EQ(channel_field(4, FIELD_FREQUENCY), c.frequency) << "NR43 " << (int)c.nr43;
  }
}
