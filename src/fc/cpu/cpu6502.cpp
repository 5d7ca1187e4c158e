// The 6502 run loop, interrupts, accessors and the "FAMICOM CPU" state section.
#include "fc/cpu/cpu6502.h"
#include "fc/cpu/cpu6502_exec.h"
#include "fc/fc_internal.h"
#include "fc/memory.h"
#include "frontend/frontend.h"
#include "frontend/stream.h"

Cpu6502Regs cpu6502;
static Cpu6502Regs scratch;

// Cycles per opcode. No page-crossing penalties; a taken branch adds one.
// The $02 halt charges the rest of the line by itself.
const u8 cpu6502_cycle_table[256] = {
  // x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
     7, 6, 0, 5, 5, 3, 5, 5, 3, 2, 2, 5, 5, 4, 6, 5,   // 0x
     2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,   // 1x
     6, 6, 5, 5, 3, 3, 5, 5, 4, 2, 2, 5, 4, 4, 6, 5,   // 2x
     2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,   // 3x
     6, 6, 5, 5, 5, 3, 5, 5, 3, 2, 2, 5, 3, 4, 6, 5,   // 4x
     2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,   // 5x
     6, 6, 5, 5, 5, 3, 5, 5, 4, 2, 2, 5, 6, 4, 6, 5,   // 6x
     2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,   // 7x
     5, 6, 5, 5, 3, 3, 3, 5, 2, 5, 2, 5, 4, 4, 4, 5,   // 8x
     2, 6, 5, 5, 4, 4, 4, 5, 2, 5, 2, 5, 5, 5, 5, 5,   // 9x
     2, 6, 2, 5, 3, 3, 3, 5, 2, 2, 2, 5, 4, 4, 4, 5,   // Ax
     2, 5, 5, 5, 4, 4, 4, 5, 2, 4, 2, 5, 4, 4, 4, 5,   // Bx
     2, 6, 5, 5, 3, 3, 5, 5, 2, 2, 2, 5, 4, 4, 6, 5,   // Cx
     2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,   // Dx
     2, 6, 5, 5, 3, 3, 5, 5, 2, 2, 2, 5, 4, 4, 6, 5,   // Ex
     2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,   // Fx
};

void FcBus::trap(u8 service) { fds_bios_trap(service); }

static u16 read_vector(u16 address) {
  return (u16)(FcBus::fetch(address) | FcBus::fetch((u16)(address + 1)) << 8);
}

static void push(u8 value) {
  fc_work_ram[0x100 + cpu6502.s] = value;
  cpu6502.s--;
}

static void enter_interrupt(u16 vector) {
  push((u8)(cpu6502.pc >> 8));
  push((u8)cpu6502.pc);
  push(cpu6502_pack_p(cpu6502));
  cpu6502.flag_d = 0;
  cpu6502.flag_i = 1;
  cpu6502.pc = read_vector(vector);
}

void cpu6502_reset() {
  Cpu6502Regs &r = cpu6502;
  r.pc = read_vector(CPU6502_VECTOR_RESET);
  r.a = r.x = r.y = 0;
  r.s = 0xFF;
  r.flag_c = 0;
  r.flag_z = 1;
  r.flag_i = 1;
  r.flag_d = r.flag_b = r.flag_v = 0;
  r.flag_n = 0;
  r.pending = 0;
  r.cycles_left = CPU6502_LINE_CYCLES;
  r.stall = 0;
  r.break_request = 0;
}

