/*
 * Runs one system at a time and carries out commands between its runs. A post fills the single
 * command slot and clears frontend_running, which asks the system to return to frontend_main; the
 * loop handles the command and enters the system again. Opening copies the requested launch to the
 * current one, detects the type from it and records that type, on which the other entry points
 * switch. File names for states, captures and recordings are set at posting time and read when the
 * command is carried out.
 */
#include "frontend/frontend.h"

#include "frontend/frame.h"
#include "frontend/helpers.h"
#include "frontend/input.h"
#include "frontend/ops.h"
#include "frontend/settings.h"
#include "frontend/sound.h"
#include "frontend/sound_log.h"
#include "frontend/stream.h"
#include "fc/fc.h"
#include "games/games.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "sfc/sfc.h"
#include "sfc/spc_player.h"

s32 frontend_system_type = SYSTEM_GAMES;
s32 frontend_running = 0;
s32 frontend_paused = 0;
s32 frontend_command = 0;
s32 fds_boot_flag = 0;
s32 debug_event_flag = -1;
char state_file_name[PATH_CAPACITY];
char capture_file_name[PATH_CAPACITY];
char record_file_name[PATH_CAPACITY];
LaunchRecord requested_launch;
LaunchRecord current_launch;

// Sixteen characters plus the terminator; detection compares only the sixteen.
const char SOUND_LOG_MAGIC[17] = "VEXO Sound File ";

static const char MSG_INIT_ERROR[] = "Init Error";
static const char MSG_LOAD_ERROR[] = "Load Error";
static const char MSG_SAVE_ERROR[] = "Save Error";
static const char MSG_REC_ERROR[] = "Rec. Error";

void frontend_reset_globals() {
  frontend_system_type = SYSTEM_GAMES;
  frontend_running = 0;
  frontend_paused = 0;
  frontend_command = 0;
  fds_boot_flag = 0;
  debug_event_flag = -1;
  state_file_name[0] = capture_file_name[0] = record_file_name[0] = 0;
}

// ---------------------------------------------------------------------------
// Dispatch by system type.

s32 frontend_open_system() {
  stream_close();
  // Must come before detection, which reads current_launch. The request itself is kept, so a later
  // open without a new launch record opens the same one again.
  frontend_copy_launch_record(&current_launch, &requested_launch);
  s32 type = frontend_detect_system();
  fds_boot_flag = 0;
  // SYSTEM_GAMES here means that nothing else was recognised or forced, so a disk in the drive
  // never displaces an image that was.
  if (type == SYSTEM_GAMES && disk_drive_ops && disk_drive_ops->disk_present()) {
    type = SYSTEM_FC;
    fds_boot_flag = 1;
  }
  // Stored before opening, because after a failed open frontend_close_system uses it to close the
  // right system.
  frontend_system_type = type;
  s32 result = -1;
  switch (type) {
    case SYSTEM_GAMES: result = games_open(); break;
    case SYSTEM_PCE: result = pce_open(); break;
    case SYSTEM_FC: result = fc_open(); break;
    case SYSTEM_GB: result = gb_open(); break;
    case SYSTEM_SFC: result = sfc_open(); break;
    case SYSTEM_SPC: result = spc_player_open(); break;
    case SYSTEM_SOUND_LOG: result = sound_log_open(); break;
  }
  // Opening resets some of the system's settings; the stored ones stay in force.
  if (result == 0) settings_publish_system_options();
  return result;
}

