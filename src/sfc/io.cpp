// Super Famicom CPU-bus register dispatch and the WRAM access port.
#include "sfc/io.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "sfc/bus.h"
#include "sfc/pad.h"

// Accesses that no unit owns behave as memory in the register image, which
// covers $0000-$7FFF; above it reads give 0 and writes are dropped.
static u8 unexpected_read(u32 address) {
  debug_trace("Unexpected Read %04X\n", address);
  debug_event_flag = 1;
  return address < (u32)SFC_IO_PAGE_SIZE ? sfc_io_page[address] : 0;
}

static void unexpected_write(u32 address, u8 value) {
  debug_trace("Unexpected Write %04X <- %02X\n", address, value);
  debug_event_flag = 1;
  if (address < (u32)SFC_IO_PAGE_SIZE) sfc_io_page[address] = value;
}

// Routing is decided on groups of eight registers.
u8 sfc_io_read(u32 address) {
  // Only the low 16 bits choose a register, so the bank is ignored; the mask also makes the u16
  // casts below lossless.
  address &= 0xFFFF;
  // Clearing the low three bits gives the group's first address: $4016 and $4017 both become
  // $4010, $421F becomes $4218.
  u32 group = address & 0xFFF8;
  if (group >= 0x2100 && group < 0x2140) return sfc_ppu_read((u16)address);
  if (group >= 0x2140 && group < 0x2180) return sfc_apu_port_read((u16)address);
  if (group == 0x2180) return sfc_wram_port_read((u16)address);
  if (group == 0x4010) return sfc_pad_read((u16)address);
  if (group >= 0x4200 && group < 0x4218) return sfc_ppu_read((u16)address);
  if (group == 0x4218) return sfc_pad_read((u16)address);
  if (group >= 0x4300 && group < 0x4380) return sfc_dma_reg_read((u16)address);
  return unexpected_read(address);
}

// The ranges match those of sfc_io_read, so a register is read and written through the same unit;
// change both chains together.
void sfc_io_write(u32 address, u8 value) {
  address &= 0xFFFF;
  u32 group = address & 0xFFF8;
  if (group >= 0x2100 && group < 0x2140) sfc_ppu_write((u16)address, value);
  else if (group >= 0x2140 && group < 0x2180) sfc_apu_port_write((u16)address, value);
  else if (group == 0x2180) sfc_wram_port_write((u16)address, value);
  else if (group == 0x4010) sfc_pad_write((u16)address, value);
  else if (group >= 0x4200 && group < 0x4218) sfc_ppu_write((u16)address, value);
  else if (group == 0x4218) sfc_pad_write((u16)address, value);
  else if (group >= 0x4300 && group < 0x4380) sfc_dma_reg_write((u16)address, value);
  else unexpected_write(address, value);
}

u8 sfc_wram_port_read(u16 address) {
  // Masking to 17 bits keeps the index inside the 128 KB of WRAM.
  u32 at = (u32)sfc_wram_port_address & 0x1FFFF;
  switch (address) {
    case SFC_REG_WMDATA:
      // The address moves on before the return, while at still holds the old one; $1FFFF wraps to
      // 0.
      sfc_wram_port_address = (s32)((at + 1) & 0x1FFFF);
      return sfc_wram[at];
    case SFC_REG_WMADDL: return (u8)at;
    case SFC_REG_WMADDM: return (u8)(at >> 8);
    case SFC_REG_WMADDH: return (u8)(at >> 16);
  }
  // $2184-$2187 end up here, as the whole group of eight is routed to the port.
  return sfc_io_page[address];
}

void sfc_wram_port_write(u16 address, u8 value) {
  u32 at = (u32)sfc_wram_port_address & 0x1FFFF;
  switch (address) {
    case SFC_REG_WMDATA:
      sfc_wram[at] = value;
      at = (at + 1) & 0x1FFFF;
      break;
    // Each address register replaces its own bits and keeps the rest: with $12345, writing $80
    // here gives $12380.
    case SFC_REG_WMADDL: at = (at & 0x1FF00) | value; break;
    case SFC_REG_WMADDM: at = (at & 0x100FF) | (u32)value << 8; break;
    // Only bit 0 of the value counts and becomes bit 16.
    case SFC_REG_WMADDH: at = (at & 0x0FFFF) | (u32)(value & 1) << 16; break;
  }
  sfc_wram_port_address = (s32)at;
  // The image keeps the full byte, but port reads return it only for $2184-$2187.
  sfc_io_page[address] = value;
}
