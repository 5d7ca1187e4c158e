// Sound unit: registers, frame step, DMC decoding, the mixer and the
// "FAMICOM Sound" state section.
#include "fc/apu.h"
#include "fc/expansion.h"
#include "fc/memory.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Synthesises the sound unit's output from register writes, a frame at a time. fc_apu_write turns
// register bytes into fields of channels[], fc_apu_frame_tick runs envelopes, sweeps and counters
// on those fields, and fc_sound_mix steps through wavetables with them and sums the channels
// before clipping to 16 bits. The mixer decodes DMC bits into a table ahead of the play position
// and the tick reads the level at that position back, so mixes and ticks have to alternate. State
// loads fill scratch copies, and the apply functions move these into the live fields.
enum { WAVE_PULSE0 = 0, WAVE_TRIANGLE = 4, WAVE_NOISE = 5, WAVE_DMC = 6, WAVE_COUNT = 7 };
enum { CH_PULSE1 = 0, CH_PULSE2 = 1, CH_TRIANGLE = 2, CH_NOISE = 3, CH_DMC = 4, CHANNELS = 5 };

// The fields in the order of the state section.
struct ApuChannel {
  s32 wave;            // waveform index (the next waveform)
  // Index into the waveform in table entries; for the DMC it counts sample bits since the start,
  // which is how dmc_decode finds the end.
  s32 position;
  s32 step;            // 8.24 phase increment per output sample
  // Fraction of a table entry, kept below 1 << 24 between mixes; what carries past bit 24 moves
  // position.
  s32 phase;
  // Frames left to sound. At 0 the mixer's target loudness is 0 whatever volume holds.
  s32 length;
  s32 volume;          // target loudness
  s32 amplitude;       // loudness in use
  // Last scaled waveform value, which the interpolating mixer blends toward from prev.
  s32 last;
  // Runs up by a fixed amount per frame and down by the period per envelope step; the remainder
  // carries over, so fractional rates average out.
  s32 env_acc;
  s32 sweep_acc;
  s32 prev;
  s32 enabled;
  s32 control;         // bit 1 length halt / loop, bit 0 constant volume
  s32 volume_reg;
  s32 env_on;
  s32 env_period;
  s32 sweep_on;
  s32 sweep_period;
  s32 sweep_dir;
  s32 sweep_shift;
  // Timer value from the registers; 0 marks a channel that must not sound.
  s32 period;
  s32 length_copy;
};
constexpr s32 CHANNEL_FIELDS = 22;

static s8 pulse_waves[4][32];
static s8 triangle_wave[32];
static s8 noise_wave[8192];
static s8 dmc_wave[65536];
// Indexed by ApuChannel::wave, in step with wave_lengths; a new waveform needs an entry in both,
// and the wave range check on loading follows WAVE_COUNT.
static s8 *const waves[WAVE_COUNT] = {pulse_waves[0], pulse_waves[1], pulse_waves[2], pulse_waves[3],
                                      triangle_wave, noise_wave, dmc_wave};
static const s32 wave_lengths[WAVE_COUNT] = {32, 32, 32, 32, 32, 8192, 65536};

static ApuChannel channels[CHANNELS];
static s32 wave_current[CHANNELS];   // the waveform mixed last frame
// dmc_address and dmc_length hold the raw register bytes, scaled by 64 and 16 where they are used.
// dmc_level is the 7-bit output level, stored in dmc_wave with 64 subtracted.
static s32 dmc_address, dmc_length, dmc_level, dmc_irq_flag, dmc_irq_enable, triangle_linear;
static s32 channel_switch[CHANNELS] = {1, 1, 1, 1, 1};
static u8 register_image[64];

static const u8 LENGTH_TABLE[32] = {5,  120, 10, 1,  20, 2,  40, 3,  80, 4,  30, 5,  7,  6,  13, 7,
                                    6,  8,   12, 9,  24, 10, 48, 11, 96, 12, 36, 13, 8,  14, 16, 15};
