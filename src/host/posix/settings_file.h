// The Linux settings store: the settings' value names as "Name=value" lines in
// $XDG_CONFIG_HOME/vexo/vexo.ini (default ~/.config/vexo/vexo.ini), written whole
// to a temporary file and renamed over the old one, read with bounds.
// settings_host.cpp maps host.h's host_settings_* onto these.
#pragma once
#include "frontend/types.h"

s32 posix_settings_begin_read();
s32 posix_settings_read_int(const char *name, s32 *value);
s32 posix_settings_read_text(const char *name, char *output, s32 capacity);
void posix_settings_end_read();
s32 posix_settings_begin_write();
s32 posix_settings_write_int(const char *name, s32 value);
s32 posix_settings_write_text(const char *name, const char *text);
s32 posix_settings_commit_write();
s32 posix_settings_delete_all();

// The file in use: the path set here, else the one from the environment.
// Null or "" goes back to the environment. Returns 0 when a path is known.
void posix_settings_set_path(const char *path);
s32 posix_settings_path(char *output, s32 capacity);

// Bounds of what is read back.
constexpr s64 SETTINGS_FILE_MAX_BYTES = 1 << 20;
constexpr s32 SETTINGS_NAME_MAX = 64;
constexpr s32 SETTINGS_VALUE_MAX = 4096;
constexpr s32 SETTINGS_MAX_ENTRIES = 1024;
