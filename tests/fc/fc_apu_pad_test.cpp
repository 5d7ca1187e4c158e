// Pads on $4016 / $4017 and the sound unit's registers, status, DMC and mixer.
#include <gtest/gtest.h>

#include "fc/apu.h"
#include "fc/cpu/cpu6502.h"
#include "fc/memory.h"
#include "fc_test_support.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/input.h"
#include "frontend/stream.h"
#include "support/test_host.h"

namespace {

// Drives pad ports and sound unit of a machine opened on a small image, with no CPU run in the
// tests themselves: they write registers, then advance time by frame ticks or by mixing, and check
// the status register or the samples. GoogleTest builds a new fixture for each test, so each
// starts from a newly opened image. Reading a pad port moves its button index, so the number and
// order of reads matter.
class PortsFixture : public testing::Test {
 protected:
  FcMachine machine{"pad"};
  void SetUp() override {
    FcImage image(0, 2, 1);
    image.program({0x4C, 0x00, 0xC0}, 2);
    ASSERT_EQ(machine.open(image), 0);
  }
  void press(u32 pad1, u32 pad2 = 0) {
    InputRecord record{};
    record.pad[0] = pad1;
    record.pad[1] = pad2;
    fc_input(&record);
  }
  // Keeps bit 0 of each read; every call continues from the index the previous reads left.
  std::vector<int> read_bits(u16 port, int n) {
    std::vector<int> bits;
    for (int i = 0; i < n; i++) bits.push_back(FcBus::read(port) & 1);
    return bits;
  }
};

}  // namespace

