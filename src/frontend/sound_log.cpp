// Sound logs are not playable yet: the player refuses to open.
#include "frontend/sound_log.h"
#include "frontend/helpers.h"

s32 sound_log_open() { return -1; }
void sound_log_run() {}
void sound_log_close() {}
s32 sound_log_sound_mix(SampleRecord *record) {
  mem_fill(record->samples, 0, (size_t)(record->count > 0 ? record->count : 0) * 4);
  return 0;
}
void sound_log_capture(u32, u32) {}
