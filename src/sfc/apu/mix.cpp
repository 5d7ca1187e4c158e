// The DSP mixer: renders the eight voices, the echo with its FIR filter and a
// final low-pass straight at the output rate, once per presented frame. Serves
// the Super Famicom and the ".spc" player.
#include "sfc/apu/apu.h"
#include "frontend/helpers.h"

s16 dsp_echo_ring[65536];
s32 dsp_echo_pos;

// The last unfiltered output pair, for the low-pass across calls.
static s32 lowpass_left, lowpass_right;

// Voice and echo sums accumulate in 32 bits and are saturated once at the end.
constexpr s32 MIX_CHUNK = 4096;                 // pairs rendered per pass
static s32 mix_buffer[MIX_CHUNK * 2];

constexpr s32 KERNEL_CAPACITY = 64;
constexpr u32 PHASE_ONE = 1u << 24;

static inline s32 clamp16(s64 value) {
  return value > 32767 ? 32767 : value < -32767 ? -32767 : (s32)value;
}

static inline void ring_add(u32 index, s32 value) {
  s16 &slot = dsp_echo_ring[index & 0xFFFF];
  slot = (s16)clamp16((s32)slot + value);
}

s32 sfc_dsp_echo_volume(s32 value) {
  if (value > 32) return value / 2 + 16;
  if (value < -32) return value / 2 - 16;
  return value;
}

// The FIR taps, each one base-rate sample long, resampled into output-rate
// entries: each entry is the area of the tap staircase under one output sample,
// in 1/256 of a base-rate sample.
s32 sfc_dsp_echo_kernel(s32 rate, s32 *kernel, s32 capacity) {
  if (rate <= 0) return 0;
  u32 estep = (u32)((double)DSP_BASE_RATE * 16777216.0 / rate);
  if (estep == 0) estep = 1;
  s32 taps[9];
  for (s32 k = 0; k < 8; k++) taps[k] = (s8)sfc_dsp_regs[k * 16 + DSP_FIR_XF];
  taps[8] = 0;
  u64 q = 0;
  s32 k = 0, c = taps[0], carry = 0, n = 0;
  while (n < capacity) {
    q += estep;
    while (q >= PHASE_ONE) {
      carry += c * 256;
      q -= PHASE_ONE;
      k++;
      c = k < 8 ? taps[k] : 0;
    }
    s32 part = (s32)(q >> 16) * c;
    s32 entry = carry + part;
    carry = -part;
    if (k >= 8) break;
    kernel[n++] = entry;
  }
  return n;
}

static inline s32 voice_sample(const DspVoice &v) { return v.source[v.position]; }

// Advances the voice by one sample, decoding a block when it enters a new half.
static inline void advance(s32 voice, DspVoice &v) {
  v.position++;
  if (v.position >= (u32)v.length) v.position = 0;
  if ((v.position & 15) == 0) sfc_dsp_decode_brr(voice, v.position);
}

static void mix_voice(s32 voice, s32 *out, s32 count, s32 rate, s32 interpolate, u32 w) {
  DspVoice &v = sfc_dsp_voices[voice];
  const u8 *r = sfc_dsp_regs + voice * 16;
  s32 pitch = (r[DSP_PITCH_H_X3] & 0x3F) * 256 + r[DSP_PITCH_L_X2];
  s32 env = v.env_level >> 8;
  s32 target_left = (s8)r[DSP_VOL_L_X0] * env * (s8)sfc_dsp_regs[DSP_MVOL_L_0C] / 1024;
  s32 target_right = (s8)r[DSP_VOL_R_X1] * env * (s8)sfc_dsp_regs[DSP_MVOL_R_1C] / 1024;
  s32 ramp_left = target_left > v.gain_left ? 1 : -1;
  s32 ramp_right = target_right > v.gain_right ? 1 : -1;
  s32 voice_rate;
  if (v.source == dsp_noise_table) voice_rate = DSP_BASE_RATE / (32 - (sfc_dsp_regs[DSP_FLG_6C] & 31));
  else voice_rate = (s32)((s64)pitch * DSP_BASE_RATE / 4096);
  if (voice_rate > 500000) voice_rate = 500000;
  s32 step = (s32)((double)voice_rate * 16777216.0 / rate);
  v.position %= (u32)v.length;
  s32 echo = v.echo_enable;

  // Gains, phase and products are worked on in locals and stored only when the
  // voice was rendered: a skipped voice keeps everything as it was.
  s32 gain_left = v.gain_left, gain_right = v.gain_right;
  u32 phase = v.phase;
  if (!interpolate) {
    s32 out_left = (voice_sample(v) * gain_left) >> 11;
    s32 out_right = (voice_sample(v) * gain_right) >> 11;
    gain_left = target_left;
    gain_right = target_right;
    if ((target_left == 0 && target_right == 0) || step < 10) return;
    for (s32 i = 0; i < count; i++) {
      out[2 * i] += out_left;
      out[2 * i + 1] += out_right;
      if (echo) {
        ring_add(w, out_left);
        ring_add(w + 1, out_right);
      }
      w += 2;
      phase += (u32)step;
      if (phase >= PHASE_ONE) {
        while (phase >= PHASE_ONE) {
          phase -= PHASE_ONE;
          advance(voice, v);
        }
        out_left = (voice_sample(v) * target_left) >> 11;
        out_right = (voice_sample(v) * target_right) >> 11;
      }
    }
  } else {
    s32 product_left = voice_sample(v) * gain_left;
    s32 product_right = voice_sample(v) * gain_right;
    // A pitch jump of more than a factor of two drops the gain ramp.
    if ((s64)2 * step < v.prev_step || step > (s64)2 * v.prev_step) {
      gain_left = target_left;
      gain_right = target_right;
    }
    if (gain_left == 0 && gain_right == 0 && target_left == 0 && target_right == 0) {
      v.prev_left = v.prev_right = 0;
      return;
    }
    if (step < 10) return;
    s32 prev_left = v.prev_left, prev_right = v.prev_right;
    for (s32 i = 0; i < count; i++) {
      s32 f = (phase >> 20) & 15;
      // |product| <= 32768 x 2032, so 16 of them stay below 2^31.
      s32 left = ((16 - f) * prev_left + f * product_left) >> 15;
      s32 right = ((16 - f) * prev_right + f * product_right) >> 15;
      out[2 * i] += left;
      out[2 * i + 1] += right;
      if (echo) {
        ring_add(w, left);
        ring_add(w + 1, right);
      }
      w += 2;
      phase += (u32)step;
      if (gain_left != target_left) {
        gain_left += ramp_left;
        product_left = voice_sample(v) * gain_left;
      }
      if (gain_right != target_right) {
        gain_right += ramp_right;
        product_right = voice_sample(v) * gain_right;
      }
      while (phase >= PHASE_ONE) {
        phase -= PHASE_ONE;
        advance(voice, v);
        prev_left = product_left;
        prev_right = product_right;
        product_left = voice_sample(v) * gain_left;
        product_right = voice_sample(v) * gain_right;
      }
    }
    v.prev_left = prev_left;
    v.prev_right = prev_right;
  }
  v.gain_left = gain_left;
  v.gain_right = gain_right;
  v.phase = phase;
  v.prev_step = step;
}