static const u8 NOISE_LENGTH_TABLE[32] = {5,  120, 10, 1,  20, 2,  40, 3,  80, 4,  30, 5,  7,  6,  13, 7,
                                          6,  8,   12, 9,  24, 10, 48, 11, 96, 12, 36, 13, 8,  14, 16, 15};
// DMC rates in processor cycles (NTSC).
static const u16 DMC_RATE_TABLE[16] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};

s32 fc_apu_init() {
  // High entries out of 16, giving duties of 12.5, 25, 50 and 75 percent. The 32-entry table holds
  // two periods, so a pulse repeats after 16 steps while the triangle needs all 32.
  static const s32 duty_steps[4] = {2, 4, 8, 12};
  for (s32 duty = 0; duty < 4; duty++)
    for (s32 i = 0; i < 32; i++) pulse_waves[duty][i] = (s8)((i & 15) < duty_steps[duty] ? 16 : -16);
  // Rises from -16 at entry 0 to 14 at entry 15, then falls from 16 at entry 16 to -14 at entry
  // 31, so the loop closes without a jump.
  for (s32 i = 0; i < 32; i++) triangle_wave[i] = (s8)(i < 16 ? (i - 8) * 2 : (24 - i) * 2);
  for (s32 i = 0; i < 8192; i++) noise_wave[i] = (s8)(random_below(32) - 16);
  mem_fill(dmc_wave, 0, sizeof dmc_wave);
  static const s32 initial_wave[CHANNELS] = {WAVE_PULSE0, WAVE_PULSE0, WAVE_TRIANGLE, WAVE_NOISE, WAVE_DMC};
  for (s32 c = 0; c < CHANNELS; c++) {
    channels[c] = ApuChannel{};
    // Setting both to the same waveform keeps the first mix from seeing a waveform change and
    // crossfading.
    channels[c].wave = wave_current[c] = initial_wave[c];
    channels[c].length = 1;
    // Length halted and constant volume, so the tick leaves the counters alone until a register
    // write says otherwise. For the DMC no write changes this, and its length ends in dmc_decode.
    channels[c].control = 3;
  }
  dmc_address = dmc_level = 0;
  dmc_irq_flag = dmc_irq_enable = 0;
  dmc_length = 256;
  triangle_linear = 0;
  mem_fill(register_image, 0, sizeof register_image);
  return 0;
}

s32 fc_apu_reset() { return fc_apu_init(); }

// Reads of $4015 build the status from the live channels; other addresses return the byte last
// written, folded to 64 entries. Reading leaves the DMC interrupt flag set; a write to $4015
// clears it.
u8 fc_apu_read(u16 address) {
  if (address == FC_REG_SND_CHN) {
    u8 value = 0x60;
    for (s32 c = 0; c < 4; c++)
      if (channels[c].volume && channels[c].length && channels[c].enabled) value |= (u8)(1 << c);
    if (dmc_irq_flag) value |= 0x80;
    return value;
  }
  return register_image[address & 0x3F];
}

// Loudness at the start of a note: the 4-bit volume times 8 when constant, else the envelope's top
// of 120, which is 15 * 8.
static s32 restart_volume(const ApuChannel &channel) { return (channel.control & 1) ? channel.volume_reg * 8 : 120; }

