// LR35902 processor core of the Game Boy, its tick scheduler (one tick every 36
// processor clocks, 72 at double speed), the DIV/TIMA timer, and the interrupt,
// speed (KEY1) registers. Flags are kept apart from F and built on PUSH AF.
#pragma once
#include "frontend/types.h"

constexpr u16 GB_REG_DIV_FF04 = 0xFF04;
constexpr u16 GB_REG_TIMA_FF05 = 0xFF05;
constexpr u16 GB_REG_TMA_FF06 = 0xFF06;
constexpr u16 GB_REG_TAC_FF07 = 0xFF07;
constexpr u16 GB_REG_IF_FF0F = 0xFF0F;
constexpr u16 GB_REG_KEY1_FF4D = 0xFF4D;
constexpr u16 GB_REG_IE_FFFF = 0xFFFF;

constexpr u8 GB_IRQ_VBLANK = 0x01;
constexpr u8 GB_IRQ_STAT = 0x02;
constexpr u8 GB_IRQ_TIMER = 0x04;
constexpr u8 GB_IRQ_SERIAL = 0x08;
constexpr u8 GB_IRQ_JOYPAD = 0x10;

constexpr s32 GB_TICKS_PER_SECOND = 110880;
constexpr s32 GB_CLOCK_WRAP = 65536 * 36;   // range of gb_cpu_clock differences

struct GbCpuRegs {
  u16 pc, sp;
  u16 bc, de, hl;
  u8 a, f;
  u8 zero_result;     // 0 means Z set
  u8 flag_subtract;   // nonzero = N
  u8 flag_half;       // nonzero = H
  u8 flag_carry;      // 0 / 1
  u8 flag_overflow;   // kept for the state file only
};

extern GbCpuRegs gb_cpu;
extern u8 gb_irq_disabled;
extern u8 gb_irq_flags;     // IF $FF0F
extern u8 gb_irq_enable;    // IE $FFFF
extern u8 gb_key1;          // KEY1 $FF4D
extern u8 gb_ei_delay;
extern u8 gb_irq_recheck;
extern s32 gb_slice_clocks;
extern u16 gb_tick_countdown;
extern s32 gb_clocks_per_tick;
extern s32 gb_speed;

void gb_cpu_reset();
s32 gb_cpu_run();
void gb_cpu_step();   // one instruction of the loop, with its tick and interrupt check (traces)
u8 gb_tick();
s32 gb_timer_tick(s32 ticks);
s32 gb_cpu_clock();
void gb_cpu_add_stall(s32 clocks);
void gb_cpu_end_slice();
void gb_cpu_stop();
void gb_cpu_undefined(u32 opcode, u32 address);
u8 gb_key1_read(u32 address);
void gb_key1_write(u32 address, u32 value);
u8 gb_irq_read(u32 address);
void gb_irq_write(u32 address, u32 value);
u8 gb_cpu_flags_byte();          // F as PUSH AF builds it
void gb_cpu_set_flags_byte(u8 f);   // as POP AF stores it

// Runs exactly one instruction against a flat 64 KB memory with nothing mapped
// (no ticks, no interrupt check); returns the clocks charged. Used by the
// per-instruction vector tests.
s32 gb_cpu_step_flat(u8 *memory);

// Instruction clocks and lengths as the fetch charges them.
extern const u8 gb_opcode_clocks[256];
extern const u8 gb_opcode_length[256];

// The "GAMEBOY CPU" section, parsed into scratch and applied separately.
struct GbCpuSection {
  GbCpuRegs regs;
  u8 irq_disabled, key1, irq_flags, irq_enable;
};
s32 gb_cpu_state_read(GbCpuSection *out);
void gb_cpu_state_apply(const GbCpuSection *in);
s32 gb_cpu_state_save();
// The scheduler's part of the "GAMEBOY Extra" section: s32 slice clocks, u16
// tick countdown, u8 interrupt recheck, u8 EI delay, s32 DIV and TIMA
// accumulators, s32 ticks since the last frame end.
struct GbCpuExtra {
  s32 slice_clocks;
  u16 tick_countdown;
  u8 irq_recheck, ei_delay;
  s32 div_acc, tima_acc, ticks_since_frame;
};
s32 gb_cpu_extra_read(GbCpuExtra *out);
void gb_cpu_extra_apply(const GbCpuExtra *in);
s32 gb_cpu_extra_save();
