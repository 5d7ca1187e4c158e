// Game Boy sound unit. Register writes act at once, lengths, envelopes and the
// sweep advance once per frame, and the mixer plays each channel's waveform
// table at the output rate with an 8.24 phase. The fifth channel plays a ring
// of samples rebuilt from the register writes programs use for digitised sound.
#include "gb/apu.h"
#include "gb/cpu.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

namespace {

// The first 24 members are the saved image of a channel: the state code copies them as one block
// and check_scratch picks them by index, so their order and s32 type must stay. New members that
// are not saved belong after current_wave.
struct GbSoundChannel {
  s32 wave, position, step, phase, length_counter, volume, amp_out1, amp_out2, last_out1, last_out2;
  s32 env_timer, sweep_timer, dac_on, to_out1, to_out2, env_initial, frequency, length, length_off;
  s32 env_period, env_dir, sweep_time, sweep_dir, sweep_shift;
  // not saved
  s32 current_wave;
  // Entries in the table that wave selects: 32 for the first three channels, 8192 for the noise
  // and the sample ring. The mixer wraps position with it.
  s32 wave_length;
};
constexpr s32 SAVED_FIELDS = 24;

u8 regs[64];
s8 duty_tables[4][32];
s8 wave_samples[32];
s8 noise_table[8192];
// A circular buffer: ring_write is where the next sample goes, ch[4].position is where the mixer
// reads, and both wrap at 8192.
s8 sample_ring[8192];
GbSoundChannel ch[5];
s32 out1_level, out2_level, reserved_a, reserved_b;
s32 ring_write;
s32 timed_last;
// Clocks left over from the last timed write. Sample counts are rounded up, so timed_samples
// leaves it between -19 and 0 in normal running.
s32 timed_carry;
s32 channel_enable[5] = {1, 1, 1, 1, 1};

constexpr s32 MIX_CAPACITY = 16384;
s32 mix_buffer[2 * MIX_CAPACITY];

const s8 *waveform(s32 index) {
  switch (index) {
    case 0: case 1: case 2: case 3: return duty_tables[index];
    case 4: return wave_samples;
    case 5: return noise_table;
    default: return sample_ring;
  }
}


// Stores the sample twice, then puts a 0 at the write position without advancing, so a reader that
// catches up finds silence instead of an old sample.
void ring_append(s32 s) {
  sample_ring[ring_write] = (s8)s;
  ring_write = (ring_write + 1) & 8191;
  sample_ring[ring_write] = (s8)s;
  ring_write = (ring_write + 1) & 8191;
  sample_ring[ring_write] = 0;
}

// Turns the 6-bit length, counted in 1/256 second, into frames at 60 per second. The added 1 keeps
// the result above zero: v = 0 gives 64 * 60 / 256 + 1 = 16 frames, v = 63 gives 1.
s32 square_length(u32 v) { return (s32)(((64 - (v & 63)) * 60) / 256 + 1); }

void envelope_write(GbSoundChannel &c, u32 v) {
  c.env_initial = c.volume = (s32)(v >> 4);
  c.env_dir = (v & 8) ? 1 : -1;
  c.env_period = (s32)(v & 7);
}

// Bit 6 makes the length count, and bit 7 restarts the sound by reloading volume and length. The
// wave channel passes 0 for with_env_timer because no register gives it an envelope.
void frequency_high_write(GbSoundChannel &c, u32 v, s32 with_env_timer) {
  c.frequency = (c.frequency & 0xFF) | (s32)((v & 7) << 8);
  c.length_off = (v & 0x40) ? 0 : 1;
  if (v & 0x80) {
    c.volume = c.env_initial;
    c.length_counter = c.length;
    if (with_env_timer) c.env_timer = c.env_period;
  }
}

// Rebuilds samples from the time between writes of 0x00 and 0x88 to register 0x25. The gap before
// a 0x88 sets the height, and one sample is stored per 20 clocks. With level 15 and a gap of 40
// clocks, h is 40 * 15 / 200 = 3; gaps above 100 clocks give level / 2 = 7.
void timed_samples(u32 v) {
  s32 now = gb_cpu_clock();
  // The subtraction runs from the old reading to the new one because the clock counts down; a
  // negative result means that it wrapped.
  s32 elapsed = timed_last - now;
  if (elapsed < 0) elapsed += GB_CLOCK_WRAP;
  if (timed_carry > 100 || timed_carry < -100) timed_carry = 0;
  // A gap of 8000 clocks or more counts as a pause: nothing is stored, and only the time is noted
  // for the next write.
  if (elapsed < 8000) {
    s32 level = ch[3].env_initial;
    s32 h = 0;
    if (v == 0x88) h = elapsed <= 100 ? elapsed * level / 200 : level / 2;
    s32 n = elapsed + timed_carry;
    if (n > 0) {
      // Rounds up and carries the excess as a debt. A gap of 50 with no carry stores 3 samples and
      // leaves -10; the next gap of 50 then stores 2 and leaves 0.
      s32 k = (n + 19) / 20;
      for (s32 i = 0; i < k; i++) {
        sample_ring[ring_write] = (s8)h;
        ring_write = (ring_write + 1) & 8191;
      }
      n -= 20 * k;
    }
    sample_ring[ring_write] = 0;
    timed_carry = n;
  }
  timed_last = gb_cpu_clock();
}

// Frequencies 0 and 2047 count as silent. The frame step relies on this when it clamps a frequency
// that has run out of range.
bool channel_active(const GbSoundChannel &c) {
  return (regs[0x26] & 0x80) && c.dac_on && c.frequency != 0 && c.frequency != 2047 &&
         (c.length_counter || c.length_off);
}

s32 clamp_s32(s64 v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : (v < 0 ? 0 : (s32)v); }

}  // namespace

