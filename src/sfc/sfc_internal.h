// What the Super Famicom machine's own modules share: the two scanline hooks
// that the 65816 core's line-end pass calls.
#pragma once
#include "frontend/types.h"

s32 sfc_line_end();        // one sound line, then the picture processor's line end; nonzero = IRQ
s32 sfc_vblank_check();    // the picture processor's V-blank start; nonzero = NMI
void sfc_run_paused();
