// Stand-ins for the picture processor and the sound unit, which are not built
// yet: each entry is removed from here once the real unit is on the branch.
// The picture stand-in only keeps the register image, counts the 263 line ends
// of a frame and presents at V-blank with the NMI flag, so that the machine and
// its programs run; the sound stand-in answers ports with 0.
#include "frontend/frame.h"
#include "frontend/helpers.h"
#include "frontend/sound.h"
#include "sfc/bus.h"
#include "sfc/sfc.h"

static s32 standin_line = -1;

s32 sfc_ppu_init() {
  standin_line = -1;
  return 0;
}
void sfc_ppu_reset() { standin_line = -1; }
void sfc_ppu_close() {}
u8 sfc_ppu_read(u16 address) {
  u8 value = sfc_io_page[address];
  if (address == 0x4210) sfc_io_page[address] &= 0x7F;   // RDNMI clears on read
  if (address == 0x4211) sfc_io_page[address] &= 0x7F;   // TIMEUP too
  if (address == 0x4212) value = (u8)((value & 0x3E) | (standin_line > 224 && standin_line < 260 ? 0x80 : 0));
  return value;
}
void sfc_ppu_write(u16 address, u8 value) {
  if (address == 0x420B) return;
  sfc_io_page[address] = value;
}
u8 sfc_dma_reg_read(u16 address) { return sfc_io_page[address]; }
void sfc_dma_reg_write(u16 address, u8 value) { sfc_io_page[address] = value; }
s32 sfc_ppu_line_end() {
  standin_line = standin_line >= 261 ? -1 : standin_line + 1;
  return 0;
}
s32 sfc_ppu_vblank_start() {
  if (standin_line != 225) return 0;
  sfc_end_frame(256, 222);
  sfc_io_page[0x4210] |= 0x80;
  return (sfc_io_page[0x4200] & 0x80) ? -1 : 0;
}
s32 sfc_ppu_state_load() { return 0; }
s32 sfc_ppu_state_save() { return 0; }
s32 sfc_ppu_option_get(s32) { return 0; }
void sfc_ppu_option_set(s32, s32) {}
s32 sfc_frame_out(FrameTarget *) { return -1; }

s32 sfc_apu_init() { return 0; }
void sfc_apu_reset() {}
void sfc_apu_close() {}
u8 sfc_apu_port_read(u16) { return 0; }
void sfc_apu_port_write(u16, u8) {}
void sfc_apu_run_line() {}
s32 sfc_apu_state_load() { return 0; }
s32 sfc_apu_state_save() { return 0; }
s32 sfc_apu_option_get(s32) { return 0; }
void sfc_apu_option_set(s32, s32) {}
s32 sfc_sound_mix(SampleRecord *record) {
  mem_fill(record->samples, 0, (size_t)(record->count > 0 ? record->count : 0) * 4);
  return 0;
}