s32 gb_apu_init() {
  static const u8 power_on[][2] = {
    {0x10, 0x80}, {0x11, 0xBF}, {0x12, 0xF3}, {0x14, 0xBF}, {0x16, 0x3F}, {0x17, 0x00}, {0x19, 0xBF},
    {0x1A, 0x7F}, {0x1B, 0xFF}, {0x1C, 0x9F}, {0x1E, 0xFF}, {0x20, 0xFF}, {0x21, 0x00}, {0x22, 0x00},
    {0x23, 0xBF}, {0x24, 0x77}, {0x25, 0xF3}, {0x26, 0xF1},
  };
  // The values go straight into regs, not through gb_apu_write, so no sound starts and nothing
  // enters the sample ring. Bit 7 of 0x26 is set, which channel_active needs.
  for (auto &r : power_on) regs[r[0]] = r[1];
  static const s32 high_steps[4] = {2, 4, 8, 12};
  // Each table holds two 16-step periods, high for 2, 4, 8 or 12 steps (12.5, 25, 50 or 75
  // percent), so square and wave channels share a length of 32 and can use the same stepping code.
  for (s32 d = 0; d < 4; d++)
    for (s32 i = 0; i < 32; i++) duty_tables[d][i] = (s8)((i & 15) < high_steps[d] ? 16 : -16);
  // A triangle from -16 up to 16 and back, which sounds until the program writes its own wave.
  for (s32 i = 0; i < 32; i++) wave_samples[i] = (s8)(i < 16 ? (i - 8) * 2 : (24 - i) * 2);
  for (s32 i = 0; i < 8192; i += 2) noise_table[i] = noise_table[i + 1] = (s8)(random_below(32) - 16);
  mem_fill(sample_ring, 0, sizeof sample_ring);
  static const s32 waves[5] = {0, 0, 4, 5, 6};
  for (s32 n = 0; n < 5; n++) {
    GbSoundChannel &c = ch[n];
    mem_fill(&c, 0, sizeof c);
    c.wave = c.current_wave = waves[n];
    c.wave_length = n < 3 ? 32 : 8192;
    c.length_counter = 1;
    c.dac_on = 1;
    c.to_out1 = c.to_out2 = 1;
    // Only zero or nonzero matters here; nonzero means that the length does not stop the channel.
    c.length_off = 3;
  }
  out1_level = out2_level = 7;
  // These two words are only initialised, saved and loaded; no sound calculation reads them.
  reserved_a = 0;
  reserved_b = 256;
  ring_write = 0;
  return 0;
}

