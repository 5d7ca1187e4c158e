#include "frontend/frontend.h"
#include "frontend/host.h"

void input_frame();

static s32 source_width = 0;
static s32 source_height = 0;

void host_set_source_size(s32 width, s32 height) {
  width = ((width + 3) / 4) * 4;
  if (width != source_width || height != source_height) {
    source_width = width;
    source_height = height;
    host_display_resize(width, height);
  }
}

void host_frame_pace() { host_pump_messages(); }

s32 host_frame_done(s32 width, s32 height) {
  host_set_source_size(width, height);
  host_present();
  host_sound_push();
  input_frame();
  host_frame_pace();
  return 0;
}