s32 frontend_detect_system() {
  u32 forced = current_launch.flags & LAUNCH_SYSTEM_MASK;
  // Forced values 1 to 4 equal the SYSTEM_ numbers, but 5 does not: it selects the sound log,
  // which is 6, and not SYSTEM_SPC.
  if (forced >= 1 && forced <= 4) return (s32)forced;
  if (forced == 5) return SYSTEM_SOUND_LOG;

  if (stream_open(nullptr, 0) == 0) return SYSTEM_GAMES;
  u8 head[17];
  // If 17 bytes cannot be read, the answer is the built-in games, whatever the file name says.
  if (stream_read_block(head, 17) != 0) {
    stream_close();
    return SYSTEM_GAMES;
  }
  s32 type = SYSTEM_GAMES;
  bool is_log = true;
  for (s32 i = 0; i < 16; i++)
    if (head[i] != (u8)SOUND_LOG_MAGIC[i]) is_log = false;
  if (is_log)
    type = SYSTEM_SOUND_LOG;
  else if (head[0] == 'N' && head[1] == 'E' && head[2] == 'S' && head[3] == 0x1A)
    type = SYSTEM_FC;

  if (current_launch.kind == SOURCE_FILE && current_launch.file_name) {
    // The extension decides last; a later match overrides an earlier one.
    static const struct { const char *tail; s32 type; } tails[] = {
        {"pce", SYSTEM_PCE}, {"rom", SYSTEM_PCE}, {"nes", SYSTEM_FC}, {"gb", SYSTEM_GB},
        {"gbc", SYSTEM_GB},  {"smc", SYSTEM_SFC}, {"fig", SYSTEM_SFC}, {"sfc", SYSTEM_SFC}, {"spc", SYSTEM_SPC},
    };
    // The tails carry no dot and are matched against the end of the whole name. A file with an NES
    // header named "a.smc" therefore opens as SYSTEM_SFC, while a ".snd" name matches no tail and
    // keeps the type found from its contents.
    for (const auto &t : tails)
      if (text_ends_with_nocase(current_launch.file_name, t.tail)) type = t.type;
  }
  stream_close();
  return type;
}

void frontend_run_system() {
  switch (frontend_system_type) {
    case SYSTEM_GAMES: games_run(); break;
    case SYSTEM_PCE: pce_run(); break;
    case SYSTEM_FC: fc_run(); break;
    case SYSTEM_GB: gb_run(); break;
    case SYSTEM_SFC: sfc_run(); break;
    case SYSTEM_SPC: spc_player_run(); break;
    case SYSTEM_SOUND_LOG: sound_log_run(); break;
  }
}

void frontend_hard_reset() {
  // The two sound players have no case here or in the soft reset, so a reset command leaves them
  // as they are.
  switch (frontend_system_type) {
    case SYSTEM_GAMES: games_hard_reset(); break;
    case SYSTEM_PCE: pce_hard_reset(); break;
    case SYSTEM_FC: fc_hard_reset(); break;
    case SYSTEM_GB: gb_hard_reset(); break;
    case SYSTEM_SFC: sfc_hard_reset(); break;
  }
}

void frontend_soft_reset() {
  switch (frontend_system_type) {
    case SYSTEM_GAMES: games_soft_reset(); break;
    case SYSTEM_PCE: pce_soft_reset(); break;
    case SYSTEM_FC: fc_soft_reset(); break;
    case SYSTEM_GB: gb_soft_reset(); break;
    case SYSTEM_SFC: sfc_soft_reset(); break;
  }
}

void frontend_close_system() {
  // The stream is closed for every type; for SYSTEM_SPC that is all that closing does.
  stream_close();
  switch (frontend_system_type) {
    case SYSTEM_GAMES: games_close(); break;
    case SYSTEM_PCE: pce_close(); break;
    case SYSTEM_FC: fc_close(); break;
    case SYSTEM_GB: gb_close(); break;
    case SYSTEM_SFC: sfc_close(); break;
    case SYSTEM_SOUND_LOG: sound_log_close(); break;
  }
}

static s32 system_state_load() {
  switch (frontend_system_type) {
    case SYSTEM_GAMES: return games_state_load();
    case SYSTEM_PCE: return pce_state_load();
    case SYSTEM_FC: return fc_state_load();
    case SYSTEM_GB: return gb_state_load();
    case SYSTEM_SFC: return sfc_state_load();
  }
  return 0;
}

