// The Game Boy system is not built yet: it refuses to open, so the command
// loop falls back to the built-in games.
#include "gb/gb.h"
#include "frontend/helpers.h"

s32 gb_open() { return -1; }
void gb_run() {}
void gb_soft_reset() {}
void gb_hard_reset() {}
s32 gb_state_load() { return -1; }
s32 gb_state_save() { return -1; }
void gb_close() {}
s32 gb_frame_out(FrameTarget *) { return -1; }
s32 gb_sound_mix(SampleRecord *record) {
  mem_fill(record->samples, 0, (size_t)(record->count > 0 ? record->count : 0) * 4);
  return 0;
}
void gb_input(InputRecord *) {}
s32 gb_option_get(s32) { return 0; }
s32 gb_option_set(s32, s32) { return 0; }
char *gb_info_text(char *buffer) {
  text_copy(buffer, "No File");
  return buffer;
}

s32 gb_sound_log_header() { return 0; }
