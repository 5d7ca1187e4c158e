#include "frontend/settings.h"

#include "frontend/frame.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/sound.h"
#include "fc/fc.h"
#include "games/games.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "sfc/sfc.h"

s32 settings_active[SETTING_SLOTS];
s32 settings_pending[SETTING_SLOTS];
char setting_paths[SETTING_PATHS][PATH_CAPACITY];
char setting_paths_pending[SETTING_PATHS][PATH_CAPACITY];

static s32 display_open = 0;
static s32 sound_open = 0;

void settings_reset_defaults() {
  mem_fill(settings_active, 0, sizeof settings_active);
  settings_active[SLOT_WINDOW_WIDTH] = 326;
  settings_active[SLOT_WINDOW_HEIGHT] = 276;
  settings_active[SLOT_SAVE_FILE_PATH_DEFAULT] = 1;
  settings_active[SLOT_SAVE_FILE_PATH_USE_EXT] = 1;
  settings_active[SLOT_NET_PORT_NUMBER] = 4649;
  settings_active[SLOT_NORMAL_SPEED] = 100;
  settings_active[SLOT_TURBO_SPEED] = 200;
  settings_active[SLOT_SVEXO_SPEED] = 300;
  settings_active[SLOT_DISPLAY_METHOD] = 1;
  settings_active[SLOT_DISPLAY_SCREEN_SIZE] = 1;
  settings_active[SLOT_DISPLAY_FRAME_SKIP] = 10;
  settings_active[SLOT_DISPLAY_AUTO_FRAME_SKIP] = 1;
  settings_active[SLOT_DISPLAY_RESOLUTION] = 640;
  settings_active[SLOT_DISPLAY_DEPTH] = 8;
  settings_active[SLOT_SOUND_METHOD] = 1;
  settings_active[SLOT_SOUND_DEVICE_SWITCH] = 1;
  settings_active[SLOT_SOUND_FREQUENCY] = 44100;
  settings_active[SLOT_SOUND_BITS] = 16;
  settings_active[SLOT_SOUND_STEREO] = 1;
  settings_active[SLOT_SOUND_VOLUME] = 300;
  settings_active[SLOT_SOUND_BUFFER_SIZE] = 10;
  settings_active[SLOT_SOUND_INTERPOLATION] = 1;
  settings_active[SLOT_DISK_SIDE] = -1;
  for (s32 i = 0; i < SETTING_PATHS; i++) setting_paths[i][0] = 0;
  mem_copy(settings_pending, settings_active, sizeof settings_active);
  mem_copy(setting_paths_pending, setting_paths, sizeof setting_paths);
  display_open = sound_open = 0;
}

s32 frontend_option_get(s32 option) {
  if (option == OPT_FRAME_SKIP) return frontend_frame_skip;
  if (option == OPT_VOLUME) return frontend_volume;
  if (option == OPT_HIGH_SCORE) return games_option_get(option);
  if (option >= 8 && option <= 24) return pce_option_get(option);
  if (option >= 27 && option <= 36) return fc_option_get(option);
  if (option >= 39 && option <= 55) return gb_option_get(option);
  if (option >= 58 && option <= 82) return sfc_option_get(option);
  return 0;
}

s32 frontend_option_set(s32 option, s32 value) {
  if (option == OPT_FRAME_SKIP) return frontend_frame_skip = value;
  if (option == OPT_VOLUME) return frontend_volume = value;
  if (option == OPT_HIGH_SCORE) return games_option_set(option, value);
  if (option >= 8 && option <= 24) return pce_option_set(option, value);
  if (option >= 27 && option <= 36) return fc_option_set(option, value);
  if (option >= 39 && option <= 55) return gb_option_set(option, value);
  if (option >= 58 && option <= 82) return sfc_option_set(option, value);
  return 0;
}

s32 settings_load() {
  mem_copy(settings_pending, settings_active, sizeof settings_active);
  return 0;
}

void settings_save() {}
void settings_delete() {}

void settings_begin_edit() {
  settings_active[SLOT_HIGH_SCORE] = frontend_option_get(OPT_HIGH_SCORE);
  mem_copy(settings_pending, settings_active, sizeof settings_active);
  mem_copy(setting_paths_pending, setting_paths, sizeof setting_paths);
}

void settings_publish() {
  mem_copy(settings_pending, settings_active, sizeof settings_active);
  frontend_option_set(OPT_FRAME_SKIP, settings_active[SLOT_DISPLAY_FRAME_SKIP]);
  frontend_option_set(OPT_VOLUME, settings_active[SLOT_SOUND_VOLUME]);
  frontend_option_set(OPT_HIGH_SCORE, settings_active[SLOT_HIGH_SCORE]);
}

s32 settings_apply() {
  mem_copy(settings_active, settings_pending, sizeof settings_active);
  mem_copy(setting_paths, setting_paths_pending, sizeof setting_paths);
  if (!display_open) {
    if (host_display_open() != 0) return -1;
    display_open = 1;
  }
  if (!sound_open) {
    if (host_sound_open() != 0) return -1;
    sound_open = 1;
  }
  settings_publish();
  return 0;
}

// Shut-down closes what the apply step opened.
void settings_close_back_ends() {
  if (display_open) host_display_close();
  if (sound_open) host_sound_close();
  display_open = sound_open = 0;
}
