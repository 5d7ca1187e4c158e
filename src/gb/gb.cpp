// Game Boy system entry points: open / close in unit order, the run loop, the
// resets, the end-of-frame step, options, the information text and the state
// file. A state load parses every section into scratch and applies only when
// the whole file has checked out, so a bad file changes nothing.
#include "gb/gb.h"
#include "gb/apu.h"
#include "gb/cpu.h"
#include "gb/lcd.h"
#include "gb/mem.h"
#include "gb/pad.h"
#include "gb/sgb.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// 0.28 adds the "GAMEBOY Extra" section after the pad section: what the other
// sections leave out and a loaded machine needs to run on as it was (the tick
// scheduler's slice, timer accumulators and EI delay, the LCD controller's
// pending lines and HBlank DMA, the sound unit's register image, last
// waveforms and sample ring, the serial port's transfer). 0.27 files still load.
static const char GB_STATE_MAGIC[] = "VEXO GAMEBOY State File Version 0.28";
static const char GB_STATE_MAGIC_OLD[] = "VEXO GAMEBOY State File Version 0.27";
static const char GB_EXTRA_TAG[] = "GAMEBOY Extra";
static s32 companions_pending;   // a state save asked for ".sav" / ".tim" once the stream is free

s32 gb_open() {
  gb_model_flags = 0;
  gb_speed = 1;
  companions_pending = 0;
  gb_ticks_since_frame = 0;
  if (gb_mem_open() || gb_lcd_init() || gb_apu_init() || gb_pad_init() || sgb_open()) {
    gb_close();
    return -1;
  }
  mem_fill(gb_io_image, 0, 512);
  gb_cpu_reset();
  return 0;
}

s32 gb_ticks_since_frame;

void gb_end_frame() {
  gb_ticks_since_frame = 0;
  frontend_frame_done((gb_model_flags & GB_MODEL_SGB) ? 256 : 160, (gb_model_flags & GB_MODEL_SGB) ? 222 : 144);
  gb_apu_frame_tick();
  gb_clock_tick();
}

void gb_run() {
  if (!gb_rom) return;
  // Not while a recording holds the one data file: opening a file would end it.
  if (companions_pending && record_mode == RECORD_OFF) {
    companions_pending = 0;
    gb_mem_write_companions();
  }
  if (!frontend_paused) {
    gb_cpu_run();
    return;
  }
  while (frontend_running) gb_end_frame();
}

void gb_soft_reset() {
  if (!gb_rom) return;
  gb_mem_reset();
  gb_lcd_reset();
  gb_apu_reset();
  gb_pad_reset();
  sgb_reset();
  gb_cpu_reset();
}

void gb_hard_reset() {
  if (!gb_rom) return;
  gb_mem_clear();
  gb_soft_reset();
}

void gb_close() {
  sgb_close();
  gb_lcd_close();
  gb_mem_close();
}

s32 gb_sound_mix(SampleRecord *record) { return gb_apu_mix(record); }

void gb_input(InputRecord *record) { gb_pad_set_buttons((u8)record->pad[0], (u8)record->pad[1]); }

s32 gb_option_get(s32 option) {
  if (option >= 39 && option <= 44) return gb_mem_option_get(option);
  if (option >= 45 && option <= 47) return gb_lcd_option_get(option);
  if (option >= 49 && option <= 53) return gb_apu_option_get(option);
  if (option == 55) return gb_serial_option_get(option);
  return 0;
}

s32 gb_option_set(s32 option, s32 value) {
  if (option >= 39 && option <= 44) gb_mem_option_set(option, value);
  else if (option >= 45 && option <= 47) gb_lcd_option_set(option, value);
  else if (option >= 49 && option <= 53) gb_apu_option_set(option, value);
  else if (option == 55) gb_serial_option_set(option, value);
  return 0;
}

char *gb_info_text(char *buffer) {
  char number[16];
  text_copy(buffer, "< GAMEBOY >\n\n");
  if (!gb_rom) return buffer;
  char title[16];
  s32 n = 0;
  while (n < 15 && gb_rom[GB_HDR_TITLE_0134 + n]) {
    title[n] = (char)gb_rom[GB_HDR_TITLE_0134 + n];
    n++;
  }
  title[n] = 0;
  text_append(buffer, "Game Title : ");
  text_append(buffer, title);
  text_append(buffer, "\nType : ");
  text_append(buffer, text_from_int(cart_type, number, 10));
  text_append(buffer, "\nROM Size : ");
  text_append(buffer, text_from_int(16 * rom_bank_count, number, 10));
  text_append(buffer, "k bytes (");
  text_append(buffer, text_from_int(rom_bank_count, number, 10));
  text_append(buffer, " banks)\nRAM Size : ");
  s32 c = gb_rom[GB_HDR_RAM_SIZE_0149] & 7;
  text_append(buffer, text_from_int(c == 0 ? 0 : 1 << (2 * c - 1), number, 10));
  text_append(buffer, "k bytes (");
  text_append(buffer, text_from_int(ram_bank_count, number, 10));
  text_append(buffer, " banks)\n");
  if (gb_rom[GB_HDR_COLOR_0143] & 0x80) text_append(buffer, "+ Gameboy Color\n");
  if (gb_rom[GB_HDR_SGB_0146] == 3) text_append(buffer, "+ Super Gameboy Border\n");
  return buffer;
}

