// Wave generator: register writes act at once; the mixer synthesises a whole
// frame's samples at the output rate with 8.24 fixed-point phase accumulators,
// sums the channels in 32 bits and saturates once to 16 bits.
#include "pce/psg.h"
#include "pce/cd/cd.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

constexpr s32 CHANNELS = 6;
// The table sizes must stay powers of two, because positions wrap by masking with size - 1.
constexpr s32 DDA_SIZE = 8192;
constexpr s32 NOISE_SIZE = 8192;
// One whole source sample in the phase accumulator; the low 24 bits are the fraction of the way to
// the next one.
constexpr s32 PHASE_ONE = 1 << 24;
constexpr s32 RATE_LIMIT = 500000;
// Largest sample magnitude times largest level. The level peaks at 222 * 15 * 256 / 3072 = 277,
// with all volume fields at their maximum.
constexpr s32 PRODUCT_LIMIT = 16 * 277;

struct PsgChannel {
  u8 regs[32];          // channel 0's column also holds registers 0, 1, 8 and 9
  s8 waveform[32];
  s8 dda[DDA_SIZE];
  s32 dda_write, dda_read;
  s32 phase;
  s32 position;
  s32 left_level, right_level;
  s32 left_product, right_product;   // current source sample times level
  // Step of the previous mix, or 0 after noise. mix_channel compares it with the new step to
  // decide whether the level may ramp.
  s32 last_step;
};

static PsgChannel psg[CHANNELS];
static s32 wave_index;
static s8 noise_table[NOISE_SIZE];
// Left and right input of the previous output sample, one pair for each of the two smoothing
// passes.
static s32 filter_memory[4];
// The user's channel switches; pce_psg_reset leaves them alone.
static s32 channel_switch[CHANNELS] = {1, 1, 1, 1, 1, 1};

// 256 x 2^((i - 31) / 5), truncated; 0 is silence.
static const s32 volume_table[32] = {
  0,   4,   4,   5,   6,   6,   8,   9,   10,  12,  13,  16,  18,  21,  24,  27,
  32,  36,  42,  48,  55,  64,  73,  84,  97,  111, 128, 147, 168, 194, 222, 256,
};

void pce_psg_reset() {
  for (s32 c = 0; c < CHANNELS; c++) {
    PsgChannel &ch = psg[c];
    mem_fill(&ch, 0, sizeof ch);
    for (s32 i = 0; i < 32; i++) ch.waveform[i] = (s8)(i < 16 ? -16 : 16);
  }
  for (s32 i = 0; i < NOISE_SIZE; i++) noise_table[i] = (s8)(random_below(32) - 16);
  wave_index = 0;
  for (s32 i = 0; i < 4; i++) filter_memory[i] = 0;
}

s32 pce_psg_init() {
  pce_psg_reset();
  return 0;
}

void pce_psg_write(u32 reg, u8 value) {
  // Logged before the masking and corrections below, so the log holds the write as it arrived.
  sound_log_capture(reg, value);
  reg &= 0xF;
  s32 c = psg[0].regs[PCE_REG_PSG_SELECT_0800] & 7;
  PsgChannel &ch = psg[c];
  switch (reg) {
    case PCE_REG_PSG_SELECT_0800:
      // Selections 6 and 7 fall back to channel 0, which keeps the psg[c] lookup above within its
      // six entries.
      if ((value & 7) > 5) value &= 0xF8;
      psg[0].regs[0] = value;
      break;
    case PCE_REG_PSG_BALANCE_0801: case PCE_REG_PSG_LFO_FREQ_0808: case PCE_REG_PSG_LFO_CONTROL_0809:
      psg[0].regs[reg] = value;
      break;
    case PCE_REG_PSG_CONTROL_0804: {
      u8 old = ch.regs[4];
      // Leaving DDA mode drops the samples not yet played. A change in either direction also
      // zeroes the levels, since the channel is about to play from another source.
      if ((old & 0x40) && !(value & 0x40)) ch.dda_write = ch.dda_read = 0;
      if ((old ^ value) & 0x40) ch.left_level = ch.right_level = 0;
      ch.regs[4] = value;
      break;
    }
    case PCE_REG_PSG_DATA_0806:
      if (ch.regs[4] & 0x40) {
        ch.dda[ch.dda_write] = (s8)((value & 0x1F) - 16);
        ch.dda_write = (ch.dda_write + 1) & (DDA_SIZE - 1);
      } else {
        // wave_index is shared by the channels and is not moved by a channel select. A full upload
        // of 32 values brings it back to where it began.
        ch.waveform[wave_index] = (s8)((value & 0x1F) - 16);
        wave_index = (wave_index + 1) & 31;
      }
      break;
    default:
      ch.regs[reg] = value;
      break;
  }
}

