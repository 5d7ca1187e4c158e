// Application entry: the command line, the start-up order, the command loop
// run and the shut-down order. Each host's main calls app_main.
#pragma once
#include "frontend/types.h"

// The command line as one path: empty becomes "4zent", a leading quote and a
// matching trailing quote are dropped; nothing else is parsed.
void app_command_line_to_path(const char *command_line, char *output, s32 capacity);
s32 app_main(const char *command_line);   // the exit code
s32 app_run(const char *path);            // 0 / -1
s32 app_init();
void app_shutdown();
// Full path of path with the stored spelling of its last component; -1 when it
// does not fit in the 763 characters the program keeps.
s32 path_canonicalize(char *output, const char *path);
extern s32 app_uninstall_confirmed;
extern s32 app_init_committed;   // the first settings apply succeeded
