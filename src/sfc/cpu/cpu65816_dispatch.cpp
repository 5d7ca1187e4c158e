// 65816 dispatch: one instruction routine per opcode, generated four times,
// once for each combination of accumulator and index width (the 8/8 one also
// serves emulation mode), and the run loops that fetch, charge and dispatch.
#include "sfc/cpu/cpu65816_dispatch.h"

#include "sfc/cpu/cpu65816_control.h"

namespace cpu65816 {

// Gives CMP the one-argument shape OP<M8>(value) that READ_GROUP expects, with the accumulator
// fixed as the left side.
template <bool M8> CPU_INLINE void op_cmp(u32 v) { compare<M8>(get_a<M8>(), v); }

// The instruction at pc with its three following bytes in operand. PC is
// stepped past the instruction before its work, so that code called from
// inside (register reads and writes) sees the address of the next one.
template <bool M8, bool X8> CPU_INLINE void execute(u32 opcode, u32 operand, u32 pc) {
// Counts from the pc argument, the start of the instruction, not from r.pc, and wraps inside the
// bank: NEXT(2) at $01FFFF gives $010001.
#define NEXT(n) r.pc = pc_add(pc, (n))
// The offset added to base selects the addressing mode, so 0xA0 + 0x0D = 0xAD is LDA absolute.
// Only the immediate form has a length that depends on M8. NEXT stands before the load because
// working out an address may itself read a pointer through the register dispatch.
#define READ_GROUP(base, OP)                                                                   \
  case (base) + 0x01: NEXT(2); OP<M8>(load<M8>(ea_dpx_ind(operand))); break;                 \
  case (base) + 0x03: NEXT(2); OP<M8>(load<M8>(ea_sr(operand))); break;                      \
  case (base) + 0x05: NEXT(2); OP<M8>(load<M8>(ea_dp(operand))); break;                      \
  case (base) + 0x07: NEXT(2); OP<M8>(load<M8>(ea_dp_long(operand))); break;                 \
  case (base) + 0x09: NEXT(immediate_length<M8>()); OP<M8>(immediate<M8>(operand)); break;   \
  case (base) + 0x0D: NEXT(3); OP<M8>(load<M8>(ea_abs(operand))); break;                     \
  case (base) + 0x0F: NEXT(4); OP<M8>(load<M8>(ea_long(operand))); break;                    \
  case (base) + 0x11: NEXT(2); OP<M8>(load<M8>(ea_dp_ind_y(operand))); break;                \
  case (base) + 0x12: NEXT(2); OP<M8>(load<M8>(ea_dp_ind(operand))); break;                  \
  case (base) + 0x13: NEXT(2); OP<M8>(load<M8>(ea_sr_ind_y(operand))); break;                \
  case (base) + 0x15: NEXT(2); OP<M8>(load<M8>(ea_dpx(operand))); break;                     \
  case (base) + 0x17: NEXT(2); OP<M8>(load<M8>(ea_dp_long_y(operand))); break;               \
  case (base) + 0x19: NEXT(3); OP<M8>(load<M8>(ea_absy(operand))); break;                    \
  case (base) + 0x1D: NEXT(3); OP<M8>(load<M8>(ea_absx(operand))); break;                    \
  case (base) + 0x1F: NEXT(4); OP<M8>(load<M8>(ea_longx(operand))); break;
// The operation goes in as a template argument and the address is worked out once for both the
// read and the write. Bases 0x80 and 0xA0 cannot use this group: 0x86 and 0xA6, for example, are
// STX and LDX.
#define MODIFY_GROUP(base, FN)                                                                 \
  case (base) + 0x06: NEXT(2); modify<M8, FN<M8>>(ea_dp(operand)); break;                    \
  case (base) + 0x0E: NEXT(3); modify<M8, FN<M8>>(ea_abs(operand)); break;                   \
  case (base) + 0x16: NEXT(2); modify<M8, FN<M8>>(ea_dpx(operand)); break;                   \
  case (base) + 0x1E: NEXT(3); modify<M8, FN<M8>>(ea_absx(operand)); break;
// The displacement counts from the next instruction, so it is added to r.pc after NEXT. operand
// holds three bytes: the u8 cast keeps the first and the s8 cast gives it its sign. 0xFE is -2,
// which leads back to the branch itself.
#define BRANCH(code, condition)                                                                \
  case (code):                                                                                 \
    NEXT(2);                                                                                   \
    if (condition) {                                                                           \
      r.pc = pc_add(r.pc, (u32)(s32)(s8)(u8)operand);                                          \
      cpu65816_cycles_left -= cpu65816_fast_cycle;                                             \
    }                                                                                          \
    break;

  // There is no default because the cases, with those from the macros, cover all 256 opcodes. A
  // value without a case would leave r.pc where it was, and the run loop would fetch the same
  // instruction again.
  switch (opcode) {
    READ_GROUP(0x00, op_ora)
    READ_GROUP(0x20, op_and)
    READ_GROUP(0x40, op_eor)
    READ_GROUP(0x60, op_adc)
    READ_GROUP(0xA0, op_lda)
    READ_GROUP(0xC0, op_cmp)
    READ_GROUP(0xE0, op_sbc)
    MODIFY_GROUP(0x00, shift_asl)
    MODIFY_GROUP(0x20, shift_rol)
    MODIFY_GROUP(0x40, shift_lsr)
    MODIFY_GROUP(0x60, shift_ror)
    MODIFY_GROUP(0xC0, step_dec)
    MODIFY_GROUP(0xE0, step_inc)

    // STA: the read group's modes without the immediate.
    case 0x81: NEXT(2); store<M8>(ea_dpx_ind(operand), r.a); break;
    case 0x83: NEXT(2); store<M8>(ea_sr(operand), r.a); break;
    case 0x85: NEXT(2); store<M8>(ea_dp(operand), r.a); break;
    case 0x87: NEXT(2); store<M8>(ea_dp_long(operand), r.a); break;
    case 0x8D: NEXT(3); store<M8>(ea_abs(operand), r.a); break;
    case 0x8F: NEXT(4); store<M8>(ea_long(operand), r.a); break;
    case 0x91: NEXT(2); store<M8>(ea_dp_ind_y(operand), r.a); break;
    case 0x92: NEXT(2); store<M8>(ea_dp_ind(operand), r.a); break;
    case 0x93: NEXT(2); store<M8>(ea_sr_ind_y(operand), r.a); break;
    case 0x95: NEXT(2); store<M8>(ea_dpx(operand), r.a); break;
    // The long pointer brings its own bank, so the data bank plays no part and Y carries across
    // banks: pointer $7EFFFF with Y = 2 stores at $7F0001.
    case 0x97: NEXT(2); store<M8>(ea_dp_long_y(operand), r.a); break;
    case 0x99: NEXT(3); store<M8>(ea_absy(operand), r.a); break;
    case 0x9D: NEXT(3); store<M8>(ea_absx(operand), r.a); break;
    case 0x9F: NEXT(4); store<M8>(ea_longx(operand), r.a); break;

    // STZ.
    case 0x64: NEXT(2); store<M8>(ea_dp(operand), 0); break;
    case 0x74: NEXT(2); store<M8>(ea_dpx(operand), 0); break;
    case 0x9C: NEXT(3); store<M8>(ea_abs(operand), 0); break;
    case 0x9E: NEXT(3); store<M8>(ea_absx(operand), 0); break;

    // Accumulator shifts, increments and decrements.
    case 0x0A: NEXT(1); modify_a<M8, shift_asl<M8>>(); break;
    case 0x2A: NEXT(1); modify_a<M8, shift_rol<M8>>(); break;
    case 0x4A: NEXT(1); modify_a<M8, shift_lsr<M8>>(); break;
    case 0x6A: NEXT(1); modify_a<M8, shift_ror<M8>>(); break;
    case 0x1A: NEXT(1); modify_a<M8, step_inc<M8>>(); break;
    case 0x3A: NEXT(1); modify_a<M8, step_dec<M8>>(); break;

    // BIT, TSB, TRB.
    case 0x24: NEXT(2); op_bit<M8>(load<M8>(ea_dp(operand))); break;
    case 0x2C: NEXT(3); op_bit<M8>(load<M8>(ea_abs(operand))); break;
    case 0x34: NEXT(2); op_bit<M8>(load<M8>(ea_dpx(operand))); break;
    case 0x3C: NEXT(3); op_bit<M8>(load<M8>(ea_absx(operand))); break;
    // On the 65816 an immediate BIT changes only Z, while the memory forms also take N and V from
    // the operand, hence a routine of its own.
    case 0x89: NEXT(immediate_length<M8>()); op_bit_immediate<M8>(immediate<M8>(operand)); break;
    case 0x04: NEXT(2); modify<M8, bits_set<M8>>(ea_dp(operand)); break;
    case 0x0C: NEXT(3); modify<M8, bits_set<M8>>(ea_abs(operand)); break;
    // 0x14 and 0x1C are TRB in the same two modes as TSB, not indexed forms of TSB, although the
    // opcode pattern elsewhere would suggest it.
    case 0x14: NEXT(2); modify<M8, bits_reset<M8>>(ea_dp(operand)); break;
    case 0x1C: NEXT(3); modify<M8, bits_reset<M8>>(ea_abs(operand)); break;

    // Index loads, stores and compares.
    case 0xA0: NEXT(immediate_length<X8>()); r.y = index_value<X8>(immediate<X8>(operand)); break;
    // This group is sized by X8, memory accesses included: with an 8-bit accumulator and 16-bit
    // indexes, LDY still reads two bytes.
    case 0xA4: NEXT(2); r.y = index_value<X8>(load<X8>(ea_dp(operand))); break;
    case 0xAC: NEXT(3); r.y = index_value<X8>(load<X8>(ea_abs(operand))); break;
    case 0xB4: NEXT(2); r.y = index_value<X8>(load<X8>(ea_dpx(operand))); break;
    case 0xBC: NEXT(3); r.y = index_value<X8>(load<X8>(ea_absx(operand))); break;
    case 0xA2: NEXT(immediate_length<X8>()); r.x = index_value<X8>(immediate<X8>(operand)); break;
    case 0xA6: NEXT(2); r.x = index_value<X8>(load<X8>(ea_dp(operand))); break;
    case 0xAE: NEXT(3); r.x = index_value<X8>(load<X8>(ea_abs(operand))); break;
    // LDX, like STX in 0x96, indexes with Y, since X is the register being moved.
    case 0xB6: NEXT(2); r.x = index_value<X8>(load<X8>(ea_dpy(operand))); break;
    case 0xBE: NEXT(3); r.x = index_value<X8>(load<X8>(ea_absy(operand))); break;
    case 0x84: NEXT(2); store<X8>(ea_dp(operand), r.y); break;
    case 0x8C: NEXT(3); store<X8>(ea_abs(operand), r.y); break;
    case 0x94: NEXT(2); store<X8>(ea_dpx(operand), r.y); break;
    case 0x86: NEXT(2); store<X8>(ea_dp(operand), r.x); break;
    case 0x8E: NEXT(3); store<X8>(ea_abs(operand), r.x); break;
    case 0x96: NEXT(2); store<X8>(ea_dpy(operand), r.x); break;
    // The immediate's length follows the index width here: CPY # takes two bytes with 8-bit
    // indexes and three with 16-bit ones.
    case 0xC0: NEXT(immediate_length<X8>()); compare<X8>(r.y, immediate<X8>(operand)); break;
    case 0xC4: NEXT(2); compare<X8>(r.y, load<X8>(ea_dp(operand))); break;
    case 0xCC: NEXT(3); compare<X8>(r.y, load<X8>(ea_abs(operand))); break;
    case 0xE0: NEXT(immediate_length<X8>()); compare<X8>(r.x, immediate<X8>(operand)); break;
    case 0xE4: NEXT(2); compare<X8>(r.x, load<X8>(ea_dp(operand))); break;
    case 0xEC: NEXT(3); compare<X8>(r.x, load<X8>(ea_abs(operand))); break;

    // Index steps.
    case 0xE8: NEXT(1); r.x = index_value<X8>(r.x + 1u); break;
    case 0xC8: NEXT(1); r.y = index_value<X8>(r.y + 1u); break;
    // The subtraction is unsigned, so stepping down from 0 gives $FFFFFFFF, whose low bits are the
    // wrapped $FF or $FFFF that index_value needs for either width.
    case 0xCA: NEXT(1); r.x = index_value<X8>(r.x - 1u); break;
    case 0x88: NEXT(1); r.y = index_value<X8>(r.y - 1u); break;

    // Transfers.
    case 0xAA: NEXT(1); r.x = index_value<X8>(r.a); break;
    // A transfer takes the width of its destination: X8 for those into X or Y, M8 for TXA and TYA
    // below.
    case 0xA8: NEXT(1); r.y = index_value<X8>(r.a); break;
    case 0xBA: NEXT(1); r.x = index_value<X8>(r.s); break;
    case 0x9B: NEXT(1); r.y = index_value<X8>(r.x); break;
    case 0xBB: NEXT(1); r.x = index_value<X8>(r.y); break;
    case 0x8A: NEXT(1); set_a<M8>(r.x); break;
    case 0x98: NEXT(1); set_a<M8>(r.y); break;
    // Transfers between A and D, and from S to A, move 16 bits whatever M8 says, so the flags come
    // from set_nz16.
    case 0x5B: NEXT(1); r.d = r.a; set_nz16(r.d); break;
    case 0x7B: NEXT(1); r.a = r.d; set_nz16(r.a); break;
    case 0x3B: NEXT(1); r.a = r.s; set_nz16(r.a); break;
    // TCS and TXS set no flags. Emulation mode forces the high byte to 1, as push8 and pull8 do: A
    // = $1234 gives S = $0134.
    case 0x1B: NEXT(1); r.s = r.e ? (u16)(0x0100 | (r.a & 0xFF)) : r.a; break;
    case 0x9A: NEXT(1); r.s = r.e ? (u16)(0x0100 | (r.x & 0xFF)) : r.x; break;
    // The u16 cast drops what the shift pushes above bit 15: $1234 becomes $123412, then $3412. N
    // and Z come from the new low byte, $34, even with a 16-bit accumulator.
    case 0xEB: NEXT(1); r.a = (u16)(r.a << 8 | r.a >> 8); set_nz8(r.a); break;

    // Branches; a taken conditional branch costs one fast cycle more.
    BRANCH(0x10, !(r.n & 0x80))
    BRANCH(0x30, (r.n & 0x80))
    BRANCH(0x50, !r.v)
    BRANCH(0x70, r.v)
    BRANCH(0x90, !r.c)
    BRANCH(0xB0, r.c)
    BRANCH(0xD0, r.z != 0)
    BRANCH(0xF0, r.z == 0)
    case 0x80: r.pc = pc_add(pc, 2 + (u32)(s32)(s8)(u8)operand); break;
    // BRL counts from the end of its three bytes with a signed 16-bit displacement: at $018000,
    // $FFFD is -3 and leads back to $018000. The bank never changes.
    case 0x82: r.pc = pc_add(pc, 3 + (u32)(s32)(s16)(u16)operand); break;

    // Jumps, calls and returns.
    case 0x4C: r.pc = (pc & 0xFF0000) | (operand & 0xFFFF); break;
    case 0x5C: r.pc = operand & 0xFFFFFF; break;
    // The pointer lies in bank 0, but the target stays in the program bank.
    case 0x6C: NEXT(3); r.pc = (pc & 0xFF0000) | read16(operand & 0xFFFF); break;
    // Here the pointer table lies in the program bank. The mask drops the third operand byte,
    // which belongs to the next instruction, and wraps the index: $FFFE with X = 4 reads at $0002.
    case 0x7C: NEXT(3); r.pc = (pc & 0xFF0000) | read16((pc & 0xFF0000) | ((operand + r.x) & 0xFFFF)); break;
    // The 24-bit pointer comes straight from page memory in bank 0 and replaces the bank too. No
    // register handler can run here, so PC needs no step beforehand.
    case 0xDC: r.pc = raw_read24(operand & 0xFFFF); break;
    case 0x20:
      // The return address pushed is that of the call's last byte, and RTS adds the missing 1: a
      // JSR at $808000 pushes $8002 and returns to $808003.
      push16((u16)(pc + 2));
      r.pc = (pc & 0xFF0000) | (operand & 0xFFFF);
      break;
    case 0xFC: {
      // r.pc is overwritten below; this step serves the pointer read, which may reach a register.
      NEXT(3);
      u32 target = read16((pc & 0xFF0000) | ((operand + r.x) & 0xFFFF));
      push16((u16)(pc + 2));
      r.pc = (pc & 0xFF0000) | target;
      break;
    }
    case 0x22:
      // The bank goes first so that RTL can pull the 16-bit address and then the bank. A JSL at
      // $018000 pushes $01, $80, $03 and returns to $018004.
      push8((u8)(pc >> 16));
      push16((u16)(pc + 3));
      r.pc = operand & 0xFFFFFF;
      break;
    case 0x60: {
      u32 target = pull16();
      // RTS keeps the current bank, and the added 1 wraps inside it: a pulled $FFFF continues at
      // $0000.
      r.pc = pc_add((pc & 0xFF0000) | target, 1);
      break;
    }
    case 0x6B: {
      u32 target = pull16();
      // The pulls are separate statements because C++ does not fix the order in which the two
      // sides of | are evaluated, and the bank must come off last.
      target |= (u32)pull8() << 16;
      r.pc = pc_add(target, 1);
      break;
    }
    case 0x40: op_rti(); break;

    // Stack.
    case 0x48: NEXT(1); if (M8) push8((u8)r.a); else push16(r.a); break;
    case 0xDA: NEXT(1); if (X8) push8((u8)r.x); else push16(r.x); break;
    case 0x5A: NEXT(1); if (X8) push8((u8)r.y); else push16(r.y); break;
    // Only the chosen side of the conditional runs, so S moves by one byte or by two, never both.
    case 0x68: NEXT(1); set_a<M8>(M8 ? pull8() : pull16()); break;
    case 0xFA: NEXT(1); r.x = index_value<X8>(X8 ? pull8() : pull16()); break;
    case 0x7A: NEXT(1); r.y = index_value<X8>(X8 ? pull8() : pull16()); break;
    case 0x08: NEXT(1); push8(pack_p()); break;
    case 0x28: NEXT(1); set_p(pull8()); break;
    case 0x8B: NEXT(1); push8((u8)(r.dbr >> 16)); break;
    case 0xAB: {
      NEXT(1);
      u8 bank = pull8();
      // The data bank is kept shifted into bits 16-23 so that the address helpers can OR it in
      // directly: $7E is held as $7E0000. PHB shifts it back.
      r.dbr = (u32)bank << 16;
      set_nz8(bank);
      break;
    }
    case 0x4B: NEXT(1); push8((u8)(pc >> 16)); break;
    case 0x0B: NEXT(1); push16(r.d); break;
    case 0x2B: NEXT(1); r.d = pull16(); set_nz16(r.d); break;
    case 0xF4: NEXT(3); push16((u16)operand); break;
    case 0xD4: NEXT(2); push16(read16(ea_dp(operand))); break;
    // r.pc already points at the next instruction, the base PER counts from. The cast drops the
    // third operand byte and wraps the sum: at $018000 with operand $0010 it pushes $8013.
    case 0x62: NEXT(3); push16((u16)(r.pc + operand)); break;

    // Flags and modes.
    case 0x18: NEXT(1); r.c = 0; break;
    case 0x38: NEXT(1); r.c = 1; break;
    case 0xD8: NEXT(1); r.dflag = 0; break;
    case 0xF8: NEXT(1); r.dflag = 1; break;
    case 0xB8: NEXT(1); r.v = 0; break;
    case 0x78: NEXT(1); r.i = 1; break;
    case 0x58: NEXT(1); r.i = 0; cpu65816_exit_request = -1; break;   // a waiting IRQ is taken right after
    // Operand $30 clears M and X. M8 and X8 are fixed for the running loop, so a change of width
    // calls for another table before the next fetch; otherwise immediates would be decoded with
    // the old length. The same holds for SEP, PLP, RTI and XCE.
    case 0xC2: NEXT(2); set_p((u8)(pack_p() & ~operand)); break;
    case 0xE2: NEXT(2); set_p((u8)(pack_p() | (operand & 0xFF))); break;
    case 0xFB: NEXT(1); op_xce(); break;

    // Block moves.
    case 0x54: block_move<X8, 1>(pc, operand); break;
    // The second argument is the direction: MVN counts X and Y up, MVP counts them down. There is
    // no NEXT here, so setting PC is left to block_move.
    case 0x44: block_move<X8, -1>(pc, operand); break;

    // Software interrupts.
    case 0x00: software_interrupt(pc, CPU65816_VECTOR_BRK, r.e != 0); break;
    case 0x02: software_interrupt(pc, CPU65816_VECTOR_COP, false); break;

    // WAI keeps PC on itself and ends the line; an interrupt entry steps past it.
    case 0xCB: r.pc = pc; cpu65816_cycles_left = -1; break;
    case 0xDB: NEXT(1); break;   // STP does not stop this processor
    case 0x42:
      report_undefined((u8)opcode, pc);
      NEXT(1);
      cpu65816_cycles_left -= cpu65816_fast_cycle;
      break;
    case 0xEA: NEXT(1); break;
  }
#undef NEXT
#undef READ_GROUP
#undef MODIFY_GROUP
#undef BRANCH
}

// The opcode and its three operand bytes, read from page memory, PC wrapping
// inside the bank.
CPU_INLINE u32 fetch(u32 pc, u32 &operand) {
  u32 offset = pc & 0x1FFF;
  // Up to offset $1FFC all four bytes lie in one page and a single table lookup serves them; from
  // $1FFD the last one falls in the next page. Three operand bytes are read even for shorter
  // instructions, which has no side effects because page memory is read without routing.
  if (offset <= 0x1FFC) {
    // pc indexes the table unmasked, so r.pc must stay within 24 bits.
    const u8 *p = sfc_page_table[pc >> 13] + offset;
    operand = p[1] | (u32)p[2] << 8 | (u32)p[3] << 16;
    return p[0];
  }
  // Each address wraps separately: at $00FFFE the operand bytes come from $00FFFF, $000000 and
  // $000001.
  operand = raw_read8(pc_add(pc, 1)) | (u32)raw_read8(pc_add(pc, 2)) << 8 | (u32)raw_read8(pc_add(pc, 3)) << 16;
  return raw_read8(pc);
}

// Runs from a line-end pass to the next: the first instruction is charged at
// the fast rate, the others by their address; after each the count and the
// exit request are tested together.
template <bool M8, bool X8> static void run_table() {
  u32 operand;
  u32 pc = r.pc;
  u32 opcode = fetch(pc, operand);
  // The first instruction runs before any test, so a call makes progress even when an exit request
  // is already pending.
  cpu65816_cycles_left -= cpu65816_cost_fast[opcode];
  execute<M8, X8>(opcode, operand, pc);
  // The OR is negative as soon as either value is, so one comparison covers both. A count of
  // exactly 0 still runs another instruction; an exit request of -1 ends the loop whatever cycles
  // are left.
  while ((cpu65816_cycles_left | cpu65816_exit_request) >= 0) {
    pc = r.pc;
    opcode = fetch(pc, operand);
    // The charge comes before the work, so a register handler called from execute sees a count
    // that already includes this instruction. Two base cycles cost 80 below $800000 and 60 from
    // there up.
    cpu65816_cycles_left -= (pc < 0x800000 ? cpu65816_cost_slow : cpu65816_cost_fast)[opcode];
    execute<M8, X8>(opcode, operand, pc);
  }
}

// The body of run_table's loop run once: it charges by address from the start and tests neither
// the count nor the exit request.
template <bool M8, bool X8> static void step_table() {
  u32 operand;
  u32 pc = r.pc;
  u32 opcode = fetch(pc, operand);
  cpu65816_cycles_left -= (pc < 0x800000 ? cpu65816_cost_slow : cpu65816_cost_fast)[opcode];
  execute<M8, X8>(opcode, operand, pc);
}

}  // namespace cpu65816

// Both tables hold zeros until they are filled. With zero costs most instructions would leave the
// count unchanged, and run_table could go on without reaching the end of a line.
s32 cpu65816_cost_slow[256];
s32 cpu65816_cost_fast[256];

// True means 8 bits in the template arguments, accumulator first. A const at namespace scope is
// local to its source file by default; the extern declarations in the header make these four
// visible to others.
void (*const cpu65816_ops_m16_x16)() = cpu65816::run_table<false, false>;
void (*const cpu65816_ops_m8_x16)() = cpu65816::run_table<true, false>;
void (*const cpu65816_ops_m16_x8)() = cpu65816::run_table<false, true>;
void (*const cpu65816_ops_m8_x8)() = cpu65816::run_table<true, true>;

// Nonzero means 8 bits. Template arguments must be constants, so the two flags are turned into one
// of four instances here. The processor's own M and X flags are neither read nor set, so the
// caller must pass widths that match them.
void cpu65816_step_in(s32 m8, s32 x8) {
  if (m8) {
    if (x8) cpu65816::step_table<true, true>();
    else cpu65816::step_table<true, false>();
  } else {
    if (x8) cpu65816::step_table<false, true>();
    else cpu65816::step_table<false, false>();
  }
}
