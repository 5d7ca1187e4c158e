// The Super Famicom sound unit: the SPC700 with its 64 KB of RAM, three timers,
// four ports to the 65816 and the DSP with eight BRR voices and the echo. The
// machine calls the sfc_apu_* entries; the ".spc" player drives the same unit.
#pragma once
#include "frontend/types.h"
#include "frontend/sound.h"
#include "sfc/bus.h"

// ---------------------------------------------------------------------------
// Options of the unit (stored as set, no clamping).
enum {
  OPT_SFC_EMULATE_SPC700 = 69,   // 0: no SPC700 or DSP; port reads come from the reply generator
  OPT_SFC_SOUND_CHANNEL1 = 71,   // 71..78: 0 leaves voice 0..7 out of the mix
  OPT_SFC_SOUND_CHANNEL8 = 78,
  OPT_SFC_SOUND_MAIN = 79,       // 0 drops the voices' direct output (echo still heard)
  OPT_SFC_SOUND_ECHO = 80,       // 0 switches the echo stage off
  OPT_SFC_SOUND_HOGE = 81,       // nonzero: timers and envelopes follow the measured speed
};

// ---------------------------------------------------------------------------
// SPC700 page-0 registers.
enum {
  SPC_REG_CONTROL_F1 = 0xF1,     // bits 0-2 timer enables, 4/5 clear input ports, 7 boot program
  SPC_REG_DSP_ADDR_F2 = 0xF2,
  SPC_REG_DSP_DATA_F3 = 0xF3,
  SPC_REG_PORT0_F4 = 0xF4,       // $F4-$F7: read the 65816's writes, write the 65816's reads
  SPC_REG_TIMER0_F8 = 0xF8,
  SPC_REG_TARGET0_FA = 0xFA,     // $FA-$FC timer targets (0 = 256)
  SPC_REG_COUNTER0_FD = 0xFD,    // $FD-$FF 4-bit timer counters, cleared when read
};

// DSP registers (voice x owns $x0-$x9).
enum {
  DSP_VOL_L_X0 = 0x0, DSP_VOL_R_X1 = 0x1, DSP_PITCH_L_X2 = 0x2, DSP_PITCH_H_X3 = 0x3,
  DSP_SRCN_X4 = 0x4, DSP_ADSR1_X5 = 0x5, DSP_ADSR2_X6 = 0x6, DSP_GAIN_X7 = 0x7,
  DSP_ENVX_X8 = 0x8, DSP_OUTX_X9 = 0x9,
  DSP_MVOL_L_0C = 0x0C, DSP_MVOL_R_1C = 0x1C, DSP_EVOL_L_2C = 0x2C, DSP_EVOL_R_3C = 0x3C,
  DSP_KON_4C = 0x4C, DSP_KOF_5C = 0x5C, DSP_FLG_6C = 0x6C, DSP_ENDX_7C = 0x7C,
  DSP_EFB_0D = 0x0D, DSP_PMON_2D = 0x2D, DSP_NON_3D = 0x3D, DSP_EON_4D = 0x4D,
  DSP_DIR_5D = 0x5D, DSP_ESA_6D = 0x6D, DSP_EDL_7D = 0x7D,
  DSP_FIR_XF = 0x0F,             // $0F, $1F .. $7F: FIR coefficients C0..C7
};

constexpr s32 DSP_BASE_RATE = 32100;   // samples a second of a voice at pitch $1000
constexpr s32 DSP_NOISE_LENGTH = 8192;
constexpr s32 DSP_RING_LENGTH = 32;

// ---------------------------------------------------------------------------
// Unit state shared by the core, the I/O registers, the DSP and the glue.
extern u8 *spc_ram;                   // 64 KB; null while the unit is not open
extern const u8 spc_boot_program[64];
extern u8 spc_boot_shadow[64];        // RAM under the boot program while it is mapped
extern s32 spc_boot_unmapped;         // 0: boot program at $FFC0-$FFFF, 1: RAM there
extern u8 spc_port_out[16];           // SPC700 writes of $F0-$FF; 4-7 are what the 65816 reads
extern u8 spc_timer_stage[3];
extern s32 spc_timer_acc_8k;
extern s32 spc_timer_acc_64k;
extern u8 sfc_dsp_regs[128];
extern u32 sfc_dsp_prev_non;          // NON of the last $3D write
extern s32 sfc_apu_options[16];       // indexed by option id - 66 (69..81 used)

