// DSP voices: key on and off, BRR decoding into each voice's 32-sample ring,
// the noise table and the ADSR / GAIN envelopes stepped once per scanline.
// The mixer (mix.cpp) asks for the next block when a voice enters a new half.
#include "sfc/apu/apu.h"
#include "frontend/helpers.h"

// Carries each voice from key-on to silence through shared state in sfc_dsp_voices, sfc_dsp_regs
// and spc_ram. Key-on reads the sample directory, latches the envelope registers and decodes the
// first 16 samples; after that each decode call follows v.block, which the previous call left
// pointing at the next block. The envelope step moves env_level separately from decoding and
// publishes it in the registers. Reset or key-on has to give a voice its source and length before
// mixing, because the mixer takes its position modulo that length.
DspVoice sfc_dsp_voices[8];
s16 dsp_noise_table[DSP_NOISE_LENGTH];

// BRR prediction filters: c0, c1 on the full histories, c2, c3 on their low 16 bits.
static const s32 brr_filter[4][4] = {
    {0, 0, 0, 0},
    {0, 0, 60, 0},
    {122, 0, 0, -60},
    {115, 0, 0, -52},
};

// Envelope times in milliseconds; a rate entry of 0 means "never".
static const s32 env_attack_ms[16] = {4100, 2600, 1500, 1000, 640, 380, 260, 160, 96, 64, 40, 24, 16, 10, 6, 2};
static const s32 env_decay_ms[8] = {1200, 740, 440, 290, 180, 110, 74, 37};
static const s32 env_rate_ms[32] = {0,   4100, 3100, 2600, 2000, 1500, 1300, 1000, 770, 640, 510,
                                    380, 320,  260,  190,  160,  130,  96,   80,   64,  48,  40,
                                    32,  24,   20,   16,   12,   10,   8,    6,    4,   2};

// Levels use 15 bits, so level >> 8 gives the 0 to 127 that ENVX shows and the mixer multiplies
// by.
constexpr s32 ENV_MAX = 0x7FFF;

void sfc_dsp_build_noise() {
  for (s32 i = 0; i < DSP_NOISE_LENGTH; i++) dsp_noise_table[i] = (s16)((random_below(256) - 128) * 256);
}

void sfc_dsp_select_source(s32 voice) {
  DspVoice &v = sfc_dsp_voices[voice];
  if (sfc_dsp_regs[DSP_NON_3D] & (1 << voice)) {
    v.source = dsp_noise_table;
    v.length = DSP_NOISE_LENGTH;
  } else {
    v.source = v.ring;
    v.length = DSP_RING_LENGTH;
  }
  // The two sources differ in length, so a position valid in one may lie past the end of the
  // other; with a 32-sample ring, 40 becomes 8.
  v.position %= (u32)v.length;
}

void sfc_dsp_reset() {
  for (s32 voice = 0; voice < 8; voice++) {
    DspVoice &v = sfc_dsp_voices[voice];
    v = DspVoice{};
    // Until a voice decodes its first block its ring holds a square wave.
    for (s32 i = 0; i < 16; i++) v.ring[i] = -4096;
    for (s32 i = 16; i < 32; i++) v.ring[i] = 4096;
    v.source = v.ring;
    v.length = DSP_RING_LENGTH;
  }
  // The NON write handler compares against this copy to find changed noise bits, so it starts
  // again from no noise.
  sfc_dsp_prev_non = 0;
  sfc_dsp_build_noise();
  mem_fill(dsp_echo_ring, 0, sizeof dsp_echo_ring);
  dsp_echo_pos = 0;
}

