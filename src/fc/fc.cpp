// The Famicom system's entry points, its two scanline hooks, the options and
// the state file. Every unit is opened, reset, saved and loaded from here in a
// fixed order.
#include "fc/fc.h"
#include "fc/apu.h"
#include "fc/cpu/cpu6502.h"
#include "fc/fc_internal.h"
#include "fc/mappers/mapper.h"
#include "fc/memory.h"
#include "fc/pad.h"
#include "fc/ppu.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

s32 fc_line = -1;
s32 fc_irq_in_vblank;

enum {
  OPT_FC_IRQ_IN_VBLANK = 27,
  OPT_FC_DISPLAY_BG = 28,
  OPT_FC_DISPLAY_SP = 29,
  OPT_FC_SOUND_CHANNEL1 = 31,
  OPT_FC_SOUND_CHANNEL5 = 35,
};

static const char MAGIC_PREFIX[] = "VEXO FAMICOM State File Version 0.";
static s32 opened;

s32 fc_line_end() {
  fc_line++;
  fc_ppu_line(fc_line);
  s32 nmi = 0;
  if (fc_line == 242) {
    nmi = fc_end_frame();
    fc_apu_frame_tick();
  }
  if (fc_line >= 260) fc_line = -2;
  return nmi;
}

s32 fc_line_irq() {
  s32 request = (fc_line == 250) ? fc_irq_in_vblank : 0;
  // Called on every line so the mapper's counters advance.
  s32 mapper = fc_mapper_line_irq();
  return request | mapper;
}

s32 fc_open() {
  fc_line = -1;
  fc_irq_in_vblank = 0;
  opened = 0;
  if (fc_cart_load() || fc_ppu_init() || fc_apu_init() || fc_pad_init()) {
    fc_close();
    return -1;
  }
  cpu6502_reset();
  opened = 1;
  return 0;
}

void fc_run_paused() {
  while (frontend_running) frontend_frame_done(fc_shown_width, fc_shown_height);
}

void fc_run() {
  if (frontend_paused) {
    frontend_running = -1;
    fc_run_paused();
    return;
  }
  cpu6502_run();
}

void fc_soft_reset() {
  fc_memory_remap();
  fc_ppu_reset();
  fc_apu_reset();
  fc_pad_reset();
  cpu6502_reset();
  fc_line = -1;
}

void fc_hard_reset() {
  fc_memory_clear();
  fc_soft_reset();
}

void fc_close() {
  fc_ppu_close();
  // Battery RAM goes to ".sav" only from a machine that opened and whose RAM
  // was loaded or written; a failed open never touches the file.
  if (opened) fc_battery_save();
  opened = 0;
  fc_cart_free();
}

static void magic_for(char *buffer, s32 version) {
  char digits[16];
  text_copy(buffer, MAGIC_PREFIX);
  text_append(buffer, text_from_int(version, digits, 10));
}

// Every section is parsed into scratch state first; the machine changes only
// when the whole file has been read.
s32 fc_state_load() {
  if (!opened) return -1;
  char magic[64];
  s32 version = 0;
  u8 text[sizeof MAGIC_PREFIX + 1];
  s32 length = text_length(MAGIC_PREFIX) + 2;
  if (stream_read_block(text, length)) return -1;
  static const s32 versions[3] = {FC_STATE_VERSION, FC_STATE_VERSION_PAGES, FC_STATE_VERSION_OLD};
  for (s32 candidate : versions) {
    magic_for(magic, candidate);
    bool same = true;
    for (s32 i = 0; i < length; i++) same = same && text[i] == (u8)magic[i];
    if (same) version = candidate;
  }
  if (!version) return -1;
  u8 word[4];
  if (stream_read_block(word, 4)) return -1;
  s32 line = (s32)((u32)word[0] | (u32)word[1] << 8 | (u32)word[2] << 16 | (u32)word[3] << 24);
  if (line < -2 || line > 259) return -1;
  if (cpu6502_state_load(version) || fc_memory_state_load(version)) return -1;
  if (fc_ppu_state_load() || fc_apu_state_load() || fc_pad_state_load()) return -1;
  if (version >= FC_STATE_VERSION && fc_apu_extra_load()) return -1;
  fc_line = line;
  cpu6502_state_apply();
  fc_memory_state_apply();
  fc_ppu_state_apply();
  fc_memory_state_apply_pages();
  fc_apu_state_apply();
  fc_pad_state_apply();
  if (version >= FC_STATE_VERSION) fc_apu_extra_apply();
  return 0;
}

s32 fc_state_save() {
  if (!opened) return -1;
  char magic[64];
  magic_for(magic, FC_STATE_VERSION);
  if (stream_write_tag(magic) || stream_write_u32((u32)fc_line)) return -1;
  if (cpu6502_state_save() || fc_memory_state_save() || fc_ppu_state_save() || fc_apu_state_save() ||
      fc_pad_state_save() || fc_apu_extra_save())
    return -1;
  return stream_failed() ? -1 : 0;
}

s32 fc_option_get(s32 option) {
  if (option == OPT_FC_IRQ_IN_VBLANK) return fc_irq_in_vblank;
  if (option == OPT_FC_DISPLAY_BG || option == OPT_FC_DISPLAY_SP) return fc_ppu_option_get(option);
  if (option >= OPT_FC_SOUND_CHANNEL1 && option <= OPT_FC_SOUND_CHANNEL5) return fc_apu_option_get(option);
  return 0;
}

s32 fc_option_set(s32 option, s32 value) {
  if (option == OPT_FC_IRQ_IN_VBLANK) fc_irq_in_vblank = value;
  else if (option == OPT_FC_DISPLAY_BG || option == OPT_FC_DISPLAY_SP) fc_ppu_option_set(option, value);
  else if (option >= OPT_FC_SOUND_CHANNEL1 && option <= OPT_FC_SOUND_CHANNEL5) fc_apu_option_set(option, value);
  return 0;
}

// The chip section of a ".snd" log: the same as the state section.
s32 fc_sound_log_header() { return fc_apu_state_save(); }
