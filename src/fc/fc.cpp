// The Famicom system is not built yet: it refuses to open, so the command
// loop falls back to the built-in games.
#include "fc/fc.h"
#include "frontend/helpers.h"

s32 fc_open() { return -1; }
void fc_run() {}
void fc_soft_reset() {}
void fc_hard_reset() {}
s32 fc_state_load() { return -1; }
s32 fc_state_save() { return -1; }
void fc_close() {}
s32 fc_frame_out(FrameTarget *) { return -1; }
s32 fc_sound_mix(SampleRecord *record) {
  mem_fill(record->samples, 0, (size_t)(record->count > 0 ? record->count : 0) * 4);
  return 0;
}
void fc_input(InputRecord *) {}
s32 fc_option_get(s32) { return 0; }
s32 fc_option_set(s32, s32) { return 0; }
char *fc_info_text(char *buffer) {
  text_copy(buffer, "No File");
  return buffer;
}

s32 fc_sound_log_header() { return 0; }
