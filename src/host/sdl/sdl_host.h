// State shared by the files of the SDL host: the main window, the display's
// full-screen flag and the test hooks the smoke tests set through the environment.
#pragma once
#include <SDL.h>

#include "frontend/types.h"

extern SDL_Window *sdl_window;
extern s32 sdl_full_screen;        // the display back end opened full screen

// Test hooks, read once from the environment at start-up (0 / null when unset):
//   VEXO_TEST_QUIT_AFTER=N   a window-close event after N presented frames
//   VEXO_TEST_HOLD_AFTER=N   after the first drawn frame from frame N on, keep that
//                            picture on the window and write "frame=I" to
//                            VEXO_TEST_READY; emulation stops until the window closes
//   VEXO_TEST_NO_DIALOGS=1   message boxes go to standard error only, answered No
//                            or Cancel (2: answered Yes or OK)
struct SdlTestHooks {
  s32 quit_after;
  s32 hold_after;
  const char *ready_file;
  s32 no_dialogs;
};
extern SdlTestHooks sdl_test;
void sdl_read_test_hooks();

s32 sdl_quit_requested();          // a close or quit event arrived
void sdl_display_redraw();         // show the last presented picture again (exposed window)
void sdl_display_restore();        // rebuild the texture after the renderer lost it
s32 sdl_display_window_grown();    // bigger than its own size for the menus or dialogs in it
// The last picture with the window's menus and dialogs drawn over it; -1 when
// there is no display to draw on.
s32 sdl_display_show_controls();
// Called by the event pump: when no picture was shown for a while (a wait that
// holds the frames, such as a link waiting for its peer), the last picture is
// shown again with the current message line over it.
void sdl_display_keep_drawn();
void sdl_joystick_close_all();