void sfc_dsp_key_on(s32 voice) {
  DspVoice &v = sfc_dsp_voices[voice];
  v.position = 0;
  sfc_dsp_select_source(voice);
  // Directory entries are four bytes, start then loop, low byte first: DIR 0x12 with SRCN 3 gives
  // 0x120C, so the loop address sits at 0x120E.
  u32 entry = (sfc_dsp_regs[DSP_DIR_5D] * 256u + sfc_dsp_regs[voice * 16 + DSP_SRCN_X4] * 4u) & 0xFFFF;
  v.start = (u16)(spc_ram[entry] | (spc_ram[(entry + 1) & 0xFFFF] << 8));
  v.loop = (u16)(spc_ram[(entry + 2) & 0xFFFF] | (spc_ram[(entry + 3) & 0xFFFF] << 8));
  v.block = v.start;
  v.adsr1 = sfc_dsp_regs[voice * 16 + DSP_ADSR1_X5];
  v.adsr2 = sfc_dsp_regs[voice * 16 + DSP_ADSR2_X6];
  v.gain = sfc_dsp_regs[voice * 16 + DSP_GAIN_X7];
  v.env_phase = 0;
  v.env_time = 2;
  if (v.adsr1 & 0x80) {
    v.env_level = 0;
  } else {
    s32 mode = v.gain >> 5;
    // Direct modes 0-3 take the level from GAIN (0x7F gives 0x7F00), the falling modes 4 and 5
    // start at the top, and the rising modes 6 and 7 start at 0.
    v.env_level = mode <= 3 ? v.gain * 256 : mode <= 5 ? ENV_MAX : 0;
  }
  v.last_nibble = v.history1 = v.history2 = 0;
  // The mixer decodes only on entering a half, so the half at position 0 must be filled here,
  // after block and the histories are set.
  sfc_dsp_decode_brr(voice, 0);
  v.keyed = 1;
  sfc_dsp_regs[DSP_KOF_5C] &= (u8)~(1 << voice);
}

void sfc_dsp_key_off(s32 voice) {
  DspVoice &v = sfc_dsp_voices[voice];
  v.keyed = 0;
  // Dropping the time left from the old phase lets the release start from the current level on the
  // next envelope step.
  v.env_time = 0;
  sfc_dsp_regs[DSP_KON_4C] &= (u8)~(1 << voice);
  sfc_dsp_regs[DSP_ENDX_7C] |= (u8)(1 << voice);
}

// Leaves keyed set, so the envelope goes on as before; the silence comes from the zero block
// address that the decoder sets after this call.
void sfc_dsp_sample_end(s32 voice) {
  sfc_dsp_regs[DSP_KON_4C] &= (u8)~(1 << voice);
  sfc_dsp_regs[DSP_KOF_5C] &= (u8)~(1 << voice);
  sfc_dsp_regs[DSP_ENDX_7C] |= (u8)(1 << voice);
}

static inline s32 low16(s32 value) { return (s16)(u16)(value & 0xFFFF); }

void sfc_dsp_decode_brr(s32 voice, u32 position) {
  DspVoice &v = sfc_dsp_voices[voice];
  u32 address = v.block;
  // Address 0 marks a stopped voice. Returning here also keeps ENDX from being set again on later
  // calls.
  if (address == 0) {
    for (s32 i = 0; i < 16; i++) v.ring[(position + i) & 31] = 0;
    v.last_nibble = v.history1 = v.history2 = 0;
    return;
  }
  u8 header = spc_ram[address];
  const s32 *c = brr_filter[(header >> 2) & 3];
  s32 range = header >> 4;
  // Ranges 13 to 15 fold back to 9 to 11, so the shift below is at most 12.
  if (range >= 13) range -= 4;
  s32 h1 = v.history1, h2 = v.history2, nibble = 0;
  for (u32 i = 0; i < 16; i++) {
    u8 byte = spc_ram[(address + 1 + (i >> 1)) & 0xFFFF];
    nibble = (i & 1) ? (byte & 0x0F) : (byte >> 4);
    if (nibble >= 8) nibble -= 16;
    s32 delta = (s16)(u16)(((u32)(nibble & 0xFFFF) << range) & 0xFFFF);
    // C++ division truncates toward zero, as the filters want.
    s32 prediction = (low16(h2) * c[3] + low16(h1) * c[2]) / 64 + (s32)(((s64)h1 * c[0] + (s64)h2 * c[1]) / 64);
    // Filter 2 with both histories at 640 predicts 1220 - 600 = 620 before the delta is added.
    s32 sample = prediction + delta;
    // Only a narrow band past the limits saturates. Anything further out wraps when stored: 33000
    // becomes -32536.
    if (sample >= 32768 && sample <= 32895) sample = 32767;
    else if (sample >= -32895 && sample <= -32768) sample = -32767;
    // The mask lets a noise voice, whose position runs past 31, keep decoding its sample into the
    // ring.
    v.ring[(position + i) & 31] = (s16)(u16)(sample & 0xFFFF);
    h2 = h1;
    h1 = sample;
  }
  v.last_nibble = nibble;
  // The histories are kept unclamped; bound them so a hostile sample cannot
  // grow them without limit (real decodes stay far inside this).
  if (h1 > 0x3FFFFFF) h1 = 0x3FFFFFF;
  if (h1 < -0x3FFFFFF) h1 = -0x3FFFFFF;
  if (h2 > 0x3FFFFFF) h2 = 0x3FFFFFF;
  if (h2 < -0x3FFFFFF) h2 = -0x3FFFFFF;
  v.history1 = h1;
  v.history2 = h2;
  if (header & 1) {
    if (header & 2) {
      // The loop address is read when the block ends, so a SRCN write during playback redirects
      // the next loop.
      v.block = v.loop;
    } else {
      sfc_dsp_sample_end(voice);
      v.block = 0;
    }
  } else {
    v.block = (u16)(address + 9);
  }
}

