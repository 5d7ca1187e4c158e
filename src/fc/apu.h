// The Famicom sound unit: two pulses, triangle, noise and DMC behind
// $4000-$4015. Register writes act at once, fc_apu_frame_tick advances the
// counters once a frame, and fc_sound_mix synthesises a frame of samples from
// wavetables with 8.24 fixed-point phase accumulators. The sound-log player
// drives the same entries without the processor.
#pragma once
#include "frontend/types.h"
#include "frontend/sound.h"

constexpr u16 FC_REG_SQ1_VOL = 0x4000;
constexpr u16 FC_REG_SQ1_SWEEP = 0x4001;
constexpr u16 FC_REG_SQ1_LO = 0x4002;
constexpr u16 FC_REG_SQ1_HI = 0x4003;
constexpr u16 FC_REG_SQ2_VOL = 0x4004;
constexpr u16 FC_REG_SQ2_SWEEP = 0x4005;
constexpr u16 FC_REG_SQ2_LO = 0x4006;
constexpr u16 FC_REG_SQ2_HI = 0x4007;
constexpr u16 FC_REG_TRI_LINEAR = 0x4008;
constexpr u16 FC_REG_TRI_LO = 0x400A;
constexpr u16 FC_REG_TRI_HI = 0x400B;
constexpr u16 FC_REG_NOISE_VOL = 0x400C;
constexpr u16 FC_REG_NOISE_LO = 0x400E;
constexpr u16 FC_REG_NOISE_HI = 0x400F;
constexpr u16 FC_REG_DMC_FREQ = 0x4010;
constexpr u16 FC_REG_DMC_RAW = 0x4011;
constexpr u16 FC_REG_DMC_START = 0x4012;
constexpr u16 FC_REG_DMC_LEN = 0x4013;
constexpr u16 FC_REG_SND_CHN = 0x4015;

s32 fc_apu_init();
s32 fc_apu_reset();
u8 fc_apu_read(u16 address);
void fc_apu_write(u16 address, u8 value);
s32 fc_apu_frame_tick();          // returns the triangle's new volume
s32 fc_apu_state_save();          // section "FAMICOM Sound"
s32 fc_apu_state_load();          // into scratch
void fc_apu_state_apply();
s32 fc_apu_state_read();          // load and apply at once (the sound-log player)
// The section "FAMICOM Sound Extra" that follows the pad section: the sound
// unit's latches that "FAMICOM Sound" leaves out, then the expansion sound.
s32 fc_apu_extra_save();
s32 fc_apu_extra_load();          // into scratch
void fc_apu_extra_apply();
s32 fc_apu_option_get(s32 id);    // 31-35: channel switches
void fc_apu_option_set(s32 id, s32 value);