// --- state file ------------------------------------------------------------

namespace {
struct GbStateScratch {
  u32 model_flags;
  u32 speed;
  u8 io[512];
  GbCpuSection cpu;
  GbMemSection mem;
  GbLcdSection lcd;
  u8 apu[GB_APU_SECTION_BYTES - 13];
  GbPadSection pad;
  GbCpuExtra cpu_extra;
  GbLcdExtra lcd_extra;
  u8 apu_extra[GB_APU_EXTRA_BYTES];
  GbPadExtra pad_extra;
};
}  // namespace

s32 gb_state_load() {
  if (!gb_rom) return -1;
  GbStateScratch *s = (GbStateScratch *)mem_alloc_zeroed(sizeof(GbStateScratch));
  if (!s) return -1;
  s32 result = -1;
  bool current = false;
  do {
    s32 which = stream_expect_either_tag(GB_STATE_MAGIC, GB_STATE_MAGIC_OLD);
    if (which < 0) break;
    current = which == 0;
    s->model_flags = stream_read_u32();
    s->speed = stream_read_u32();
    if (stream_read_block(s->io, 512)) break;
    if (stream_failed() || (s->model_flags & ~7u) || (s->speed != 1 && s->speed != 2)) break;
    if (gb_cpu_state_read(&s->cpu)) break;
    if (gb_mem_state_read(&s->mem)) break;
    if (gb_lcd_state_read(&s->lcd)) break;
    if (gb_apu_state_read(s->apu)) break;
    if (gb_pad_state_read(&s->pad)) break;
    if (current && (stream_expect_tag(GB_EXTRA_TAG) || gb_cpu_extra_read(&s->cpu_extra) ||
                    gb_lcd_extra_read(&s->lcd_extra) || gb_apu_extra_read(s->apu_extra) ||
                    gb_pad_extra_read(&s->pad_extra) || sgb_state_read()))
      break;
    result = 0;
  } while (false);
  if (result == 0) {
    // The border and Color flags can only be what this cartridge supports.
    u32 flags = s->model_flags;
    if (gb_rom[GB_HDR_SGB_0146] != 3 || !(gb_settings_word & 4)) flags &= ~(u32)GB_MODEL_SGB;
    if (!(gb_rom[GB_HDR_COLOR_0143] & 0x80)) flags &= ~(u32)GB_MODEL_COLOR;
    gb_model_flags = flags;
    gb_speed = (s32)s->speed;
    gb_clocks_per_tick = 36 * gb_speed;
    mem_copy(gb_io_image, s->io, 512);
    gb_cpu_state_apply(&s->cpu);
    gb_mem_state_apply(&s->mem);
    gb_lcd_state_apply(&s->lcd);
    gb_apu_state_apply(s->apu);
    gb_pad_state_apply(&s->pad);
    if (current) {
      gb_cpu_extra_apply(&s->cpu_extra);
      gb_lcd_extra_apply(&s->lcd_extra);
      gb_apu_extra_apply(s->apu_extra);
      gb_pad_extra_apply(&s->pad_extra);
      sgb_state_apply();
    }
  }
  gb_mem_state_free(&s->mem);
  mem_free(&s);
  return result;
}

s32 gb_state_save() {
  if (!gb_rom) return -1;
  if (stream_write_tag(GB_STATE_MAGIC)) return -1;
  s32 e = stream_write_u32(gb_model_flags);
  e |= stream_write_u32((u32)gb_speed);
  e |= stream_write_block(gb_io_image, 512);
  e |= gb_cpu_state_save();
  e |= gb_mem_state_save();
  e |= gb_lcd_state_save();
  e |= gb_apu_state_save();
  e |= gb_pad_state_save();
  e |= stream_write_tag(GB_EXTRA_TAG);
  e |= gb_cpu_extra_save();
  e |= gb_lcd_extra_save();
  e |= gb_apu_extra_save();
  e |= gb_pad_extra_save();
  e |= sgb_state_save();
  // Battery RAM and the clock follow at the next run, once the state file is closed.
  companions_pending = 1;
  return e ? -1 : 0;
}

s32 gb_sound_log_header() { return gb_apu_state_save(); }