void fc_apu_write(u16 address, u8 value) {
  sound_log_capture(address, value);
  register_image[address & 0x3F] = value;
  // Only the channel registers $4000-$4013 select a channel; a sound log may
  // carry any address.
  s32 c = address >= 0x4000 ? (address - 0x4000) >> 2 : CHANNELS;
  ApuChannel *channel = c < CHANNELS ? &channels[c] : nullptr;
  switch (address) {
    case FC_REG_SQ1_VOL:
    case FC_REG_SQ2_VOL:
    case FC_REG_NOISE_VOL:
      // Going from constant volume to the envelope restarts the decay at the top. The test needs
      // the old control bits, so it must come before control is overwritten below.
      if ((channel->control & 1) && !(value & 0x10)) channel->volume = 120;
      if (c != CH_NOISE) channel->wave = WAVE_PULSE0 + (value >> 6);
      channel->control = (value >> 4) & 3;
      channel->volume_reg = value & 15;
      // Bit 4 clear selects the envelope; the low four bits then serve as its period less one
      // instead of as a volume.
      channel->env_on = (value & 0x10) ? 0 : 1;
      channel->env_period = (value & 15) + 1;
      if (value & 0x10) channel->volume = (value & 15) * 8;
      break;
    case FC_REG_SQ1_SWEEP:
    case FC_REG_SQ2_SWEEP:
      channel->sweep_on = (value >> 7) & 1;
      channel->sweep_period = ((value >> 4) & 7) + 1;
      channel->sweep_dir = (value & 8) ? -1 : 1;
      channel->sweep_shift = value & 7;
      break;
    case FC_REG_SQ1_LO:
    case FC_REG_SQ2_LO:
    // Replaces the low 8 bits of the 11-bit period and keeps the upper three, so a note can be
    // bent without restarting it.
    case FC_REG_TRI_LO: channel->period = (channel->period & 0x700) | value; break;
    case FC_REG_SQ1_HI:
    case FC_REG_SQ2_HI:
      channel->period = (channel->period & 0xFF) | (value & 7) << 8;
      // The top five bits pick a length in frames, and the second pulse gets one frame more. With
      // value 0x08 the index is 1: 120 frames for the first pulse, 121 for the second.
      channel->length = LENGTH_TABLE[value >> 3] + (address == FC_REG_SQ2_HI ? 1 : 0);
      channel->volume = restart_volume(*channel);
      // Clearing both remainders makes the envelope and sweep start afresh with the note.
      channel->env_acc = channel->sweep_acc = 0;
      break;
    case FC_REG_TRI_LINEAR:
      channel->control = ((value >> 7) << 1) | 1;
      channel->volume_reg = value & 0x7F;
      // A count of 0 silences the triangle at once, even while a reload is pending. At 256 or
      // above a reload from $400B is still in progress, so the new count replaces the one it
      // carried.
      if (channel->volume_reg == 0) triangle_linear = 0;
      if (triangle_linear >= 256) triangle_linear = channel->volume_reg;
      channel->volume = (triangle_linear & 0x7F) ? 160 : 0;
      break;
    case FC_REG_TRI_HI:
      channel->period = (channel->period & 0xFF) | (value & 7) << 8;
      channel->length = LENGTH_TABLE[value >> 3];
      // The offset of 512 marks a fresh reload. The tick takes off 256 per frame, so the marker is
      // gone after two ticks and the bare count remains.
      triangle_linear = channel->volume_reg + 512;
      channel->volume = (channel->volume_reg & 0x7F) ? 160 : 0;
      break;
    case FC_REG_NOISE_LO: channel->period = (value & 15) * 32; break;
    case FC_REG_NOISE_HI:
      channel->length = NOISE_LENGTH_TABLE[value >> 3];
      channel->volume = restart_volume(*channel);
      channel->env_acc = channel->sweep_acc = 0;
      break;
    case FC_REG_DMC_FREQ:
      channel->period = DMC_RATE_TABLE[value & 15];
      dmc_irq_enable = (value >> 7) & 1;
      break;
    case FC_REG_DMC_START:
    case FC_REG_DMC_LEN:
      if (address == FC_REG_DMC_START) dmc_address = value;
      else dmc_length = value;
      // Writing either the address or the length restarts playback from the first bit. dmc_decode
      // reads both values on each mix, so their order does not matter.
      channels[CH_DMC].position = 0;
      channels[CH_DMC].volume = 80;
      channels[CH_DMC].length = 1;
      break;
    case FC_REG_SND_CHN:
      dmc_irq_flag = 0;
      for (s32 n = 0; n < 4; n++) {
        channels[n].enabled = (value >> n) & 1;
        // Disabling drops the remaining length, so enabling the channel again stays silent until a
        // new length is written. The DMC keeps its length and position and can resume.
        if (!channels[n].enabled) channels[n].length = 0;
      }
      channels[CH_DMC].enabled = (value >> 4) & 1;
      break;
  }
}

