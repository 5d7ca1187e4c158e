// Expansion sound of the cartridges: the eight wavetable channels of mapper 19
// (128 bytes of sound RAM), the Disk System's wave and modulation tables
// (mapper 20, the table mixed as a second tone) and the two pulses and the
// sawtooth of mapper 24, rendered after the five channels of the sound unit
// into the same 32-bit mix with 8.24 fixed-point phase accumulators.
#pragma once
#include "frontend/types.h"

// Disk System sound registers.
constexpr u16 FC_REG_FDS_WAVE_TABLE = 0x4040;    // $4040-$407F: 64 six-bit wave samples
constexpr u16 FC_REG_FDS_VOLUME = 0x4080;        // bit 7 set: gain := bits 0-5, else 63
constexpr u16 FC_REG_FDS_FREQ_LOW = 0x4082;
constexpr u16 FC_REG_FDS_FREQ_HIGH = 0x4083;     // bits 0-3: frequency bits 8-11
constexpr u16 FC_REG_FDS_MOD_GAIN = 0x4084;      // as $4080, for the modulation table
constexpr u16 FC_REG_FDS_MOD_FREQ_LOW = 0x4086;
constexpr u16 FC_REG_FDS_MOD_FREQ_HIGH = 0x4087;
constexpr u16 FC_REG_FDS_MOD_TABLE = 0x4088;     // appends two entries of bits 0-2 (signed) x 4

// Mapper 24 sound registers: registers 0-2 of each unit.
constexpr u16 FC_REG_VRC6_PULSE1 = 0x9000;       // 0: bit 7 off, bits 4-6 duty, 0-3 volume; 1-2: period
constexpr u16 FC_REG_VRC6_PULSE2 = 0xA000;
constexpr u16 FC_REG_VRC6_SAW = 0xB000;          // 0: bit 7 off, bits 0-5 rate; 1-2: period

constexpr s32 FC_EXSOUND_CHANNELS = 8;

// One generic wavetable channel.
struct ExChannel {
  const s8 *wave;      // signed 8-bit samples
  s32 length;          // samples in the waveform
  s32 frequency;       // waveform steps per second; 0 = silent
  s32 volume;
  s32 enable;
  s32 position;
  u32 phase;           // 8.24
  s32 step;
  s32 amplitude;
  s32 last, prev;
};

extern ExChannel ex_channels[FC_EXSOUND_CHANNELS];

void fc_exsound_init();                                 // tables and channels; called by the mapper install
void fc_vrc6_sound_write(u16 address, u8 value);        // $9000-$B002
void fc_exsound_fds_write(u16 address, u8 value);       // $4040-$4088
// Adds the running mapper's channels into the mix (mono, 32-bit) of count samples.
s32 fc_exsound_mix(s32 *mix, s32 count, s32 rate, s32 interpolate);
s32 fc_exsound_render(s32 *mix, s32 count, s32 rate, s32 interpolate, s32 channel_count);
// The expansion sound's part of the state file: the mapper 24 registers (12
// bytes), the mapper 20 gains, frequencies and modulation write position
// (5 u32), the decoded sample table (512 bytes), and per generic channel its
// waveform (u32 offset into its table, 0 the pulse tables, 1 the sawtooth,
// 2 the decoded table, then u32 table and u32 offset), length, frequency,
// volume, enable, position, phase, step, amplitude, last and prev (u32 each).
s32 fc_exsound_state_save();
s32 fc_exsound_state_load();      // into scratch
void fc_exsound_state_apply();
