// 65816 control flow: the status byte, the mode switches that decide the
// widths, the software interrupts and the block moves. The widths and the
// dispatch table change only at a line-end pass, so every instruction that can
// change M, X or E asks for one.
#pragma once
#include <cstdio>

#include "sfc/cpu/cpu65816_data.h"

namespace cpu65816 {

CPU_INLINE u8 pack_p() {
  return (u8)((r.n & 0x80) | (r.v ? 0x40 : 0) | (r.m ? 0x20 : 0) | (r.xflag ? 0x10 : 0) | (r.dflag ? 0x08 : 0) |
              (r.i ? 0x04 : 0) | (r.z == 0 ? 0x02 : 0) | (r.c ? 0x01 : 0));
}

// E forces both widths to 8 bits; an 8-bit index register has a zero high byte.
CPU_INLINE void force_widths() {
  if (r.e) {
    r.m = 1;
    r.xflag = 1;
  }
  if (r.xflag) {
    r.x &= 0xFF;
    r.y &= 0xFF;
  }
}

CPU_INLINE void unpack_p(u8 p) {
  r.c = p & 0x01;
  r.i = p & 0x04;
  r.dflag = p & 0x08;
  r.xflag = p & 0x10;
  r.m = p & 0x20;
  r.v = p & 0x40;
  r.n = p & 0x80;
  r.z = (u16)((p & 0x02) ^ 0x02);
  force_widths();
}

// REP, SEP, PLP: new widths from the next instruction on.
CPU_INLINE void set_p(u8 p) {
  unpack_p(p);
  cpu65816_exit_request = -1;
}

CPU_INLINE void op_xce() {
  u8 old_e = r.e;
  r.e = r.c ? 1 : 0;
  r.c = old_e ? 1 : 0;
  if (r.e) {
    r.m = 1;
    r.xflag = 1;
    r.s = (u16)(0x0100 | (r.s & 0xFF));
    r.x &= 0xFF;
    r.y &= 0xFF;
  }
  cpu65816_exit_request = -1;
}

// RTI: P, PC, and in native mode PBR.
CPU_INLINE void op_rti() {
  unpack_p(pull8());
  u32 pc = pull16();
  if (!r.e) pc |= (u32)pull8() << 16;
  r.pc = pc;
  cpu65816_exit_request = -1;
}

// BRK and COP; pc is the address of the instruction.
CPU_INLINE void software_interrupt(u32 pc, u16 native_vector, bool emulation_frame) {
  u32 ret = pc_add(pc, 2);
  if (emulation_frame) {
    r.xflag = 1;   // the B bit
    push16((u16)ret);
    push8((u8)(pack_p() | 0x10));
  } else {
    push8((u8)(ret >> 16));
    push16((u16)ret);
    push8(pack_p());
  }
  r.dflag = 0;
  r.i = 1;
  r.pc = read16(emulation_frame ? CPU65816_VECTOR_BRK_EMULATION : native_vector);
}

// MVN / MVP move one byte per execution; the instruction repeats itself until
// A runs out. Operand bytes: destination bank, then source bank.
template <bool X8, int Step> CPU_INLINE void block_move(u32 pc, u32 operand) {
  u32 destination = operand & 0xFF;
  u32 source = (operand >> 8) & 0xFF;
  r.dbr = destination << 16;
  u8 value = read8(source << 16 | r.x);
  write8(r.dbr | r.y, value);
  if (X8) {
    r.x = (u16)((r.x + Step) & 0xFF);
    r.y = (u16)((r.y + Step) & 0xFF);
  } else {
    r.x = (u16)(r.x + Step);
    r.y = (u16)(r.y + Step);
  }
  u16 count = r.a;
  r.a = (u16)(count - 1);
  r.pc = count != 0 ? pc : pc_add(pc, 3);
}

CPU_INLINE void report_undefined(u8 opcode, u32 pc) {
  std::printf("Undefined Instruction %02X at %04X\n", opcode, pc);
}

}  // namespace cpu65816