// Advances the counters by one frame and returns the triangle's loudness, 160 or 0.
s32 fc_apu_frame_tick() {
  for (ApuChannel &channel : channels) {
    if (!(channel.control & 2) && channel.length > 0) channel.length--;
    if (channel.env_on && channel.env_period > 0) {
      // Loudness has 8 units per hardware volume level, so a frame is worth 32 / env_period steps.
      // With period 5 the first frame goes 32, 27, ... 2, -3 and takes 7 steps; the next starts at
      // 29 and takes 6.
      channel.env_acc += 32;
      while (channel.env_acc > 0) {
        channel.env_acc -= channel.env_period;
        if (channel.volume <= 1) {
          // At the bottom, loop set and constant volume clear starts the decay again at 120;
          // otherwise the note ends by losing its length as well.
          if ((channel.control & 3) == 2) {
            channel.volume = 120;
          } else {
            channel.volume = 0;
            channel.length = 0;
          }
        } else {
          channel.volume--;
        }
      }
    }
    if (channel.sweep_on && channel.sweep_period && channel.sweep_shift && channel.period) {
      channel.sweep_acc += 3;
      while (channel.sweep_acc > 0) {
        // Gives 1.5 / sweep_period steps per frame. With period 1 the sum runs 3, 1, -1 for two
        // steps, then 2, 0 for one, so three steps in two frames.
        channel.sweep_acc -= 2 * channel.sweep_period;
        // Moves the period by a fraction of itself plus one: 400 with shift 2 sweeping down
        // becomes 400 - 101 = 299. Leaving 20 to 2047 ends the note.
        channel.period += channel.sweep_dir * ((channel.period >> channel.sweep_shift) + 1);
        if (channel.period < 20 || channel.period > 2047) {
          channel.period = 0;
          channel.length = 0;
        }
      }
    }
    if (channel.period < 0 || channel.period > 2047) channel.period = 0;
  }
  ApuChannel &triangle = channels[CH_TRIANGLE];
  // Peels off the reload marker while the count keeps falling by 4 per frame. A reload with 64
  // goes 576, 316, 56, 52 and so on down to 0, which takes 16 frames. Halt freezes the count, and
  // the low seven bits alone decide whether the triangle sounds.
  if (triangle_linear > 255) triangle_linear -= 256;
  if (!(triangle.control & 2) && triangle.length > 0) triangle_linear = triangle_linear < 8 ? 0 : triangle_linear - 4;
  triangle.volume = (triangle_linear & 0x7F) ? 160 : 0;
  // dmc_decode leaves the level of the last bit it decoded, well ahead of what has been heard.
  // Taking it back from the table at the play position lets the next decode start from the right
  // level; skipping this makes the wave jump.
  dmc_level = dmc_wave[channels[CH_DMC].position & 0xFFFF] + 64;
  return triangle.volume;
}

