// 65816 memory access rules and addressing modes, shared by the opcode
// routines. Data accesses to I/O pages go through the register dispatch;
// instruction bytes, 24-bit pointers, vectors and the stack read page memory.
#pragma once
#include "sfc/bus.h"
#include "sfc/cpu/cpu65816.h"

#define CPU_INLINE inline __attribute__((always_inline))

namespace cpu65816 {

inline Cpu65816Registers &r = cpu65816_regs;

// Page memory, no routing (instruction bytes, pointers-24, vectors).
CPU_INLINE u8 raw_read8(u32 ea) {
  ea &= 0xFFFFFF;
  return sfc_page_table[ea >> 13][ea & 0x1FFF];
}
CPU_INLINE void raw_write8(u32 ea, u8 value) {
  ea &= 0xFFFFFF;
  sfc_page_table[ea >> 13][ea & 0x1FFF] = value;
}
CPU_INLINE u32 raw_read24(u32 ea) {
  return raw_read8(ea) | (u32)raw_read8(ea + 1) << 8 | (u32)raw_read8(ea + 2) << 16;
}
CPU_INLINE u16 raw_read16(u32 ea) { return (u16)(raw_read8(ea) | raw_read8(ea + 1) << 8); }

// Data reads: I/O pages through the dispatch, everything else from the page.
CPU_INLINE u8 read8(u32 ea) {
  ea &= 0xFFFFFF;
  u32 page = ea >> 13;
  if (sfc_page_type[page] == SFC_PAGE_IO) return sfc_io_read(ea & 0xFFFF);
  return sfc_page_table[page][ea & 0x1FFF];
}
// The page of the first byte decides the path of both.
CPU_INLINE u16 read16(u32 ea) {
  ea &= 0xFFFFFF;
  u32 page = ea >> 13;
  if (sfc_page_type[page] == SFC_PAGE_IO) {
    u8 low = sfc_io_read(ea & 0xFFFF);
    return (u16)(low | sfc_io_read((ea + 1) & 0xFFFF) << 8);
  }
  if ((ea & 0x1FFF) != 0x1FFF) {
    const u8 *p = sfc_page_table[page] + (ea & 0x1FFF);
    return (u16)(p[0] | p[1] << 8);
  }
  return raw_read16(ea);
}

// Data writes: dropped on ROM pages.
CPU_INLINE void write8(u32 ea, u8 value) {
  ea &= 0xFFFFFF;
  u32 page = ea >> 13;
  u8 type = sfc_page_type[page];
  if (type == SFC_PAGE_RAM) sfc_page_table[page][ea & 0x1FFF] = value;
  else if (type == SFC_PAGE_IO) sfc_io_write(ea & 0xFFFF, value);
}
CPU_INLINE void write16(u32 ea, u16 value) {
  ea &= 0xFFFFFF;
  u32 page = ea >> 13;
  u8 type = sfc_page_type[page];
  if (type == SFC_PAGE_RAM) {
    sfc_page_table[page][ea & 0x1FFF] = (u8)value;
    raw_write8(ea + 1, (u8)(value >> 8));
  } else if (type == SFC_PAGE_IO) {
    sfc_io_write(ea & 0xFFFF, (u8)value);
    sfc_io_write((ea + 1) & 0xFFFF, (u8)(value >> 8));
  }
}

// The stack lives in bank 0 and is reached without routing. In emulation mode
// S stays in page 1, wrapping there as the chip's does.
CPU_INLINE void push8(u8 value) {
  raw_write8(r.s, value);
  r.s = r.e ? (u16)(0x100 | ((r.s - 1) & 0xFF)) : (u16)(r.s - 1);
}
CPU_INLINE u8 pull8() {
  r.s = r.e ? (u16)(0x100 | ((r.s + 1) & 0xFF)) : (u16)(r.s + 1);
  return raw_read8(r.s);
}
CPU_INLINE void push16(u16 value) {
  push8((u8)(value >> 8));
  push8((u8)value);
}
CPU_INLINE u16 pull16() {
  u8 low = pull8();
  return (u16)(low | pull8() << 8);
}

// PC steps wrap inside the program bank.
CPU_INLINE u32 pc_add(u32 pc, u32 n) { return (pc & 0xFF0000) | ((pc + n) & 0xFFFF); }

// Effective addresses (24 bits).
CPU_INLINE u32 ea_dp(u32 o) { return (r.d + (o & 0xFF)) & 0xFFFF; }
CPU_INLINE u32 ea_dpx(u32 o) { return (r.d + (o & 0xFF) + r.x) & 0xFFFF; }
CPU_INLINE u32 ea_dpy(u32 o) { return (r.d + (o & 0xFF) + r.y) & 0xFFFF; }
CPU_INLINE u32 ea_dp_ind(u32 o) { return r.dbr | read16(ea_dp(o)); }
CPU_INLINE u32 ea_dpx_ind(u32 o) { return r.dbr | read16(ea_dpx(o)); }
CPU_INLINE u32 ea_dp_ind_y(u32 o) { return r.dbr | ((read16(ea_dp(o)) + r.y) & 0xFFFF); }
CPU_INLINE u32 ea_dp_long(u32 o) { return raw_read24(ea_dp(o)); }
CPU_INLINE u32 ea_dp_long_y(u32 o) { return (raw_read24(ea_dp(o)) + r.y) & 0xFFFFFF; }
CPU_INLINE u32 ea_abs(u32 o) { return r.dbr | (o & 0xFFFF); }
CPU_INLINE u32 ea_absx(u32 o) { return r.dbr | ((o + r.x) & 0xFFFF); }
CPU_INLINE u32 ea_absy(u32 o) { return r.dbr | ((o + r.y) & 0xFFFF); }
CPU_INLINE u32 ea_long(u32 o) { return o & 0xFFFFFF; }
CPU_INLINE u32 ea_longx(u32 o) { return (o + r.x) & 0xFFFFFF; }
CPU_INLINE u32 ea_sr(u32 o) { return (r.s + (o & 0xFF)) & 0xFFFF; }
CPU_INLINE u32 ea_sr_ind_y(u32 o) { return r.dbr | ((read16(ea_sr(o)) + r.y) & 0xFFFF); }

// Flags from results.
CPU_INLINE void set_nz8(u32 value) {
  r.n = (u8)value;
  r.z = (u16)(value & 0xFF);
}
CPU_INLINE void set_nz16(u32 value) {
  r.n = (u8)(value >> 8);
  r.z = (u16)value;
}

}  // namespace cpu65816