void gb_apu_reset() { gb_apu_init(); }

// Registers read back as last written, except 0x26: its low four bits are worked out at read time
// from the channels that are sounding.
u8 gb_apu_read(u32 address) {
  u32 i = address & 0x3F;
  if (i != 0x26) return regs[i];
  u8 v = regs[0x26] & 0x80;
  if (v)
    for (s32 n = 0; n < 4; n++)
      if (channel_active(ch[n])) v |= (u8)(1 << n);
  return v;
}

// Clearing bit 7 of 0x26 needs no case of its own: the stored value alone silences the first four
// channels through channel_active, while their settings stay.
void gb_apu_write(u32 address, u32 v) {
  v &= 0xFF;
  u32 i = address & 0x3F;
  regs[i] = (u8)v;
  sound_log_capture(address, v);
  switch (i) {
    case 0x10:
      ch[0].sweep_time = (s32)((v >> 4) & 7);
      ch[0].sweep_dir = (v & 8) ? -1 : 1;
      ch[0].sweep_shift = (s32)(v & 7);
      break;
    case 0x11:
      ch[0].wave = (s32)(v >> 6);
      ch[0].length = square_length(v);
      ch[0].env_timer = ch[0].env_period;
      ch[0].volume = ch[0].env_initial;
      break;
    case 0x12:
      envelope_write(ch[0], v);
      // Programs can play 4-bit samples by rewriting the volume, so the high nibble also goes into
      // the ring, mapped from 0..15 to -15..15.
      ring_append((s32)(v >> 4) * 2 - 15);
      break;
    case 0x13: ch[0].frequency = (ch[0].frequency & 0x700) | (s32)v; break;
    case 0x14:
      frequency_high_write(ch[0], v, 1);
      ring_append((s32)(v >> 4) * 2 - 15);
      break;
    case 0x16:
      ch[1].wave = (s32)(v >> 6);
      ch[1].length = square_length(v);
      break;
    case 0x17: envelope_write(ch[1], v); break;
    case 0x18: ch[1].frequency = (ch[1].frequency & 0x700) | (s32)v; break;
    case 0x19: frequency_high_write(ch[1], v, 1); break;
    case 0x1A: ch[2].dac_on = (v & 0x80) ? 1 : 0; break;
    case 0x1B: ch[2].length = (s32)(256 - v) * 30; break;
    case 0x1C: {
      // The two level bits select mute, full, half or quarter volume. Storing the level in
      // env_initial too lets a restart reload it.
      static const s32 levels[4] = {0, 8, 4, 2};
      ch[2].env_initial = ch[2].volume = levels[(v >> 5) & 3];
      break;
    }
    case 0x1D: ch[2].frequency = (ch[2].frequency & 0x700) | (s32)v; break;
    case 0x1E: frequency_high_write(ch[2], v, 0); break;
    case 0x20: ch[3].length = square_length(v); break;
    case 0x21: envelope_write(ch[3], v); break;
    case 0x22: {
      // Divisor code 0 counts as half of code 1. For v = 0x13, d is 6 and the shift 1, giving 2048
      // - 12 = 2036. Large shifts give a negative frequency, which the next frame step turns into
      // 0, ending the sound.
      s32 d = (v & 7) ? 2 * (s32)(v & 7) : 1;
      ch[3].frequency = 2048 - (d << (v >> 4));
      break;
    }
    // Not done with frequency_high_write, which would overwrite bits 8-10 of the frequency that
    // register 0x22 has set.
    case 0x23:
      ch[3].length_off = (v & 0x40) ? 0 : 1;
      if (v & 0x80) {
        ch[3].volume = ch[3].env_initial;
        ch[3].length_counter = ch[3].length;
        ch[3].env_timer = ch[3].env_period;
      }
      break;
    case 0x24:
      out1_level = (s32)(v & 7);
      out2_level = (s32)((v >> 4) & 7);
      ring_append((s32)(v & 7) + (s32)((v >> 4) & 7) - 7);
      break;
    case 0x25:
      // Bits 0-3 route the channels to output 1 and bits 4-7 to output 2. The fifth channel is not
      // routed by this register.
      for (s32 n = 0; n < 4; n++) {
        ch[n].to_out1 = (v >> n) & 1;
        ch[n].to_out2 = (v >> (n + 4)) & 1;
      }
      if (v == 0x00 || v == 0x88) timed_samples(v);
      break;
    default:
      if (i >= 0x30) {
        u32 k = i & 15;
        // Each byte holds two samples, high nibble first, mapped from 0..15 to -16..14: 0xF0
        // becomes 14 and -16.
        wave_samples[2 * k] = (s8)(((s32)(v >> 4) - 8) * 2);
        wave_samples[2 * k + 1] = (s8)(((s32)(v & 15) - 8) * 2);
      }
      break;
  }
}

