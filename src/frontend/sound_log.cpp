/*
 * Plays a recorded log of sound chip register writes back into one of three chips. sound_log_open
 * checks the header, lets the chip load its state from the stream and keeps the remaining bytes as
 * three-byte records. sound_log_run then replays them frame by frame, while sound_log_sound_mix
 * hands mixing to the same chip's mixer. The system code found on opening steers the switches in
 * all of these, so opening must come first.
 */
#include "frontend/sound_log.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/sound.h"
#include "frontend/stream.h"
#include "fc/apu.h"
#include "fc/fc.h"
#include "gb/apu.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "pce/psg.h"

enum { LOG_SYSTEM_NONE = 0, LOG_SYSTEM_PC = 1, LOG_SYSTEM_FC = 2, LOG_SYSTEM_GB = 3 };

static s32 sound_log_system = LOG_SYSTEM_NONE;
static u8 *sound_log_data = nullptr;
static s32 sound_log_size = 0;
// Counts records, not bytes. It ends one past the record count, which marks that the final chip
// reset has been done.
static s32 sound_log_next = 0;

// While a ".snd" recording runs, every chip write is appended as a record.
void sound_log_capture(u32 address, u32 value) {
  if (record_mode != RECORD_SOUND_LOG) return;
  // Low address byte first, as sound_log_run reads it: address 0x1234 with value 0x56 is stored as
  // 34 12 56.
  u8 record[3] = {(u8)address, (u8)(address >> 8), (u8)value};
  stream_write_block(record, 3);
}

static s32 chip_init_and_load() {
  switch (sound_log_system) {
    case LOG_SYSTEM_PC: pce_psg_init(); return pce_psg_state_load();
    case LOG_SYSTEM_FC: fc_apu_init(); return fc_apu_state_read();
    case LOG_SYSTEM_GB: gb_apu_init(); return gb_apu_state_load();
  }
  return -1;
}

static void chip_write(u32 address, u32 value) {
  switch (sound_log_system) {
    case LOG_SYSTEM_PC: pce_psg_write(address, (u8)value); break;
    case LOG_SYSTEM_FC: fc_apu_write((u16)address, (u8)value); break;
    case LOG_SYSTEM_GB: gb_apu_write(address, value); break;
  }
}

static void chip_frame_tick() {
  switch (sound_log_system) {
    case LOG_SYSTEM_FC: fc_apu_frame_tick(); break;
    case LOG_SYSTEM_GB: gb_apu_frame_tick(); break;
  }
}

static void chip_reset() {
  switch (sound_log_system) {
    case LOG_SYSTEM_PC: pce_psg_reset(); break;
    case LOG_SYSTEM_FC: fc_apu_reset(); break;
    case LOG_SYSTEM_GB: gb_apu_reset(); break;
  }
}

s32 sound_log_open() {
  sound_log_close();
  sound_log_system = LOG_SYSTEM_NONE;
  s32 size = stream_open(nullptr, 0);
  if (size == 0) return -1;
  char head[18];
  if (stream_read_block(head, 18) != 0) {
    stream_close();
    return -1;
  }
  for (s32 i = 0; i < 16; i++)
    if (head[i] != SOUND_LOG_MAGIC[i]) {
      stream_close();
      return -1;
    }
  if (head[16] == 'P' && head[17] == 'C') sound_log_system = LOG_SYSTEM_PC;
  else if (head[16] == 'F' && head[17] == 'C') sound_log_system = LOG_SYSTEM_FC;
  else if (head[16] == 'G' && head[17] == 'B') sound_log_system = LOG_SYSTEM_GB;
  else {
    stream_close();
    return -1;
  }
  // The single-value stream readers return 0 on failure, so the sticky failure flag is checked as
  // well as the loader's result.
  if (chip_init_and_load() != 0 || stream_failed()) {
    stream_close();
    sound_log_system = LOG_SYSTEM_NONE;
    return -1;
  }
  s32 bytes = size - stream_tell();
  if (bytes < 0) bytes = 0;
  sound_log_data = (u8 *)mem_alloc_zeroed((size_t)bytes);
  if (!sound_log_data || (bytes > 0 && stream_read_block(sound_log_data, bytes) != 0)) {
    stream_close();
    sound_log_close();
    sound_log_system = LOG_SYSTEM_NONE;
    return -1;
  }
  sound_log_size = bytes;
  sound_log_next = 0;
  stream_close();
  return 0;
}

void sound_log_run() {
  frontend_running = -1;
  // The division drops an incomplete record at the end: 10 bytes give 3 records.
  s32 records = sound_log_size / 3;
  for (;;) {
    // Replay the writes of one frame.
    for (;;) {
      // With 5 records, index 5 resets the chip and moves on to 6, so later frames skip straight
      // to the break and the reset happens once.
      if (sound_log_next == records) {
        chip_reset();   // the log is over: silence from here on
        sound_log_next++;
      }
      if (sound_log_next > records) break;
      const u8 *r = sound_log_data + 3 * sound_log_next++;
      u32 address = (u32)(r[0] | r[1] << 8), value = r[2];
      // The end-of-frame marker written by the recorder is not passed to the chip.
      if (address == 0xFFFF && value == 0xFF) break;
      chip_write(address, value);
    }
    // Frames go on after the log has ended, until frontend_running is cleared.
    frontend_frame_done(256, 240);
    chip_frame_tick();
    if (!frontend_running) return;
  }
}

void sound_log_close() {
  mem_free(&sound_log_data);
  sound_log_size = 0;
  sound_log_next = 0;
}

s32 sound_log_sound_mix(SampleRecord *record) {
  switch (sound_log_system) {
    case LOG_SYSTEM_PC: return pce_sound_mix(record);
    case LOG_SYSTEM_FC: return fc_sound_mix(record);
    case LOG_SYSTEM_GB: return gb_sound_mix(record);
  }
  // One stereo pair of 16-bit samples takes 4 bytes.
  mem_fill(record->samples, 0, (size_t)(record->count > 0 ? record->count : 0) * 4);
  return -1;
}
