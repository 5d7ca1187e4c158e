// The settings store (220 integer slots and 7 path strings, active and pending),
// its load, save and apply step, and the systems' options by number.
#pragma once
#include "frontend/types.h"
#include "frontend/launch.h"

constexpr s32 SETTING_SLOTS = 220;
constexpr s32 SETTING_PATHS = 7;

// Slots the core reads by name.
enum {
  SLOT_LANGUAGE = 0,
  SLOT_WINDOW_LEFT = 1,
  SLOT_WINDOW_TOP = 2,
  SLOT_WINDOW_WIDTH = 3,
  SLOT_WINDOW_HEIGHT = 4,
  SLOT_SAVE_FILE_PATH_DEFAULT = 5,
  SLOT_SAVE_FILE_PATH_USE_EXT = 8,
  SLOT_NET_PORT_NUMBER = 11,
  SLOT_NORMAL_SPEED = 12,
  SLOT_TURBO_SPEED = 13,
  SLOT_SVEXO_SPEED = 14,
  SLOT_DISPLAY_METHOD = 15,
  SLOT_DISPLAY_SCREEN_MODE = 16,
  SLOT_DISPLAY_SCREEN_SIZE = 17,
  SLOT_DISPLAY_STRETCH = 18,
  SLOT_DISPLAY_FRAME_SKIP = 19,
  SLOT_DISPLAY_AUTO_FRAME_SKIP = 20,
  SLOT_DISPLAY_RESOLUTION = 21,
  SLOT_DISPLAY_DEPTH = 22,
  SLOT_DISPLAY_WAIT_VSYNC = 23,
  SLOT_DISPLAY_USE_SYSTEM_MEMORY = 24,
  SLOT_DISPLAY_USE_HALFTONE = 25,
  SLOT_SOUND_METHOD = 26,
  SLOT_SOUND_DEVICE_SWITCH = 27,
  SLOT_SOUND_FREQUENCY = 28,
  SLOT_SOUND_BITS = 29,
  SLOT_SOUND_STEREO = 30,
  SLOT_SOUND_VOLUME = 31,
  SLOT_SOUND_BUFFER_SIZE = 32,
  SLOT_SOUND_INTERPOLATION = 33,
  SLOT_INPUT_PAGE_PLAYER = 34,
  SLOT_INPUT_QUIT = 35,
  SLOT_INPUT_RESET = 36,
  SLOT_INPUT_PAUSE = 37,
  SLOT_INPUT_TURBO = 38,
  SLOT_INPUT_SVEXO = 39,
  SLOT_INPUT_SAVE_STATE = 40,
  SLOT_INPUT_LOAD_STATE = 41,
  SLOT_INPUT_PLAYER1 = 42,   // 22 binding slots per player
  SLOT_CDROM_DRIVE = 152,
  SLOT_CDROM_USE_MCI = 153,
  SLOT_DISK_SIDE = 154,
  SLOT_HIGH_SCORE = 155,
  SLOT_PCE_CPU_SPEED = 157,
  SLOT_FC_IRQ_IN_VBLANK = 172,
  SLOT_GB_EMULATION_MODE = 180,
  SLOT_GB_SGB_BORDER = 181,
  SLOT_GB_CLOCK_SECONDS = 182,   // 182..185: seconds, minutes, hours, days
  SLOT_GB_CLOCK_DAYS = 185,
};

constexpr s32 BINDINGS_PER_PLAYER = 22;
constexpr s32 SETTING_PLAYERS = 5;
constexpr s32 KEY_CODES = 512;   // keyboard 0..255, joysticks 256..511

enum {
  PATH_OPEN_FILE = 1,
  PATH_SAVE_FILE = 2,
  PATH_STATE_FILE = 3,
  PATH_MEDIA_FILE = 4,
  PATH_SKIN_FILE = 5,
  PATH_NET_IP_ADDRESS = 6,
};

enum {
  OPT_FRAME_SKIP = 1,
  OPT_VOLUME = 2,
  OPT_HIGH_SCORE = 5,
  OPT_FIRST_SYSTEM = 8,        // from here on the options belong to the systems
  OPT_FC_IRQ_IN_VBLANK = 27,
  OPT_GB_CLOCK_SECONDS = 41,   // 41..44: seconds, minutes, hours, days
};

// One stored value: option -2 a path string (slot = path index), -1 a frontend
// or host setting, > 0 also a system option of that number.
struct SettingEntry {
  s32 slot;
  s32 option;
  const char *name;
};
enum { SETTING_PATH = -2, SETTING_FRONTEND = -1 };
constexpr s32 SETTING_ROWS = 212;
extern const SettingEntry setting_table[SETTING_ROWS + 1];   // ends with a row of option 0

extern s32 settings_active[SETTING_SLOTS];
extern s32 settings_pending[SETTING_SLOTS];
extern char setting_paths[SETTING_PATHS][PATH_CAPACITY];
extern char setting_paths_pending[SETTING_PATHS][PATH_CAPACITY];

s32 frontend_option_get(s32 option);
s32 frontend_option_set(s32 option, s32 value);

s32 settings_load();
void settings_save();
void settings_delete();
s32 settings_apply();
void settings_publish();
// After a system opens: the systems' stored settings once more, since opening
// resets some of them (the PC-Engine pads). Live values are left alone.
void settings_publish_system_options();
void settings_begin_edit();
void settings_reset_defaults();   // active = defaults, pending = active (tests, start-up)
void settings_close_back_ends();  // shut-down: closes what the apply step opened

// The legal range of a slot: every value read from storage passes through it,
// and the apply step passes the whole active copy through it.
s32 settings_clamp_value(s32 slot, s32 value);

// The back ends must not be closed from inside their own waits. A host brackets
// every sound or link wait that pumps window messages with these calls; an apply
// that would reopen a back end meanwhile is deferred to the start of the next frame.
extern s32 frontend_wait_depth;
void frontend_wait_begin();
void frontend_wait_end();
extern s32 settings_apply_deferred;
void settings_run_deferred();      // start of every frame: the deferred apply, if any

// What the last apply decided (tests and the settings sheet).
struct SettingsDecisions {
  s32 display_reopen;
  s32 sound_reopen;
  s32 machine_reset;
};
extern SettingsDecisions settings_last_decisions;
s32 settings_display_is_open();
s32 settings_sound_is_open();
