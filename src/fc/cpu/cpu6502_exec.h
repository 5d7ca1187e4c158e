// The 6502 instruction dispatcher, written once over a bus policy so the same
// core runs the Famicom memory map and a flat 64 KB memory (the instruction
// vectors in the tests). Bus provides fetch (through the page table), read and
// write (data accesses), ram (work RAM for zero page and stack) and trap ($0B).
#pragma once
#include "fc/cpu/cpu6502.h"

// Decimal adjustment after addition: +6 for the low digit, +$60 (and carry)
// when the binary sum passed $99. V is left as it was; N and Z follow the result.
inline void cpu6502_adc(u8 &a, u8 m, u8 &fc, u8 &fv, u8 &fn, u8 &fz, u8 fd) {
  u32 sum = (u32)a + m + (fc ? 1 : 0);
  if (!fd) {
    // V is set when both operands have the same sign and the result has the other: 0x50 + 0x50 =
    // 0xA0 sets it. The carry below is bit 8 of the sum.
    fv = (u8)(~(a ^ m) & (a ^ sum) & 0x80);
    fc = (u8)(sum >> 8);
    a = (u8)sum;
  } else {
    u32 adjusted = sum;
    // The second test finds a carry out of the low digit that the digit itself no longer shows.
    // 0x19 + 0x28 is 0x41 in binary; bit 4 of a ^ m ^ sum is set, and adding 6 gives 0x47.
    if ((sum & 0x0F) > 9 || ((a ^ m ^ sum) & 0x10)) adjusted += 6;
    // Tests the binary sum, not the adjusted one. 0x99 + 0x01 is 0x9A, which becomes 0xA0 and then
    // 0x100: A is 0 with carry set.
    if (sum > 0x99) {
      adjusted += 0x60;
      fc = 1;
    } else {
      fc = 0;
    }
    a = (u8)adjusted;
  }
  fn = fz = a;
}

// Decimal adjustment after subtraction: -6 for the low digit, -$60 on a borrow.
inline void cpu6502_sbc(u8 &a, u8 m, u8 &fc, u8 &fv, u8 &fn, u8 &fz, u8 fd) {
  if (!fd) {
    // Subtracting is adding the complement, with carry set meaning no borrow, so the addition's C
    // and V come out right for this case too.
    cpu6502_adc(a, (u8)~m, fc, fv, fn, fz, 0);
    return;
  }
  s32 difference = (s32)a - m - (fc ? 0 : 1);
  s32 adjusted = difference;
  // Mirrors the addition: 0x42 - 0x15 is 0x2D, and taking off 6 gives 0x27. The exclusive-or
  // catches a borrow from the high digit when the low one looks valid.
  if ((difference & 0x0F) > 9 || ((a ^ m ^ difference) & 0x10)) adjusted -= 6;
  // 0x10 - 0x20 is -0x10; less 0x60 and cut to a byte it is 0x90, with carry clear for the borrow.
  if (difference < 0 || difference > 0x99) {
    adjusted -= 0x60;
    fc = 0;
  } else {
    fc = 1;
  }
  a = (u8)adjusted;
  fn = fz = a;
}

