// Super Famicom CPU-bus register dispatch: routes every data access to an I/O
// page to the unit owning the register (picture processor, sound ports, DMA,
// WRAM port, pads); anything else is traced and served from the register image.
#pragma once
#include "frontend/types.h"

// The WRAM access port.
constexpr u16 SFC_REG_WMDATA = 0x2180;
constexpr u16 SFC_REG_WMADDL = 0x2181;
constexpr u16 SFC_REG_WMADDM = 0x2182;
constexpr u16 SFC_REG_WMADDH = 0x2183;

u8 sfc_wram_port_read(u16 address);              // $2180-$2187
void sfc_wram_port_write(u16 address, u8 value);
