// The PC-Engine system's entry points: open and close of its units in order,
// the run loop, resets, the state file, input, options and the info text.
#include "pce/pce.h"
#include "pce/cpu/huc6280.h"
#include "pce/memory.h"
#include "pce/vdc.h"
#include "pce/render.h"
#include "pce/psg.h"
#include "pce/timer.h"
#include "pce/pad.h"
#include "pce/cd/cd.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"
#include "frontend/ops.h"

// 0.39 adds the "PC-Engine Extra" section after the CD-ROM^2 section: what the
// other sections leave out and a loaded machine needs to run on as it was
// (the processor's slice budget and request latch, the wave generator's
// levels, DDA buffers and output filter, the pad port's lines). 0.38 files
// still load.
static const char STATE_MAGIC[] = "VEXO PC-Engine state file Version 0.39";
static const char STATE_MAGIC_OLD[] = "VEXO PC-Engine state file Version 0.38";
static const char EXTRA_TAG[] = "PC-Engine Extra";

s32 pce_open() {
  // The chain stops at the first unit that fails, and pce_close then runs over the rest as well.
  // The close functions must therefore cope with units that were never opened.
  if (pce_memory_open() || pce_vdc_init() || pce_psg_init() || pce_cd_open()) {
    pce_close();
    return -1;
  }
  pce_pad_init();
  pce_timer_reset();
  // Comes after pce_memory_open because the reset vector is read through MPR7, which needs the
  // bank table and the MPRs in place.
  huc6280_reset();
  return 0;
}

void pce_run() {
  if (!pce_rom) return;   // nothing open
  if (!frontend_paused) {
    huc6280_run();
    return;
  }
  // While paused the processor does not run. The last picture is presented again and again until
  // something outside this loop clears frontend_running.
  frontend_running = -1;
  while (frontend_running) frontend_frame_done(pce_display_width, pce_display_height);
}

void pce_soft_reset() {
  if (!pce_rom) return;
  // The MPRs go first: the processor reset at the end fetches its vector from the bank that MPR7
  // selects, which has to be $00 by then.
  pce_mpr_reset();
  pce_psg_reset();
  pce_timer_reset();
  pce_cd_reset();
  huc6280_reset();
}

void pce_hard_reset() {
  if (!pce_rom) return;
  pce_memory_clear();
  pce_soft_reset();
}

void pce_close() {
  // Units close in the reverse of the order in which pce_open opened them. The wave generator
  // lives in static storage and needs no close.
  pce_cd_close();
  pce_video_close();
  pce_memory_close();
}

// Every section is parsed into scratch state first: a truncated or foreign
// file leaves the running machine exactly as it was.
struct PceStateScratch {
  Huc6280State cpu;
  PceMemoryState memory;
  PceVideoState video;
  PcePsgState sound;
  PceTimerState timer;
  PceCdState cd;
  Huc6280Extra cpu_extra;
  PcePsgExtra sound_extra;
  PcePadExtra pad_extra;
};

s32 pce_state_load() {
  if (!pce_rom || !pce_vram) return -1;
  // 0 means the current version, whose file ends with the extra section; a negative result means
  // neither tag matched. The flag below decides whether that section is expected and applied.
  s32 which = stream_expect_either_tag(STATE_MAGIC, STATE_MAGIC_OLD);
  if (which < 0) return -1;
  bool current = which == 0;
  // Skips the word that pce_state_save writes as 0; its value is not used.
  stream_read_u32();
  // The scratch copy holds the CD RAM, work RAM and DDA buffers, more than 300 KB together, so it
  // lives on the heap rather than the stack.
  PceStateScratch *scratch = (PceStateScratch *)mem_alloc_zeroed(sizeof(PceStateScratch));
  if (!scratch) return -1;
  s32 result = -1;
  // The sections have to be parsed in the order in which pce_state_save writes them. The first
  // failure ends the chain before anything has been applied.
  if (huc6280_state_parse(&scratch->cpu) == 0 && pce_memory_state_parse(&scratch->memory) == 0 &&
      pce_video_state_parse(&scratch->video) == 0 && pce_psg_state_parse(&scratch->sound) == 0 &&
      pce_pad_state_parse() == 0 && pce_timer_state_parse(&scratch->timer) == 0 &&
      pce_cd_state_parse(&scratch->cd) == 0 &&
      (!current || (stream_expect_tag(EXTRA_TAG) == 0 && huc6280_extra_parse(&scratch->cpu_extra) == 0 &&
                    pce_psg_extra_parse(&scratch->sound_extra) == 0 && pce_pad_extra_parse(&scratch->pad_extra) == 0))) {
    huc6280_state_apply(&scratch->cpu);
    pce_memory_state_apply(&scratch->memory);
    pce_video_state_apply(&scratch->video);
    pce_psg_state_apply(&scratch->sound);
    pce_timer_state_apply(&scratch->timer);
    pce_cd_state_apply(&scratch->cd);
    // The extras must follow the plain sections. huc6280_state_apply starts a fresh slice budget
    // and pce_psg_state_apply zeroes the levels and DDA positions, so running them later would
    // wipe out what the extras restore. An older file simply keeps those fresh values.
    if (current) {
      huc6280_extra_apply(&scratch->cpu_extra);
      pce_psg_extra_apply(&scratch->sound_extra);
      pce_pad_extra_apply(&scratch->pad_extra);
    }
    result = 0;
  }
  mem_free(&scratch);
  return result;
}

