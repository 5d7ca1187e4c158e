// Until the title program lands, the built-in games system shows a blank
// 320 x 240 screen and idles, so the program always has something to run.
#include "games/games.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"

static s32 games_skip_counter = 0;
static s32 games_high_score = 0;

s32 games_open() {
  games_skip_counter = 0;
  return 0;
}

void games_run() {
  frontend_running = -1;
  while (frontend_running) frontend_frame_done(320, 240);
}

void games_soft_reset() {}
void games_hard_reset() {}
s32 games_state_load() { return -1; }
s32 games_state_save() { return -1; }
void games_close() {}

s32 games_frame_out(FrameTarget *target) {
  if (target->flags & FRAME_QUERY) return games_skip_counter < frontend_frame_skip ? -1 : 0;
  if (games_skip_counter < frontend_frame_skip) {
    games_skip_counter++;
    return -1;
  }
  games_skip_counter = 0;
  s32 bytes = target->bits_per_pixel / 8;
  u32 black = target->bits_per_pixel == 8 ? (u32)target->palette_base : 0;
  for (s32 y = 0; y < target->height; y++) {
    u8 *row = frame_row(target, y);
    if (bytes == 1) mem_fill(row, (u8)black, (size_t)target->width);
    else mem_fill(row, 0, (size_t)target->width * bytes);
  }
  return 0;
}

s32 games_sound_mix(SampleRecord *record) {
  mem_fill(record->samples, 0, (size_t)(record->count > 0 ? record->count : 0) * 4);
  return -1;
}

void games_input(InputRecord *record) {
  InputRecord out;
  netplay_exchange_pads(record, &out);
}

s32 games_option_get(s32 option) { return option == 5 ? games_high_score : 0; }
s32 games_option_set(s32 option, s32 value) {
  if (option == 5) games_high_score = value;
  return 0;
}

char *games_info_text(char *buffer) {
  text_copy(buffer, "No File");
  return buffer;
}