static inline s32 move_towards(s32 level, s32 target) {
  return level < target ? level + 1 : (level > target ? level - 1 : level);
}

// Mixes one channel into the 32-bit sums (count pairs).
static void mix_channel(s32 c, s32 *sums, s32 count, s32 rate, s32 interpolate) {
  PsgChannel &ch = psg[c];
  const u8 control = ch.regs[4];
  const s32 volume = volume_table[control & 0x1F], on = control >> 7;
  const u8 balance = ch.regs[5], global = psg[0].regs[1];
  // A 4-bit balance is doubled to index the 32-entry table. The multiplications come before the
  // single division so that quiet settings keep their precision; the largest product, 852480, fits
  // easily.
  const s32 left_target = volume_table[2 * (balance >> 4)] * (global >> 4) * on * volume / 3072;
  const s32 right_target = volume_table[2 * (balance & 0xF)] * (global & 0xF) * on * volume / 3072;

  const s8 *source;
  s32 mask;
  s64 rate_hz;
  // Noise exists on channels 4 and 5 alone and takes precedence over DDA mode.
  bool noise = (c == 4 || c == 5) && (ch.regs[7] & 0x80);
  bool dda = !noise && (control & 0x40);
  if (noise) {
    source = noise_table; mask = NOISE_SIZE - 1;
    rate_hz = ((ch.regs[7] & 0x1F) + 4) * 512;
  } else if (dda) {
    source = ch.dda; mask = DDA_SIZE - 1;
    // The rate follows the amount of unread data, so that the backlog drains in about 1/59.5
    // second, roughly one frame. 100 waiting samples give 5950 Hz, and an empty buffer gives 0 and
    // no sound.
    rate_hz = (s64)((ch.dda_write - ch.dda_read) & (DDA_SIZE - 1)) * 119 / 2;
  } else {
    source = ch.waveform; mask = 31;
    s32 period = (ch.regs[3] & 0xF) * 256 + ch.regs[2];
    if (period == 0) period = 1;
    // Periods 0 and 1 overflow a 32-bit rate on the original: no sound.
    rate_hz = (s64)(903168000 / period) * 4;
    // The result is source samples per second, 32 to a wave. Period 254 gives 14223 Hz, a tone of
    // about 444 Hz.
    rate_hz = rate_hz > 0x7FFFFFFF ? -1 : rate_hz / 1000;
  }
  if (rate_hz > RATE_LIMIT) rate_hz = RATE_LIMIT;
  s32 step = rate_hz > 0 ? (s32)(rate_hz * PHASE_ONE / rate) : 0;

  // A channel whose target is 0 but whose level is not yet 0 still runs, so that it can fade out.
  // On this return its phase, position and last_step stay as they were.
  if ((left_target | right_target | ch.left_level | ch.right_level) == 0 || step < 10) return;

  // The masking is needed because the saved position may come from a longer table than the current
  // source.
  s32 phase = ch.phase, position = ch.position & mask;
  s32 left_level = ch.left_level, right_level = ch.right_level;
  s32 left = ch.left_product, right = ch.right_product;
  s32 previous_left = left, previous_right = right;
  const s32 dda_end = ch.dda_write;

  const bool ramp = interpolate != 0;
  // The level jumps straight to its target when the pitch has more than doubled or fallen below
  // half, which suggests a new note. With a last step of 1000, steps from 500 to 2000 ramp. A last
  // step of 0 makes any step jump.
  if (!ramp || step > 2 * ch.last_step || 2 * step < ch.last_step) {
    left_level = left_target;
    right_level = right_target;
  }
  // Path 1 blends just the output sample in which the source moved on and holds the value
  // otherwise, keeping the wave's steps sharp. Path 2 glides over the whole source sample. Path 1
  // needs a step below 0.9375 source samples per output sample.
  const s32 path = interpolate == 0 ? 0 : (interpolate == 1 && step < 0xF00000 ? 1 : 2);
  bool just_stepped = false;
  for (s32 n = 0; n < count; n++) {
    s32 out_left, out_right;
    if (path == 0) {
      out_left = left; out_right = right;
    } else {
      left_level = move_towards(left_level, left_target);
      right_level = move_towards(right_level, right_target);
      s32 fraction;
      // After a crossing, phase is the part of the step spent in the new sample. With step
      // 0x400000 and phase 0x100000 the fraction is 64, a quarter of the way from the old value to
      // the new.
      if (path == 1) fraction = just_stepped ? (s32)((s64)phase * 256 / step) : 256;
      else fraction = (phase >> 16) & 0xFF;
      if (fraction > 256) fraction = 256;
      out_left = previous_left + (left - previous_left) * fraction / 256;
      out_right = previous_right + (right - previous_right) * fraction / 256;
    }
    sums[2 * n] += out_left;
    sums[2 * n + 1] += out_right;
    phase += step;
    just_stepped = false;
    // One step may cross several source samples: at 500000 Hz and 44100 output it covers 11 or 12.
    while (phase >= PHASE_ONE) {
      phase -= PHASE_ONE;
      position = (position + 1) & mask;
      previous_left = left; previous_right = right;
      s32 sample = source[position];
      // The level is taken in at a crossing, so a ramp becomes audible with the next source sample
      // and not in between.
      left = sample * left_level;
      right = sample * right_level;
      just_stepped = true;
    }
    if (dda && position == dda_end) break;   // played everything written
  }
  ch.phase = phase;
  ch.position = position;
  ch.left_level = left_level;
  ch.right_level = right_level;
  ch.left_product = left;
  ch.right_product = right;
  ch.last_step = noise ? 0 : step;
  // Marks the samples as consumed, so the next call derives its rate from what is still unread.
  if (dda) ch.dda_read = position;
}

