// The CD-ROM^2 unit's state, shared by the command interface (cd.cpp) and the
// ADPCM voice (adpcm.cpp), which use one register file and one IRQ2 request.
#pragma once
#include "pce/cd/cd.h"

extern PceCdScalars cd;
extern u8 *cd_sector;      // 2048 bytes
extern u8 *cd_adpcm_ram;   // 65536 bytes

// The data position moves on: the next byte, the next sector, then the status
// and message phases.
void cd_data_advance();
// The current buffer was taken whole (ADPCM DMA): the next sector or the end of the transfer.
void cd_data_buffer_done();

void pce_adpcm_reset();
void pce_adpcm_write(u32 reg, u8 value);   // $1808-$180F but $180C
u8 pce_adpcm_read_data();                  // $180A
void pce_adpcm_dma();                      // per half-line, before the 75 Hz tick
