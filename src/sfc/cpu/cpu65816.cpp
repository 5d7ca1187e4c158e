// The 65816's register block, reset, run entry, the line-end pass with NMI and
// IRQ entry, the services for the picture processor and the sound unit, and the
// "SUPER FAMICOM CPU" state section.
#include "sfc/cpu/cpu65816.h"

#include "frontend/frontend.h"
#include "frontend/stream.h"
#include "sfc/cpu/cpu65816_control.h"
#include "sfc/cpu/cpu65816_dispatch.h"
#include "sfc/sfc_internal.h"

Cpu65816Registers cpu65816_regs;
s32 cpu65816_cycles_left;
s32 cpu65816_exit_request;
u32 cpu65816_pending;
s32 cpu65816_fast_cycle = 30;
static Cpu65816Table cpu65816_ops = nullptr;

// Base cycles per opcode; the charge depends on nothing else.
const u8 cpu65816_base_cycles[256] = {
  // x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
     8, 6, 8, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,   // 0x
     2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,   // 1x
     6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,   // 2x
     2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,   // 3x
     7, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,   // 4x
     2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,   // 5x
     6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,   // 6x
     2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,   // 7x
     2, 6, 3, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,   // 8x
     2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,   // 9x
     2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,   // Ax
     2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,   // Bx
     2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 4, 5,   // Cx
     2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,   // Dx
     2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,   // Ex
     2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,   // Fx
};

u8 cpu65816_pack_p() { return cpu65816::pack_p(); }
void cpu65816_unpack_p(u8 p) { cpu65816::unpack_p(p); }

// The widths are folded into the choice of table, made only here.
static void select_table() {
  Cpu65816Registers &r = cpu65816_regs;
  if (r.e) {
    r.x &= 0xFF;
    r.y &= 0xFF;
    cpu65816_ops = cpu65816_ops_m8_x8;
  } else if (!r.xflag) {
    cpu65816_ops = r.m ? cpu65816_ops_m8_x16 : cpu65816_ops_m16_x16;
  } else {
    r.x &= 0xFF;
    r.y &= 0xFF;
    cpu65816_ops = r.m ? cpu65816_ops_m8_x8 : cpu65816_ops_m16_x8;
  }
}

static bool budget_kept;   // cpu65816_cycles_left holds a budget to carry on with

void cpu65816_reset() {
  for (s32 i = 0; i < 256; i++) {
    cpu65816_cost_slow[i] = cpu65816_base_cycles[i] * 40;
    cpu65816_cost_fast[i] = cpu65816_base_cycles[i] * 30;
  }
  cpu65816_fast_cycle = 30;
  Cpu65816Registers &r = cpu65816_regs;
  r.a = r.x = r.y = 0;
  r.s = 0x01FF;
  r.d = 0;
  r.dbr = 0;
  r.pc = cpu65816::raw_read16(CPU65816_VECTOR_RESET);
  r.c = 0;
  r.z = 1;
  r.i = 1;
  r.dflag = 0;
  r.xflag = 1;
  r.m = 1;
  r.v = 0;
  r.n = 0;
  r.e = 1;
  cpu65816_cycles_left = 0;
  cpu65816_pending = 0;
  budget_kept = false;
}

void cpu65816_step() {
  select_table();
  Cpu65816Registers &r = cpu65816_regs;
  cpu65816_step_in(r.m, r.xflag);
}

// NMI and IRQ: the native frame and vectors in both modes, no cycles charged.
// A WAI being waited on is stepped over so the handler returns past it.
static void enter_interrupt(u16 vector) {
  Cpu65816Registers &r = cpu65816_regs;
  u32 pc = r.pc;
  if (cpu65816::raw_read8(pc) == 0xCB) pc = cpu65816::pc_add(pc, 1);
  cpu65816::push8((u8)(pc >> 16));
  cpu65816::push16((u16)pc);
  cpu65816::push8(cpu65816::pack_p());
  r.dflag = 0;
  r.i = 1;
  r.pc = cpu65816::raw_read16(vector);
}

static bool irq_line() { return sfc_io_page && (sfc_io_page[0x4211] & 0x80); }

