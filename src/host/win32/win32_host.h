// State and services shared by the files of the Windows shell: the main window,
// the menus, the display and sound back ends, the skin, the link transport and
// the test hooks that the smoke tests set through the environment.
#pragma once
#include <windows.h>

#include "frontend/launch.h"
#include "frontend/types.h"

extern HWND host_main_window;
extern HINSTANCE win32_instance;

// Window class shared with other running copies (the local link finds them by it).
constexpr const char *WIN32_CLASS_NAME = "MirvandoleEmulatorClass";
constexpr UINT WM_LINK_LOCAL = WM_USER + 10;   // 1034: local-link data between two copies

// Test hooks, read once from the environment at start-up (0 / null when unset):
//   VEXO_TEST_QUIT_AFTER=N    Quit is posted after N presented frames
//   VEXO_TEST_NO_DIALOGS=1    message boxes go to standard output only (answer OK / No;
//                             2 answers Yes)
//   VEXO_TEST_COMMANDS=F:C,.. menu command C is sent at presented frame F; "F:Cs" sends it
//                             during the first sound wait from frame F on, "F:Cl" a link wait
//   VEXO_TEST_REPORT=FILE     a few facts of the frame Quit is posted at, written there
//   VEXO_TEST_DROP=F:PATH     PATH is dropped on the window at presented frame F
//   VEXO_TEST_SHEET=1         the settings sheet shows every page, then closes with OK;
//                             3: it opens on the Input page in player 1's Up box, OK after 8 s
//   VEXO_TEST_SHEET_SCRIPT=.. the settings sheet's controls are worked by these steps, one
//                             every 150 ms, separated by commas: page:N, text:ID:TEXT,
//                             check:ID:0|1, click:ID, select:ID:N, track:ID:N, labels (prints
//                             the page's control texts), fit (prints the texts that do not
//                             fit their controls and the controls that overlap), escape,
//                             wait, ok, cancel, close
//   VEXO_TEST_READY=FILE      FILE is created at presented frame 5 (the window is up)
//   VEXO_TEST_CAPTURE=FILE    with the report, the client area as the screen shows it (32-bit BMP)
//   VEXO_TEST_CD_READ=LBA     with the report, that sector read through the CD-ROM drive layer
struct Win32TestHooks {
  s32 quit_after;
  s32 no_dialogs;
  const char *commands;
  const char *report_file;
  const char *drop;
  const char *ready_file;
  const char *capture_file;
  s32 sheet;   // VEXO_TEST_SHEET=1: the settings sheet visits every page and closes with OK
  const char *cd_read;
  const char *sheet_script;
  s32 pad;                 // VEXO_TEST_PAD: player 1's pad held on every frame (0: keys and joysticks)
  const char *quit_when;   // VEXO_TEST_QUIT_WHEN: report and quit once this file exists
  s32 vanish;              // VEXO_TEST_VANISH=1: the quit ends the process at once, saying nothing to a peer
};
extern Win32TestHooks win32_test;
void win32_read_test_hooks();
void win32_test_frame(s32 presented);   // once per present call
void win32_test_report();
void win32_test_wait(char kind);        // inside each pumping wait: 's' sound, 'l' link

// UTF-8 (the core's texts) to UTF-16 for the wide window functions.
void win32_widen(const char *text, wchar_t *output, s32 capacity);
// Loads a DLL from the system folder, then from the program's folder; never
// from the current folder or the search path.
HMODULE win32_load_library(const char *name);
bool win32_english();   // Language 1
// An error message box: the English text captioned "Error" with Language 1, else the Japanese one.
void win32_error_box(const char *english, const char *japanese);

// Menus.
extern HMENU menu_bar;
extern HMENU menu_popup;
void menu_load();
void menu_destroy();
void menu_command(HWND window, s32 command);
void menu_run_waiting_command(HWND window);   // a dialog command that came during a wait, once outside it
// A 320 x 240 full screen, which cannot show dialogs; the screen mode switch around them.
bool win32_small_full_screen();
void win32_set_screen_mode(s32 mode);
s32 menu_rebuild_dynamic();
void menu_set_checks();

// Display back ends.
extern s32 display_full_screen;     // the open back end is full screen
extern s32 display_menu_revealed;   // full screen: the menu bar is shown
extern s32 display_method_open;     // -1 none, 0 GDI, 1 DirectDraw
s32 display_scale();                // 1 for screen size 1, else 2
s32 display_menu_height();
void host_menu_show();
void host_menu_hide();
void display_set_window_style(s32 kind);   // 0 fixed, 1 resizable, 2 full screen
void display_size_client(s32 width, s32 height);
s32 ddraw_open();
void ddraw_close();
void ddraw_set_source_size(s32 width, s32 height);
s32 ddraw_present();
void ddraw_menu_show();
void ddraw_menu_hide();
s32 gdi_open();
void gdi_close();
void gdi_set_source_size(s32 width, s32 height);
s32 gdi_present();
void gdi_move_window(s32 left, s32 top);
void gdi_menu_show();
void gdi_menu_hide();

// What the last present put on the screen (test report).
struct PresentFacts {
  s32 width, height, bits, flags, drawn;
};
extern PresentFacts present_facts;

// Sound back ends.
extern s32 sound_method_open;   // -1 none, 0 waveOut, 1 DirectSound
s32 dsound_open();
void dsound_close();
s32 dsound_push_frame();
s32 dsound_stop();
s32 dsound_restart();
s32 waveout_open();
void waveout_close();
s32 waveout_push_frame();
s32 waveout_is_open();
u64 win32_microseconds();

// Skin window.
struct SkinBox {
  s32 left, top, width, height;
};
extern s32 skin_active;
extern SkinBox skin_box;
s32 skin_load();
void skin_release();
s32 skin_draw(HDC dc);
void skin_place_screen(s32 source_width, s32 source_height);

// CD-ROM drive layer: the drives found at start-up.
s32 cdrom_drive_count();
const char *cdrom_drive_name(s32 index);

// Link transport.
void link_local_enqueue(HWND window, WPARAM first, LPARAM second);
s32 link_local_connect();
s32 link_tcp_server(s32 port);
s32 link_tcp_connect(const char *host, s32 port);
void link_disconnect();
extern s32 link_tcp_connections;   // TCP links made since start-up
