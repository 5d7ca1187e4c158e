// The main window: its class, creation, the message pump of that window only,
// the window procedure (commands, keys, mouse drag, right-click menu, dropped
// files, local-link messages), message boxes, the cursor, the clock, and the
// test hooks of the smoke tests.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/input.h"
#include "frontend/host.h"
#include "frontend/launch.h"
#include "frontend/ops.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "frontend/menu_logic.h"
#include "host/win32/win32_host.h"

// Turns Windows messages into calls on the frontend and keeps the few flags this needs between
// messages. host_create_main_window makes the window that the other functions work on.
// host_pump_messages then drains its queue into window_procedure, which writes position and size
// to settings_active and hands keys and commands on. A close request does not destroy the window:
// it sets quit_requested, and the pump keeps posting the quit. The test hooks come from the
// environment, and win32_test_frame acts on them by frame count, sending commands and drops
// through the same window procedure that real input uses.
HWND host_main_window = nullptr;
HINSTANCE win32_instance = nullptr;
Win32TestHooks win32_test = {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0};

static s32 quit_requested = 0;
static s32 dragging = 0;
// Client coordinates of the pointer when the left button went down; the drag keeps this point of
// the window under the pointer.
static POINT grab = {0, 0};
static s32 cursor_visible = 1;
static s32 timer_period_set = 0;

bool win32_english() { return settings_active[SLOT_LANGUAGE] == 1; }

// The capacity counts wide characters including the terminator and must be at least 1, since the
// first and last elements are written unconditionally. Null text gives an empty string, and so
// does text that neither conversion can fit: it is not cut.
void win32_widen(const char *text, wchar_t *output, s32 capacity) {
  output[0] = 0;
  if (!text) return;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, output, capacity) == 0) {
    // Not UTF-8 (a file name in the ANSI code page): take it as that.
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, output, capacity) == 0) output[0] = 0;
  }
  output[capacity - 1] = 0;
}