void gb_apu_frame_tick() {
  for (s32 n = 0; n < 5; n++) {
    GbSoundChannel &c = ch[n];
    if (c.length_off == 0 && c.length_counter > 0) c.length_counter--;
    // One volume step takes env_period / 64 second: the timer loses 64 per frame and gains 60 *
    // env_period per step, so period 2 steps about every 1.9 frames. A period of 0 must be
    // skipped, or the loop would never end.
    if (c.env_period) {
      c.env_timer -= 64;
      while (c.env_timer < 0) {
        c.env_timer += c.env_period * 60;
        c.volume += c.env_dir;
      }
      if (c.volume < 0) c.volume = 0;
      if (c.volume > 15) c.volume = 15;
    }
    // A step adds or subtracts frequency / 2^shift + 1: 1024 with shift 2 rises by 257 to 1281.
    // The sweep_time test also keeps the loop finite.
    if (c.sweep_time && c.sweep_shift && c.frequency) {
      c.sweep_timer += 3;
      while (c.sweep_timer > 0) {
        c.sweep_timer -= 2 * c.sweep_time;
        s32 q = c.frequency;
        for (s32 s = 0; s < c.sweep_shift; s++) q /= 2;
        c.frequency += c.sweep_dir * (q + 1);
      }
    }
    if (c.frequency < 0) { c.frequency = 0; c.length_counter = 0; }
    if (c.frequency > 2047) { c.frequency = 2047; c.length_counter = 0; }
  }
}

// One interpolated pass over count pairs with the amplitudes ramping one step
// per pair toward their targets.
static void render_interpolated(s32 *out, s32 count, const s8 *w, s32 len, s32 step, s32 &phase, s32 &position,
                                s32 &amp1, s32 &amp2, s32 target1, s32 target2, s32 &prev1, s32 &prev2) {
  if (!(amp1 | amp2 | target1 | target2 | prev1 | prev2) && phase >= 0 && step >= 0 && step < (1 << 30) && count > 0) {
    // Silent on both sides all through: only the wave position moves.
    s64 end = (s64)phase + (s64)step * count;
    // Moves as far as the full loop would: phase 0x800000 with step 0x400000 over 10 pairs ends at
    // 0x3000000, which is 3 entries onward with phase 0.
    s64 wraps = end >> 24;
    if (wraps > 0) position = (s32)(((s64)position + wraps) % len);
    phase = (s32)(end & 0xFFFFFF);
    return;
  }
  s32 t = w[position % len];
  s32 cur1 = t * amp1, cur2 = t * amp2;
  for (s32 i = 0; i < count; i++) {
    // The top 8 bits of the phase fraction blend from the previous table entry to the current one,
    // so the output runs one entry behind position.
    s32 f = (phase >> 16) & 255;
    out[2 * i] += ((256 - f) * prev1 + f * cur1) >> 8;
    out[2 * i + 1] += ((256 - f) * prev2 + f * cur2) >> 8;
    if (amp1 != target1) { amp1 += amp1 < target1 ? 1 : -1; cur1 = t * amp1; }
    if (amp2 != target2) { amp2 += amp2 < target2 ? 1 : -1; cur2 = t * amp2; }
    phase += step;
    // A loop, since a high pitch can pass several table entries within one output pair.
    while (phase >= (1 << 24)) {
      phase -= 1 << 24;
      position = (position + 1) % len;
      prev1 = cur1;
      prev2 = cur2;
      t = w[position];
      cur1 = t * amp1;
      cur2 = t * amp2;
    }
  }
}

