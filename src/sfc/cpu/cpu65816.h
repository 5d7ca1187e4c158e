// The Super Famicom's main processor, a WDC 65C816, run one scanline budget of
// cycle units at a time. sfc_run enters cpu65816_run; the machine's scanline
// hooks, NMI and IRQ are taken in the line-end pass between instructions.
#pragma once
#include "frontend/types.h"

// Interrupt pipeline bits of cpu65816_pending.
constexpr u32 CPU65816_IRQ_REPORTED = 0x1;
constexpr u32 CPU65816_NMI_DUE = 0x2;
constexpr u32 CPU65816_NMI_WAIT1 = 0x4;
constexpr u32 CPU65816_NMI_WAIT2 = 0x8;

// Vectors in bank 0.
constexpr u16 CPU65816_VECTOR_COP = 0xFFE4;
constexpr u16 CPU65816_VECTOR_BRK = 0xFFE6;
constexpr u16 CPU65816_VECTOR_NMI = 0xFFEA;
constexpr u16 CPU65816_VECTOR_IRQ = 0xFFEE;
constexpr u16 CPU65816_VECTOR_RESET = 0xFFFC;
constexpr u16 CPU65816_VECTOR_BRK_EMULATION = 0xFFFE;

// The register block. Flags are bytes, nonzero when set; N is bit 7 of n and Z
// is set when z is 0. P exists only when assembled (cpu65816_pack_p).
struct Cpu65816Registers {
  u16 a, x, y, s, d;
  u32 pc;    // PBR in bits 16-23, PC in bits 0-15
  u32 dbr;   // DBR in bits 16-23
  u8 c, i, dflag, xflag, m, v, e;
  u8 n;
  u16 z;
};

extern Cpu65816Registers cpu65816_regs;
extern s32 cpu65816_cycles_left;     // units left in this scanline; counts down
extern s32 cpu65816_exit_request;    // negative: run the line-end pass at the next boundary
extern u32 cpu65816_pending;         // CPU65816_IRQ_REPORTED ... CPU65816_NMI_WAIT2
extern s32 cpu65816_fast_cycle;      // 30: one extra cycle (taken branch, WDM) or one DMA byte
extern const u8 cpu65816_base_cycles[256];

void cpu65816_reset();
void cpu65816_run();                 // returns at the first line-end pass that finds the run flag cleared
void cpu65816_step();                // one instruction with the widths in force, no line-end pass (tests)
s32 cpu65816_state_load();           // section "SUPER FAMICOM CPU"
s32 cpu65816_state_save();

u8 cpu65816_pack_p();                // N V M X D I Z C
void cpu65816_unpack_p(u8 p);        // then the widths are forced as REP/SEP/PLP/RTI do