// Tries the system directory first, then the program's folder, and returns null if neither has a
// loadable copy. Full paths keep the current directory and PATH out of the search for the library
// itself.
HMODULE win32_load_library(const char *name) {
  char path[MAX_PATH + 64];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  // On success the count excludes the terminator; when the buffer is too small it is the size
  // needed instead. The upper bound therefore rejects a path that was never written.
  if (n > 0 && n < MAX_PATH) {
    std::snprintf(path + n, sizeof path - n, "\\%s", name);
    if (HMODULE m = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return m;
  }
  char folder[PATH_CAPACITY];
  if (host_program_folder(folder, PATH_CAPACITY) == 0) {
    char full[PATH_CAPACITY + 64];
    std::snprintf(full, sizeof full, "%s\\%s", folder, name);
    if (HMODULE m = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return m;
  }
  return nullptr;
}

void win32_error_box(const char *english, const char *japanese) {
  if (win32_english()) host_message_box(english, "Error", HOST_MB_OK);
  else host_message_box(japanese, "エラー", HOST_MB_OK);
}

// ---------------------------------------------------------------------------
// Test hooks.

static s32 env_int(const char *name) {
  // Unset, empty and non-numeric variables all give 0, which reads as "hook off". Only decimal
  // works here: "0x10" also gives 0.
  const char *v = std::getenv(name);
  return v && v[0] ? std::atoi(v) : 0;
}

void win32_read_test_hooks() {
  win32_test.quit_after = env_int("VEXO_TEST_QUIT_AFTER");
  win32_test.no_dialogs = env_int("VEXO_TEST_NO_DIALOGS");
  // The string hooks keep the pointers getenv returned, without copying, so these variables must
  // not be changed while the program runs.
  win32_test.commands = std::getenv("VEXO_TEST_COMMANDS");
  win32_test.report_file = std::getenv("VEXO_TEST_REPORT");
  win32_test.drop = std::getenv("VEXO_TEST_DROP");
  win32_test.sheet = env_int("VEXO_TEST_SHEET");
  win32_test.ready_file = std::getenv("VEXO_TEST_READY");
  win32_test.capture_file = std::getenv("VEXO_TEST_CAPTURE");
  win32_test.cd_read = std::getenv("VEXO_TEST_CD_READ");
  win32_test.sheet_script = std::getenv("VEXO_TEST_SHEET_SCRIPT");
  const char *pad = std::getenv("VEXO_TEST_PAD");
  // Base 0 accepts hexadecimal with a 0x prefix as well as decimal, unlike env_int.
  win32_test.pad = pad ? (s32)std::strtol(pad, nullptr, 0) : 0;
  win32_test.quit_when = std::getenv("VEXO_TEST_QUIT_WHEN");
  win32_test.vanish = env_int("VEXO_TEST_VANISH");
}

// The peer pads seen while linked, each new one once, in the order they came
// ("0a00,0c00"): which copies this one really played with.
static char peer_pads[128] = "";
// Only the last recorded value is compared, and a zero pad does not reset it. The sequence 0a00,
// 0, 0a00, 0c00 is recorded as "0a00,0c00", but 0a00, 0c00, 0a00 gives three entries.
static u16 last_peer_pad = 0;

static void note_peer_pad() {
  if (netplay_role != NETPLAY_PLAYER1 && netplay_role != NETPLAY_PLAYER2) return;
  u16 pad = netplay_role == NETPLAY_PLAYER1 ? netplay_ring[0].pad2 : netplay_ring[0].pad1;
  if (pad == 0 || pad == last_peer_pad) return;
  last_peer_pad = pad;
  size_t n = std::strlen(peer_pads);
  // An entry needs up to 6 bytes: comma, four digits, terminator. The list is full at 25 values (4
  // + 24 * 5 = 124 characters); later ones are dropped whole.
  if (n + 6 < sizeof peer_pads) std::snprintf(peer_pads + n, sizeof peer_pads - n, "%s%04x", n ? "," : "", pad);
}

static void test_quit() {
  // The report has to be written first, because TerminateProcess ends the process without running
  // any cleanup.
  win32_test_report();
  // A copy that vanishes: no shutdown, so its peer hears nothing.
  if (win32_test.vanish) TerminateProcess(GetCurrentProcess(), 0);
  frontend_post_quit();
}

// A drop of one file, as the shell sends it.
static void send_drop(const char *path) {
  size_t n = std::strlen(path);
  // GHND zeroes the block, so the two extra bytes already form the pair of terminators that ends a
  // DROPFILES list.
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + n + 2);
  if (!memory) return;
  DROPFILES *drop = (DROPFILES *)GlobalLock(memory);
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  std::memcpy((char *)(drop + 1), path, n);
  GlobalUnlock(memory);
  // SendMessage returns after on_drop has run. The block is not freed here because DragFinish in
  // on_drop releases it.
  SendMessageA(host_main_window, WM_DROPFILES, (WPARAM)memory, 0);
}

// A test command held back until the matching wait begins; 0 means none, so command 0 cannot be
// held. There is one slot, and a later held command replaces an earlier one.
static s32 wait_command = 0;
static char wait_kind = 0;

void win32_test_wait(char kind) {
  if (!wait_command || kind != wait_kind || !host_main_window) return;
  s32 command = wait_command;
  // Cleared before sending: the command runs inside SendMessage, and if it entered a wait of the
  // same kind it would otherwise be sent again.
  wait_command = 0;
  std::printf("command %d in a %s wait\n", command, kind == 's' ? "sound" : "link");
  std::fflush(stdout);
  SendMessageA(host_main_window, WM_COMMAND, (WPARAM)command, 0);
}

// Several hooks compare the count for equality, so the caller must pass each presented count once;
// a skipped count loses its command, drop or report.
void win32_test_frame(s32 presented) {
  note_peer_pad();
  if (win32_test.quit_after > 0 && presented >= win32_test.quit_after) {
    // The report is made at the exact frame, while the quit below is posted on each later frame
    // too, since a single post can be refused.
    if (presented == win32_test.quit_after) test_quit();
    frontend_post_quit();
  }
  static bool quit_file_seen = false;
  if (quit_file_seen) frontend_post_quit();
  else if (win32_test.quit_when && GetFileAttributesA(win32_test.quit_when) != INVALID_FILE_ATTRIBUTES) {
    quit_file_seen = true;
    test_quit();
  }
  if (win32_test.ready_file && presented == 5)
    if (FILE *f = std::fopen(win32_test.ready_file, "w")) std::fclose(f);
  // "frame:path": a file dropped on the window.
  if (win32_test.drop && std::atoi(win32_test.drop) == presented && host_main_window) {
    // The first colon ends the frame number, so a drive letter survives: "120:C:\a.bmp" drops
    // C:\a.bmp at frame 120.
    const char *colon = std::strchr(win32_test.drop, ':');
    if (colon) send_drop(colon + 1);
  }
  // "frame:command,frame:command": the commands go through the window procedure.
  for (const char *p = win32_test.commands; p && *p;) {
    // The whole list is parsed again each frame. With "90:12,200:34s", command 12 is sent at frame
    // 90, and at frame 200 command 34 is stored for the next sound wait; an "l" suffix stores it
    // for a link wait.
    s32 frame = std::atoi(p);
    const char *colon = std::strchr(p, ':');
    if (!colon) break;
    s32 command = std::atoi(colon + 1);
    const char *kind = colon + 1;
    while (*kind >= '0' && *kind <= '9') kind++;
    if (frame == presented && host_main_window) {
      if (*kind == 's' || *kind == 'l') {
        wait_command = command;
        wait_kind = *kind;
      } else {
        std::printf("command %d at frame %d\n", command, frame);
        std::fflush(stdout);
        SendMessageA(host_main_window, WM_COMMAND, (WPARAM)command, 0);
      }
    }
    p = std::strchr(colon, ',');
    if (p) p++;
  }
}

// The client area read back from the screen, written as a 32-bit bottom-up BMP.
static void capture_client(const char *path) {
  RECT client;
  // A minimised window has an empty client area, for which no bitmap could be made.
  if (!host_main_window || !GetClientRect(host_main_window, &client) || client.right <= 0 || client.bottom <= 0) return;
  s32 w = client.right, h = client.bottom;
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = w;
  // A positive height means the bottom row comes first. At 32 bits a row needs no padding, so the
  // pixel data is exactly w * h * 4 bytes.
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  void *bits = nullptr;
  HDC window_dc = GetDC(host_main_window);
  HBITMAP dib = CreateDIBSection(window_dc, (BITMAPINFO *)&header, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib) {
    HDC memory = CreateCompatibleDC(window_dc);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, w, h, window_dc, 0, 0, SRCCOPY);
    // GDI may batch drawing calls; the flush makes sure the copy has reached the bitmap before its
    // memory is read directly.
    GdiFlush();
    if (FILE *f = std::fopen(path, "wb")) {
      u32 data = (u32)w * (u32)h * 4;
      u8 file_header[14] = {'B', 'M'};
      u32 size = 14 + 40 + data, offset = 54;
      // Both fields are stored low byte first. For a 256x240 client, size is 54 + 245760 = 245814
      // (0x3C036), written as 36 C0 03 00.
      for (s32 i = 0; i < 4; i++) file_header[2 + i] = (u8)(size >> (8 * i)), file_header[10 + i] = (u8)(offset >> (8 * i));
      std::fwrite(file_header, 1, 14, f);
      std::fwrite(&header, 1, 40, f);
      std::fwrite(bits, 1, data, f);
      std::fclose(f);
    }
    // The bitmap must be out of the memory DC before it can be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(dib);
  }
  ReleaseDC(host_main_window, window_dc);
}