// The whole record is cleared first, so pairs beyond MIX_CAPACITY and paused calls come out
// silent. A paused call leaves the channels where they were.
s32 gb_apu_mix(SampleRecord *r) {
  s32 total = r->count > 0 ? r->count : 0;
  mem_fill(r->samples, 0, (size_t)total * 4);
  if (total == 0 || frontend_paused || r->rate <= 0) return 0;
  s32 count = total < MIX_CAPACITY ? total : MIX_CAPACITY;
  mem_fill(mix_buffer, 0, (size_t)count * 2 * sizeof(s32));
  for (s32 n = 0; n < 5; n++) {
    if (!channel_enable[n]) continue;
    GbSoundChannel &c = ch[n];
    s32 len = c.wave_length;
    s32 step;
    s32 fill = 0;
    if (n < 4) {
      // A silent frequency keeps the old step, so stopping a note does not look like a jump in
      // pitch to the fade test below. Otherwise 2097152 / (2048 - frequency) is table entries per
      // second: frequency 1024 gives 2048, or 128 Hz for a square wave.
      if (c.frequency == 0 || c.frequency == 2047) step = c.step;
      else step = clamp_s32((s64)((double)(2097152 / (2048 - c.frequency)) * 16777216.0 / r->rate));
    } else {
      fill = (ring_write - c.position) & 8191;
      // Plays 59/60 of the unread samples over this call, so the reader stays just behind the
      // writer. With 600 unread and 800 pairs, the step is 0.7375 entries and 590 are used.
      step = clamp_s32((s64)fill * 59 * 16777216 / ((s64)count * 60));
    }
    s32 a = channel_active(c) ? c.volume * 2 : 0;
    // Full volume at the highest level gives 15 * 2 * 7 = 210. The fifth channel uses a fixed 630
    // instead and ignores level, routing and power.
    s32 target1 = a * c.to_out1 * out1_level, target2 = a * c.to_out2 * out2_level;
    const s8 *w = waveform(c.wave);
    s32 prev1 = c.last_out1, prev2 = c.last_out2;
    if (n == 4) {
      c.amp_out1 = c.amp_out2 = target1 = target2 = 630;
      // With fewer than 30 unread samples, the reader jumps to the write position and stays on a
      // zero there until enough have arrived.
      if (fill < 30) {
        c.position = ring_write;
        sample_ring[ring_write] = 0;
        step = 0;
        prev1 = prev2 = 0;
      }
    }
    // Without interpolation, the new amplitude takes effect at the next table entry, not at the
    // start of the buffer.
    if (!r->interpolate) {
      s32 t = w[c.position % len];
      s32 cur1 = t * c.amp_out1, cur2 = t * c.amp_out2;
      if (n == 4 && fill < 30) cur1 = cur2 = 0;
      s32 phase = c.phase, position = c.position;
      for (s32 i = 0; i < count; i++) {
        mix_buffer[2 * i] += cur1;
        mix_buffer[2 * i + 1] += cur2;
        phase += step;
        while (phase >= (1 << 24)) {
          phase -= 1 << 24;
          position = (position + 1) % len;
          t = w[position];
          cur1 = t * target1;
          cur2 = t * target2;
        }
      }
      c.phase = phase;
      c.position = position;
      c.amp_out1 = target1;
      c.amp_out2 = target2;
      c.last_out1 = cur1;
      c.last_out2 = cur2;
    } else {
      s32 phase = c.phase, position = c.position;
      // A new waveform, or a step that falls below a third or rises above three times the old one,
      // would click. Both sounds are therefore mixed over the same span, each starting from the
      // saved phase and position.
      if (n < 3 && (c.wave != c.current_wave || (s64)step * 3 < c.step || (s64)step > (s64)c.step * 3)) {
        // Fade the old sound out with its own waveform and step, then start the new one from silence.
        s32 p0 = phase, q0 = position;
        render_interpolated(mix_buffer, count, waveform(c.current_wave), len, c.step, phase, position, c.amp_out1,
                            c.amp_out2, 0, 0, prev1, prev2);
        phase = p0;
        position = q0;
        c.amp_out1 = c.amp_out2 = 0;
        prev1 = prev2 = 0;
      }
      render_interpolated(mix_buffer, count, w, len, step, phase, position, c.amp_out1, c.amp_out2, target1, target2,
                          prev1, prev2);
      c.phase = phase;
      c.position = position;
      c.last_out1 = prev1;
      c.last_out2 = prev2;
    }
    // Kept for the next call, which compares against them to decide on a fade.
    c.step = step;
    c.current_wave = c.wave;
  }
  for (s32 i = 0; i < 2 * count; i++) {
    s32 v = mix_buffer[i];
    r->samples[i] = (s16)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
  }
  return 0;
}

