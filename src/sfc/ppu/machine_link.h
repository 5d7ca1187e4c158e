// What the picture processor uses of the Super Famicom machine: the register
// image, the page tables, the bus dispatch, the 65816's cycle services and the
// frame end. Declared here until the machine's bus header carries them.
#pragma once
#include "frontend/types.h"

enum { SFC_PAGE_RAM = 0, SFC_PAGE_ROM = 1, SFC_PAGE_IO = 2 };

extern u8 *sfc_io_page;                 // 32 KB register image, indexed by address
extern u8 sfc_page_type[2048];          // per 8 KB page of the 24-bit space
extern u8 *sfc_page_table[2048];
extern s32 sfc_pal;
constexpr s32 sfc_line_cycles = 6840;   // cycle units per scanline

u8 sfc_io_read(u32 address);
void sfc_io_write(u32 address, u8 value);
s32 cpu65816_get_cycles();              // units left in the current line
void cpu65816_add_stall(s32 bytes);     // 30 units per byte
void sfc_end_frame(s32 width, s32 height);