s32 pce_psg_mix(SampleRecord *record) {
  s32 count = record->count > 0 ? record->count : 0;
  // Four bytes are one 16-bit stereo pair. Clearing comes before the early return so that a paused
  // machine delivers silence instead of stale data.
  mem_fill(record->samples, 0, (size_t)count * 4);
  if (frontend_paused || count == 0 || record->rate <= 0) return 0;
  static s32 sums[2 * 4096];
  s16 *out = record->samples;
  // Large requests are mixed in chunks; each chunk continues every channel.
  for (s32 done = 0; done < count;) {
    s32 chunk = count - done < 4096 ? count - done : 4096;
    mem_fill(sums, 0, (size_t)chunk * 2 * sizeof(s32));
    for (s32 c = 0; c < CHANNELS; c++)
      if (channel_switch[c]) mix_channel(c, sums, chunk, record->rate, record->interpolate);
    // Higher output rates get more smoothing: two passes from 40000 Hz, one from 20000 Hz, none
    // below.
    s32 passes = record->rate >= 40000 ? 2 : (record->rate >= 20000 ? 1 : 0);
    for (s32 n = 0; n < chunk; n++) {
      s32 left = sums[2 * n], right = sums[2 * n + 1];
      for (s32 p = 0; p < passes; p++) {
        // Each pass averages a sample with the one before it. A lone 400 becomes 200, 200 after
        // one pass and 100, 200, 100 after two. The memory must take the pass's input, not its
        // result.
        s32 smoothed_left = (filter_memory[2 * p] + left) / 2;
        s32 smoothed_right = (filter_memory[2 * p + 1] + right) / 2;
        filter_memory[2 * p] = left;
        filter_memory[2 * p + 1] = right;
        left = smoothed_left;
        right = smoothed_right;
      }
      if (left > 32767) left = 32767;
      if (left < -32768) left = -32768;
      if (right > 32767) right = 32767;
      if (right < -32768) right = -32768;
      out[2 * (done + n)] = (s16)left;
      out[2 * (done + n) + 1] = (s16)right;
    }
    done += chunk;
  }
  return 0;
}

s32 pce_psg_option_get(s32 option) {
  if (option >= 17 && option <= 22) return channel_switch[option - 17];
  return 0;
}

void pce_psg_option_set(s32 option, s32 value) {
  if (option >= 17 && option <= 22) channel_switch[option - 17] = value ? 1 : 0;
}

s32 pce_psg_state_save() {
  s32 result = stream_write_tag("PC-Engine Sound");
  for (s32 c = 0; c < CHANNELS; c++) {
    const PsgChannel &ch = psg[c];
    result |= stream_write_block(ch.regs, 32);
    result |= stream_write_u32((u32)ch.phase);
    result |= stream_write_u32((u32)ch.position);
    result |= stream_write_u32((u32)ch.left_product);
    result |= stream_write_u32((u32)ch.right_product);
    u8 wave[32];
    for (s32 i = 0; i < 32; i++) wave[i] = (u8)ch.waveform[i];
    result |= stream_write_block(wave, 32);
  }
  result |= stream_write_u32((u32)wave_index);
  return result ? -1 : 0;
}

// Bounds products read from a file, so the interpolation and the channel sums stay within the
// range that mixing itself can produce.
static s32 clamp_product(s32 value) {
  return value > PRODUCT_LIMIT ? PRODUCT_LIMIT : (value < -PRODUCT_LIMIT ? -PRODUCT_LIMIT : value);
}

