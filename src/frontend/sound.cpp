#include "frontend/sound.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/settings.h"
#include "frontend/sound_log.h"
#include "frontend/stream.h"
#include "fc/apu.h"
#include "fc/fc.h"
#include "gb/apu.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "pce/psg.h"
#include "sfc/sfc.h"

s32 frontend_volume = 300;
s32 frontend_speed_percent = 100;
s32 record_mode = RECORD_OFF;

// The WAV header; its sizes are completed when the recording stops.
static u8 wav_header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                            16,  0,   0,   0,   1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                            4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};

static void put_u32(u8 *p, u32 v) {
  p[0] = (u8)v;
  p[1] = (u8)(v >> 8);
  p[2] = (u8)(v >> 16);
  p[3] = (u8)(v >> 24);
}

void sound_apply_volume(s16 *samples, s32 values) {
  s32 volume = frontend_volume;
  for (s32 i = 0; i < values; i++) {
    s32 v = (s32)(((s64)samples[i] * volume) >> 8);
    if (v > 32767) v = 32767;
    if (v < -32767) v = -32767;
    samples[i] = (s16)v;
  }
}

s32 frontend_sound_mix(SampleRecord *record) {
  s32 result;
  switch (frontend_system_type) {
    case SYSTEM_PCE: result = pce_sound_mix(record); break;
    case SYSTEM_FC: result = fc_sound_mix(record); break;
    case SYSTEM_GB: result = gb_sound_mix(record); break;
    case SYSTEM_SFC:
    case SYSTEM_SPC: result = sfc_sound_mix(record); break;
    case SYSTEM_SOUND_LOG: result = sound_log_sound_mix(record); break;
    default: {
      // The back ends always ask for 16-bit stereo, so the whole request is
      // cleared whatever the bits and stereo settings say: a shorter fill
      // would leave the rest of the buffer playing stale samples.
      s32 count = record->count > 0 ? record->count : 0;
      if (count > 0) mem_fill(record->samples, 0, (size_t)count * 4);
      result = -1;
    }
  }

  s32 speed = 100;
  if (record->count > 0) speed = (s32)(((s64)record->rate * 100 / record->count) / 60);
  if ((speed >= 96 && speed <= 104) || speed <= 0) speed = 100;
  frontend_speed_percent = speed;

  s32 values = record->count > 0 ? record->count * 2 : 0;
  s16 *samples = record->samples;
  sound_apply_volume(samples, values);

  if (record_mode == RECORD_SOUND_LOG) {
    sound_log_capture(0xFFFF, 0xFF);
  } else if (record_mode == RECORD_RAW || record_mode == RECORD_WAV) {
    put_u32(wav_header + 24, (u32)record->rate);
    put_u32(wav_header + 28, (u32)record->rate * 4);
    wav_header[32] = 4;
    wav_header[33] = 0;
    if (values > 0) stream_write_block(samples, values * 2);
  }
  return result;
}

s32 recorder_write_wav_header() { return stream_write_block(wav_header, 44); }


s32 recorder_write_log_header() {
  if (stream_write_block(SOUND_LOG_MAGIC, 16) != 0) return -1;
  // The system code, then the chip's sound section as its state file has it,
  // written in that order.
  switch (frontend_system_type) {
    case SYSTEM_PCE:
      if (stream_write_tag("PC") != 0) return -1;
      return pce_psg_state_save();
    case SYSTEM_FC:
      if (stream_write_tag("FC") != 0) return -1;
      return fc_apu_state_save();
    case SYSTEM_GB:
      if (stream_write_tag("GB") != 0) return -1;
      return gb_apu_state_save();
  }
  return 0;
}

static bool system_has_sound_log() {
  return frontend_system_type == SYSTEM_PCE || frontend_system_type == SYSTEM_FC || frontend_system_type == SYSTEM_GB;
}

s32 recorder_start() {
  // The extension is checked before anything is created, so a refused name
  // leaves no empty file behind.
  const char *extension = text_extension(record_file_name);
  s32 mode;
  if (text_compare_nocase(extension, ".snd") == 0) mode = RECORD_SOUND_LOG;
  else if (text_compare_nocase(extension, ".raw") == 0) mode = RECORD_RAW;
  else if (text_compare_nocase(extension, ".wav") == 0) mode = RECORD_WAV;
  else return -1;
  if (mode == RECORD_SOUND_LOG && !system_has_sound_log()) return -1;

  if (file_open(record_file_name, 1) == 0) return -1;
  s32 failed = 0;
  if (mode == RECORD_SOUND_LOG) failed = recorder_write_log_header();
  else if (mode == RECORD_WAV) failed = recorder_write_wav_header();
  if (failed) {
    // A recording without its header is of no use: do not leave it behind.
    stream_close();
    host_delete_file(record_file_name);
    return -1;
  }
  record_mode = mode;
  return 0;
}

s32 recorder_stop() {
  if (record_mode == RECORD_OFF) return 0;
  s32 mode = record_mode;
  record_mode = RECORD_OFF;   // first, so closing the file does not come back here
  if (mode == RECORD_WAV) {
    s32 size = file_tell();
    put_u32(wav_header + 4, (u32)(size - 8));
    put_u32(wav_header + 40, (u32)(size - 44));
    file_seek(0, SEEK_FROM_START);
    file_write(wav_header, 44);
  }
  file_close();
  return 0;
}

s32 frontend_sound_mix_frame(s16 *samples, s32 count, s32 rate) {
  if (count < 0) count = 0;
  mem_fill(samples, 0, (size_t)count * 4);
  SampleRecord record;
  record.samples = samples;
  record.rate = rate;
  record.bits = settings_active[SLOT_SOUND_BITS];
  record.stereo = settings_active[SLOT_SOUND_STEREO];
  record.count = count;
  record.interpolate = settings_active[SLOT_SOUND_INTERPOLATION];
  return frontend_sound_mix(&record);
}
