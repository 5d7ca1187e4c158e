// The main window of the SDL host: creation, the event pump (close, move,
// resize, keys, mouse drag, dropped files) shared with the window's menus and
// dialogs (the game waits while one is open), message boxes, the cursor, time.
#include <cstdio>
#include <cstdlib>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/launch.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "host/posix/cdrom.h"
#include "host/posix/link.h"
#include "host/sdl/drop.h"
#include "host/sdl/keymap.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/ui/ui.h"

SDL_Window *sdl_window = nullptr;
SdlTestHooks sdl_test = {0, 0, nullptr, 0};

static s32 quit_requested = 0;
static s32 dragging = 0;
static s32 grab_x = 0, grab_y = 0;

static s32 env_int(const char *name) {
  const char *v = std::getenv(name);
  return v && v[0] ? std::atoi(v) : 0;
}

void sdl_read_test_hooks() {
  sdl_test.quit_after = env_int("VEXO_TEST_QUIT_AFTER");
  sdl_test.hold_after = env_int("VEXO_TEST_HOLD_AFTER");
  sdl_test.ready_file = std::getenv("VEXO_TEST_READY");
  sdl_test.no_dialogs = env_int("VEXO_TEST_NO_DIALOGS");
}

static const char *window_title() { return settings_active[SLOT_LANGUAGE] == 1 ? "TG-16 Emulator" : "Shooting Game"; }

static void store_window_position() {
  if (!sdl_window || sdl_full_screen) return;
  int left = 0, top = 0;
  SDL_GetWindowPosition(sdl_window, &left, &top);
  settings_active[SLOT_WINDOW_LEFT] = left;
  settings_active[SLOT_WINDOW_TOP] = top;
}

s32 host_create_main_window() {
  if (!sdl_window) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      std::fprintf(stderr, "vexo: cannot start the video system: %s\n", SDL_GetError());
      return -1;
    }
    // Joysticks are optional: without the subsystem none is ever present.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
      std::fprintf(stderr, "vexo: no joystick support: %s\n", SDL_GetError());
    sdl_window = SDL_CreateWindow(window_title(), 0, 0, 256, 240, SDL_WINDOW_SHOWN);
    if (!sdl_window) {
      std::fprintf(stderr, "vexo: cannot create the window: %s\n", SDL_GetError());
      return -1;
    }
  }
  ui_init(sdl_window);
  // Keys are game buttons, not text: no input-method composition (the
  // chooser's name box turns it on while it has the focus).
  SDL_StopTextInput();
  quit_requested = 0;
  store_window_position();
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  return 0;
}


void host_window_set_title(const char *title) {
  if (sdl_window) SDL_SetWindowTitle(sdl_window, title);
}

void host_window_move(s32 left, s32 top) {
  if (sdl_window && !sdl_full_screen) SDL_SetWindowPosition(sdl_window, left, top);
}

// VEXO_TEST_NO_DIALOGS answers every box without showing it: 1 with No or
// Cancel, 2 with Yes or OK.
s32 host_message_box(const char *text, const char *caption, u32 style) {
  u32 buttons_asked = style & 0xF;
  bool yes_no = buttons_asked == HOST_MB_YESNO, ok_cancel = buttons_asked == HOST_MB_OKCANCEL;
  std::fprintf(stderr, "%s: %s\n", caption, text);
  if (sdl_test.no_dialogs == 2) return yes_no ? HOST_MB_ANSWER_YES : HOST_MB_ANSWER_OK;
  if (sdl_test.no_dialogs) return yes_no ? HOST_MB_ANSWER_NO : ok_cancel ? HOST_MB_ANSWER_CANCEL : HOST_MB_ANSWER_OK;
  u32 icon = style & 0xF0;
  u32 flags = icon == HOST_MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
              : icon == HOST_MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                            : SDL_MESSAGEBOX_INFORMATION;
  if (!yes_no && !ok_cancel) {
    SDL_ShowSimpleMessageBox(flags, caption, text, sdl_window);
    return HOST_MB_ANSWER_OK;
  }
  bool english = settings_active[SLOT_LANGUAGE] == 1;
  SDL_MessageBoxButtonData buttons[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, HOST_MB_ANSWER_YES, english ? "Yes" : "はい"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, HOST_MB_ANSWER_NO, english ? "No" : "いいえ"},
  };
  if (ok_cancel) {
    buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, HOST_MB_ANSWER_OK, "OK"};
    buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, HOST_MB_ANSWER_CANCEL, english ? "Cancel" : "キャンセル"};
  }
  SDL_MessageBoxData box = {flags, sdl_window, caption, text, 2, buttons, nullptr};
  s32 refused = ok_cancel ? HOST_MB_ANSWER_CANCEL : HOST_MB_ANSWER_NO;
  int answer = refused;
  // A box that cannot be shown is refused: nothing is done that was not confirmed.
  if (SDL_ShowMessageBox(&box, &answer) != 0 || answer < 0) answer = refused;
  return answer;
}