s32 pce_psg_state_parse(PcePsgState *out) {
  if (stream_expect_tag("PC-Engine Sound")) return -1;
  for (s32 c = 0; c < CHANNELS; c++) {
    PcePsgState::Channel &p = out->channel[c];
    if (stream_read_block(p.regs, 32)) return -1;
    p.phase = (s32)(stream_read_u32() & (PHASE_ONE - 1));
    p.position = (s32)(stream_read_u32() & (DDA_SIZE - 1));
    p.left = clamp_product((s32)stream_read_u32());
    p.right = clamp_product((s32)stream_read_u32());
    u8 wave[32];
    if (stream_read_block(wave, 32)) return -1;
    // Written values are -16..15; the reset square reaches +16.
    for (s32 i = 0; i < 32; i++) {
      s32 value = (s8)wave[i];
      p.waveform[i] = (s8)(value < -16 ? -16 : (value > 16 ? 16 : value));
    }
  }
  out->wave_index = (s32)(stream_read_u32() & 31);
  if (stream_failed()) return -1;
  // The same rule as for a select write, applied here because a loaded register block bypasses
  // pce_psg_write.
  if ((out->channel[0].regs[0] & 7) > 5) out->channel[0].regs[0] &= 0xF8;
  return 0;
}

void pce_psg_state_apply(const PcePsgState *in) {
  for (s32 c = 0; c < CHANNELS; c++) {
    PsgChannel &ch = psg[c];
    const PcePsgState::Channel &p = in->channel[c];
    mem_copy(ch.regs, p.regs, 32);
    ch.phase = p.phase;
    ch.position = p.position;
    ch.left_product = p.left;
    ch.right_product = p.right;
    mem_copy(ch.waveform, p.waveform, 32);
    // These are not part of this section, so the channel starts with an empty DDA buffer and zero
    // levels until pce_psg_extra_apply fills them in.
    ch.dda_write = ch.dda_read = 0;
    ch.left_level = ch.right_level = 0;
  }
  wave_index = in->wave_index;
}

s32 pce_psg_state_load() {
  PcePsgState parsed;
  if (pce_psg_state_parse(&parsed)) return -1;
  pce_psg_state_apply(&parsed);
  return 0;
}

s32 pce_psg_extra_save() {
  s32 result = 0;
  for (const PsgChannel &ch : psg) {
    const s32 fields[5] = {ch.left_level, ch.right_level, ch.last_step, ch.dda_read, ch.dda_write};
    for (s32 v : fields) result |= stream_write_u32((u32)v);
    result |= stream_write_block(ch.dda, DDA_SIZE);
  }
  for (s32 v : filter_memory) result |= stream_write_u32((u32)v);
  return result ? -1 : 0;
}

s32 pce_psg_extra_parse(PcePsgExtra *out) {
  for (PcePsgExtra::Channel &p : out->channel) {
    // The order of this list must match the one in pce_psg_extra_save, since the fields are stored
    // without names.
    s32 *fields[5] = {&p.left_level, &p.right_level, &p.last_step, &p.dda_read, &p.dda_write};
    for (s32 *field : fields) *field = (s32)stream_read_u32();
    if (stream_read_block(p.dda, DDA_SIZE)) return -1;
    // Levels are volume products of at most 277; positions index the buffer.
    if ((u32)p.left_level > 277 || (u32)p.right_level > 277 || p.last_step < 0 || (u32)p.dda_read >= DDA_SIZE ||
        (u32)p.dda_write >= DDA_SIZE)
      return -1;
    for (s8 &sample : p.dda) sample = (s8)(sample < -16 ? -16 : (sample > 15 ? 15 : sample));
  }
  for (s32 &v : out->filter) {
    v = (s32)stream_read_u32();
    // Six channels at their product limit sum to 26592, the largest value the filter can have
    // remembered.
    v = v < -6 * PRODUCT_LIMIT ? -6 * PRODUCT_LIMIT : (v > 6 * PRODUCT_LIMIT ? 6 * PRODUCT_LIMIT : v);
  }
  return stream_failed() ? -1 : 0;
}

void pce_psg_extra_apply(const PcePsgExtra *in) {
  for (s32 c = 0; c < CHANNELS; c++) {
    PsgChannel &ch = psg[c];
    const PcePsgExtra::Channel &p = in->channel[c];
    ch.left_level = p.left_level;
    ch.right_level = p.right_level;
    ch.last_step = p.last_step;
    ch.dda_read = p.dda_read;
    ch.dda_write = p.dda_write;
    mem_copy(ch.dda, p.dda, DDA_SIZE);
  }
  for (s32 i = 0; i < 4; i++) filter_memory[i] = in->filter[i];
}
