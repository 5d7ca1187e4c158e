// CD-ROM^2 unit and its ADPCM voice at $1800-$1BFF. Only the register file,
// card signature and the "PC-Engine CD-ROM^2" state section exist so far; the
// command interface, drive and voice hooks are in place and do nothing yet.
#pragma once
#include "frontend/types.h"
#include "frontend/sound.h"

s32 pce_cd_open();
void pce_cd_reset();
void pce_cd_close();
u8 pce_cd_read(u32 offset);
void pce_cd_write(u32 offset, u8 value);
void pce_cd_tick();           // per half-line: ADPCM DMA, 75 Hz tick
u32 pce_cd_irq2_poll();       // IRQ2 request bits, cleared
void pce_adpcm_render(SampleRecord *record);
s32 pce_adpcm_option_get();   // option 23
void pce_adpcm_option_set(s32 value);

struct PceCdState {
  u8 regs[16];
  u8 command[16];
  u32 command_count;
  u8 sector[2048];
  u32 words_a[9];      // data position .. audio paused
  u8 adpcm_ram[65536];
  u32 words_b[18];     // ADPCM addresses .. T2
};
s32 pce_cd_state_parse(PceCdState *out);
void pce_cd_state_apply(const PceCdState *in);
s32 pce_cd_state_save();
