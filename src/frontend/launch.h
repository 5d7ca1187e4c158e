// The launch record: what the command loop runs (main data, companion-file base
// name, forced system type, per-frame callback), built from a path, with the
// save-path rules and the archive unpacking. Used by the command loop and the hosts.
#pragma once
#include "frontend/types.h"

enum { SOURCE_MEMORY = 1, SOURCE_FILE = 2 };

enum : u32 {
  LAUNCH_SYSTEM_MASK = 0x0F,   // 1-4 force PCE..SFC, 5 forces the sound-log player
  LAUNCH_WRITABLE = 0x10,      // companion and state files may be written
};

constexpr s32 PATH_CAPACITY = 1024;   // every name holds at most 1023 characters

struct LaunchRecord {
  s32 kind;
  char *file_name;
  char *base_name;                    // null: file_name cut at its last dot
  u8 *image;
  s32 image_size;
  u32 flags;
  s32 (*frame_done)(s32 width, s32 height);
  s32 read_pos;
};

extern char frontend_launch_path[PATH_CAPACITY];
extern char archive_extracted_path[PATH_CAPACITY];

LaunchRecord *frontend_build_launch_record(const char *path);
s32 frontend_copy_launch_record(LaunchRecord *destination, const LaunchRecord *source);

s32 path_make_save_folder(char *output, const char *path, const char *folder, s32 per_extension);
s32 path_save_base(char *output, const char *path, const char *folder, s32 per_extension);
char *path_state_slot(char *output, const char *folder, const char *suffix, s32 per_extension);
s32 path_temp_folder(char *output);   // 0, or -1 when no temporary folder is usable

// Archives: the first member matching the image extensions is unpacked into a
// private folder under the temporary folder; cleanup removes only what we made.
s32 archive_member_name_ok(const char *name);   // 1 when safe to extract under its own name
const char *archive_member_component(const char *name);
s32 archive_member_matches(const char *name);   // 1 for an extension we can run
void archive_delete_extracted();
void archive_cleanup();