static s32 system_state_save() {
  switch (frontend_system_type) {
    case SYSTEM_GAMES: return games_state_save();
    case SYSTEM_PCE: return pce_state_save();
    case SYSTEM_FC: return fc_state_save();
    case SYSTEM_GB: return gb_state_save();
    case SYSTEM_SFC: return sfc_state_save();
  }
  return 0;
}

static bool system_has_state() {
  // Relies on the enum order: the systems with states are 0 to 4 and the two players come after
  // them.
  return frontend_system_type >= SYSTEM_GAMES && frontend_system_type <= SYSTEM_SFC;
}

// A load that fails part-way must leave the running machine as it was, so the
// machine is first saved into memory and put back from there on failure.
s32 frontend_load_state() {
  // For a sound player, loading counts as done, so no error message appears; saving answers -1
  // instead.
  if (!system_has_state()) return 0;
  u8 *snapshot = nullptr;
  s32 snapshot_size = 0;
  if (stream_begin_memory_write() == 0) {
    s32 saved = system_state_save();
    stream_end_memory_write(&snapshot, &snapshot_size);
    // An incomplete snapshot is dropped, since putting it back would damage the machine it is
    // meant to protect. The load then goes ahead with nothing to fall back on.
    if (saved != 0) mem_free(&snapshot);
  }
  s32 result = -1;
  // file_open answers 0 on failure, unlike most calls here; result then stays -1.
  if (file_open(state_file_name, 0) != 0) {
    result = system_state_load();
    // A loader can report success although a read fell short, so the stream's own failure state is
    // checked as well.
    if (result == 0 && stream_failed()) result = -1;
  }
  // The file is closed before the snapshot becomes the source that the same loader reads from.
  file_close();
  if (result != 0 && snapshot) {
    stream_begin_memory_read(snapshot, snapshot_size);
    system_state_load();
    stream_end_memory_read();
  }
  mem_free(&snapshot);
  return result;
}

// Saves go to a temporary file beside the slot, renamed over it only when the
// whole state was written; the sound players have nothing to save and refuse.
s32 frontend_save_state() {
  if (!system_has_state()) return -1;
  if (file_open_replace(state_file_name) == 0) return -1;
  s32 result = system_state_save();
  // Checked before the commit, so that a state with a failed write does not replace the file
  // already in the slot.
  if (result == 0 && stream_failed()) result = -1;
  if (result == 0) return file_commit();
  file_abort();
  return -1;
}

char *frontend_info_text(char *buffer) {
  switch (frontend_system_type) {
    case SYSTEM_PCE: return pce_info_text(buffer);
    case SYSTEM_FC: return fc_info_text(buffer);
    case SYSTEM_GB: return gb_info_text(buffer);
    case SYSTEM_SFC: return sfc_info_text(buffer);
  }
  text_copy(buffer, "No File");
  return buffer;
}

// ---------------------------------------------------------------------------
// The loop.

static s32 fall_back_to_games() {
  // The type must still name the system that failed to open; it changes to SYSTEM_GAMES only after
  // the close. If the games fail to open too, frontend_main gives up with -1.
  frontend_close_system();
  osd_show_message(MSG_INIT_ERROR);
  frontend_system_type = SYSTEM_GAMES;
  return games_open();
}

