// The Super Famicom system is not built yet: it refuses to open, so the command
// loop falls back to the built-in games.
#include "sfc/sfc.h"
#include "frontend/helpers.h"

s32 sfc_open() { return -1; }
void sfc_run() {}
void sfc_soft_reset() {}
void sfc_hard_reset() {}
s32 sfc_state_load() { return -1; }
s32 sfc_state_save() { return -1; }
void sfc_close() {}
s32 sfc_frame_out(FrameTarget *) { return -1; }
void sfc_input(InputRecord *) {}
s32 sfc_option_get(s32) { return 0; }
s32 sfc_option_set(s32, s32) { return 0; }
char *sfc_info_text(char *buffer) {
  text_copy(buffer, "No File");
  return buffer;
}
