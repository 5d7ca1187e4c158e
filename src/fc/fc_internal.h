// What the Famicom's units share among themselves: the frame's line counter,
// the two scanline hooks the 6502 core calls at every line end, the Disk
// System trap hook and the state-file versions.
#pragma once
#include "frontend/types.h"

extern s32 fc_line;            // -2, -1, 0 ... 259: 262 lines a frame
extern s32 fc_irq_in_vblank;   // option 27

s32 fc_line_end();    // nonzero requests the NMI
s32 fc_line_irq();    // nonzero requests the IRQ
void fds_bios_trap(u8 service);   // $0B nn: the Disk System BIOS service (nothing without it)
void fc_run_paused();            // presents the last picture until the run flag clears

// State files: 0.27 is the original layout, 0.28 adds the complete mapper
// registers and the 1 KB pattern and nametable pages, 0.29 the processor's
// cycles left in the current line (so a loaded state resumes mid-budget).
constexpr s32 FC_STATE_VERSION_OLD = 27;
constexpr s32 FC_STATE_VERSION_PAGES = 28;
constexpr s32 FC_STATE_VERSION = 29;