s32 sfc_apu_option(s32 id);           // the option's value (ids 69..81)
s32 sfc_apu_speed();                  // the speed the timers and envelopes follow (never 0)

// ---------------------------------------------------------------------------
// The unit's entry points (called by the machine and the player).
s32 sfc_apu_init();                   // allocates the RAM and resets; -1 when out of memory
void sfc_apu_reset();
void sfc_apu_close();
u8 sfc_apu_port_read(u16 address);    // $2140-$217F, port = address & 3
void sfc_apu_port_write(u16 address, u8 value);
u8 sfc_apu_port_reply(u16 address);   // port answers while the SPC700 is off
void sfc_apu_run_line();              // one scanline: SPC700, envelopes, timers
s32 sfc_apu_state_load();             // section "SUPER FAMICOM Sound"
s32 sfc_apu_state_save();
s32 sfc_apu_option_get(s32 id);
void sfc_apu_option_set(s32 id, s32 value);
void sfc_apu_tick_timer(s32 timer);

// ---------------------------------------------------------------------------
// SPC700 core (time in units: 80 per SPC700 cycle, 6840 per scanline).
struct Spc700Registers {
  u16 pc;
  u8 a, x, y, sp;
  u8 c, h, v, nz, i;
  u16 p;          // direct-page base: 0 or $100
};
extern s32 spc_balance;               // units left to the end of the current scanline
void spc700_reset();
s32 spc700_execute(s32 budget);       // runs while the budget lasts; returns what is left
void spc700_run_line();
void spc700_catch_up();               // runs up to the 65816's position in the line
void spc700_set_registers(u32 pc, u32 a, u32 x, u32 y, u32 sp, u32 psw);
void spc700_get_registers(Spc700Registers *out);
u8 spc700_get_psw();                  // the status byte as PUSH PSW stores it
void spc700_state_save();
void spc700_state_load();
s32 spc700_cycles(u8 opcode);         // the cycle table (not-taken cost of a branch)

// ---------------------------------------------------------------------------
// SPC700 I/O registers and DSP register file.
u8 spc700_io_read(u32 address);       // $00-$FF
void spc700_io_write(u32 address, u8 value);
u8 sfc_dsp_read(u32 reg);             // $00-$7F; ENDX clears when read
void sfc_dsp_write(u32 reg, u8 value);
void sfc_apu_map_boot(s32 flag);

// ---------------------------------------------------------------------------
// DSP voices, mixer and echo.
struct DspVoice {
  s16 ring[DSP_RING_LENGTH];
  const s16 *source;      // ring, or the noise table
  s32 length;             // 32 or 8192
  u32 position;           // below length
  u16 start, loop, block; // block 0 = silence
  s32 last_nibble, history1, history2, reserved;
  s32 keyed;
  s32 echo_enable;
  s32 prev_step;
  u32 phase;              // 24-bit fraction of a sample
  s32 gain_left, gain_right;
  s32 prev_left, prev_right;
  s32 env_level;          // 0..$7FFF
  u8 adsr1, adsr2, gain;
  s32 env_phase;          // 0 attack, 1 decay, 2 sustain
  s32 env_time;           // time credit, may be negative
};
extern DspVoice sfc_dsp_voices[8];
extern s16 dsp_noise_table[DSP_NOISE_LENGTH];
extern s16 dsp_echo_ring[65536];
extern s32 dsp_echo_pos;

void sfc_dsp_reset();                 // voices, noise table, echo ring
void sfc_dsp_build_noise();
void sfc_dsp_select_source(s32 voice);   // ring or noise table, from NON
void sfc_dsp_key_on(s32 voice);
void sfc_dsp_key_off(s32 voice);
void sfc_dsp_decode_brr(s32 voice, u32 position);
void sfc_dsp_sample_end(s32 voice);
void sfc_dsp_step_envelopes();
s32 sfc_dsp_echo_volume(s32 value);
s32 sfc_dsp_echo_kernel(s32 rate, s32 *kernel, s32 capacity);   // entries built
s32 sfc_sound_mix(SampleRecord *record);
