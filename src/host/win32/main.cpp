// Entry of vexo.exe: the command line after the program's own name is the one
// path the core runs (an empty one starts the built-in games).
#include "frontend/app.h"
#include "frontend/settings.h"
#include "host/win32/win32_host.h"

static const char *arguments_of(const char *line) {
  if (!line) return "";
  if (*line == '"') {
    line++;
    while (*line && *line != '"') line++;
    if (*line == '"') line++;
  } else {
    while (*line && *line != ' ' && *line != '\t') line++;
  }
  while (*line == ' ' || *line == '\t') line++;
  return line;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  win32_instance = instance;
  // No DLL is ever taken from the current folder (a game's folder may hold anything).
  SetDllDirectoryA("");
  win32_read_test_hooks();
  settings_reset_defaults();
  return app_main(arguments_of(GetCommandLineA())) == 0 ? 0 : 1;
}
