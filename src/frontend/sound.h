// Sound output: the SampleRecord each mixer fills once per presented frame, the
// sound hook with speed measurement and volume, and the ".wav" / ".raw" / ".snd"
// recorder. Called by the sound back ends and the command loop.
#pragma once
#include "frontend/types.h"

struct SampleRecord {
  s16 *samples;      // interleaved left, right
  s32 rate;          // 44100, 33075, 22050 or 11025
  s32 bits;          // only the silence fill uses it
  s32 stereo;        // only the silence fill uses it
  s32 count;         // sample pairs wanted
  s32 interpolate;   // mixers' linear interpolation switch
};

enum { RECORD_OFF = 0, RECORD_SOUND_LOG = 1, RECORD_RAW = 2, RECORD_WAV = 3 };

extern s32 frontend_volume;          // option 2; 256 = unity
extern s32 frontend_speed_percent;   // measured from the request size
extern s32 record_mode;

s32 frontend_sound_mix(SampleRecord *record);
// What a sound back end does once per frame: count stereo pairs at rate into
// samples, described by the active sound settings; the buffer is cleared first
// so a mixer that gives nothing leaves silence, not the last frame.
s32 frontend_sound_mix_frame(s16 *samples, s32 count, s32 rate);
// The volume step: value x frontend_volume >> 8, clamped to -32767..32767.
void sound_apply_volume(s16 *samples, s32 values);
s32 recorder_start();
s32 recorder_stop();
s32 recorder_write_wav_header();
s32 recorder_write_log_header();

// Register writes of a sound chip while a ".snd" log records (0xFFFF, 0xFF marks a frame end).
void sound_log_capture(u32 address, u32 value);
