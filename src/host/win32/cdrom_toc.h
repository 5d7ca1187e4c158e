// CD-ROM command blocks and the table of contents, apart from any device
// code: READ TOC answers are read only inside the length they announce.
#pragma once
#include "frontend/types.h"

constexpr s32 CDROM_TOC_BYTES = 804;

s32 cdrom_toc_last_track(const u8 *toc, s32 size);   // 0 when the header is unusable
// The start of track (1-based position in the descriptor list) in frames + 150,
// negated for a data track; 0 when the entry lies beyond the announced length.
s32 cdrom_toc_track_start(const u8 *toc, s32 size, s32 track);
// PLAY AUDIO MSF from start to end (frames of 1/75 s).
void cdrom_play_command(s32 start, s32 end, u8 command[10]);
// minute | second << 8 | frame << 16, the minute not reduced.
u32 cdrom_msf_packed(s32 frames);
