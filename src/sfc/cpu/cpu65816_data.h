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

// Decimal mode works a digit at a time, lowest first, as the chip does: each
// digit sum is adjusted by 6 when it leaves 0-9 (ADC) or borrows (SBC, whose
// operand arrives inverted), and the carry passes on. V is taken from the
// sum before the top digit's adjustment, as on the chip.
template <bool W8, bool Subtract> CPU_INLINE u32 decimal_sum(u32 a, u32 v) {
  constexpr s32 digits = W8 ? 2 : 4;
  constexpr u32 top = W8 ? 0x80u : 0x8000u;
  s32 result = 0;
  s32 carry = r.c ? 1 : 0;
  for (s32 digit = 0; digit < digits; digit++) {
    s32 shift = 4 * digit;
    s32 mask = 0xF << shift;
    s32 below = (1 << shift) - 1;
    result = (s32)(a & (u32)mask) + (s32)(v & (u32)mask) + (carry << shift) + (result & below);
    if (digit == digits - 1) r.v = ((~(a ^ v) & (a ^ (u32)result)) & top) != 0;
    s32 limit = (0x10 << shift) - 1;
    if (Subtract) {
      if (result <= limit) result -= 6 << shift;
    } else {
      if (result > ((0x9 << shift) | below)) result += 6 << shift;
    }
    carry = result > limit ? 1 : 0;
  }
  r.c = (u8)carry;
  return (u32)result & (W8 ? 0xFFu : 0xFFFFu);
}

template <bool M8> CPU_INLINE void op_adc(u32 v) {
  u32 a = get_a<M8>();
  if (r.dflag) {
    set_a<M8>(decimal_sum<M8, false>(a, v));
    return;
  }
  u32 sum = a + v + (r.c ? 1 : 0);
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
  u32 a = get_a<M8>();
  u32 inverted = v ^ (M8 ? 0xFFu : 0xFFFFu);
  if (r.dflag) {
    set_a<M8>(decimal_sum<M8, true>(a, inverted));
    return;
  }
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

// TSB / TRB: Z from A AND the value before the change.
template <bool M8> CPU_INLINE u32 bits_set(u32 v) {
  r.z = (u16)(v & get_a<M8>());
  return v | get_a<M8>();
}
template <bool M8> CPU_INLINE u32 bits_reset(u32 v) {
  r.z = (u16)(v & get_a<M8>());
  return v & ~get_a<M8>();
}

// Read-modify-write on memory with one of the routines above. I/O pages read
// and write through the register dispatch (low byte first). Memory pages are
// read and changed through host pointers, and the result is kept only on RAM
// pages: on a ROM page it is dropped as a plain store is, so a program that
// shifts or increments its own ROM gets the flags but never changes the image.
template <bool M8, u32 (*Op)(u32)> CPU_INLINE void modify(u32 ea) {
  ea &= 0xFFFFFF;
  u32 page = ea >> 13;
  u8 type = sfc_page_type[page];
  if (type == SFC_PAGE_IO) {
    if (M8) write8(ea, (u8)Op(read8(ea)));
    else write16(ea, (u16)Op(read16(ea)));
    return;
  }
  u8 *low = sfc_page_table[page] + (ea & 0x1FFF);
  if (M8) {
    u8 v = (u8)Op(*low);
    if (type == SFC_PAGE_RAM) *low = v;
    return;
  }
  // The high byte is the next one through the page table (on the next page
  // at a page's end); the first byte's page decides for both.
  u32 next = (ea + 1) & 0xFFFFFF;
  u8 *high = sfc_page_table[next >> 13] + (next & 0x1FFF);
  u16 v = (u16)Op((u32)(*low | *high << 8));
  if (type == SFC_PAGE_RAM) {
    *low = (u8)v;
    *high = (u8)(v >> 8);
  }
}
template <bool M8, u32 (*Op)(u32)> CPU_INLINE void modify_a() {
  u32 v = Op(get_a<M8>());
  if (M8) r.a = (u16)((r.a & 0xFF00) | v);
  else r.a = (u16)v;
}

// Index register writes in the index width (high byte 0 with the X flag set).
template <bool X8> CPU_INLINE u16 index_value(u32 v) {
  u16 result = X8 ? (u16)(v & 0xFF) : (u16)v;
  set_nz<X8>(result);
  return result;
}

}  // namespace cpu65816