// Decodes the delta bits ahead of the DMC's play position into its table.
static void dmc_decode() {
  ApuChannel &dmc = channels[CH_DMC];
  if (!dmc.enabled || dmc.volume <= 0) return;
  // The length register counts 16-byte units, or 128 bits, the scale used for the end test below.
  s32 end_bytes = dmc_length * 16;
  s32 first_byte = (dmc.position & 0xFFFF) >> 3;
  s32 first_bit = dmc.position & 7;
  // Covers 512 bytes, up to 4096 bits, from the play position; the next mix decodes again from
  // wherever playback has got to. The first byte starts at the bit being played, since the level
  // already includes the bits before it.
  for (s32 n = 0; n < 512; n++) {
    s32 byte = first_byte + n;
    if (byte >= 8192) break;
    s32 bit = n == 0 ? first_bit : 0;
    if (byte >= end_bytes) {
      // Past the sample's end the level is held, so a frame that runs over the end plays a flat
      // line and no stale table contents.
      for (; bit < 8; bit++) dmc_wave[byte * 8 + bit] = (s8)(dmc_level - 64);
      continue;
    }
    // The sample address wraps from $FFFF to $8000.
    u32 address = 0xC000 + (u32)dmc_address * 64 + (u32)byte;
    while (address > 0xFFFF) address -= 0x8000;
    u8 data = fc_dmc_read((u16)address);
    for (; bit < 8; bit++) {
      if ((data >> bit) & 1) {
        // The level moves by 2 and stays within 0 to 127; a step that would leave the range is
        // dropped. Bits are taken lowest first.
        if (dmc_level < 126) dmc_level += 2;
      } else if (dmc_level > 1) {
        dmc_level -= 2;
      }
      dmc_wave[byte * 8 + bit] = (s8)(dmc_level - 64);
    }
  }
  // Tested with the position at the start of this mix, so the end is noticed on the first mix
  // after it was passed. Zero volume makes later calls return early, so the interrupt is raised
  // once per start.
  if (dmc.position >= dmc_length * 128) {
    if (dmc_irq_enable) dmc_irq_flag = 1;
    dmc.volume = 0;
    dmc.length = 0;
  }
}

static s32 *mix_buffer;
static s32 mix_capacity;

// Table entries per second as an 8.24 step per output sample. Period 253 gives 7111 entries a
// second, about 444 Hz for a pulse with 16 entries per cycle. Period 0 keeps the old step, which
// avoids a meaningless pitch while a note fades.
static s32 channel_step(const ApuChannel &channel, s32 rate) {
  if (!channel.period) return channel.step;
  s64 frequency = 903168000 / (channel.period + 1) / 500;
  return (s32)((frequency << 24) / rate);
}

// Mixes one waveform over the frame; the amplitude becomes the target at the first step.
static void mix_plain(ApuChannel &channel, s32 wave, s32 step, s32 target, s32 *out, s32 count, bool advance) {
  const s8 *table = waves[wave];
  s32 length = wave_lengths[wave];
  s32 position = channel.position % length;
  u32 phase = (u32)channel.phase;
  // The old amplitude holds until the waveform next moves, so a volume change lands on a waveform
  // edge.
  s32 value = channel.amplitude * table[position];
  for (s32 i = 0; i < count; i++) {
    out[i] += value;
    if (!advance) continue;
    // Both terms are below 1 << 31, so the unsigned sum cannot wrap. A step of 0x01800000 moves
    // one and a half entries: one now, with the half left in phase.
    phase += (u32)step;
    if (phase >> 24) {
      position = (s32)((position + (phase >> 24)) % (u32)length);
      phase &= 0xFFFFFF;
      value = table[position] * target;
    }
  }
  channel.position = position;
  channel.phase = (s32)phase;
  channel.amplitude = target;
  channel.last = value;
}