// Between two instructions: the scanline hooks when the line is used up, the
// NMI pipeline, the IRQ, and the way back to the frontend. True = return.
static bool line_end_pass() {
  cpu65816_exit_request = 0;
  if (cpu65816_cycles_left < 0) {
    if (sfc_line_end()) cpu65816_pending |= CPU65816_IRQ_REPORTED;
    if (sfc_vblank_check()) cpu65816_pending |= CPU65816_NMI_WAIT2;
    cpu65816_cycles_left += sfc_line_cycles;
  }
  if (cpu65816_pending & CPU65816_NMI_DUE) {
    cpu65816_pending &= ~CPU65816_NMI_DUE;
    enter_interrupt(CPU65816_VECTOR_NMI);
  } else {
    if (cpu65816_pending & CPU65816_NMI_WAIT1) {
      cpu65816_pending = (cpu65816_pending & ~CPU65816_NMI_WAIT1) | CPU65816_NMI_DUE;
      cpu65816_exit_request = -1;
    }
    if (cpu65816_pending & CPU65816_NMI_WAIT2) {
      cpu65816_pending = (cpu65816_pending & ~CPU65816_NMI_WAIT2) | CPU65816_NMI_WAIT1;
      cpu65816_exit_request = -1;
    }
    if (!cpu65816_regs.i && irq_line()) {
      cpu65816_pending &= ~CPU65816_IRQ_REPORTED;
      enter_interrupt(CPU65816_VECTOR_IRQ);
    }
  }
  if ((frontend_running & 0xFF) == 0) return true;
  select_table();
  return false;
}

// The first run after a reset starts with a full line; later runs, and the
// first run after a state load, carry on with the budget left, so that
// stopping for a command (or saving and loading there) leaves the run as it was.
void cpu65816_run() {
  frontend_running = -1;
  if (!budget_kept) cpu65816_cycles_left = sfc_line_cycles;
  budget_kept = true;
  cpu65816_exit_request = 0;
  select_table();
  for (;;) {
    cpu65816_ops();
    if (line_end_pass()) return;
  }
}

s32 cpu65816_get_cycles() { return cpu65816_cycles_left; }
void cpu65816_add_stall(s32 bytes) { cpu65816_cycles_left -= cpu65816_fast_cycle * bytes; }
s32 cpu65816_get_a() { return cpu65816_regs.a; }
s32 cpu65816_get_x() { return cpu65816_regs.x; }
s32 cpu65816_get_y() { return cpu65816_regs.y; }
s32 cpu65816_get_s() { return cpu65816_regs.s; }
s32 cpu65816_get_d() { return cpu65816_regs.d; }
s32 cpu65816_get_pc() { return (s32)(cpu65816_regs.pc & 0xFFFFFF); }
s32 cpu65816_get_pbr() { return (s32)((cpu65816_regs.pc >> 16) & 0xFF); }
s32 cpu65816_get_dbr() { return (s32)((cpu65816_regs.dbr >> 16) & 0xFF); }
s32 cpu65816_get_p() { return cpu65816::pack_p() | (cpu65816_regs.e ? 0x100 : 0); }
void cpu65816_set_pc(s32 value) { cpu65816_regs.pc = (cpu65816_regs.pc & 0xFF0000) | ((u32)value & 0xFFFF); }

static const char CPU_TAG[] = "SUPER FAMICOM CPU";

s32 cpu65816_state_save() {
  const Cpu65816Registers &r = cpu65816_regs;
  if (stream_write_tag(CPU_TAG)) return -1;
  stream_write_u16(r.a);
  stream_write_u16(r.x);
  stream_write_u16(r.y);
  stream_write_u16(r.s);
  stream_write_u16(r.pc & 0xFFFF);
  stream_write_u16(r.d);
  stream_write_u32(r.pc & 0xFF0000);
  stream_write_u32(r.dbr & 0xFF0000);
  stream_write_u16((u32)cpu65816::pack_p() | (r.e ? 0x100u : 0u));
  stream_write_u32((u32)cpu65816_cycles_left);
  stream_write_u16(cpu65816_pending & 0xFFFF);
  return 0;
}

s32 cpu65816_state_load() {
  if (stream_expect_tag(CPU_TAG)) return -1;
  Cpu65816Registers &r = cpu65816_regs;
  r.a = (u16)stream_read_u16();
  r.x = (u16)stream_read_u16();
  r.y = (u16)stream_read_u16();
  r.s = (u16)stream_read_u16();
  u32 pc = stream_read_u16();
  r.d = (u16)stream_read_u16();
  r.pc = (stream_read_u32() & 0xFF0000) | pc;
  r.dbr = stream_read_u32() & 0xFF0000;
  u32 p = stream_read_u16();
  r.e = (p >> 8) & 0xFF ? 1 : 0;
  cpu65816::unpack_p((u8)p);
  cpu65816_cycles_left = (s32)stream_read_u32();
  cpu65816_pending = stream_read_u16() & (CPU65816_IRQ_REPORTED | CPU65816_NMI_DUE | CPU65816_NMI_WAIT1 |
                                          CPU65816_NMI_WAIT2);
  cpu65816_exit_request = -1;
  budget_kept = true;
  return 0;
}