s32 pce_state_save() {
  if (!pce_rom || !pce_vram) return -1;
  if (stream_write_tag(STATE_MAGIC) || stream_write_u32(0)) return -1;
  // A failed write stops the chain at once, leaving a partly written stream behind; the caller
  // learns of it from the -1.
  if (huc6280_state_save() || pce_memory_state_save() || pce_video_state_save() || pce_psg_state_save() ||
      pce_pad_state_save() || pce_timer_state_save() || pce_cd_state_save() || stream_write_tag(EXTRA_TAG) ||
      huc6280_extra_save() || pce_psg_extra_save() || pce_pad_extra_save())
    return -1;
  return 0;
}

s32 pce_sound_mix(SampleRecord *record) {
  // The wave generator must mix first, because it clears the sample buffer before writing. When
  // paused it leaves silence and the ADPCM part is skipped.
  pce_psg_mix(record);
  if (!frontend_paused) pce_adpcm_render(record);
  return 0;
}

void pce_input(InputRecord *record) {
  InputRecord pads;
  netplay_exchange_pads(record, &pads);
  // The pads come from the exchanged copy, not from the local record, so the machine sees what
  // netplay agreed on. The fifth multitap pad travels in the reserved field.
  u32 words[5] = {pads.pad[0], pads.pad[1], pads.pad[2], pads.pad[3], pads.reserved};
  pce_pad_input(words);
}

s32 pce_option_get(s32 option) {
  switch (option) {
    case 8: return 0;   // the CD-ROM^2 unit is always there; the switch is not kept
    case 9: return huc6280_clock_khz;
    case 10: case 11: return pce_pad_option_get(option);
    case 12: return pce_layer_switch[0];
    case 13: return pce_layer_switch[1];
    case 14: return pce_layer_switch[2];
    case 15: return pce_layer_switch[3];
    case 17: case 18: case 19: case 20: case 21: case 22: return pce_psg_option_get(option);
    case 23: return pce_adpcm_option_get();
    default: return 0;
  }
}

s32 pce_option_set(s32 option, s32 value) {
  switch (option) {
    case 9: huc6280_set_clock_khz(value); break;
    case 10: case 11: pce_pad_option_set(option, value); break;
    case 12: pce_layer_switch[0] = value ? 1 : 0; break;
    case 13: pce_layer_switch[1] = value ? 1 : 0; break;
    case 14: pce_layer_switch[2] = value ? 1 : 0; break;
    case 15: pce_layer_switch[3] = value ? 1 : 0; break;
    case 17: case 18: case 19: case 20: case 21: case 22: pce_psg_option_set(option, value); break;
    case 23: pce_adpcm_option_set(value); break;
    default: break;
  }
  return 0;
}

static void append_number(char *buffer, s32 value) {
  char digits[16];
  text_append_bounded(buffer, text_from_int(value, digits, 10), INFO_TEXT_CAPACITY);
}

char *pce_info_text(char *buffer) {
  buffer[0] = 0;
  text_append_bounded(buffer, "< PC-Engine >\n\n", INFO_TEXT_CAPACITY);
  if (pce_header_size) {
    text_append_bounded(buffer, "Header : ", INFO_TEXT_CAPACITY);
    append_number(buffer, pce_header_size);
    text_append_bounded(buffer, " bytes\n", INFO_TEXT_CAPACITY);
  } else {
    text_append_bounded(buffer, "No Header\n", INFO_TEXT_CAPACITY);
  }
  text_append_bounded(buffer, "ROM Size : ", INFO_TEXT_CAPACITY);
  // A bank is 8 KB, so 32 banks print as 256k.
  append_number(buffer, pce_bank_total * 8);
  text_append_bounded(buffer, "k bytes (", INFO_TEXT_CAPACITY);
  append_number(buffer, pce_bank_total);
  text_append_bounded(buffer, " banks)\n", INFO_TEXT_CAPACITY);
  if (cd_drive_ops && pce_cd_ram_mapped) {
    text_append_bounded(buffer, pce_bank_total < 48 ? "CD-ROM^2\n" : "SUPER CD-ROM^2\n", INFO_TEXT_CAPACITY);
    s32 tracks = cd_drive_ops->track_count ? cd_drive_ops->track_count() : 0;
    // Runs one entry past the track count, so a drive without a track_count operation still gets
    // one line. The second limit stops the list at 100 entries.
    for (s32 i = 1; i <= tracks + 1 && i < 101; i++) {
      s32 t = cd_drive_ops->track_start ? cd_drive_ops->track_start(i) : 0;
      text_append_bounded(buffer, " Track ", INFO_TEXT_CAPACITY);
      append_number(buffer, i);
      text_append_bounded(buffer, "  : ", INFO_TEXT_CAPACITY);
      // A negative start marks a data track and its magnitude is the sector. The lowest s32 has no
      // positive counterpart, so it is replaced by the highest value before the divisions.
      if (t < 0) {
        text_append_bounded(buffer, "Binary  ", INFO_TEXT_CAPACITY);
        t = t == (s32)0x80000000 ? 0x7FFFFFFF : -t;
      } else {
        text_append_bounded(buffer, "Audio  ", INFO_TEXT_CAPACITY);
      }
      // There are 75 sectors in a second and 4500 in a minute. Sector 3440 prints as 0:45:65,
      // without zero padding.
      append_number(buffer, t / 4500);
      text_append_bounded(buffer, ":", INFO_TEXT_CAPACITY);
      append_number(buffer, (t / 75) % 60);
      text_append_bounded(buffer, ":", INFO_TEXT_CAPACITY);
      append_number(buffer, t % 75);
      text_append_bounded(buffer, "  Sector ", INFO_TEXT_CAPACITY);
      append_number(buffer, t);
      text_append_bounded(buffer, "  Sector\n", INFO_TEXT_CAPACITY);
    }
  }
  return buffer;
}

// A ".snd" log of system code "PC" starts with the wave generator's section.
s32 pce_sound_log_header() { return pce_psg_state_save(); }
