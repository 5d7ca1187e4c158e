// The Super Famicom machine's entry points, its scanline hooks, the option
// routing, the cartridge description and the state file. Every unit is opened,
// reset, saved and closed from here in a fixed order.
#include "sfc/sfc.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/input.h"
#include "frontend/stream.h"
#include "sfc/bus.h"
#include "sfc/cpu/cpu65816.h"
#include "sfc/memory.h"
#include "sfc/pad.h"
#include "sfc/sfc_internal.h"

// One machine is driven through open, run, reset, state and close calls, with the opened flag
// turning away runs, resets and state transfers until every unit has started. During a run the
// processor core calls back here at line ends, which advances sound and picture, and a finished
// picture comes back through sfc_end_frame to the frontend. The last frame size is kept between
// frames because the paused loop presents it again.
s32 sfc_frame_width = 256;
s32 sfc_frame_height = 222;
static bool opened = false;

// These numbers route options by range: 58 to 68 go to the picture unit, 69 and 71 to 81 to the
// sound unit. Number 70 belongs to neither.
enum {
  OPT_SFC_DISPLAY_BG1 = 58,
  OPT_SFC_DISPLAY_MODE = 68,
  OPT_SFC_EMULATE_SPC700 = 69,
  OPT_SFC_SOUND_CHANNEL1 = 71,
  OPT_SFC_SOUND_HOGE = 81,
};

// 0.37 adds the "SUPER FAMICOM Extra" section after the pad section: the
// sound unit's noise table (8192 u16) and echo ring (65536 u16), which the
// sound section leaves out, so that noise and echo sound on after a load as
// they would have. 0.36 files still load (with a fresh noise table and an
// empty echo ring).
static const char STATE_MAGIC[] = "VEXO SUPERFAMICOM State File Version 0.37";
static const char STATE_MAGIC_OLD[] = "VEXO SUPERFAMICOM State File Version 0.36";



s32 sfc_line_end() {
  sfc_apu_run_line();
  return sfc_ppu_line_end();
}

s32 sfc_vblank_check() { return sfc_ppu_vblank_start(); }

void sfc_end_frame(s32 width, s32 height) {
  sfc_frame_width = width;
  sfc_frame_height = height;
  frontend_frame_done(width, height);
}

s32 sfc_open() {
  opened = false;
  sfc_frame_width = 256;
  sfc_frame_height = 222;
  // The chain stops at the first failure, and sfc_close then closes units that may never have been
  // started. Their close functions must cope with that.
  if (sfc_cart_load() || sfc_ppu_init() || sfc_apu_init() || sfc_pad_init()) {
    sfc_close();
    return -1;
  }
  cpu65816_reset();
  opened = true;
  return 0;
}

// The processor and the picture stand still; the sound unit plays on.
void sfc_run_paused() {
  // Nothing in this loop's own code clears frontend_running, so the stop has to come from the
  // calls it makes or from outside.
  while (frontend_running) {
    for (s32 line = 0; line < 262; line++) sfc_apu_run_line();
    sfc_end_frame(sfc_frame_width, sfc_frame_height);
  }
}

void sfc_run() {
  if (!opened) return;
  if (frontend_paused) {
    frontend_running = -1;
    sfc_run_paused();
    return;
  }
  cpu65816_run();
}

// Work RAM is left as it was; the hard reset differs only in clearing it first. The processor
// restarts last, once the other units are in their reset state.
void sfc_soft_reset() {
  if (!opened) return;
  sfc_io_clear();
  sfc_ppu_reset();
  sfc_apu_reset();
  sfc_pad_reset();
  cpu65816_reset();
}

void sfc_hard_reset() {
  if (!opened) return;
  sfc_wram_clear();
  sfc_soft_reset();
}

void sfc_close() {
  debug_trace("Close SUPER FAMICOM\n");
  opened = false;
  sfc_ppu_close();
  sfc_apu_close();
  sfc_cart_close();
}

s32 sfc_state_load() {
  if (!opened) return -1;
  s32 which = stream_expect_either_tag(STATE_MAGIC, STATE_MAGIC_OLD);
  if (which < 0) return -1;
  bool current = which == 0;
  if (cpu65816_state_load() || sfc_memory_state_load() || sfc_ppu_state_load() || sfc_apu_state_load() ||
      sfc_pad_state_load())
    return -1;
  return current ? sfc_apu_extra_load() : 0;
}

s32 sfc_state_save() {
  if (!opened) return -1;
  if (stream_write_tag(STATE_MAGIC)) return -1;
  if (cpu65816_state_save() || sfc_memory_state_save() || sfc_ppu_state_save() || sfc_apu_state_save() ||
      sfc_pad_state_save() || sfc_apu_extra_save())
    return -1;
  return 0;
}

void sfc_input(InputRecord *record) {
  InputRecord used;
  netplay_exchange_pads(record, &used);
  // The pads come from the exchanged record, not the caller's, and only the low 16 bits of each
  // are kept.
  for (s32 i = 0; i < 4; i++) sfc_pad_word[i] = (u16)used.pad[i];
}

s32 sfc_option_get(s32 option) {
  if (option >= OPT_SFC_DISPLAY_BG1 && option <= OPT_SFC_DISPLAY_MODE) return sfc_ppu_option_get(option);
  if (option == OPT_SFC_EMULATE_SPC700 || (option >= OPT_SFC_SOUND_CHANNEL1 && option <= OPT_SFC_SOUND_HOGE))
    return sfc_apu_option_get(option);
  return 0;
}

// The result is 0 even for a number that no unit handles, so callers cannot use it to detect an
// unknown option.
s32 sfc_option_set(s32 option, s32 value) {
  if (option >= OPT_SFC_DISPLAY_BG1 && option <= OPT_SFC_DISPLAY_MODE) sfc_ppu_option_set(option, value);
  else if (option == OPT_SFC_EMULATE_SPC700 || (option >= OPT_SFC_SOUND_CHANNEL1 && option <= OPT_SFC_SOUND_HOGE))
    sfc_apu_option_set(option, value);
  return 0;
}

// The caller supplies a buffer large enough for the whole text and gets the same pointer back.
char *sfc_info_text(char *buffer) {
  char digits[16];
  text_copy(buffer, "< SUPER FAMICOM >\n\n");
  text_append(buffer, "Type : ");
  switch (sfc_map_kind) {
    case SFC_MAP_LOROM: text_append(buffer, "LoROM"); break;
    case SFC_MAP_HIROM: text_append(buffer, "HiROM"); break;
    case SFC_MAP_HIROM_INTERLEAVED: text_append(buffer, "HiROM (Interleaved)"); break;
    default: text_append(buffer, "???"); break;
  }
  text_append(buffer, "\n");
  text_append(buffer, "ROM Size : ");
  // ROM size is counted in units of 8 KB, so 128 units print as 1024, while the SRAM size is in
  // bytes and is divided down.
  text_append(buffer, text_from_int(sfc_rom_units * 8, digits, 10));
  text_append(buffer, "k bytes\n");
  text_append(buffer, "SRAM Size : ");
  text_append(buffer, text_from_int(sfc_sram_size / 1024, digits, 10));
  text_append(buffer, "k bytes\n");
  text_append(buffer, sfc_pal ? "PAL\n" : "NTSC\n");
  return buffer;
}