void host_cursor_set_visible(s32 visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

u32 host_ticks_ms() { return SDL_GetTicks(); }
void host_sleep_ms(u32 ms) { SDL_Delay(ms); }

s32 sdl_quit_requested() { return quit_requested; }

// Keys with Alt held are system keys (Alt+Enter toggles full screen); the pads
// and hotkeys read the key state in the input frame instead.
static void on_key_down(const SDL_KeyboardEvent &key) {
  s32 vk = sdl_scancode_to_vk(key.keysym.scancode);
  if (!vk) return;
  if (key.keysym.mod & KMOD_ALT) {
    if (!key.repeat) host_on_sys_key_down(vk);
  } else {
    host_on_key_down(vk);
  }
}

static void on_key_up(const SDL_KeyboardEvent &key) {
  s32 vk = sdl_scancode_to_vk(key.keysym.scancode);
  if (vk) host_on_key_up(vk);
}

static void on_window_event(const SDL_WindowEvent &w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_MOVED:
      // A window grown for its menus or dialogs may move to stay on the screen, and goes back after.
      if (!sdl_display_window_grown()) store_window_position();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (!sdl_full_screen && settings_active[SLOT_DISPLAY_STRETCH] && !sdl_display_window_grown()) {
        settings_active[SLOT_WINDOW_WIDTH] = w.data1;
        settings_active[SLOT_WINDOW_HEIGHT] = w.data2;
      }
      sdl_display_redraw();
      break;
    case SDL_WINDOWEVENT_EXPOSED: sdl_display_redraw(); break;
    case SDL_WINDOWEVENT_MINIMIZED:
      host_cursor_show();
      host_sound_silence();
      break;
  }
}

// Dragging by the client area: the window corner moves by how far the mouse is
// from the point where the button went down.
static void on_mouse_motion(const SDL_MouseMotionEvent &motion) {
  host_cursor_show();
  if (!dragging || sdl_full_screen) return;
  int left = 0, top = 0;
  SDL_GetWindowPosition(sdl_window, &left, &top);
  SDL_SetWindowPosition(sdl_window, left + motion.x - grab_x, top + motion.y - grab_y);
  store_window_position();
}

static void handle_event(const SDL_Event &e) {
  if (ui_event(e)) return;
  switch (e.type) {
    case SDL_QUIT: quit_requested = 1; break;
    case SDL_WINDOWEVENT: on_window_event(e.window); break;
    case SDL_KEYDOWN: on_key_down(e.key); break;
    case SDL_KEYUP: on_key_up(e.key); break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) {
        dragging = 1;
        grab_x = e.button.x;
        grab_y = e.button.y;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) dragging = 0;
      break;
    case SDL_MOUSEMOTION: on_mouse_motion(e.motion); break;
    case SDL_DROPBEGIN: drop_begin(); break;
    case SDL_DROPFILE:
      if (drop_file(e.drop.file) && sdl_window) SDL_RaiseWindow(sdl_window);
      SDL_free(e.drop.file);
      break;
    case SDL_DROPTEXT: SDL_free(e.drop.file); break;
    case SDL_DROPCOMPLETE: drop_complete(); break;
    case SDL_JOYDEVICEREMOVED: sdl_joystick_close_all(); break;
    case SDL_RENDER_DEVICE_RESET: sdl_display_restore(); break;
  }
}

// While a menu or dialog is open the game waits here: the window keeps
// answering and the controls are drawn over the last picture, silent, and the
// pacing does not count the time.
static void wait_while_controls_open() {
  host_cursor_show();
  host_sound_silence();
  dragging = 0;
  frontend_wait_begin();
  u32 start = SDL_GetTicks();
  while (ui_modal() && !quit_requested) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 15)) {
      handle_event(e);
      while (SDL_PollEvent(&e)) handle_event(e);
    }
    posix_link_pump();
    if (sdl_display_show_controls() != 0) break;
    ui_run_pending();
  }
  frontend_wait_end();
  host_pace_error_us -= (s32)((SDL_GetTicks() - start) * 1000);
  // The picture without the closed menu.
  sdl_display_show_controls();
}

// VEXO_LINK's link starts at the first pump after start-up has applied the
// stored settings, so it has their port, address and language.
static s32 environment_link = 0;   // 1 pending, 2 started

void host_pump_messages() {
  if (environment_link == 1 && app_init_committed) {
    environment_link = 2;   // before the start, whose waits pump again
    posix_link_start_from_environment();
  }
  posix_link_pump();
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle_event(e);
  ui_run_pending();
  if (ui_modal()) wait_while_controls_open();
  sdl_display_keep_drawn();
  // A quit refused because another command was pending is posted again on the
  // next pump, so closing the window is never lost.
  if (quit_requested) frontend_post_quit();
}

// Link transport: chosen at start-up by VEXO_LINK (local, server or client). A
// link that cannot be made leaves the program running unlinked.
s32 host_link_init() {
  posix_link_init();
  environment_link = 1;
  return 0;
}
void host_link_shutdown() { posix_link_shutdown(); }

// The CD-ROM drive layer of the Linux hosts publishes the machine's drive.
s32 host_cdrom_layer_init() { return cdrom_layer_init(); }
void host_cdrom_layer_shutdown() { cdrom_layer_shutdown(); }
