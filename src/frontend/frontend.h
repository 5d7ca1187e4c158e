// The command loop: the running system, the single command slot, detection of the
// system type and dispatch of every entry point by a switch on the type.
// Called by the application entry; posts come from the hosts, hotkeys and systems.
#pragma once
#include "frontend/types.h"
#include "frontend/launch.h"

enum {
  SYSTEM_GAMES = 0,
  SYSTEM_PCE = 1,
  SYSTEM_FC = 2,
  SYSTEM_GB = 3,
  SYSTEM_SFC = 4,
  SYSTEM_SPC = 5,
  SYSTEM_SOUND_LOG = 6,
};

enum {
  CMD_OPEN = 1,
  CMD_LOAD_STATE = 2,
  CMD_SAVE_STATE = 3,
  CMD_CAPTURE = 4,
  CMD_RECORD_START = 5,
  CMD_RECORD_STOP = 6,
  CMD_HARD_RESET = 7,
  CMD_SOFT_RESET = 8,
  CMD_PAUSE = 9,
  CMD_QUIT = 10,
  CMD_RESUME = 11,
};

extern s32 frontend_system_type;
extern s32 frontend_running;      // -1 while the system runs, 0 = return to the loop
extern s32 frontend_paused;
extern s32 frontend_command;
extern s32 fds_boot_flag;
extern s32 debug_event_flag;
extern char state_file_name[PATH_CAPACITY];
extern char capture_file_name[PATH_CAPACITY];
extern char record_file_name[PATH_CAPACITY];
extern LaunchRecord requested_launch;
extern LaunchRecord current_launch;

// The sound-log magic: the first 16 bytes of a ".snd" file.
extern const char SOUND_LOG_MAGIC[17];

s32 frontend_main(LaunchRecord *launch);
s32 frontend_open_system();
s32 frontend_detect_system();
void frontend_run_system();
void frontend_hard_reset();
void frontend_soft_reset();
void frontend_close_system();
s32 frontend_load_state();
s32 frontend_save_state();
char *frontend_info_text(char *buffer);   // buffer of at least INFO_TEXT_CAPACITY bytes
constexpr s32 INFO_TEXT_CAPACITY = 4096;

// Posting: each returns the command that was pending (0 = accepted).
s32 frontend_post_open(const LaunchRecord *launch);
s32 frontend_post_load_state(const char *file_name);
s32 frontend_post_save_state(const char *file_name);
s32 frontend_post_capture(const char *file_name);
s32 frontend_post_record_start(const char *file_name);
s32 frontend_post_record_stop();
s32 frontend_post_hard_reset();
s32 frontend_post_soft_reset();
s32 frontend_post_pause();
s32 frontend_post_quit();

s32 frontend_frame_done(s32 width, s32 height);   // once per emulated frame
void frontend_raise_debug_event();

void frontend_reset_globals();   // back to the start-up values (tests)