// A taken branch back to the zero-page load, compare or BIT just before it (a
// program polling a flag that only an interrupt can change): nothing can
// change the byte before the line budget runs out, so the whole turns that fit
// in it are counted off at once, leaving the budget where running them would.
// Only when the load, done again now, leaves every register and flag as it
// is: the byte may have changed between the load and the branch. target: the
// load's address; branch: the branch opcode; cycles: left after the branch.
template <class Bus>
inline s32 cpu6502_idle_turns(u16 target, u8 branch, s32 cycles, const u8 *ram, u8 a, u8 x, u8 y, u8 fc, u8 fz,
                              u8 fn, u8 fv) {
  u8 op = Bus::fetch(target);
  // The polled operand is a zero-page address, so the byte comes straight from work RAM and this
  // look causes no bus read.
  u8 m = ram[Bus::fetch((u16)(target + 1))];
  u8 reg;
  switch (op) {
    case 0xA5: reg = a; goto load;   // LDA
    case 0xA6: reg = x; goto load;   // LDX
    case 0xA4: reg = y; goto load;   // LDY
    load:
      // After a load the register and both flag bytes equal the loaded value. Any difference means
      // one more turn would change something, so it has to be run.
      if (reg != m || fz != m || fn != m) return cycles;
      break;
    case 0xC5: reg = a; goto compare;   // CMP
    case 0xE4: reg = x; goto compare;   // CPX
    case 0xC4: reg = y; goto compare;   // CPY
    compare:
      // A compare leaves its register alone; here the flags must match what comparing now would
      // give.
      if (fc != (reg >= m ? 1 : 0) || fz != (u8)(reg - m) || fn != fz) return cycles;
      break;
    case 0x24:   // BIT
      if (fz != (a & m) || fn != m || fv != (m & 0x40)) return cycles;
      break;
    default:
      return cycles;
  }
  if (cycles < 0) return cycles;
  // For LDA zero page and BNE a turn is 3 + 2 + 1 = 6 cycles. With 40 left, six turns are taken
  // off and 4 remain; the last turn then runs normally and ends at -2, just as seven real turns
  // would.
  s32 turn = cpu6502_cycle_table[op] + cpu6502_cycle_table[branch] + 1;
  return cycles - turn * (cycles / turn);
}

