// TEMPORARY: the machine's shared declarations the sound unit uses, until the
// Super Famicom bus header lands on main. The signatures are the bus header's;
// delete this file and include "sfc/bus.h" instead once it exists.
#pragma once
#include "frontend/types.h"

constexpr s32 sfc_line_cycles = 6840;
constexpr s32 SFC_PAGE_COUNT = 2048;
enum { SFC_PAGE_RAM = 0, SFC_PAGE_ROM = 1, SFC_PAGE_IO = 2 };
extern u8 sfc_page_type[SFC_PAGE_COUNT];
extern u8 *sfc_page_table[SFC_PAGE_COUNT];
u8 sfc_io_read(u32 address);
s32 cpu65816_get_cycles();
s32 cpu65816_get_a();
s32 cpu65816_get_x();
s32 cpu65816_get_pc();
extern s32 sfc_frame_width;
extern s32 sfc_frame_height;
void sfc_end_frame(s32 width, s32 height);