// Options 49-53 switch the five channels. A channel set to 0 is skipped by the mixer, so its
// position stands still too.
s32 gb_apu_option_get(s32 id) { return (id >= 49 && id <= 53) ? channel_enable[id - 49] : 0; }
void gb_apu_option_set(s32 id, s32 value) {
  if (id >= 49 && id <= 53) channel_enable[id - 49] = value;
}

// --- state section ---------------------------------------------------------

// Scratch layout: 32 wave samples, then 5 x 24 + 4 little-endian words.
constexpr s32 SCRATCH_BYTES = GB_APU_SECTION_BYTES - 13;

static s32 get_word(const u8 *p) { return (s32)((u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24)); }

static bool in_range(s32 v, s32 lo, s32 hi) { return v >= lo && v <= hi; }

// Every field is checked against what the mixer and the frame step can handle.
static s32 check_scratch(const u8 *s) {
  // The upper limit is 16 because the start-up triangle reaches it; register writes stop at 14.
  for (s32 i = 0; i < 32; i++)
    if (!in_range((s8)s[i], -16, 16)) return -1;
  for (s32 n = 0; n < 5; n++) {
    const u8 *p = s + 32 + n * SAVED_FIELDS * 4;
    s32 f[SAVED_FIELDS];
    for (s32 i = 0; i < SAVED_FIELDS; i++) f[i] = get_word(p + 4 * i);
    s32 len = n < 3 ? 32 : 8192;
    s32 wave = f[0];
    if (n < 3 ? !in_range(wave, 0, 4) : wave != (n == 3 ? 5 : 6)) return -1;
    // The mixer uses position as a table index and expects a phase below one whole entry, so both
    // are held to those ranges.
    if (!in_range(f[1], 0, len - 1) || f[2] < 0 || !in_range(f[3], 0, (1 << 24) - 1)) return -1;
    if (f[4] < 0 || !in_range(f[5], 0, 15)) return -1;
    for (s32 i = 6; i <= 7; i++) if (!in_range(f[i], -630, 630)) return -1;
    for (s32 i = 8; i <= 9; i++) if (!in_range(f[i], -16 * 630, 16 * 630)) return -1;
    if (!in_range(f[10], -64, 7 * 60) || !in_range(f[11], -16, 16)) return -1;
    if (!in_range(f[13], 0, 1) || !in_range(f[14], 0, 1) || !in_range(f[15], 0, 15)) return -1;
    // The lower limit leaves room for the negative values that register 0x22 can produce; the
    // upper one keeps 2048 - frequency above zero for the mixer's division.
    if (!in_range(f[16], -(1 << 24), 2047) || f[17] < 0) return -1;
    if (!in_range(f[19], 0, 7) || !in_range(f[20], -1, 1)) return -1;
    if (!in_range(f[21], 0, 7) || !in_range(f[22], -1, 1) || !in_range(f[23], 0, 7)) return -1;
  }
  const u8 *g = s + 32 + 5 * SAVED_FIELDS * 4;
  if (!in_range(get_word(g), 0, 7) || !in_range(get_word(g + 4), 0, 7)) return -1;
  return 0;
}

// Reads and checks without touching the live channels, so a failed load leaves the sound as it
// was. The buffer must hold SCRATCH_BYTES.
s32 gb_apu_state_read(u8 *scratch) {
  if (stream_expect_tag("GAMEBOY Sound")) return -1;
  if (stream_read_block(scratch, SCRATCH_BYTES)) return -1;
  return check_scratch(scratch);
}

