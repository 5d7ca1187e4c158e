// Game Boy sound unit NR10 $FF10 - NR52 $FF26 and wave RAM $FF30-$FF3F: two
// square channels, the wave channel, the noise channel and a sample channel
// rebuilt from digitised-sound register writes; table players with 8.24 phases.
#pragma once
#include "frontend/types.h"
#include "frontend/sound.h"

constexpr u16 GB_REG_NR10_FF10 = 0xFF10;
constexpr u16 GB_REG_NR12_FF12 = 0xFF12;
constexpr u16 GB_REG_NR14_FF14 = 0xFF14;
constexpr u16 GB_REG_NR50_FF24 = 0xFF24;
constexpr u16 GB_REG_NR51_FF25 = 0xFF25;
constexpr u16 GB_REG_NR52_FF26 = 0xFF26;
constexpr u16 GB_REG_WAVE_FF30 = 0xFF30;

s32 gb_apu_init();
void gb_apu_reset();
u8 gb_apu_read(u32 address);
void gb_apu_write(u32 address, u32 value);   // also the sound-log player's register write
void gb_apu_frame_tick();
s32 gb_apu_mix(SampleRecord *record);
s32 gb_apu_state_load();   // checked, all or nothing
s32 gb_apu_state_save();
// The sound unit's part of the "GAMEBOY Extra" section: per channel s32 the
// waveform mixed last and s32 waveform length; the 64-byte register image;
// s32 sample ring write position, s32 clock of the last timed write, s32 its
// carry; the 8192-byte sample ring.
constexpr s32 GB_APU_EXTRA_BYTES = 5 * 8 + 64 + 12 + 8192;
s32 gb_apu_extra_read(u8 *scratch);   // GB_APU_EXTRA_BYTES
void gb_apu_extra_apply(const u8 *scratch);
s32 gb_apu_extra_save();
s32 gb_apu_option_get(s32 id);
void gb_apu_option_set(s32 id, s32 value);

// State section in two steps, so the system's state load can apply it last.
constexpr s32 GB_APU_SECTION_BYTES = 541;
s32 gb_apu_state_read(u8 *scratch);          // scratch of GB_APU_SECTION_BYTES - 13 bytes
void gb_apu_state_apply(const u8 *scratch);
