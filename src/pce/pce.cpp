// The PC-Engine system is not built yet: it refuses to open, so the command
// loop falls back to the built-in games.
#include "pce/pce.h"
#include "frontend/helpers.h"

s32 pce_open() { return -1; }
void pce_run() {}
void pce_soft_reset() {}
void pce_hard_reset() {}
s32 pce_state_load() { return -1; }
s32 pce_state_save() { return -1; }
void pce_close() {}
s32 pce_frame_out(FrameTarget *) { return -1; }
s32 pce_sound_mix(SampleRecord *record) {
  mem_fill(record->samples, 0, (size_t)(record->count > 0 ? record->count : 0) * 4);
  return 0;
}
void pce_input(InputRecord *) {}
s32 pce_option_get(s32) { return 0; }
s32 pce_option_set(s32, s32) { return 0; }
char *pce_info_text(char *buffer) {
  text_copy(buffer, "No File");
  return buffer;
}

s32 pce_sound_log_header() { return 0; }