// Cannot fail, so it must only be given data that gb_apu_state_read has accepted.
void gb_apu_state_apply(const u8 *s) {
  for (s32 i = 0; i < 32; i++) wave_samples[i] = (s8)s[i];
  for (s32 n = 0; n < 5; n++) {
    const u8 *p = s + 32 + n * SAVED_FIELDS * 4;
    s32 words[SAVED_FIELDS];
    for (s32 i = 0; i < SAVED_FIELDS; i++) words[i] = get_word(p + 4 * i);
    mem_copy(&ch[n], words, sizeof words);
    // Keeps the next mix from fading out a waveform that belonged to the sound before the load.
    ch[n].current_wave = ch[n].wave;
  }
  const u8 *g = s + 32 + 5 * SAVED_FIELDS * 4;
  out1_level = get_word(g);
  out2_level = get_word(g + 4);
  reserved_a = get_word(g + 8);
  reserved_b = get_word(g + 12);
  // This section does not contain the ring, so the fifth channel starts with nothing unread.
  ring_write = ch[4].position;
  sample_ring[ring_write] = 0;
}

s32 gb_apu_state_load() {
  u8 scratch[SCRATCH_BYTES];
  if (gb_apu_state_read(scratch)) return -1;
  gb_apu_state_apply(scratch);
  return 0;
}

s32 gb_apu_state_save() {
  if (stream_write_tag("GAMEBOY Sound")) return -1;
  s32 e = stream_write_block(wave_samples, 32);
  for (s32 n = 0; n < 5; n++) {
    s32 words[SAVED_FIELDS];
    mem_copy(words, &ch[n], sizeof words);
    for (s32 i = 0; i < SAVED_FIELDS; i++) e |= stream_write_u32((u32)words[i]);
  }
  e |= stream_write_u32((u32)out1_level);
  e |= stream_write_u32((u32)out2_level);
  e |= stream_write_u32((u32)reserved_a);
  e |= stream_write_u32((u32)reserved_b);
  return e ? -1 : 0;
}

// Holds what the main section leaves out: 40 bytes of waveform numbers and lengths, 64 register
// bytes, three words and the ring. gb_apu_extra_read and gb_apu_extra_apply use these offsets, so
// all three must change together.
s32 gb_apu_extra_save() {
  s32 e = 0;
  for (const GbSoundChannel &c : ch) e |= stream_write_u32((u32)c.current_wave) | stream_write_u32((u32)c.wave_length);
  e |= stream_write_block(regs, 64);
  e |= stream_write_u32((u32)ring_write);
  e |= stream_write_u32((u32)timed_last);
  e |= stream_write_u32((u32)timed_carry);
  e |= stream_write_block(sample_ring, 8192);
  return e ? -1 : 0;
}

s32 gb_apu_extra_read(u8 *s) {
  if (stream_read_block(s, GB_APU_EXTRA_BYTES)) return -1;
  for (s32 n = 0; n < 5; n++) {
    s32 wave = get_word(s + 8 * n), length = get_word(s + 8 * n + 4);
    if (n < 3 ? !in_range(wave, 0, 4) : wave != (n == 3 ? 5 : 6)) return -1;
    if (length != (n < 3 ? 32 : 8192)) return -1;
  }
  // The clock of the last timed write and its carry only ever enter a
  // difference that the next timed write checks and bounds itself.
  return in_range(get_word(s + 40 + 64), 0, 8191) ? 0 : -1;
}

// Must run after gb_apu_state_apply, which sets current_wave and ring_write to its own values and
// would undo these.
void gb_apu_extra_apply(const u8 *s) {
  for (s32 n = 0; n < 5; n++) {
    ch[n].current_wave = get_word(s + 8 * n);
    ch[n].wave_length = get_word(s + 8 * n + 4);
  }
  // Copied directly, because sending them through gb_apu_write would restart channels and add
  // samples to the ring.
  mem_copy(regs, s + 40, 64);
  const u8 *g = s + 40 + 64;
  ring_write = get_word(g);
  timed_last = get_word(g + 4);
  timed_carry = get_word(g + 8);
  mem_copy(sample_ring, g + 12, 8192);
}