void win32_test_report() {
  // Comes before the report check, so a capture can be taken without a report file.
  if (win32_test.capture_file) capture_client(win32_test.capture_file);
  if (!win32_test.report_file) return;
  FILE *f = std::fopen(win32_test.report_file, "w");
  if (!f) return;
  RECT client = {0, 0, 0, 0};
  if (host_main_window) GetClientRect(host_main_window, &client);
  std::fprintf(f, "client=%ldx%ld\n", client.right, client.bottom);
  std::fprintf(f, "target=%dx%d bits=%d flags=%d drawn=%d\n", present_facts.width, present_facts.height,
               present_facts.bits, present_facts.flags, present_facts.drawn);
  std::fprintf(f, "display=%d sound=%d skin=%d box=%d,%d,%d,%d\n", display_method_open, sound_method_open,
               skin_active, skin_box.left, skin_box.top, skin_box.width, skin_box.height);
  std::fprintf(f, "system=%d link=%d tcp=%d\n", frontend_system_type, link_ops ? 1 : 0, link_tcp_connections);
  std::fprintf(f, "peer pads=%s\n", peer_pads);
  wchar_t first[64] = L"";
  if (menu_bar) GetMenuStringW(menu_bar, 0, first, 64, MF_BYPOSITION);
  // A UTF-16 unit takes at most 3 bytes in UTF-8, so 192 bytes hold all 64.
  char first_utf8[192] = "";
  WideCharToMultiByte(CP_UTF8, 0, first, -1, first_utf8, sizeof first_utf8, nullptr, nullptr);
  std::fprintf(f, "menu=%d popup=%d first=%s\n", menu_bar ? GetMenuItemCount(menu_bar) : -1,
               menu_popup ? GetMenuItemCount(GetSubMenu(menu_popup, 0)) : -1, first_utf8);
  char cd_item[64] = "";
  if (menu_bar) GetMenuStringA(menu_bar, CMD_ID_CD_FIRST, cd_item, sizeof cd_item, MF_BYCOMMAND);
  std::fprintf(f, "cd drives=%d item=%s\n", cdrom_drive_count(), cd_item);
  if (win32_test.cd_read && cd_drive_ops && cd_drive_ops->read_sector) {
    static u8 sector[2048];
    // The fill pattern shows in the printed bytes if the drive reports a result without writing
    // the whole sector.
    std::memset(sector, 0xEE, sizeof sector);
    s32 result = cd_drive_ops->read_sector(sector, std::atoi(win32_test.cd_read));
    std::fprintf(f, "cd read=%d bytes=", result);
    for (s32 i = 0; i < 8; i++) std::fprintf(f, "%02x", sector[i]);
    std::fprintf(f, "..%02x\n", sector[2047]);
  }
  static char info[INFO_TEXT_CAPACITY];
  std::fprintf(f, "info:\n%s\n", frontend_info_text(info));
  std::fclose(f);
}