void cpu6502_run() {
  Cpu6502Regs &r = cpu6502;
  frontend_running = -1;
  // The line's budget carries over from the previous call (reset and state
  // load set it), so stopping for a command leaves the run as it was.
  r.stall = 0;
  for (;;) {
    cpu6502_execute<FcBus>(r);
    r.cycles_left -= r.stall;
    r.stall = 0;
    r.break_request = 0;
    bool line_end = r.cycles_left < 0;
    if (line_end) {
      if (fc_line_end()) r.pending |= CPU6502_PENDING_NMI;
      if (fc_line_irq()) r.pending |= CPU6502_PENDING_IRQ;
    }
    if (r.pending & CPU6502_PENDING_NMI) {
      r.pending &= ~CPU6502_PENDING_NMI;
      // A halted program sits on its $02; the NMI returns past it.
      if (FcBus::fetch(r.pc) == 0x02) r.pc++;
      enter_interrupt(CPU6502_VECTOR_NMI);
    } else if (!r.flag_i && (r.pending & CPU6502_PENDING_IRQ)) {
      r.pending &= ~CPU6502_PENDING_IRQ;
      enter_interrupt(CPU6502_VECTOR_IRQ);
    }
    // The budget grows only at a real line end: a break after CLI or RTI must
    // not stretch the line, or interrupt-heavy programs never reach the frame end.
    if (line_end) {
      r.cycles_left += CPU6502_LINE_CYCLES;
      if ((frontend_running & 0xFF) == 0) return;
    }
  }
}

void cpu6502_request_break() { cpu6502.break_request = -1; }
void cpu6502_add_stall(s32 cycles) { cpu6502.stall += cycles; }

u8 cpu6502_get_a() { return cpu6502.a; }
u8 cpu6502_get_x() { return cpu6502.x; }
u8 cpu6502_get_y() { return cpu6502.y; }
u8 cpu6502_get_s() { return cpu6502.s; }
u16 cpu6502_get_pc() { return cpu6502.pc; }
u8 cpu6502_get_p() { return cpu6502_pack_p(cpu6502); }
void cpu6502_set_a(u8 value) { cpu6502.a = value; }
void cpu6502_set_x(u8 value) { cpu6502.x = value; }
void cpu6502_set_y(u8 value) { cpu6502.y = value; }
void cpu6502_set_s(u8 value) { cpu6502.s = value; }
void cpu6502_set_pc(u16 value) { cpu6502.pc = value; }
void cpu6502_set_p(u8 value) { cpu6502_unpack_p(cpu6502, value); }

static const char CPU_TAG[] = "FAMICOM CPU";

s32 cpu6502_state_save() {
  const Cpu6502Regs &r = cpu6502;
  if (stream_write_tag(CPU_TAG)) return -1;
  stream_write_u8(r.a);
  stream_write_u8(r.x);
  stream_write_u8(r.y);
  stream_write_u8(r.s);
  stream_write_u16(r.pc);
  stream_write_u8(r.flag_c);
  stream_write_u8(r.flag_z);
  stream_write_u8(r.flag_v);
  stream_write_u8(r.flag_b);
  stream_write_u8(r.flag_d);
  stream_write_u8(r.flag_i);
  stream_write_u8(r.flag_n);
  stream_write_u32(r.pending);
  return stream_write_u32((u32)r.cycles_left);
}

s32 cpu6502_state_load(s32 version) {
  if (stream_expect_tag(CPU_TAG)) return -1;
  u8 bytes[17];
  if (stream_read_block(bytes, 17)) return -1;
  Cpu6502Regs &r = scratch;
  r = cpu6502;
  r.a = bytes[0];
  r.x = bytes[1];
  r.y = bytes[2];
  r.s = bytes[3];
  r.pc = (u16)(bytes[4] | bytes[5] << 8);
  // Flags are stored as held: nonzero = set, the Z byte 0 = Z set.
  r.flag_c = bytes[6];
  r.flag_z = bytes[7];
  r.flag_v = bytes[8];
  r.flag_b = bytes[9];
  r.flag_d = bytes[10];
  r.flag_i = bytes[11];
  r.flag_n = bytes[12];
  r.pending = bytes[13] & 0x3;   // only the IRQ and NMI bits mean anything
  // Older files start the line with a full budget; a stored budget is at most
  // one full line, and below zero by what stalls (sprite DMAs) still owe.
  r.cycles_left = CPU6502_LINE_CYCLES;
  if (version >= FC_STATE_VERSION) {
    s32 left = (s32)stream_read_u32();
    if (stream_failed() || left < -(1 << 20) || left > CPU6502_LINE_CYCLES) return -1;
    r.cycles_left = left;
  }
  return 0;
}

void cpu6502_state_apply() { cpu6502 = scratch; }