s32 frontend_main(LaunchRecord *launch) {
  record_mode = RECORD_OFF;
  frontend_copy_launch_record(&requested_launch, launch);
  if (frontend_open_system() != 0 && fall_back_to_games() != 0) return -1;

  for (;;) {
    // The slot is emptied only here, just before the system runs. While a command is being carried
    // out it stays occupied, so posts made in that time are refused.
    frontend_command = 0;
    frontend_running = -1;
    frontend_run_system();
    s32 command = frontend_command;
    // A system that returns without a posted command leaves 0 in the slot, which ends the loop in
    // the same way as CMD_QUIT. To leave and re-enter the system unchanged, CMD_RESUME must be in
    // the slot.
    if (command < CMD_OPEN || command > CMD_RESUME) {
      frontend_close_system();
      return 0;
    }
    switch (command) {
      case CMD_OPEN:
        frontend_close_system();
        // Only when the fallback fails as well does the program end; a bad image alone leaves the
        // built-in games running with a message.
        if (frontend_open_system() != 0 && fall_back_to_games() != 0) return -1;
        break;
      case CMD_LOAD_STATE:
        if (frontend_load_state() != 0) osd_show_message(MSG_LOAD_ERROR);
        break;
      case CMD_SAVE_STATE:
        if (frontend_save_state() != 0) osd_show_message(MSG_SAVE_ERROR);
        break;
      // This only arms the capture. The picture is written by the next frame that is actually
      // drawn.
      case CMD_CAPTURE: capture_arm(); break;
      case CMD_RECORD_START:
        if (recorder_start() != 0) osd_show_message(MSG_REC_ERROR);
        break;
      case CMD_RECORD_STOP:
        if (recorder_stop() != 0) return -1;
        break;
      case CMD_HARD_RESET: frontend_hard_reset(); break;
      case CMD_SOFT_RESET: frontend_soft_reset(); break;
      case CMD_PAUSE: frontend_paused = frontend_paused == 0; break;
      case CMD_QUIT: frontend_close_system(); return 0;
      case CMD_RESUME: break;
    }
  }
}

// ---------------------------------------------------------------------------
// Posting.

static s32 post(s32 command) {
  // The first command wins: a later post changes nothing and gets the pending command's number
  // back.
  s32 pending = frontend_command;
  if (pending != 0) return pending;
  frontend_command = command;
  frontend_running = 0;
  return 0;
}

// The name defaults to the running image's base name plus a suffix.
static void post_name(char *target, const char *file_name, const char *suffix) {
  if (file_name) {
    text_copy_bounded(target, file_name, PATH_CAPACITY - 1);
    return;
  }
  const char *base = current_launch.base_name ? current_launch.base_name : "";
  text_copy_bounded(target, base, PATH_CAPACITY - 1);
  // The two limits differ on purpose: the copy takes a character count without the terminator, the
  // append the full size of the buffer. Base name "game" with ".sta" gives "game.sta"; without a
  // base name the result is just the suffix.
  text_append_bounded(target, suffix, PATH_CAPACITY);
}

s32 frontend_post_open(const LaunchRecord *launch) {
  s32 pending = post(CMD_OPEN);
  // The record is copied only if the post was accepted, so a refused one cannot alter the request
  // of an open still waiting. The posts below guard their file names in the same way.
  if (pending == 0 && launch) frontend_copy_launch_record(&requested_launch, launch);
  return pending;
}

s32 frontend_post_load_state(const char *file_name) {
  s32 pending = post(CMD_LOAD_STATE);
  if (pending == 0) post_name(state_file_name, file_name, ".sta");
  return pending;
}

s32 frontend_post_save_state(const char *file_name) {
  s32 pending = post(CMD_SAVE_STATE);
  if (pending == 0) post_name(state_file_name, file_name, ".sta");
  return pending;
}

s32 frontend_post_capture(const char *file_name) {
  s32 pending = post(CMD_CAPTURE);
  if (pending == 0) post_name(capture_file_name, file_name, ".bmp");
  return pending;
}

s32 frontend_post_record_start(const char *file_name) {
  s32 pending = post(CMD_RECORD_START);
  if (pending == 0) post_name(record_file_name, file_name, ".wav");
  return pending;
}

s32 frontend_post_record_stop() { return post(CMD_RECORD_STOP); }
s32 frontend_post_hard_reset() { return post(CMD_HARD_RESET); }
s32 frontend_post_soft_reset() { return post(CMD_SOFT_RESET); }
s32 frontend_post_pause() { return post(CMD_PAUSE); }
s32 frontend_post_quit() { return post(CMD_QUIT); }

s32 frontend_frame_done(s32 width, s32 height) {
  // Without a callback in the launch record, the answer is 0.
  if (!current_launch.frame_done) return 0;
  return current_launch.frame_done(width, height);
}

void frontend_raise_debug_event() { debug_event_flag = -1; }
