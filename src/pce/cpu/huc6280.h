// HuC6280 processor core: the 65C02 instruction set with Hudson's additions
// (MPR banking, block moves, T mode, ST0-ST2), run in half-scanline slices by
// pce_run. Interrupts are taken only at a slice end.
#pragma once
#include "frontend/types.h"

// Interrupt controller registers at $1402/$1403 and the bits of both.
constexpr u32 HUC6280_REG_IRQ_MASK_1402 = 2;
constexpr u32 HUC6280_REG_IRQ_STATUS_1403 = 3;
constexpr u8 HUC6280_IRQ2 = 0x1;
constexpr u8 HUC6280_IRQ1 = 0x2;
constexpr u8 HUC6280_TIRQ = 0x4;

// Vectors (logical addresses, read from the bank that MPR7 maps).
constexpr u16 HUC6280_VECTOR_IRQ2_BRK = 0xFFF6;
constexpr u16 HUC6280_VECTOR_IRQ1 = 0xFFF8;
constexpr u16 HUC6280_VECTOR_TIRQ = 0xFFFA;
constexpr u16 HUC6280_VECTOR_RESET = 0xFFFE;

// The register block. Flags are bytes: C, I, D, B, V nonzero = set; the Z flag
// is set when the z byte is 0; the N flag is bit 7 of the n byte.
struct Huc6280Registers {
  u16 pc;
  u8 a, x, y, s;
  u8 c, z, i, d, b, v, n;
};

extern Huc6280Registers huc6280_regs;
extern u8 huc6280_irq_status;
extern u8 huc6280_irq_request;
extern u8 huc6280_irq_mask;
extern s32 huc6280_cycles_left;            // cycles left in the current slice
extern s32 huc6280_break;                  // nonzero ends the slice after this instruction
extern s32 huc6280_cycles_per_half_line;   // slice budget (7160 kHz -> 227)
extern s32 huc6280_clock_khz;
// Zero page ($00-$FF) and stack ($100-$1FF): work-RAM bank $F8, never through the MPRs.
extern u8 *huc6280_zero_page;

void huc6280_reset();
void huc6280_run();                  // until a slice end finds frontend_running cleared
s32 huc6280_step(s32 t_mode);        // one instruction (t_mode: as if right after SET); cycles charged
void huc6280_request_break();
void huc6280_set_clock_khz(s32 khz); // also sets the slice budget
u8 huc6280_irq_read(u32 offset);
void huc6280_irq_write(u32 offset, u8 value);

u8 huc6280_get_a();
u8 huc6280_get_x();
u8 huc6280_get_y();
u8 huc6280_get_s();
u16 huc6280_get_pc();
u8 huc6280_get_mpr(s32 n);
u8 huc6280_get_p();                  // assembled with T = 0
void huc6280_set_pc(u16 value);
void huc6280_set_p(u8 value);        // each bit into its flag byte (bit 5 ignored)

// "PC-Engine CPU" state section. Loading is staged: parse into a scratch copy,
// apply only when the whole state file has been read.
struct Huc6280State {
  Huc6280Registers regs;
  u8 irq_status, irq_mask;
};
s32 huc6280_state_parse(Huc6280State *out);
void huc6280_state_apply(const Huc6280State *in);   // also starts a fresh slice budget
s32 huc6280_state_save();
// What "PC-Engine CPU" leaves out, in the "PC-Engine Extra" section.
struct Huc6280Extra {
  s32 cycles_left;
  u8 irq_request;
};
s32 huc6280_extra_save();
s32 huc6280_extra_parse(Huc6280Extra *out);
void huc6280_extra_apply(const Huc6280Extra *in);
