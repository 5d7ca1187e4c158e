// TEMPORARY stand-ins for the Super Famicom machine's symbols that the sound
// unit needs, until the machine lands on main. Each one is deleted as soon as
// main defines the real one. Nothing here is part of the sound unit.
#include "sfc/apu/pending_machine.h"
#include "frontend/frontend.h"

u8 sfc_page_type[SFC_PAGE_COUNT];
u8 *sfc_page_table[SFC_PAGE_COUNT];
u8 sfc_io_read(u32) { return 0; }
// With no 65816 the sound processor is always at the start of the CPU's line.
s32 cpu65816_get_cycles() { return sfc_line_cycles; }
s32 cpu65816_get_a() { return 0; }
s32 cpu65816_get_x() { return 0; }
s32 cpu65816_get_pc() { return 0; }
s32 sfc_frame_width = 256;
s32 sfc_frame_height = 224;
void sfc_end_frame(s32 width, s32 height) { frontend_frame_done(width, height); }