// ---------------------------------------------------------------------------
// Window procedure.

static void store_window_position() {
  // Full screen must not overwrite the windowed position. The null check also covers messages that
  // arrive inside CreateWindowExW, before the handle is stored.
  if (!host_main_window || display_full_screen) return;
  RECT r;
  if (!GetWindowRect(host_main_window, &r)) return;
  settings_active[SLOT_WINDOW_LEFT] = r.left;
  settings_active[SLOT_WINDOW_TOP] = r.top;
}

static void on_drop(HDROP drop) {
  char path[1002];
  // Only the first of several dropped files is taken. A path too long for the buffer is cut to
  // 1001 characters, which the limit of 1000 below then catches.
  UINT n = DragQueryFileA(drop, 0, path, sizeof path);
  // Releases the drop memory, so the handle may not be used from here on; path already holds the
  // copy.
  DragFinish(drop);
  // A longer path would not fit the program's names: it is ignored, never cut.
  if (n == 0 || n > 1000) return;
  settings_begin_edit();
  if (text_compare_nocase(text_extension(path), ".bmp") == 0) {
    text_copy_bounded(setting_paths_pending[PATH_SKIN_FILE], path, PATH_CAPACITY - 1);
    settings_apply();
  } else {
    settings_apply();
    frontend_post_open(frontend_build_launch_record(path));
  }
  SetForegroundWindow(host_main_window);
}

static void on_mouse_move(HWND window, LPARAM lparam) {
  if (!display_full_screen && dragging) {
    RECT r;
    GetWindowRect(window, &r);
    // Pointer and grab point are both client coordinates, so their difference is the distance to
    // move: pointer at 45, grab at 30 and left edge at 100 give 115. The s16 casts keep the sign,
    // as captured coordinates go negative left of or above the client area.
    settings_active[SLOT_WINDOW_LEFT] = (s16)LOWORD(lparam) + r.left - grab.x;
    settings_active[SLOT_WINDOW_TOP] = (s16)HIWORD(lparam) + r.top - grab.y;
    host_window_restore();
  }
  if (display_full_screen && display_method_open == 0 && (s16)HIWORD(lparam) < 40) {
    if (!display_menu_revealed) host_menu_show();
  } else {
    if (display_menu_revealed) host_menu_hide();
    host_cursor_show();
  }
}

