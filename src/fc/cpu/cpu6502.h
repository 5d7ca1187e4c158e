// The Famicom's 6502: NMOS instruction set with decimal mode, counted in cycles
// against a 113-cycle scanline budget. fc_run enters cpu6502_run; the memory map
// reaches it through the stall and break requests, the Disk System through the
// register accessors.
#pragma once
#include "frontend/types.h"

constexpr s32 CPU6502_LINE_CYCLES = 113;
constexpr u16 CPU6502_VECTOR_NMI = 0xFFFA;
constexpr u16 CPU6502_VECTOR_RESET = 0xFFFC;
constexpr u16 CPU6502_VECTOR_IRQ = 0xFFFE;
constexpr u32 CPU6502_PENDING_IRQ = 0x1;
constexpr u32 CPU6502_PENDING_NMI = 0x2;

// The register file. N and Z are kept as the last result byte; the other flags
// are nonzero when set. P is only assembled when pushed or asked for.
struct Cpu6502Regs {
  u16 pc;
  u8 a, x, y, s;
  u8 flag_c, flag_z, flag_i, flag_d, flag_b, flag_v, flag_n;
  u32 pending;
  s32 cycles_left;
  s32 stall;
  s32 break_request;
};

extern Cpu6502Regs cpu6502;

void cpu6502_reset();
void cpu6502_run();                 // returns at the first line end with the run flag cleared
void cpu6502_request_break();
void cpu6502_add_stall(s32 cycles);
s32 cpu6502_state_load(s32 version);           // section "FAMICOM CPU" into scratch; applied by cpu6502_state_apply
void cpu6502_state_apply();
s32 cpu6502_state_save();

u8 cpu6502_get_a();
u8 cpu6502_get_x();
u8 cpu6502_get_y();
u8 cpu6502_get_s();
u16 cpu6502_get_pc();
u8 cpu6502_get_p();
void cpu6502_set_a(u8 value);
void cpu6502_set_x(u8 value);
void cpu6502_set_y(u8 value);
void cpu6502_set_s(u8 value);
void cpu6502_set_pc(u16 value);
void cpu6502_set_p(u8 value);       // PLP's rule: each bit in place, bit 5 dropped

// Status byte as pushed: bit 5 always 1 as on the chip (programs test it
// after PHP / PLA), B as stored.
inline u8 cpu6502_pack_p(const Cpu6502Regs &r) {
  return (u8)(0x20 | (r.flag_n & 0x80) | (r.flag_v ? 0x40 : 0) | (r.flag_b ? 0x10 : 0) | (r.flag_d ? 0x08 : 0) |
              (r.flag_i ? 0x04 : 0) | (r.flag_z == 0 ? 0x02 : 0) | (r.flag_c ? 0x01 : 0));
}
inline void cpu6502_unpack_p(Cpu6502Regs &r, u8 p) {
  r.flag_c = p & 1;
  r.flag_z = (u8)((p & 2) ^ 2);
  r.flag_i = p & 4;
  r.flag_d = p & 8;
  r.flag_b = p & 0x10;
  r.flag_v = p & 0x40;
  r.flag_n = p & 0x80;
}

// Cycles charged per opcode (branches: not taken; a taken branch adds one).
extern const u8 cpu6502_cycle_table[256];
