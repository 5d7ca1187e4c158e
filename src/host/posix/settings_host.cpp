// The settings storage functions of host.h for the Linux hosts: the settings file.
#include "frontend/host.h"
#include "host/posix/settings_file.h"

// Each function passes its arguments and its result through unchanged, so failure codes reach the
// caller exactly as the settings file code returns them.
s32 host_settings_begin_read() { return posix_settings_begin_read(); }
s32 host_settings_read_int(const char *name, s32 *value) { return posix_settings_read_int(name, value); }
// The capacity goes on untouched and nothing is cut or terminated here; how a long text fits the
// output is settled by the store alone.
s32 host_settings_read_text(const char *name, char *output, s32 capacity) {
  return posix_settings_read_text(name, output, capacity);
}
void host_settings_end_read() { posix_settings_end_read(); }
s32 host_settings_begin_write() { return posix_settings_begin_write(); }
s32 host_settings_write_int(const char *name, s32 value) { return posix_settings_write_int(name, value); }
s32 host_settings_write_text(const char *name, const char *text) { return posix_settings_write_text(name, text); }
s32 host_settings_commit_write() { return posix_settings_commit_write(); }
s32 host_settings_delete_all() { return posix_settings_delete_all(); }
