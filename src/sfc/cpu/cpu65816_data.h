// 65816 data instructions: loads and stores, accumulator arithmetic and logic,
// compares, BIT, shifts and rotates, increments, TSB/TRB and the transfers.
// Each is a template on the width in force (true = 8 bits).
#pragma once
#include "sfc/cpu/cpu65816_memory.h"

namespace cpu65816 {

template <bool W8> CPU_INLINE u32 load(u32 ea) { return W8 ? read8(ea) : read16(ea); }
template <bool W8> CPU_INLINE void store(u32 ea, u32 value) {
  if (W8) write8(ea, (u8)value);
  else write16(ea, (u16)value);
}
template <bool W8> CPU_INLINE void set_nz(u32 value) {
  if (W8) set_nz8(value);
  else set_nz16(value);
}
// Immediate operand in the width, and the instruction's length.
template <bool W8> CPU_INLINE u32 immediate(u32 operand) { return W8 ? (operand & 0xFF) : (operand & 0xFFFF); }
template <bool W8> constexpr u32 immediate_length() { return W8 ? 2 : 3; }

// Accumulator write in the width: with M set the high byte (B) is kept.
template <bool M8> CPU_INLINE void set_a(u32 value) {
  if (M8) r.a = (u16)((r.a & 0xFF00) | (value & 0xFF));
  else r.a = (u16)value;
  set_nz<M8>(value);
}
template <bool M8> CPU_INLINE u32 get_a() { return M8 ? (r.a & 0xFFu) : r.a; }

template <bool M8> CPU_INLINE void op_lda(u32 v) { set_a<M8>(v); }
template <bool M8> CPU_INLINE void op_ora(u32 v) { set_a<M8>(get_a<M8>() | v); }
template <bool M8> CPU_INLINE void op_and(u32 v) { set_a<M8>(get_a<M8>() & v); }
template <bool M8> CPU_INLINE void op_eor(u32 v) { set_a<M8>(get_a<M8>() ^ v); }

// Decimal mode works a byte at a time, low byte first, the carry passing on.
// V is left as it was.
CPU_INLINE u32 adc_decimal_byte(u32 a, u32 v, u32 &carry) {
  u32 sum = a + v + carry;
  u32 result = sum;
  if ((sum & 0x0F) > 9 || ((a ^ v ^ sum) & 0x10)) result += 6;
  if (sum > 0x99) {
    result += 0x60;
    carry = 1;
  } else {
    carry = 0;
  }
  return result & 0xFF;
}
CPU_INLINE u32 sbc_decimal_byte(u32 a, u32 v, u32 &carry) {
  s32 difference = (s32)a - (s32)v - (s32)(1 - carry);
  s32 result = difference;
  bool borrow = difference < 0;
  if ((difference & 0x0F) > 9 || (((s32)a ^ (s32)v ^ difference) & 0x10)) {
    result -= 6;
    if (result < 0) borrow = true;
  }
  if ((difference & 0xFF) > 0x99 || borrow) {
    result -= 0x60;
    borrow = true;
  }
  carry = borrow ? 0 : 1;
  return (u32)result & 0xFF;
}

template <bool M8> CPU_INLINE void op_adc(u32 v) {
  u32 a = get_a<M8>();
  u32 carry = r.c ? 1 : 0;
  if (r.dflag) {
    u32 result = adc_decimal_byte(a & 0xFF, v & 0xFF, carry);
    if (!M8) result |= adc_decimal_byte(a >> 8, (v >> 8) & 0xFF, carry) << 8;
    r.c = (u8)carry;
    set_a<M8>(result);
    return;
  }
  u32 sum = a + v + carry;
  if (M8) {
    r.c = sum > 0xFF;
    r.v = ((~(a ^ v) & (a ^ sum)) & 0x80) != 0;
  } else {
    r.c = sum > 0xFFFF;
    r.v = ((~(a ^ v) & (a ^ sum)) & 0x8000) != 0;
  }
  set_a<M8>(sum);
}
template <bool M8> CPU_INLINE void op_sbc(u32 v) {
  if (r.dflag) {
    u32 a = get_a<M8>();
    u32 carry = r.c ? 1 : 0;
    u32 result = sbc_decimal_byte(a & 0xFF, v & 0xFF, carry);
    if (!M8) result |= sbc_decimal_byte(a >> 8, (v >> 8) & 0xFF, carry) << 8;
    r.c = (u8)carry;
    set_a<M8>(result);
    return;
  }
  u32 a = get_a<M8>();
  u32 inverted = v ^ (M8 ? 0xFFu : 0xFFFFu);
  u32 sum = a + inverted + (r.c ? 1 : 0);
  if (M8) {
    r.c = sum > 0xFF;
    r.v = ((~(a ^ inverted) & (a ^ sum)) & 0x80) != 0;
  } else {
    r.c = sum > 0xFFFF;
    r.v = ((~(a ^ inverted) & (a ^ sum)) & 0x8000) != 0;
  }
  set_a<M8>(sum);
}

// CMP, CPX, CPY: the register minus the operand, C = no borrow.
template <bool W8> CPU_INLINE void compare(u32 reg, u32 v) {
  u32 difference = reg - v;
  r.c = reg >= v;
  set_nz<W8>(difference);
}

template <bool M8> CPU_INLINE void op_bit(u32 v) {
  if (M8) {
    r.n = (u8)v;
    r.v = (v & 0x40) != 0;
  } else {
    r.n = (u8)(v >> 8);
    r.v = (v & 0x4000) != 0;
  }
  r.z = (u16)(get_a<M8>() & v);
}
template <bool M8> CPU_INLINE void op_bit_immediate(u32 v) { r.z = (u16)(get_a<M8>() & v); }

// Shifts and rotates on a value of the width; C takes the bit shifted out.
template <bool W8> constexpr u32 top_bit() { return W8 ? 0x80u : 0x8000u; }
template <bool W8> constexpr u32 width_mask() { return W8 ? 0xFFu : 0xFFFFu; }

template <bool W8> CPU_INLINE u32 shift_asl(u32 v) {
  r.c = (v & top_bit<W8>()) != 0;
  v = (v << 1) & width_mask<W8>();
  set_nz<W8>(v);
  return v;
}
template <bool W8> CPU_INLINE u32 shift_lsr(u32 v) {
  r.c = v & 1;
  v >>= 1;
  set_nz<W8>(v);
  return v;
}
template <bool W8> CPU_INLINE u32 shift_rol(u32 v) {
  u32 carry = r.c ? 1 : 0;
  r.c = (v & top_bit<W8>()) != 0;
  v = ((v << 1) | carry) & width_mask<W8>();
  set_nz<W8>(v);
  return v;
}
template <bool W8> CPU_INLINE u32 shift_ror(u32 v) {
  u32 carry = r.c ? top_bit<W8>() : 0;
  r.c = v & 1;
  v = (v >> 1) | carry;
  set_nz<W8>(v);
  return v;
}
template <bool W8> CPU_INLINE u32 step_inc(u32 v) {
  v = (v + 1) & width_mask<W8>();
  set_nz<W8>(v);
  return v;
}
template <bool W8> CPU_INLINE u32 step_dec(u32 v) {
  v = (v - 1) & width_mask<W8>();
  set_nz<W8>(v);
  return v;
}

// Read-modify-write on memory with one of the routines above.
template <bool M8, u32 (*Op)(u32)> CPU_INLINE void modify(u32 ea) {
  if (M8) {
    modify_write8(ea, (u8)Op(modify_read8(ea)));
  } else {
    modify_write16(ea, (u16)Op(modify_read16(ea)));
  }
}
template <bool M8, u32 (*Op)(u32)> CPU_INLINE void modify_a() {
  u32 v = Op(get_a<M8>());
  if (M8) r.a = (u16)((r.a & 0xFF00) | v);
  else r.a = (u16)v;
}

// TSB / TRB: Z from A AND the value before the change.
template <bool M8> CPU_INLINE void op_tsb(u32 ea) {
  u32 v = M8 ? modify_read8(ea) : modify_read16(ea);
  r.z = (u16)(v & get_a<M8>());
  v |= get_a<M8>();
  if (M8) modify_write8(ea, (u8)v);
  else modify_write16(ea, (u16)v);
}
template <bool M8> CPU_INLINE void op_trb(u32 ea) {
  u32 v = M8 ? modify_read8(ea) : modify_read16(ea);
  r.z = (u16)(v & get_a<M8>());
  v &= ~get_a<M8>();
  if (M8) modify_write8(ea, (u8)v);
  else modify_write16(ea, (u16)v);
}

// Index register writes in the index width (high byte 0 with the X flag set).
template <bool X8> CPU_INLINE u16 index_value(u32 v) {
  u16 result = X8 ? (u16)(v & 0xFF) : (u16)v;
  set_nz<X8>(result);
  return result;
}

}  // namespace cpu65816