// Drops the level by a rounded 1/256: 32767 becomes 32639. At 127 or below the step is 0, so the
// level stops falling there.
static inline s32 exp_step(s32 level) { return level - ((level + 128) >> 8); }

void sfc_dsp_step_envelopes() {
  s32 speed = sfc_apu_speed();
  s32 inc = ((100000 / speed) * 64) / 60;
  for (s32 voice = 0; voice < 8; voice++) {
    DspVoice &v = sfc_dsp_voices[voice];
    // Time is spent in whole steps and the overshoot is carried as debt. With inc 1066 and cost
    // 524, a line takes three steps and leaves -506, so the next takes two.
    s32 t = v.env_time + inc;
    s32 level = v.env_level;
    if (!v.keyed) {
      while (t > 0) {
        level -= 1024;
        t -= 524;
      }
    } else if (v.adsr1 & 0x80) {
      if (v.env_phase == 0) {
        s32 cost = 262 * env_attack_ms[v.adsr1 & 15];
        while (t > 0) {
          t -= cost;
          level += 1024;
        }
        if (level > ENV_MAX) {
          level = ENV_MAX;
          t = 0;
          v.env_phase = 1;
        }
      } else if (v.env_phase == 1) {
        s32 cost = 262 * (env_decay_ms[(v.adsr1 >> 4) & 7] / 9);
        while (t > 0) {
          t -= cost;
          level = exp_step(level);
        }
        // Sustain level 7 gives 32767, which ends the decay at once; level 0 gives 4095.
        s32 boundary = (v.adsr2 >> 5) * 4096 + 4095;
        if (level <= boundary) {
          level = boundary;
          t = 0;
          v.env_phase = 2;
        }
      } else {
        s32 cost = 262 * env_rate_ms[v.adsr2 & 31];
        // A zero cost would never use up t, and the loop below would not end.
        if (cost == 0) t = 0;
        while (t > 0) {
          level = exp_step(level);
          t -= cost;
        }
      }
    } else {
      s32 mode = v.gain >> 5;
      s32 cost = 262 * env_rate_ms[v.gain & 31];
      if (mode <= 3 || cost == 0) {
        t = 0;
      } else {
        while (t > 0) {
          switch (mode) {
            case 4: level -= 1024; break;
            case 5: level = exp_step(level); break;
            case 6: level += 1024; break;
            // From 0 this takes 24 large steps to 0x6000, then 32 small ones to the top.
            default: level += level < 0x6000 ? 1024 : 256; break;
          }
          t -= cost;
        }
      }
    }
    u8 adsr1 = sfc_dsp_regs[voice * 16 + DSP_ADSR1_X5];
    u8 adsr2 = sfc_dsp_regs[voice * 16 + DSP_ADSR2_X6];
    u8 gain = sfc_dsp_regs[voice * 16 + DSP_GAIN_X7];
    // This line ran on the latched values; changed registers count from the next line, with no
    // time carried over.
    if (adsr1 != v.adsr1 || adsr2 != v.adsr2 || gain != v.gain) t = 0;
    v.adsr1 = adsr1;
    v.adsr2 = adsr2;
    v.gain = gain;
    if (level < 0) level = 0;
    if (level > ENV_MAX) level = ENV_MAX;
    v.env_level = level;
    v.env_time = t;
    // Stored directly because sfc_dsp_write ignores writes to ENVX and OUTX. Both receive the
    // envelope level.
    sfc_dsp_regs[voice * 16 + DSP_ENVX_X8] = (u8)(level >> 8);
    sfc_dsp_regs[voice * 16 + DSP_OUTX_X9] = (u8)(level >> 8);
  }
}