// Cases that break go on to DefWindowProcA for the standard handling; cases that return 0 suppress
// it.
static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const CREATESTRUCTA *create = (const CREATESTRUCTA *)lparam;
      // WM_CREATE arrives before CreateWindowExW returns, so host_main_window is still null and
      // the window argument has to be used.
      ShowWindow(window, (int)(INT_PTR)create->lpCreateParams);
      break;
    }
    case WM_CLOSE:
    case WM_DESTROY:
      // The program ends through the command loop, which saves the settings.
      quit_requested = 1;
      // Returning 0 keeps DefWindowProcA from destroying the window on WM_CLOSE, so it still
      // exists while the command loop finishes.
      frontend_post_quit();
      return 0;
    case WM_MOVE: store_window_position(); break;
    case WM_SIZE:
      // Only a stretched, unskinned window has a size worth keeping; a minimised one would store
      // the size of its icon state.
      if (!display_full_screen && !skin_active && settings_active[SLOT_DISPLAY_STRETCH] && wparam != SIZE_MINIMIZED) {
        RECT r;
        GetWindowRect(window, &r);
        settings_active[SLOT_WINDOW_WIDTH] = r.right - r.left;
        settings_active[SLOT_WINDOW_HEIGHT] = r.bottom - r.top;
      }
      RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_ERASE | RDW_INVALIDATE);
      break;
    case WM_ACTIVATE:
      if (HIWORD(wparam)) {   // being minimised
        host_cursor_show();
        host_sound_silence();
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also validates the update region; without it Windows would go on sending
      // WM_PAINT.
      HDC dc = BeginPaint(window, &paint);
      skin_draw(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_NCMOUSEMOVE:
      if (!display_menu_revealed && display_full_screen) host_menu_show();
      host_cursor_show();
      break;
    case WM_KEYDOWN: host_on_key_down((s32)wparam); return 0;
    case WM_KEYUP: host_on_key_up((s32)wparam); return 0;
    // Breaks rather than returns, so that Alt+F4 and the menu keys keep their standard meaning.
    case WM_SYSKEYDOWN: host_on_sys_key_down((s32)wparam); break;
    case WM_COMMAND: menu_command(window, (s32)LOWORD(wparam)); return 0;
    case WM_INITMENUPOPUP:
      // An open menu runs its own message loop inside this dispatch, so the pump does not return
      // until it closes. Cursor, sound and check marks are therefore settled beforehand.
      host_cursor_show();
      host_sound_silence();
      menu_set_checks();
      RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
      break;
    case WM_MOUSEMOVE: on_mouse_move(window, lparam); return 0;
    case WM_LBUTTONDOWN:
      // With the capture set, moves and the button release still arrive when the pointer leaves
      // the window, so the drag cannot miss its end.
      SetCapture(window);
      dragging = 1;
      grab.x = (s16)LOWORD(lparam);
      grab.y = (s16)HIWORD(lparam);
      return 0;
    case WM_LBUTTONUP:
      dragging = 0;
      ReleaseCapture();
      return 0;
    case WM_RBUTTONDOWN:
      if (menu_popup) {
        POINT p = {(s16)LOWORD(lparam), (s16)HIWORD(lparam)};
        // The message gives client coordinates, but TrackPopupMenu wants screen coordinates. The
        // chosen item comes back as WM_COMMAND.
        ClientToScreen(window, &p);
        TrackPopupMenu(GetSubMenu(menu_popup, 0), TPM_RIGHTBUTTON, p.x, p.y, 0, window, nullptr);
      }
      return 0;
    case WM_DROPFILES: on_drop((HDROP)wparam); return 0;
    case WM_LINK_LOCAL: link_local_enqueue(window, wparam, lparam); return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Returns 0 on success and -1 on failure. A later call keeps the existing window, but clears the
// quit request and loads the menu again.
s32 host_create_main_window() {
  if (!host_main_window) {
    win32_instance = GetModuleHandleA(nullptr);
    // Asks for 1 ms timer resolution, which timeGetTime and Sleep depend on; the flag keeps a
    // successful request from being repeated.
    if (!timer_period_set && timeBeginPeriod(1) == TIMERR_NOERROR) timer_period_set = 1;
    WNDCLASSA c = {};
    c.style = 0;
    c.lpfnWndProc = window_procedure;
    c.cbWndExtra = 4;
    c.hInstance = win32_instance;
    c.hIcon = LoadIconA(win32_instance, MAKEINTRESOURCEA(137));
    if (!c.hIcon) c.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    c.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    c.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    c.lpszClassName = WIN32_CLASS_NAME;
    if (!RegisterClassA(&c)) return -1;
    wchar_t title[64];
    win32_widen(win32_english() ? "TG-16 Emulator" : "Shooting Game", title, 64);
    host_main_window = CreateWindowExW(0, L"MirvandoleEmulatorClass", title,
                                       WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 256, 240, nullptr, nullptr,
                                       win32_instance, (LPVOID)(INT_PTR)5);
    if (!host_main_window) return -1;
  }
  quit_requested = 0;
  // The WM_MOVE messages sent during creation were ignored for lack of a handle, so the first
  // position is taken here.
  store_window_position();
  menu_load();
  DragAcceptFiles(host_main_window, TRUE);
  UpdateWindow(host_main_window);
  return 0;
}

void host_destroy_menus() { menu_destroy(); }

void host_pump_messages() {
  MSG m;
  // The handle is tested again on each turn, because a null filter would make PeekMessage take
  // messages of the thread's other windows.
  while (host_main_window && PeekMessageA(&m, host_main_window, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  menu_run_waiting_command(host_main_window);
  // A quit refused because another command was pending is posted again on
  // the next pump, so closing the window is never lost.
  if (quit_requested) frontend_post_quit();
}

void host_window_set_title(const char *title) {
  if (!host_main_window) return;
  wchar_t wide[256];
  win32_widen(title, wide, 256);
  SetWindowTextW(host_main_window, wide);
}

void host_window_move(s32 left, s32 top) { gdi_move_window(left, top); }

s32 host_message_box(const char *text, const char *caption, u32 style) {
  bool yes_no = (style & HOST_MB_YESNO) == HOST_MB_YESNO;
  if (win32_test.no_dialogs) {
    std::printf("%s: %s\n", caption, text);
    std::fflush(stdout);
    if (!yes_no) return HOST_MB_ANSWER_OK;
    // Value 2 of the hook answers Yes to questions; any other non-zero value answers No.
    return win32_test.no_dialogs == 2 ? HOST_MB_ANSWER_YES : HOST_MB_ANSWER_NO;
  }
  wchar_t wide_text[2048], wide_caption[256];
  win32_widen(text, wide_text, 2048);
  win32_widen(caption, wide_caption, 256);
  // Style and answer pass through untranslated, so the HOST_MB values must equal those of Windows.
  return MessageBoxW(host_main_window, wide_text, wide_caption, style);
}

void host_cursor_set_visible(s32 visible) {
  visible = visible ? 1 : 0;
  // ShowCursor counts its calls instead of setting a state: three hides would need three shows.
  // Calling it only on a change keeps the counter in step with the flag.
  if (visible == cursor_visible) return;
  ShowCursor(visible ? TRUE : FALSE);
  cursor_visible = visible;
}

// Wraps to 0 after about 49.7 days; intervals stay right if they are computed as u32 differences.
u32 host_ticks_ms() { return timeGetTime(); }
void host_sleep_ms(u32 ms) { Sleep(ms); }

u64 win32_microseconds() {
  static LARGE_INTEGER frequency = {};
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Without a performance counter the millisecond clock stands in, with the same unit but coarser
  // steps.
  if (frequency.QuadPart <= 0) return (u64)timeGetTime() * 1000;
  u64 f = (u64)frequency.QuadPart, t = (u64)now.QuadPart;
  // Whole seconds and remainder are scaled separately, since t * 1000000 could overflow 64 bits
  // after a long uptime. With f = 10000000 and t = 25000003 this gives 2000000 + 500000 = 2500000.
  return t / f * 1000000ull + t % f * 1000000ull / f;
}