static void mix_echo(s32 *out, s32 count, s32 rate, u32 w) {
  s32 kernel[KERNEL_CAPACITY];
  s32 n = sfc_dsp_echo_kernel(rate, kernel, KERNEL_CAPACITY);
  s32 volume_left = sfc_dsp_echo_volume((s8)sfc_dsp_regs[DSP_EVOL_L_2C]);
  s32 volume_right = sfc_dsp_echo_volume((s8)sfc_dsp_regs[DSP_EVOL_R_3C]);
  s32 feedback = (s8)sfc_dsp_regs[DSP_EFB_0D];
  u32 r = (u32)dsp_echo_pos;
  for (s32 i = 0; i < count; i++) {
    // 64-bit sums: ten taps of 127 x 256 over full-scale samples pass 2^31.
    s64 acc_left = 0, acc_right = 0;
    for (s32 j = 0; j < n; j++) {
      acc_left += (s64)kernel[j] * dsp_echo_ring[(r - 2 * j) & 0xFFFF];
      acc_right += (s64)kernel[j] * dsp_echo_ring[(r - 2 * j + 1) & 0xFFFF];
    }
    acc_left /= 32768;
    acc_right /= 32768;
    out[2 * i] = clamp16(out[2 * i] + acc_left * volume_left / 128);
    out[2 * i + 1] = clamp16(out[2 * i + 1] + acc_right * volume_right / 128);
    ring_add(w, clamp16(acc_left * feedback / 128));
    ring_add(w + 1, clamp16(acc_right * feedback / 128));
    w += 2;
    r += 2;
  }
  dsp_echo_pos = (s32)(r & 0xFFFF);
}

static void mix_pass(s16 *samples, s32 count, s32 rate, s32 interpolate) {
  s32 delay = (rate / 60) * ((sfc_dsp_regs[DSP_EDL_7D] & 15) + 1);
  u32 w = (u32)dsp_echo_pos + 2u * (u32)delay;
  mem_fill(mix_buffer, 0, sizeof(s32) * 2 * (size_t)count);
  for (s32 i = 0; i < count * 2; i++) dsp_echo_ring[(w + i) & 0xFFFF] = 0;

  if (spc_ram) {
    for (s32 voice = 0; voice < 8; voice++)
      if (sfc_apu_option(OPT_SFC_SOUND_CHANNEL1 + voice)) mix_voice(voice, mix_buffer, count, rate, interpolate, w);
  }
  if (!sfc_apu_option(OPT_SFC_SOUND_MAIN)) mem_fill(mix_buffer, 0, sizeof(s32) * 2 * (size_t)count);
  if (sfc_apu_option(OPT_SFC_SOUND_ECHO)) mix_echo(mix_buffer, count, rate, w);

  for (s32 i = 0; i < count; i++) {
    s32 left = clamp16(mix_buffer[2 * i]);
    s32 right = clamp16(mix_buffer[2 * i + 1]);
    if (rate >= 40000) {
      s32 unfiltered_left = left, unfiltered_right = right;
      left = (left + lowpass_left) / 2;
      right = (right + lowpass_right) / 2;
      lowpass_left = unfiltered_left;
      lowpass_right = unfiltered_right;
    }
    samples[2 * i] = (s16)left;
    samples[2 * i + 1] = (s16)right;
  }
}

s32 sfc_sound_mix(SampleRecord *record) {
  s32 count = record->count > 0 ? record->count : 0;
  // With the SPC700 switched off the DSP does nothing at all: silence.
  if (record->rate <= 0 || !sfc_apu_option(OPT_SFC_EMULATE_SPC700)) {
    mem_fill(record->samples, 0, (size_t)count * 4);
    return 0;
  }
  // A long request is rendered in passes so the echo ring's cleared stretch
  // never reaches the delayed samples the filter still has to read.
  for (s32 done = 0; done < count; done += MIX_CHUNK) {
    s32 part = count - done < MIX_CHUNK ? count - done : MIX_CHUNK;
    mix_pass(record->samples + 2 * done, part, record->rate, record->interpolate);
  }
  return 0;
}