TEST_F(PortsFixture, strobe_then_eight_buttons_in_order_and_the_index_wraps) {
  press(PAD_B1 | PAD_RUN | PAD_LEFT, PAD_B2);
  FcBus::write(0x4016, 1);
  FcBus::write(0x4016, 0);
  // The ninth read gives the first button again: after eight reads the index is back at 0.
  EXPECT_EQ(read_bits(0x4016, 9), (std::vector<int>{1, 0, 0, 1, 0, 0, 1, 0, 1}));
  // The second port has its own index, which the nine reads above did not move.
  EXPECT_EQ(read_bits(0x4017, 3), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(FcBus::read(0x4016) & 0x80, 0x80);
}

TEST_F(PortsFixture, only_a_one_then_zero_sequence_resets_the_index) {
  press(PAD_B1);
  FcBus::write(0x4016, 1);
  FcBus::write(0x4016, 0);
  read_bits(0x4016, 3);
  // Bit 0 goes from 1 to 0 here too, but the whole values are not 1 and 0, so no reset happens; a
  // reset would make the next read 1.
  FcBus::write(0x4016, 3);
  FcBus::write(0x4016, 2);
  EXPECT_EQ(read_bits(0x4016, 1), (std::vector<int>{0}));   // still at index 4
  FcBus::write(0x4016, 1);
  FcBus::write(0x4016, 1);
  FcBus::write(0x4016, 0);
  EXPECT_EQ(read_bits(0x4016, 1), (std::vector<int>{1}));
}

TEST_F(PortsFixture, microphone_bit_only_on_the_first_port) {
  press(PAD_B5, PAD_B5);
  EXPECT_EQ(FcBus::read(0x4016) & 4, 4);
  // A second read still shows the bit, so it does not depend on the button index.
  EXPECT_EQ(FcBus::read(0x4016) & 4, 4);
  EXPECT_EQ(FcBus::read(0x4017) & 4, 0);
}

TEST_F(PortsFixture, sound_status_follows_lengths_and_enables) {
  fc_apu_write(0x4015, 0x0F);
  fc_apu_write(0x4000, 0x17);   // constant volume 7
  fc_apu_write(0x4002, 0x40);
  fc_apu_write(0x4003, 0x08);   // length index 1
  fc_apu_write(0x4008, 0x81);
  fc_apu_write(0x400B, 0x08);
  // Pulse 2 and noise are enabled but have no length loaded, so their bits stay 0.
  EXPECT_EQ(fc_apu_read(0x4015), 0x60 | 0x01 | 0x04);
  EXPECT_EQ(fc_apu_read(0x4002), 0x40);   // registers read back as written
  fc_apu_write(0x4015, 0x00);
  EXPECT_EQ(fc_apu_read(0x4015), 0x60);
}

TEST_F(PortsFixture, envelope_decay_and_length_run_out) {
  fc_apu_write(0x4015, 0x01);
  fc_apu_write(0x4000, 0x00);   // envelope, period 1: 32 steps a frame from 120
  fc_apu_write(0x4002, 0x40);
  fc_apu_write(0x4003, 0xF8);   // length 15 frames
  int frames = 0;
  // The status bit drops when the envelope runs out, well before the 15 frames of length; the
  // limit of 100 keeps a stuck channel from hanging the test.
  while ((fc_apu_read(0x4015) & 1) && frames < 100) {
    fc_apu_frame_tick();
    frames++;
  }
  EXPECT_EQ(frames, 4);   // 120 steps of the envelope take 3.75 frames
}

TEST_F(PortsFixture, sweep_out_of_range_silences_the_pulse) {
  fc_apu_write(0x4015, 0x01);
  fc_apu_write(0x4000, 0x3F);
  fc_apu_write(0x4001, 0x89);   // sweep on, period 1, down, shift 1
  // The high period bits are 0, so the period starts at $20 and a shift of 1 changes it by about
  // half per step, leaving the range within a few frames.
  fc_apu_write(0x4002, 0x20);
  fc_apu_write(0x4003, 0x08);
  for (int i = 0; i < 8 && (fc_apu_read(0x4015) & 1); i++) fc_apu_frame_tick();
  EXPECT_EQ(fc_apu_read(0x4015) & 1, 0);
}

TEST_F(PortsFixture, dmc_sample_of_length_one_ends_and_raises_its_flag) {
  frontend_system_type = SYSTEM_FC;
  frontend_paused = 0;
  std::vector<s16> samples(736 * 2);
  SampleRecord record{samples.data(), 44100, 16, 1, 736, 0};
  fc_apu_write(0x4010, 0x8F);   // fastest rate, flag on
  fc_apu_write(0x4012, 0x00);
  fc_apu_write(0x4013, 0x01);   // 16 bytes: 128 samples
  fc_apu_write(0x4015, 0x10);
  // 128 samples at about 33 kHz last some 4 ms, less than the 16.7 ms mixed here, yet the flag
  // shows only after the second mix.
  fc_sound_mix(&record);
  EXPECT_EQ(fc_apu_read(0x4015) & 0x80, 0);
  fc_sound_mix(&record);
  EXPECT_EQ(fc_apu_read(0x4015) & 0x80, 0x80);
  fc_apu_write(0x4015, 0x00);
  EXPECT_EQ(fc_apu_read(0x4015) & 0x80, 0);
}

TEST_F(PortsFixture, mixer_fills_the_request_and_is_silent_while_paused) {
  fc_apu_write(0x4015, 0x01);
  fc_apu_write(0x4000, 0xBF);
  fc_apu_write(0x4002, 0xFD);
  fc_apu_write(0x4003, 0x08);
  for (s32 interpolate = 0; interpolate < 2; interpolate++) {
    // 1000 frames of two values fill the first 2000 entries; the rest keep the marker to reveal an
    // overrun.
    std::vector<s16> samples(2000 * 2, 0x1234);
    SampleRecord record{samples.data(), 22050, 16, 1, 1000, interpolate};
    frontend_paused = 1;
    fc_sound_mix(&record);
    for (int i = 0; i < 2000; i++) ASSERT_EQ(samples[(size_t)i], 0);
    EXPECT_EQ(samples[2000], 0x1234);   // nothing past the request
    frontend_paused = 0;
    fc_sound_mix(&record);
    // Overwrites the first mix, so the changes are counted on a channel already running.
    fc_sound_mix(&record);
    int changes = 0;
    for (int i = 2; i < 2000; i += 2) {
      EXPECT_EQ(samples[(size_t)i], samples[(size_t)i + 1]);
      if (samples[(size_t)i] != samples[(size_t)i - 2]) changes++;
    }
    // 1000 frames at 22050 Hz last 45 ms, about 20 periods or 40 level changes, so 10 leaves a
    // wide margin.
    EXPECT_GT(changes, 10) << "a 440 Hz square should move, interpolation " << interpolate;
  }
  fc_option_set(31, 0);
  EXPECT_EQ(fc_option_get(31), 0);
  std::vector<s16> samples(200, 1);
  SampleRecord record{samples.data(), 44100, 16, 1, 100, 0};
  fc_sound_mix(&record);
  for (s16 s : samples) EXPECT_EQ(s, 0);
  // The option is global, so it is turned on again for later tests.
  fc_option_set(31, 1);
}

namespace {

std::vector<u8> sound_section() { return test_save_to_memory(fc_apu_state_save); }

s32 read_sound_section(const std::vector<u8> &bytes) {
  stream_begin_memory_read(bytes.data(), (s32)bytes.size());
  s32 result = fc_apu_state_read();
  // The stream is closed even when the read fails, so the next test can open it.
  stream_end_memory_read();
  return result;
}

}  // namespace

// The sound-log player opens a log by initialising the unit and reading this
// section, without the rest of the machine.
TEST_F(PortsFixture, sound_section_reads_back_into_a_fresh_unit_and_refuses_bad_waveforms) {
  fc_apu_write(0x4015, 0x0F);
  fc_apu_write(0x4004, 0x9A);
  fc_apu_write(0x4006, 0x33);
  fc_apu_write(0x4007, 0x21);
  fc_apu_write(0x400E, 0x05);
  fc_apu_frame_tick();
  std::vector<u8> saved = sound_section();
  fc_apu_init();
  ASSERT_EQ(read_sound_section(saved), 0);
  EXPECT_EQ(sound_section(), saved);
  // Only pulse 2 had a length loaded, so only its bit is set.
  EXPECT_EQ(fc_apu_read(0x4015) & 0x0F, 0x02);

  std::vector<u8> bad = saved;
  bad[13] = 9;   // channel 0's waveform index
  // Clears pulse 2 again; otherwise its bit from the good section would hide whether the bad one
  // was applied.
  fc_apu_init();
  EXPECT_EQ(read_sound_section(bad), -1);
  EXPECT_EQ(fc_apu_read(0x4015) & 0x0F, 0x00);   // nothing applied
}

namespace {

// The length a fourth-register write loads, by index (value >> 3).
const s32 LENGTHS[32] = {5, 120, 10, 1, 20, 2, 40, 3, 80, 4, 30, 5, 7, 6, 13, 7,
                         6, 8,   12, 9, 24, 10, 48, 11, 96, 12, 36, 13, 8, 14, 16, 15};

struct LengthChannel {
  const char *name;
  u16 control, load;   // the register with the halt bit, the register that loads the length
  u8 halt_clear, halt_set;
  s32 status_bit, extra;
  s32 longest;         // the triangle's linear counter (reload 127) ends it after 30 frames
};
const LengthChannel LENGTH_CHANNELS[] = {
  {"pulse 1", 0x4000, 0x4003, 0x1F, 0x3F, 1, 0, 1000},
  {"pulse 2", 0x4004, 0x4007, 0x1F, 0x3F, 2, 1, 1000},
  {"triangle", 0x4008, 0x400B, 0x7F, 0xFF, 4, 0, 30},
  {"noise", 0x400C, 0x400F, 0x1F, 0x3F, 8, 0, 1000},
};

// Frame steps until the channel's status bit clears (at most 400).
s32 frames_until_silent(s32 bit) {
  s32 frames = 0;
  while ((fc_apu_read(0x4015) & bit) && frames < 400) {
    fc_apu_frame_tick();
    frames++;
  }
  return frames;
}

}  // namespace

TEST_F(PortsFixture, length_counter_counts_the_table_value_down_unless_halted) {
  fc_apu_write(0x4015, 0x0F);
  for (const LengthChannel &c : LENGTH_CHANNELS) {
    for (s32 index = 0; index < 32; index++) {
      s32 expected = LENGTHS[index] + c.extra;
      if (expected > c.longest) continue;
      fc_apu_write(c.control, c.halt_clear);
      fc_apu_write(c.load, (u8)(index << 3));
      EXPECT_EQ(frames_until_silent(c.status_bit), expected) << c.name << " index " << index;
    }
    // Halted, the counter holds; cleared again, it counts down from the loaded value.
    for (s32 index : {0, 1, 3, 10, 15}) {
      s32 expected = LENGTHS[index] + c.extra;
      if (expected > c.longest) continue;
      fc_apu_write(c.control, c.halt_set);
      fc_apu_write(c.load, (u8)(index << 3));
      for (s32 frame = 0; frame < 300; frame++) fc_apu_frame_tick();
      EXPECT_TRUE(fc_apu_read(0x4015) & c.status_bit) << c.name << " halted, index " << index;
      fc_apu_write(c.control, c.halt_clear);
      EXPECT_EQ(frames_until_silent(c.status_bit), expected) << c.name << " released, index " << index;
    }
  }
}

namespace {
// A channel's field (channel 0-4, field 1-22, in the order of the state section) as saved.
s32 sound_field(s32 channel, s32 field) {
  std::vector<u8> bytes = sound_section();
  size_t at = 13 + 4 * (size_t)(22 * channel + field - 1);
  return (s32)((u32)bytes[at] | (u32)bytes[at + 1] << 8 | (u32)bytes[at + 2] << 16 | (u32)bytes[at + 3] << 24);
}
constexpr s32 FIELD_LENGTH = 5, FIELD_PERIOD = 21;
}  // namespace

// The pulses' sweep, frame by frame: every 2 x period / 3 frames the timer
// period moves by (period >> shift) + 1 up or down; a step that leaves 20-2047
// sets period and length to 0; off, or with shift 0, the period holds.
TEST_F(PortsFixture, sweep_moves_the_pulse_period_by_its_shift_each_step) {
  struct Case { u8 sweep; s32 start; std::vector<s32> periods; bool ended; };
  const Case cases[] = {
    {0x81, 256, {578, 868, 1955, 0}, true},              // period 1 (2, 1, 2 steps a frame), up, shift 1
    {0xBA, 1024, {767, 767, 575, 575, 575, 431}, false},  // period 4, down, shift 2
    {0xD1, 256, {385, 385, 385, 385, 578}, false},        // period 6: a step every 4 frames, up, shift 1
    {0x89, 64, {0}, true},                                // down below 20
    {0x01, 256, {256, 256}, false},                       // sweep off
    {0x80, 256, {256, 256}, false},                       // shift 0
  };
  for (s32 channel = 0; channel < 2; channel++)
    for (const Case &c : cases) {
      u16 base = (u16)(0x4000 + 4 * channel);
      fc_apu_write(0x4015, 0x03);
      fc_apu_write(base, 0x3F);   // length halted, constant volume
      fc_apu_write((u16)(base + 1), c.sweep);
      fc_apu_write((u16)(base + 2), (u8)c.start);
      fc_apu_write((u16)(base + 3), (u8)(0x08 | c.start >> 8));
      for (size_t frame = 0; frame < c.periods.size(); frame++) {
        fc_apu_frame_tick();
        EXPECT_EQ(sound_field(channel, FIELD_PERIOD), c.periods[frame])
            << "pulse " << channel + 1 << " sweep " << (int)c.sweep << " frame " << frame + 1;
      }
      EXPECT_EQ(sound_field(channel, FIELD_LENGTH) == 0, c.ended) << "pulse " << channel + 1 << " sweep " << (int)c.sweep;
    }
}

// An envelope restarted by the fourth register takes 120 steps to silence its
// channel, 32 / period steps a frame; with the loop bit it starts over at 120.
TEST_F(PortsFixture, envelope_silences_after_120_steps_at_its_period) {
  struct Case { u8 control; s32 frames; };
  const Case cases[] = {{0x00, 4}, {0x02, 12}, {0x04, 19}, {0x07, 30}, {0x0F, 60},
                       {0x2F, 400}};   // looping: still sounding when the count stops at 400
  struct Channel { u16 control, load; s32 bit; };
  const Channel channels[] = {{0x4000, 0x4003, 1}, {0x4004, 0x4007, 2}, {0x400C, 0x400F, 8}};
  fc_apu_write(0x4015, 0x0F);
  for (const Channel &ch : channels)
    for (const Case &c : cases) {
      fc_apu_write(ch.control, c.control);
      fc_apu_write(ch.load, 0x08);   // length 120 frames
      EXPECT_EQ(frames_until_silent(ch.bit), c.frames) << "register " << std::hex << ch.control << " value " << (int)c.control;
      fc_apu_write(0x4015, 0x0F);
    }
}

// The mixer without interpolation, by its fields: each channel steps
// (903168000 / (period + 1) / 500) x 2^24 / rate per sample, its position and
// phase carry that on across frames, its amplitude becomes twice its volume,
// and the next frame starts from that amplitude on both outputs.
TEST_F(PortsFixture, mixer_steps_positions_and_amplitudes_follow_the_registers) {
  frontend_system_type = SYSTEM_FC;
  frontend_paused = 0;
  fc_apu_write(0x4015, 0x0F);
  fc_apu_write(0x4000, 0xBF);   // duty 2, constant volume 15
  fc_apu_write(0x4002, 0xFD);
  fc_apu_write(0x4003, 0x09);   // period $1FD
  fc_apu_write(0x4004, 0x5A);   // duty 1, constant volume 10
  fc_apu_write(0x4006, 0xFE);
  fc_apu_write(0x4007, 0x08);   // period $0FE
  fc_apu_write(0x4008, 0xFF);   // triangle held on
  fc_apu_write(0x400A, 0x00);
  fc_apu_write(0x400B, 0x09);   // period $100
  fc_apu_write(0x400C, 0x3F);
  fc_apu_write(0x400E, 0x05);   // noise period 5 x 32
  fc_apu_write(0x400F, 0x08);
  struct Expect { s32 period, length, amplitude; };
  const Expect expect[4] = {{0x1FD, 32, 240}, {0x0FE, 32, 160}, {0x100, 32, 320}, {160, 8192, 240}};
  auto entry = [](s32 channel, s32 position) {
    static const s32 high_steps[2] = {8, 4};   // duty 2 and duty 1
    if (channel < 2) return (position & 15) < high_steps[channel] ? 16 : -16;
    return position < 16 ? (position - 8) * 2 : (24 - position) * 2;
  };
  auto step_of = [](s32 period, s32 rate) { return (s32)(((s64)(903168000 / (period + 1) / 500) << 24) / rate); };
  const s32 count = 735, rate = 44100;
  std::vector<s16> samples((size_t)count * 2);
  SampleRecord record{samples.data(), rate, 16, 1, count, 0};
  fc_sound_mix(&record);
  for (s32 c = 0; c < 4; c++) {
    s32 step = step_of(expect[c].period, rate);
    s64 travelled = (s64)step * count;
    EXPECT_EQ(sound_field(c, 3), step) << "channel " << c;
    EXPECT_EQ(sound_field(c, 2), (s32)((travelled >> 24) % expect[c].length)) << "channel " << c;
    EXPECT_EQ(sound_field(c, 4), (s32)(travelled & 0xFFFFFF)) << "channel " << c;
    EXPECT_EQ(sound_field(c, 7), expect[c].amplitude) << "channel " << c;
  }
  // The next frame, with the noise switched off and pulse 1 turned down to
  // volume 5: each tone starts from its entry at the first frame's end times
  // the amplitude that frame left, and takes its new target at its next step.
  fc_option_set(34, 0);
  fc_apu_write(0x4000, 0xB5);
  fc_sound_mix(&record);
  fc_option_set(34, 1);
  const s32 target[3] = {80, 160, 320};
  std::vector<s32> expected((size_t)count, 0);
  for (s32 c = 0; c < 3; c++) {
    s32 step = step_of(expect[c].period, rate);
    s64 travelled = (s64)step * count;
    s32 position = (s32)((travelled >> 24) % 32), phase = (s32)(travelled & 0xFFFFFF);
    s32 value = entry(c, position) * expect[c].amplitude;
    for (s32 i = 0; i < count; i++) {
      expected[(size_t)i] += value;
      phase += step;
      if (phase >= 1 << 24) {
        position = (position + (phase >> 24)) % 32;
        phase &= 0xFFFFFF;
        value = entry(c, position) * target[c];
      }
    }
    EXPECT_EQ(sound_field(c, 7), target[c]) << "channel " << c << ", second frame";
  }
  for (s32 i = 0; i < count; i++) {
    ASSERT_EQ(samples[(size_t)(2 * i)], expected[(size_t)i]) << "sample " << i;
    ASSERT_EQ(samples[(size_t)(2 * i + 1)], expected[(size_t)i]) << "sample " << i;
  }
}

// Register decoding that the channels' fields show: the pulses' duty selects
// waveform 0-3, constant volume is 8 x the low nibble, the noise period is
// (value AND 15) x 32, and $4010 picks the DMC rate from the NTSC table.
TEST_F(PortsFixture, registers_decode_into_the_channel_fields) {
  for (s32 channel = 0; channel < 2; channel++)
    for (s32 duty = 0; duty < 4; duty++) {
      fc_apu_write((u16)(0x4000 + 4 * channel), (u8)(duty << 6 | 0x17));
      EXPECT_EQ(sound_field(channel, 1), duty) << "pulse " << channel + 1;
      EXPECT_EQ(sound_field(channel, 6), 56) << "pulse " << channel + 1;   // constant volume 7
    }
  for (u8 v : {0x00, 0x05, 0x0F, 0x8A}) {
    fc_apu_write(0x400E, v);
    EXPECT_EQ(sound_field(3, FIELD_PERIOD), (v & 15) * 32) << "$400E " << (int)v;
  }
  const s32 rates[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
  for (s32 i = 0; i < 16; i++) {
    fc_apu_write(0x4010, (u8)(i | (i & 1) << 7));
    EXPECT_EQ(sound_field(4, FIELD_PERIOD), rates[i]) << "$4010 " << i;
  }
}

// The triangle's linear counter: after $400B it sounds while (counter AND $7F)
// is nonzero, the counter losing 4 a frame from the frame after the reload, so
// a reload of 5 falls silent at the 2nd frame step and one of 64 at the 16th;
// $4008 bit 7 holds it.
TEST_F(PortsFixture, triangle_linear_counter_ends_the_note) {
  fc_apu_write(0x4015, 0x04);
  fc_apu_write(0x400A, 0x80);
  struct Case { u8 control; s32 frames; };
  for (Case c : {Case{0x05, 2}, Case{0x40, 16}, Case{0x7F, 31}, Case{0x85, 400}}) {
    fc_apu_write(0x4008, c.control);
    fc_apu_write(0x400B, 0x08);   // length 120 frames
    EXPECT_EQ(frames_until_silent(4), c.frames) << "$4008 " << (int)c.control;
  }
}