// Linear interpolation between the last two waveform values; the amplitude
// ramps one step per sample toward its target.
static void mix_interpolated(ApuChannel &channel, s32 wave, s32 step, s32 start_amplitude, s32 target, s32 *out,
                             s32 count, bool advance, bool keep_position) {
  const s8 *table = waves[wave];
  s32 length = wave_lengths[wave];
  s32 position = channel.position % length;
  u32 phase = (u32)channel.phase;
  s32 amplitude = start_amplitude;
  s32 value = channel.last, previous = channel.prev;
  // Gives the same position and phase as the loop would, without running it. The 64-bit product is
  // needed because step times count exceeds 32 bits.
  if (!(value | previous | amplitude | target) && position >= 0 && step >= 0 && phase < (1u << 24)) {
    // Silent all through: only the wave position moves.
    if (advance) {
      u64 end = (u64)phase + (u64)(u32)step * (u64)(count > 0 ? count : 0);
      position = (s32)(((u64)position + (end >> 24)) % (u32)length);
      phase = (u32)(end & 0xFFFFFF);
    }
    count = 0;
  }
  for (s32 i = 0; i < count; i++) {
    // The top 8 fraction bits weight the two values: at 64 the output is three quarters previous
    // and one quarter value.
    s32 f = (s32)((phase >> 16) & 0xFF);
    out[i] += ((256 - f) * previous + value * f) >> 8;
    if (amplitude < target) amplitude++;
    else if (amplitude > target) amplitude--;
    if (!advance) continue;
    phase += (u32)step;
    if (phase >> 24) {
      position = (s32)((position + (phase >> 24)) % (u32)length);
      phase &= 0xFFFFFF;
      previous = value;
      value = table[position] * amplitude;
    }
  }
  // With keep_position the channel stays as it was, so a second pass can start from the same
  // phase.
  if (!keep_position) {
    channel.position = position;
    channel.phase = (s32)phase;
    channel.last = value;
    channel.prev = previous;
    channel.amplitude = amplitude;
  }
}

