// HuC6280 wave generator at $0800-$0BFF: six channels of 32-sample waveforms,
// direct (DDA) samples or noise, mixed once a frame at the output rate. Also
// driven by the ".snd" sound-log player through the same write and section.
#pragma once
#include "frontend/types.h"
#include "frontend/sound.h"

constexpr u32 PCE_REG_PSG_SELECT_0800 = 0;
constexpr u32 PCE_REG_PSG_BALANCE_0801 = 1;
constexpr u32 PCE_REG_PSG_FREQ_LOW_0802 = 2;
constexpr u32 PCE_REG_PSG_FREQ_HIGH_0803 = 3;
constexpr u32 PCE_REG_PSG_CONTROL_0804 = 4;
constexpr u32 PCE_REG_PSG_CHANNEL_BALANCE_0805 = 5;
constexpr u32 PCE_REG_PSG_DATA_0806 = 6;
constexpr u32 PCE_REG_PSG_NOISE_0807 = 7;
constexpr u32 PCE_REG_PSG_LFO_FREQ_0808 = 8;
constexpr u32 PCE_REG_PSG_LFO_CONTROL_0809 = 9;

s32 pce_psg_init();
void pce_psg_reset();
void pce_psg_write(u32 reg, u8 value);
s32 pce_psg_mix(SampleRecord *record);   // six channels and smoothing into record (cleared first)
s32 pce_psg_option_get(s32 option);      // 17-22
void pce_psg_option_set(s32 option, s32 value);

// "PC-Engine Sound": the state file's section and the header of a "PC" sound log.
s32 pce_psg_state_save();
s32 pce_psg_state_load();   // parses, then applies only when the whole section read
struct PcePsgState {
  struct Channel { u8 regs[32]; s32 phase, position, left, right; s8 waveform[32]; } channel[6];
  s32 wave_index;
};
s32 pce_psg_state_parse(PcePsgState *out);
void pce_psg_state_apply(const PcePsgState *in);
// What "PC-Engine Sound" leaves out, in the "PC-Engine Extra" section: per
// channel u32 left and right level, u32 last step, u32 DDA read and write
// positions and the 8192-byte DDA buffer; then the four u32 filter memories.
struct PcePsgExtra {
  struct Channel { s32 left_level, right_level, last_step, dda_read, dda_write; s8 dda[8192]; } channel[6];
  s32 filter[4];
};
s32 pce_psg_extra_save();
s32 pce_psg_extra_parse(PcePsgExtra *out);
void pce_psg_extra_apply(const PcePsgExtra *in);