// Runs instructions while the line budget and the break request are not
// negative. The registers that change per instruction live in locals.
template <class Bus> inline void cpu6502_execute(Cpu6502Regs &r) {
  u16 pc = r.pc;
  u8 a = r.a, x = r.x, y = r.y, s = r.s;
  u8 fc = r.flag_c, fz = r.flag_z, fi = r.flag_i, fd = r.flag_d, fb = r.flag_b, fv = r.flag_v, fn = r.flag_n;
  s32 cycles = r.cycles_left;
  u8 *ram = Bus::ram();
  u8 m;
  u16 ea;

// The registers in r are stale while the loop runs. This has to come before anything that looks at
// them from outside, and LOAD_REGS after anything that may have changed them.
#define SAVE_REGS                                                                                  \
  r.pc = pc; r.a = a; r.x = x; r.y = y; r.s = s; r.flag_c = fc; r.flag_z = fz; r.flag_i = fi;    \
  r.flag_d = fd; r.flag_b = fb; r.flag_v = fv; r.flag_n = fn; r.cycles_left = cycles
#define LOAD_REGS                                                                                  \
  pc = r.pc; a = r.a; x = r.x; y = r.y; s = r.s; fc = r.flag_c; fz = r.flag_z; fi = r.flag_i;    \
  fd = r.flag_d; fb = r.flag_b; fv = r.flag_v; fn = r.flag_n; cycles = r.cycles_left
// Reads relative to the opcode, so an addressing macro must fetch its operand before it moves pc.
#define OPERAND Bus::fetch((u16)(pc + 1))
#define ABS16 ((u16)(Bus::fetch((u16)(pc + 1)) | Bus::fetch((u16)(pc + 2)) << 8))
// The E_ macros find the address and step over the instruction; the M_ macros also load m. Stores
// and read-modify-write instructions use the E_ form. These are several statements each, so they
// cannot stand as the body of a bare if.
#define E_ZP ea = OPERAND; pc += 2
// The cast keeps the indexed address in the zero page: operand 0xF0 with X = 0x20 gives 0x10.
#define E_ZPX ea = (u8)(OPERAND + x); pc += 2
#define E_ZPY ea = (u8)(OPERAND + y); pc += 2
#define E_ABS ea = ABS16; pc += 3
#define E_ABX ea = (u16)(ABS16 + x); pc += 3
#define E_ABY ea = (u16)(ABS16 + y); pc += 3
  // The pointer's second byte is not wrapped into the zero page: $FF reads $0100.
#define E_INX { u8 n = (u8)(OPERAND + x); ea = (u16)(ram[n] | ram[n + 1] << 8); } pc += 2
#define E_INY { u8 n = OPERAND; ea = (u16)((ram[n] | ram[n + 1] << 8) + y); } pc += 2
#define M_IMM m = OPERAND; pc += 2
#define M_ZP E_ZP; m = ram[ea]
#define M_ZPX E_ZPX; m = ram[ea]
#define M_ZPY E_ZPY; m = ram[ea]
// Absolute and indirect operands go through the bus, where an address need not be plain memory;
// zero-page operands use ram directly.
#define M_ABS E_ABS; m = Bus::read(ea)
#define M_ABX E_ABX; m = Bus::read(ea)
#define M_ABY E_ABY; m = Bus::read(ea)
#define M_INX E_INX; m = Bus::read(ea)
#define M_INY E_INY; m = Bus::read(ea)
#define DO_ADC cpu6502_adc(a, m, fc, fv, fn, fz, fd)
#define DO_SBC cpu6502_sbc(a, m, fc, fv, fn, fz, fd)
// Carry means no borrow, and V is left alone. Comparing 0x10 with 0x20 clears carry and leaves
// 0xF0, so N is set and Z is clear.
#define DO_CMP(reg) fc = (reg) >= m; fn = fz = (u8)((reg) - m)
// s is a byte, so the stack wraps within $0100-$01FF. It points at the next free place: PUSH
// stores and then lowers it, PULL raises it and then reads.
#define PUSH(v) ram[0x100 + s] = (v); s--
#define PULL() ram[0x100 + (u8)++s]
// The same layout as cpu6502_pack_p, built from the locals; the two must agree, as interrupts push
// P through that function and RTI takes it apart here.
#define PACK_P() (u8)(0x20 | (fn & 0x80) | (fv ? 0x40 : 0) | (fb ? 0x10 : 0) | (fd ? 0x08 : 0) | (fi ? 0x04 : 0) | (fz == 0 ? 0x02 : 0) | (fc ? 0x01 : 0))
// fz holds a result byte that is zero when Z is set, so the pulled bit is inverted. Carry must
// come out as 0 or 1, because the rotates shift it into the operand as it is.
#define UNPACK_P(p) { u8 pulled = (p); fc = pulled & 1; fz = (u8)((pulled & 2) ^ 2); fi = pulled & 4; fd = pulled & 8; fb = pulled & 0x10; fv = pulled & 0x40; fn = pulled & 0x80; }
// The offset counts from the instruction after the branch. An offset of -4 leads back over the
// two-byte branch to a possible two-byte instruction before it, the shape cpu6502_idle_turns looks
// for. A bus takes part only if it declares skip_idle.
#define BRANCH(cond) { s8 offset = (s8)OPERAND; pc += 2; if (cond) { pc = (u16)(pc + offset); cycles -= 1; \
    if constexpr (requires { Bus::skip_idle; }) \
      if (offset == -4) cycles = cpu6502_idle_turns<Bus>(pc, op, cycles, ram, a, x, y, fc, fz, fn, fv); } }

  // The last instruction may take the budget below zero; cpu6502_run adds the next line to that
  // remainder, so no cycles are lost. Pending interrupts are not looked at here, and a break
  // request is what brings them forward.
  while (cycles >= 0 && r.break_request >= 0) {
    u8 op = Bus::fetch(pc);
    // Charged before the instruction runs, so a trap sees a budget that already includes its own
    // cost.
    cycles -= cpu6502_cycle_table[op];
    switch (op) {
      case 0x00: pc += 2; PUSH((u8)(pc >> 8)); PUSH((u8)pc); fb = 1; PUSH(PACK_P()); fd = 0; fi = 1; pc = (u16)(Bus::fetch(0xFFFE) | Bus::fetch(0xFFFF) << 8); break;
      case 0x01: M_INX; a |= m; fn = fz = a; break;
      // pc stays on the opcode, so the program halts again at each entry and gives up the rest of
      // every line. The NMI path in cpu6502_run steps past it.
      case 0x02: cycles = -1; break;
      case 0x05: M_ZP; a |= m; fn = fz = a; break;
      case 0x06: E_ZP; m = ram[ea]; fc = m >> 7; m = (u8)(m << 1); fn = fz = m; ram[ea] = m; break;
      case 0x08: pc += 1; fb = 1; PUSH(PACK_P()); break;
      case 0x09: M_IMM; a |= m; fn = fz = a; break;
      case 0x0A: m = a; fc = m >> 7; m = (u8)(m << 1); fn = fz = m; a = m; pc += 1; break;
      // pc has already passed both bytes, so the service returns to the next instruction unless it
      // sets pc itself. Registers it changes take effect through the reload.
      case 0x0B: { u8 service = Bus::fetch((u16)(pc + 1)); pc += 2; SAVE_REGS; Bus::trap(service); LOAD_REGS; } break;
      case 0x0D: M_ABS; a |= m; fn = fz = a; break;
      // Memory shifts on the bus make one read and one write.
      case 0x0E: E_ABS; m = Bus::read(ea); fc = m >> 7; m = (u8)(m << 1); fn = fz = m; Bus::write(ea, m); break;
      case 0x10: BRANCH(!(fn & 0x80)); break;
      case 0x11: M_INY; a |= m; fn = fz = a; break;
      case 0x15: M_ZPX; a |= m; fn = fz = a; break;
      case 0x16: E_ZPX; m = ram[ea]; fc = m >> 7; m = (u8)(m << 1); fn = fz = m; ram[ea] = m; break;
      case 0x18: pc += 1; fc = 0; break;
      case 0x19: M_ABY; a |= m; fn = fz = a; break;
      case 0x1D: M_ABX; a |= m; fn = fz = a; break;
      case 0x1E: E_ABX; m = Bus::read(ea); fc = m >> 7; m = (u8)(m << 1); fn = fz = m; Bus::write(ea, m); break;
      // Pushes the address of its own last byte: a JSR at $8000 pushes $8002, and RTS adds one to
      // go on at $8003. The target is fetched before pc changes.
      case 0x20: { u16 target = ABS16; u16 back = (u16)(pc + 2); PUSH((u8)(back >> 8)); PUSH((u8)back); pc = target; } break;
      case 0x21: M_INX; a &= m; fn = fz = a; break;
      // N and V come from the memory byte but Z from the AND with A, which is why N and Z need
      // separate bytes.
      case 0x24: M_ZP; fz = a & m; fn = m; fv = m & 0x40; break;
      case 0x25: M_ZP; a &= m; fn = fz = a; break;
      // The old carry has to be kept aside, since the bit shifted out replaces it before it is
      // shifted in.
      case 0x26: E_ZP; m = ram[ea]; { u8 carry = fc; fc = m >> 7; m = (u8)(m << 1 | carry); } fn = fz = m; ram[ea] = m; break;
      case 0x28: pc += 1; UNPACK_P(PULL()); break;
      case 0x29: M_IMM; a &= m; fn = fz = a; break;
      case 0x2A: m = a; { u8 carry = fc; fc = m >> 7; m = (u8)(m << 1 | carry); } fn = fz = m; a = m; pc += 1; break;
      case 0x2C: M_ABS; fz = a & m; fn = m; fv = m & 0x40; break;
      case 0x2D: M_ABS; a &= m; fn = fz = a; break;
      case 0x2E: E_ABS; m = Bus::read(ea); { u8 carry = fc; fc = m >> 7; m = (u8)(m << 1 | carry); } fn = fz = m; Bus::write(ea, m); break;
      case 0x30: BRANCH((fn & 0x80)); break;
      case 0x31: M_INY; a &= m; fn = fz = a; break;
      case 0x35: M_ZPX; a &= m; fn = fz = a; break;
      case 0x36: E_ZPX; m = ram[ea]; { u8 carry = fc; fc = m >> 7; m = (u8)(m << 1 | carry); } fn = fz = m; ram[ea] = m; break;
      case 0x38: pc += 1; fc = 1; break;
      case 0x39: M_ABY; a &= m; fn = fz = a; break;
      case 0x3D: M_ABX; a &= m; fn = fz = a; break;
      case 0x3E: E_ABX; m = Bus::read(ea); { u8 carry = fc; fc = m >> 7; m = (u8)(m << 1 | carry); } fn = fz = m; Bus::write(ea, m); break;
      case 0x40: UNPACK_P(PULL()); { u8 lo = PULL(); u8 hi = PULL(); pc = (u16)(lo | hi << 8); } r.break_request = -1; break;
      case 0x41: M_INX; a ^= m; fn = fz = a; break;
      case 0x45: M_ZP; a ^= m; fn = fz = a; break;
      case 0x46: E_ZP; m = ram[ea]; fc = m & 1; m = m >> 1; fn = fz = m; ram[ea] = m; break;
      case 0x48: pc += 1; PUSH(a); break;
      case 0x49: M_IMM; a ^= m; fn = fz = a; break;
      case 0x4A: m = a; fc = m & 1; m = m >> 1; fn = fz = m; a = m; pc += 1; break;
      case 0x4C: pc = ABS16; break;
      case 0x4D: M_ABS; a ^= m; fn = fz = a; break;
      case 0x4E: E_ABS; m = Bus::read(ea); fc = m & 1; m = m >> 1; fn = fz = m; Bus::write(ea, m); break;
      case 0x50: BRANCH(!fv); break;
      case 0x51: M_INY; a ^= m; fn = fz = a; break;
      case 0x55: M_ZPX; a ^= m; fn = fz = a; break;
      case 0x56: E_ZPX; m = ram[ea]; fc = m & 1; m = m >> 1; fn = fz = m; ram[ea] = m; break;
      case 0x58: pc += 1; fi = 0; r.break_request = -1; break;
      case 0x59: M_ABY; a ^= m; fn = fz = a; break;
      case 0x5D: M_ABX; a ^= m; fn = fz = a; break;
      case 0x5E: E_ABX; m = Bus::read(ea); fc = m & 1; m = m >> 1; fn = fz = m; Bus::write(ea, m); break;
      case 0x60: { u8 lo = PULL(); u8 hi = PULL(); pc = (u16)((lo | hi << 8) + 1); } break;
      case 0x61: M_INX; DO_ADC; break;
      case 0x65: M_ZP; DO_ADC; break;
      case 0x66: E_ZP; m = ram[ea]; { u8 carry = fc; fc = m & 1; m = (u8)(m >> 1 | carry << 7); } fn = fz = m; ram[ea] = m; break;
      case 0x68: pc += 1; a = PULL(); fn = fz = a; break;
      case 0x69: M_IMM; DO_ADC; break;
      case 0x6A: m = a; { u8 carry = fc; fc = m & 1; m = (u8)(m >> 1 | carry << 7); } fn = fz = m; a = m; pc += 1; break;
      // The second byte comes from the same page, as on the NMOS chip: a pointer at $10FF takes
      // its high byte from $1000.
      case 0x6C: { u16 pointer = ABS16; u8 lo = Bus::fetch(pointer); u8 hi = Bus::fetch((u16)((pointer & 0xFF00) | ((pointer + 1) & 0xFF))); pc = (u16)(lo | hi << 8); } break;
      case 0x6D: M_ABS; DO_ADC; break;
      case 0x6E: E_ABS; m = Bus::read(ea); { u8 carry = fc; fc = m & 1; m = (u8)(m >> 1 | carry << 7); } fn = fz = m; Bus::write(ea, m); break;
      case 0x70: BRANCH(fv); break;
      case 0x71: M_INY; DO_ADC; break;
      case 0x75: M_ZPX; DO_ADC; break;
      case 0x76: E_ZPX; m = ram[ea]; { u8 carry = fc; fc = m & 1; m = (u8)(m >> 1 | carry << 7); } fn = fz = m; ram[ea] = m; break;
      case 0x78: pc += 1; fi = 1; break;
      case 0x79: M_ABY; DO_ADC; break;
      case 0x7D: M_ABX; DO_ADC; break;
      case 0x7E: E_ABX; m = Bus::read(ea); { u8 carry = fc; fc = m & 1; m = (u8)(m >> 1 | carry << 7); } fn = fz = m; Bus::write(ea, m); break;
      case 0x81: E_INX; Bus::write(ea, a); break;
      case 0x84: E_ZP; ram[ea] = y; break;
      case 0x85: E_ZP; ram[ea] = a; break;
      case 0x86: E_ZP; ram[ea] = x; break;
      case 0x88: pc += 1; y--; fn = fz = y; break;
      case 0x8A: pc += 1; a = x; fn = fz = a; break;
      case 0x8C: E_ABS; Bus::write(ea, y); break;
      case 0x8D: E_ABS; Bus::write(ea, a); break;
      case 0x8E: E_ABS; Bus::write(ea, x); break;
      case 0x90: BRANCH(!fc); break;
      case 0x91: E_INY; Bus::write(ea, a); break;
      case 0x94: E_ZPX; ram[ea] = y; break;
      case 0x95: E_ZPX; ram[ea] = a; break;
      case 0x96: E_ZPY; ram[ea] = x; break;
      case 0x98: pc += 1; a = y; fn = fz = a; break;
      case 0x99: E_ABY; Bus::write(ea, a); break;
      // Setting the stack pointer leaves N and Z alone, while the opposite transfer at 0xBA sets
      // them.
      case 0x9A: pc += 1; s = x; break;
      case 0x9D: E_ABX; Bus::write(ea, a); break;
      case 0xA0: M_IMM; y = m; fn = fz = y; break;
      case 0xA1: M_INX; a = m; fn = fz = a; break;
      case 0xA2: M_IMM; x = m; fn = fz = x; break;
      case 0xA4: M_ZP; y = m; fn = fz = y; break;
      case 0xA5: M_ZP; a = m; fn = fz = a; break;
      case 0xA6: M_ZP; x = m; fn = fz = x; break;
      case 0xA8: pc += 1; y = a; fn = fz = y; break;
      case 0xA9: M_IMM; a = m; fn = fz = a; break;
      case 0xAA: pc += 1; x = a; fn = fz = x; break;
      case 0xAC: M_ABS; y = m; fn = fz = y; break;
      case 0xAD: M_ABS; a = m; fn = fz = a; break;
      case 0xAE: M_ABS; x = m; fn = fz = x; break;
      case 0xB0: BRANCH(fc); break;
      case 0xB1: M_INY; a = m; fn = fz = a; break;
      case 0xB4: M_ZPX; y = m; fn = fz = y; break;
      case 0xB5: M_ZPX; a = m; fn = fz = a; break;
      case 0xB6: M_ZPY; x = m; fn = fz = x; break;
      case 0xB8: pc += 1; fv = 0; break;
      case 0xB9: M_ABY; a = m; fn = fz = a; break;
      case 0xBA: pc += 1; x = s; fn = fz = x; break;
      case 0xBC: M_ABX; y = m; fn = fz = y; break;
      case 0xBD: M_ABX; a = m; fn = fz = a; break;
      case 0xBE: M_ABY; x = m; fn = fz = x; break;
      case 0xC0: M_IMM; DO_CMP(y); break;
      case 0xC1: M_INX; DO_CMP(a); break;
      case 0xC4: M_ZP; DO_CMP(y); break;
      case 0xC5: M_ZP; DO_CMP(a); break;
      // Decrements and increments set N and Z but leave carry, so a loop counter can be stepped
      // between the parts of a longer addition.
      case 0xC6: E_ZP; m = ram[ea]; m = (u8)(m - 1); fn = fz = m; ram[ea] = m; break;
      case 0xC8: pc += 1; y++; fn = fz = y; break;
      case 0xC9: M_IMM; DO_CMP(a); break;
      case 0xCA: pc += 1; x--; fn = fz = x; break;
      case 0xCC: M_ABS; DO_CMP(y); break;
      case 0xCD: M_ABS; DO_CMP(a); break;
      case 0xCE: E_ABS; m = Bus::read(ea); m = (u8)(m - 1); fn = fz = m; Bus::write(ea, m); break;
      // fz is the result byte itself, so a nonzero value means not equal; 0xF0 below tests the
      // opposite.
      case 0xD0: BRANCH(fz); break;
      case 0xD1: M_INY; DO_CMP(a); break;
      case 0xD5: M_ZPX; DO_CMP(a); break;
      case 0xD6: E_ZPX; m = ram[ea]; m = (u8)(m - 1); fn = fz = m; ram[ea] = m; break;
      case 0xD8: pc += 1; fd = 0; break;
      case 0xD9: M_ABY; DO_CMP(a); break;
      case 0xDD: M_ABX; DO_CMP(a); break;
      case 0xDE: E_ABX; m = Bus::read(ea); m = (u8)(m - 1); fn = fz = m; Bus::write(ea, m); break;
      case 0xE0: M_IMM; DO_CMP(x); break;
      case 0xE1: M_INX; DO_SBC; break;
      case 0xE4: M_ZP; DO_CMP(x); break;
      case 0xE5: M_ZP; DO_SBC; break;
      case 0xE6: E_ZP; m = ram[ea]; m = (u8)(m + 1); fn = fz = m; ram[ea] = m; break;
      case 0xE8: pc += 1; x++; fn = fz = x; break;
      case 0xE9: M_IMM; DO_SBC; break;
      case 0xEA: pc += 1;  break;
      case 0xEC: M_ABS; DO_CMP(x); break;
      case 0xED: M_ABS; DO_SBC; break;
      case 0xEE: E_ABS; m = Bus::read(ea); m = (u8)(m + 1); fn = fz = m; Bus::write(ea, m); break;
      case 0xF0: BRANCH(!fz); break;
      case 0xF1: M_INY; DO_SBC; break;
      case 0xF5: M_ZPX; DO_SBC; break;
      case 0xF6: E_ZPX; m = ram[ea]; m = (u8)(m + 1); fn = fz = m; ram[ea] = m; break;
      case 0xF8: pc += 1; fd = 1; break;
      case 0xF9: M_ABY; DO_SBC; break;
      case 0xFD: M_ABX; DO_SBC; break;
      case 0xFE: E_ABX; m = Bus::read(ea); m = (u8)(m + 1); fn = fz = m; Bus::write(ea, m); break;
      default: pc += 1; break;   // 103 undefined opcodes: one byte, no effect
    }
  }
  // The caller reads cycles_left and pc from r right after this, so the locals must be written
  // back on leaving the loop.
  SAVE_REGS;
  (void)m;
  (void)ea;

#undef SAVE_REGS
#undef LOAD_REGS
#undef OPERAND
#undef ABS16
#undef E_ZP
#undef E_ZPX
#undef E_ZPY
#undef E_ABS
#undef E_ABX
#undef E_ABY
#undef E_INX
#undef E_INY
#undef M_IMM
#undef M_ZP
#undef M_ZPX
#undef M_ZPY
#undef M_ABS
#undef M_ABX
#undef M_ABY
#undef M_INX
#undef M_INY
#undef DO_ADC
#undef DO_SBC
#undef DO_CMP
#undef PUSH
#undef PULL
#undef PACK_P
#undef UNPACK_P
#undef BRANCH
}