// Fills the record with count stereo pairs of 16-bit samples. The record is cleared first, so the
// early returns for pause, a bad rate or a failed allocation leave silence, with the channels not
// advanced.
s32 fc_sound_mix(SampleRecord *record) {
  s32 count = record->count > 0 ? record->count : 0;
  mem_fill(record->samples, 0, (size_t)count * 4);
  if (frontend_paused || count == 0 || record->rate <= 0) return 0;
  if (count > mix_capacity) {
    mem_free(&mix_buffer);
    mix_buffer = (s32 *)mem_alloc_zeroed((size_t)count * sizeof(s32));
    // A failed allocation resets the capacity to 0, so the next call tries again.
    mix_capacity = mix_buffer ? count : 0;
    if (!mix_buffer) return 0;
  }
  mem_fill(mix_buffer, 0, (size_t)count * sizeof(s32));
  // Has to run before the channel loop, which plays from the table it fills and uses the volume
  // and length it may clear.
  if (frontend_system_type == SYSTEM_FC) dmc_decode();
  for (s32 c = 0; c < CHANNELS; c++) {
    ApuChannel &channel = channels[c];
    // A channel switched off keeps its position and phase, while the frame tick still runs its
    // counters.
    if (!channel_switch[c]) continue;
    bool sounding = channel.enabled && channel.period && channel.length > 0;
    // The triangle's 160 doubles to 320, the upper limit for amplitude when a state is loaded.
    s32 target = sounding ? 2 * channel.volume : 0;
    s32 old_step = channel.step;
    channel.step = channel_step(channel, record->rate);
    // The DMC holds its place while it is silent.
    bool advance = c != CH_DMC || sounding;
    if (!record->interpolate) {
      mix_plain(channel, channel.wave, channel.step, target, mix_buffer, count, advance);
    } else {
      // A new waveform, or a step more than doubled or halved, would click if taken over directly.
      // Doubling is done in 64 bits because a step can take up nearly 31.
      bool crossfade = (c == CH_PULSE1 || c == CH_PULSE2 || c == CH_NOISE) &&
                       (wave_current[c] != channel.wave || channel.step > 2 * (s64)old_step ||
                        (s64)channel.step * 2 < old_step);
      if (crossfade) {
        // The old waveform fades out over the frame, the new one fades in
        // from the same phase.
        mix_interpolated(channel, wave_current[c], old_step, channel.amplitude, 0, mix_buffer, count, advance, true);
        // The fading pass left these untouched; cleared, the new waveform starts from silence
        // instead of repeating the old one's last values.
        channel.last = channel.prev = 0;
        mix_interpolated(channel, channel.wave, channel.step, 0, target, mix_buffer, count, advance, false);
      } else {
        mix_interpolated(channel, channel.wave, channel.step, channel.amplitude, target, mix_buffer, count, advance,
                         false);
      }
    }
    wave_current[c] = channel.wave;
  }
  fc_exsound_mix(mix_buffer, count, record->rate, record->interpolate);
  for (s32 i = 0; i < count; i++) {
    s32 v = mix_buffer[i];
    // Channels are summed in 32 bits, so the clipping happens once, after the expansion sound has
    // been added.
    s16 sample = (s16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    record->samples[2 * i] = sample;
    record->samples[2 * i + 1] = sample;
  }
  return 0;
}

s32 fc_apu_option_get(s32 id) { return id >= 31 && id <= 35 ? channel_switch[id - 31] : 0; }
void fc_apu_option_set(s32 id, s32 value) {
  if (id >= 31 && id <= 35) channel_switch[id - 31] = value;
}

// ---------------------------------------------------------------------------
// State section "FAMICOM Sound".

static const char SOUND_TAG[] = "FAMICOM Sound";

// Maps a field number to its place in the saved section. Saving and loading both go through this
// list, so changing its order or length changes the format.
static s32 *channel_field(ApuChannel &channel, s32 i) {
  s32 *fields[CHANNEL_FIELDS] = {&channel.wave,       &channel.position,   &channel.step,         &channel.phase,
                                 &channel.length,     &channel.volume,     &channel.amplitude,    &channel.last,
                                 &channel.env_acc,    &channel.sweep_acc,  &channel.prev,         &channel.enabled,
                                 &channel.control,    &channel.volume_reg, &channel.env_on,       &channel.env_period,
                                 &channel.sweep_on,   &channel.sweep_period, &channel.sweep_dir,  &channel.sweep_shift,
                                 &channel.period,     &channel.length_copy};
  return fields[i];
}

s32 fc_apu_state_save() {
  if (stream_write_tag(SOUND_TAG)) return -1;
  for (ApuChannel &channel : channels)
    for (s32 i = 0; i < CHANNEL_FIELDS; i++) stream_write_u32((u32)*channel_field(channel, i));
  stream_write_u32((u32)dmc_address);
  stream_write_u32((u32)dmc_length);
  stream_write_u32((u32)dmc_level);
  return stream_failed() ? -1 : 0;
}

static ApuChannel scratch_channels[CHANNELS];
static s32 scratch_dmc[3];

static s32 clamp(s32 value, s32 low, s32 high) { return value < low ? low : value > high ? high : value; }

// Reads the whole section into scratch and returns -1 on a short read or an unknown waveform,
// leaving the live channels untouched. Words are assembled lowest byte first.
s32 fc_apu_state_load() {
  if (stream_expect_tag(SOUND_TAG)) return -1;
  u8 bytes[(CHANNELS * CHANNEL_FIELDS + 3) * 4];
  if (stream_read_block(bytes, sizeof bytes)) return -1;
  auto word = [&](s32 n) {
    return (s32)((u32)bytes[n * 4] | (u32)bytes[n * 4 + 1] << 8 | (u32)bytes[n * 4 + 2] << 16 | (u32)bytes[n * 4 + 3] << 24);
  };
  for (s32 c = 0; c < CHANNELS; c++) {
    ApuChannel &channel = scratch_channels[c];
    for (s32 i = 0; i < CHANNEL_FIELDS; i++) *channel_field(channel, i) = word(c * CHANNEL_FIELDS + i);
    // Values that index tables, count loops or scale samples are brought into range.
    if (channel.wave < 0 || channel.wave >= WAVE_COUNT) return -1;
    // Needs the waveform check above, as wave indexes wave_lengths. The unsigned remainder also
    // brings a negative position into the table.
    channel.position = (s32)((u32)channel.position % (u32)wave_lengths[channel.wave]);
    channel.phase &= 0xFFFFFF;
    if (channel.step < 0) channel.step = 0;
    channel.length = clamp(channel.length, 0, 255);
    channel.volume = clamp(channel.volume, 0, 160);
    channel.amplitude = clamp(channel.amplitude, 0, 320);
    channel.last = clamp(channel.last, -8192, 8192);
    channel.prev = clamp(channel.prev, -8192, 8192);
    channel.env_acc = clamp(channel.env_acc, -64, 64);
    channel.sweep_acc = clamp(channel.sweep_acc, -64, 64);
    channel.env_period = clamp(channel.env_period, 0, 16);
    channel.sweep_period = clamp(channel.sweep_period, 0, 8);
    channel.sweep_dir = clamp(channel.sweep_dir, -1, 1);
    channel.sweep_shift &= 7;
    channel.period = clamp(channel.period, 0, 2047);
    // The register fields keep the bits their registers have.
    channel.control &= 3;
    channel.volume_reg &= c == CH_TRIANGLE ? 0x7F : 0x0F;
  }
  scratch_dmc[0] = word(CHANNELS * CHANNEL_FIELDS) & 0xFF;
  // A register write gives at most 255, but fc_apu_init sets 256, so that value must load too.
  scratch_dmc[1] = clamp(word(CHANNELS * CHANNEL_FIELDS + 1), 0, 256);
  scratch_dmc[2] = clamp(word(CHANNELS * CHANNEL_FIELDS + 2), 0, 127);
  return 0;
}

void fc_apu_state_apply() {
  for (s32 c = 0; c < CHANNELS; c++) {
    channels[c] = scratch_channels[c];
    // Counts the loaded waveform as already mixed, so no crossfade starts. fc_apu_extra_apply puts
    // the saved values here, so it has to run after this function.
    wave_current[c] = channels[c].wave;
  }
  dmc_address = scratch_dmc[0];
  dmc_length = scratch_dmc[1];
  dmc_level = scratch_dmc[2];
}

s32 fc_apu_state_read() {
  if (fc_apu_state_load()) return -1;
  fc_apu_state_apply();
  return 0;
}

// ---------------------------------------------------------------------------
// State section "FAMICOM Sound Extra": u32 triangle_linear, the DMC IRQ flag
// and enable, the waveform each channel mixed last (5 u32), the 64-byte
// register image, then the expansion sound's block.

static const char EXTRA_TAG[] = "FAMICOM Sound Extra";
static s32 scratch_latches[3 + CHANNELS];
static u8 scratch_image[64];

s32 fc_apu_extra_save() {
  if (stream_write_tag(EXTRA_TAG)) return -1;
  stream_write_u32((u32)triangle_linear);
  stream_write_u32((u32)dmc_irq_flag);
  stream_write_u32((u32)dmc_irq_enable);
  for (s32 c = 0; c < CHANNELS; c++) stream_write_u32((u32)wave_current[c]);
  stream_write_block(register_image, sizeof register_image);
  if (fc_exsound_state_save()) return -1;
  return stream_failed() ? -1 : 0;
}

s32 fc_apu_extra_load() {
  if (stream_expect_tag(EXTRA_TAG)) return -1;
  // Single reads are not checked one by one; stream_failed below catches a failure in the loop
  // before the values are used.
  for (s32 &value : scratch_latches) value = (s32)stream_read_u32();
  if (stream_read_block(scratch_image, sizeof scratch_image) || stream_failed()) return -1;
  // The linear counter keeps its reload flag (+256, +512) above the 7-bit count.
  if (scratch_latches[0] < 0 || scratch_latches[0] > 1023 || (u32)scratch_latches[1] > 1 || (u32)scratch_latches[2] > 1)
    return -1;
  for (s32 c = 0; c < CHANNELS; c++)
    if (scratch_latches[3 + c] < 0 || scratch_latches[3 + c] >= WAVE_COUNT) return -1;
  return fc_exsound_state_load();
}

void fc_apu_extra_apply() {
  triangle_linear = scratch_latches[0];
  dmc_irq_flag = scratch_latches[1];
  dmc_irq_enable = scratch_latches[2];
  for (s32 c = 0; c < CHANNELS; c++) wave_current[c] = scratch_latches[3 + c];
  mem_copy(register_image, scratch_image, sizeof register_image);
  fc_exsound_state_apply();
}
