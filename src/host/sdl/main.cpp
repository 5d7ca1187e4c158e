// vexo: the Linux desktop program. "vexo FILE" runs the file; "vexo" alone
// starts the built-in games. The arguments are joined by blanks into the one
// path the program takes, as a command line would give it.
#define SDL_MAIN_HANDLED
#include <string>

#include "frontend/app.h"
#include "frontend/settings.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/ui/ui.h"

int main(int argc, char **argv) {
  SDL_SetMainReady();
  sdl_read_test_hooks();
  settings_reset_defaults();
  std::string path;
  for (int i = 1; i < argc; i++) {
    if (i > 1) path += ' ';
    path += argv[i];
  }
  s32 result = app_main(path.c_str());
  sdl_joystick_close_all();
  ui_shutdown();
  if (sdl_window) SDL_DestroyWindow(sdl_window);
  sdl_window = nullptr;
  SDL_Quit();
  return result == 0 ? 0 : 1;
}
