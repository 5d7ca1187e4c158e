// The menu bar and the right-click popup of both languages, their check marks
// and dynamic items (CD-ROM drives, Disk System sides), and what each menu
// command does: posts to the command loop, settings edits through the editing
// protocol, the file dialogs and the link commands.
#include <windows.h>
#include <commdlg.h>

#include <cstdio>

#include "frontend/app.h"
#include "frontend/disk_drive.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/launch.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "frontend/menu_logic.h"
#include "host/win32/win32_host.h"

s32 cdrom_drive_count();
const char *cdrom_drive_name(s32 index);

HMENU menu_bar = nullptr;
HMENU menu_popup = nullptr;

static s32 listed_cd_drives = 0;

// Takes the bar off the window before destroying it, so the window never holds a dead menu handle.
// The drive items vanish with the bar, so their count goes back to 0; otherwise the next rebuild
// would try to delete items from a menu that never had them.
void menu_destroy() {
  if (menu_bar) {
    if (host_main_window && GetMenu(host_main_window) == menu_bar) SetMenu(host_main_window, nullptr);
    DestroyMenu(menu_bar);
    menu_bar = nullptr;
  }
  if (menu_popup) DestroyMenu(menu_popup);
  menu_popup = nullptr;
  listed_cd_drives = 0;
}

// Picks the resources by language: 101 and 103 when the language slot is 0, 102 and 104 for any
// other value. The fresh menus have neither check marks nor dynamic items; host_menus_reload adds
// both afterwards.
void menu_load() {
  menu_destroy();
  s32 english = settings_active[SLOT_LANGUAGE] != 0 ? 1 : 0;
  menu_bar = LoadMenuA(win32_instance, MAKEINTRESOURCEA(101 + english));
  menu_popup = LoadMenuA(win32_instance, MAKEINTRESOURCEA(103 + english));
  if (menu_bar && host_main_window) SetMenu(host_main_window, menu_bar);
}

// Bar and popup are addressed with the same command ids. An id that one of them lacks makes the
// call fail there without effect, so callers need not know which menu holds an item.
static void check_item(s32 id, s32 on) {
  UINT flags = MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED);
  if (menu_bar) CheckMenuItem(menu_bar, (UINT)id, flags);
  if (menu_popup) CheckMenuItem(menu_popup, (UINT)id, flags);
}

void host_menu_check(s32 id, s32 on) { check_item(id, on); }

void host_menu_enable(s32 id, s32 on) {
  UINT flags = MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED);
  if (menu_bar) EnableMenuItem(menu_bar, (UINT)id, flags);
  if (menu_popup) EnableMenuItem(menu_popup, (UINT)id, flags);
}

void menu_set_checks() {
  for (s32 group = 0; group < RADIO_GROUPS; group++) {
    // Each item of the group is set on or off, because checking one item by command does not clear
    // its neighbours. The item list ends at command 0.
    s32 checked = menu_radio_checked(group, settings_active);
    for (const RadioItem *item = menu_radio_items(group); item->command; item++)
      check_item(item->command, item->command == checked);
  }
}

// Inserts (or removes) the items of one dynamic list before a fixed item.
static void insert_before(s32 before, s32 command, const char *label) {
  if (menu_bar) InsertMenuA(menu_bar, (UINT)before, MF_BYCOMMAND | MF_STRING, (UINT_PTR)command, label);
}

s32 menu_rebuild_dynamic() {
  if (!menu_bar) return -1;
  // The old items are removed with the count of the previous rebuild, so this must run before that
  // count is replaced.
  for (s32 i = 0; i < listed_cd_drives; i++) DeleteMenu(menu_bar, (UINT)(CMD_ID_CD_FIRST + i), MF_BYCOMMAND);
  listed_cd_drives = cdrom_drive_count();
  // The cap keeps the drive ids inside their own range of MENU_CD_DRIVES commands.
  if (listed_cd_drives > MENU_CD_DRIVES) listed_cd_drives = MENU_CD_DRIVES;
  // Each item goes right before "No Drive", so the list keeps the drive order.
  for (s32 i = 0; i < listed_cd_drives; i++) {
    const char *name = cdrom_drive_name(i);
    // A drive without a name still gets an item, so that command CMD_ID_CD_FIRST + i keeps meaning
    // drive i.
    insert_before(CMD_ID_CD_NONE, CMD_ID_CD_FIRST + i, name ? name : "?");
  }
  menu_set_cd_drive_count(listed_cd_drives);

  // No count of listed sides is kept: every possible side id is deleted, and deleting an absent
  // one merely fails.
  for (s32 k = 0; k < MENU_DISK_SIDES; k++) DeleteMenu(menu_bar, (UINT)(CMD_ID_SIDE_FIRST + k), MF_BYCOMMAND);
  s32 sides = disk_drive_side_count();
  if (sides > MENU_DISK_SIDES) sides = MENU_DISK_SIDES;
  for (s32 k = 0; k < sides; k++) {
    char label[32];
    menu_disk_side_label(k, label, sizeof label);
    insert_before(CMD_ID_DISK_EJECT, CMD_ID_SIDE_FIRST + k, label);
  }
  menu_set_disk_side_count(sides);
  host_menu_enable(CMD_ID_DISK_SAVE, 0);
  host_menu_enable(CMD_ID_DISK_FREE, sides > 0);
  return 0;
}

void host_menus_reload(s32) {
  menu_load();
  // The order matters: the dynamic items go into the bar just loaded, and check_item can mark only
  // items that are already there. A changed bar that is attached to a window shows only after
  // DrawMenuBar.
  menu_rebuild_dynamic();
  menu_set_checks();
  if (host_main_window) DrawMenuBar(host_main_window);
}

// ---------------------------------------------------------------------------
// Commands.

// A full screen of 320 x 240 cannot show the common dialogs: it is windowed
// while one is open.
static bool small_full_screen() {
  return settings_active[SLOT_DISPLAY_RESOLUTION] == 320 && settings_active[SLOT_DISPLAY_SCREEN_MODE] == 1;
}

static void set_screen_mode(s32 mode) {
  settings_begin_edit();
  settings_pending[SLOT_DISPLAY_SCREEN_MODE] = mode;
  settings_apply();
}

// A common file dialog; the filter is UTF-8 pairs of texts ending in an empty
// one. The chosen name comes back in the ANSI code page the file functions use.
static bool file_dialog(bool save, const char *filter, const char *extension, const char *folder, char *name,
                        s32 capacity) {
  // With dialogs switched off for a test, every caller sees the same result as a cancelled dialog.
  if (win32_test.no_dialogs) return false;
  wchar_t wide_filter[1024];
  s32 at = 0;
  // Steps from text to text by length + 1 until it meets an empty one. In "BMP File
  // (.bmp)\0*.bmp\0" the steps are 16 and 6, which lands on the literal's own closing zero. The
  // bound of 1000 leaves room in the 1024 places for the two final zeros.
  for (const char *p = filter; *p && at < 1000; p += text_length(p) + 1) {
    wchar_t part[256];
    win32_widen(p, part, 256);
    for (const wchar_t *q = part; *q && at < 1000; q++) wide_filter[at++] = *q;
    wide_filter[at++] = 0;
  }
  wide_filter[at] = 0;
  wchar_t wide_name[PATH_CAPACITY] = L"", wide_folder[PATH_CAPACITY], wide_extension[8];
  // The dialog gets the smaller of the two capacities, so it refuses a name with more characters
  // than the caller's buffer could take.
  s32 limit = capacity < PATH_CAPACITY ? capacity : PATH_CAPACITY;
  // A missing, empty or unconvertible folder becomes an empty text, which is passed on below as a
  // null pointer and leaves the starting folder to the dialog.
  if (!folder || !folder[0] || MultiByteToWideChar(CP_ACP, 0, folder, -1, wide_folder, PATH_CAPACITY) == 0)
    wide_folder[0] = 0;
  win32_widen(extension, wide_extension, 8);

  bool windowed = small_full_screen();
  if (windowed) set_screen_mode(0);
  OPENFILENAMEW o = {};
  o.lStructSize = sizeof o;
  o.hwndOwner = host_main_window;
  o.lpstrFilter = wide_filter;
  o.lpstrFile = wide_name;
  o.nMaxFile = (DWORD)limit;
  o.lpstrInitialDir = wide_folder[0] ? wide_folder : nullptr;
  o.lpstrDefExt = wide_extension;
  o.Flags = save ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY : OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  BOOL chosen = save ? GetSaveFileNameW(&o) : GetOpenFileNameW(&o);
  // Full screen returns before the result is looked at, so a cancelled dialog restores it too.
  if (windowed) set_screen_mode(1);
  if (!chosen) return false;
  BOOL lossy = FALSE;
  // The limit above counts characters, this one bytes: 150 Japanese characters can need 300 bytes
  // and then fail here. A character the code page lacks sets lossy, and the substituted name would
  // point to another file or none.
  if (WideCharToMultiByte(CP_ACP, 0, wide_name, -1, name, capacity, nullptr, &lossy) == 0 || lossy) {
    name[0] = 0;   // a name the file functions could not open
    return false;
  }
  return true;
}

static const char open_filter_english[] =
    "ROM files (*.pce,*.nes,*.gb,*.smc,*.rom)\0"
    "*.pce;*.nes;*.gb;*.gbc;*.sgb;*.cgb;*.smc;*.fig;*.sfc;*.rom;*.snd;*.spc;*.lzh;*.zip\0"
    "PCE files (*.pce,*.rom)\0*.pce;*.rom\0NES files (*.nes)\0*.nes\0"
    "GB files (*.gb)\0*.gb;*.gbc;*.sgb;*.cgb\0Sound files (*.snd)\0*.snd\0All files (*.*)\0*.*\0";
static const char open_filter_japanese[] =
    "セーブファイル (*.sta)\0"
    "*4zent*.sta;*.pce;*.nes;*.gb;*.gbc;*.sgb;*.cgb;*.smc;*.fig;*.sfc;*.rom;*.snd;*.spc;*.lzh;*.zip\0"
    "PCE ファイル (*.pce,*.rom)\0*.pce;*.rom\0NES ファイル (*.nes)\0*.nes\0"
    "GB ファイル (*.gb)\0*.gb;*.gbc;*.sgb;*.cgb\0サウンドファイル (*.snd)\0*.snd\0"
    "圧縮ファイル (*.lzh,*.zip)\0*.lzh;*.zip\0全てのファイル (*.*)\0*.*\0";

static void set_skin(const char *name) {
  settings_begin_edit();
  text_copy_bounded(setting_paths_pending[PATH_SKIN_FILE], name, PATH_CAPACITY - 1);
  settings_apply();
}

static void command_open() {
  // Relative names and the dialog start from the folder used last.
  SetCurrentDirectoryA(setting_paths[PATH_OPEN_FILE]);
  char name[200] = "";   // the dialog's buffer holds 200 characters
  const char *filter = win32_english() ? open_filter_english : open_filter_japanese;
  if (!file_dialog(false, filter, "pce", setting_paths[PATH_OPEN_FILE], name, sizeof name)) return;
  // A picture chosen here becomes the skin and starts nothing; the remembered folder then stays as
  // it was.
  if (text_compare_nocase(text_extension(name), ".bmp") == 0) {
    set_skin(name);
    return;
  }
  char folder[PATH_CAPACITY];
  // The open dialog moves the process's current directory to the folder of the chosen file, so
  // that folder is read back here rather than cut out of the name. GetCurrentDirectoryA gives 0 on
  // failure and the needed size when the buffer is too small; in both cases the old folder is
  // kept.
  DWORD n = GetCurrentDirectoryA(PATH_CAPACITY, folder);
  settings_begin_edit();
  if (n > 0 && n < PATH_CAPACITY) text_copy(setting_paths_pending[PATH_OPEN_FILE], folder);
  settings_apply();
  frontend_post_open(frontend_build_launch_record(name));
}

static void state_slot_name(s32 slot, char *name) {
  char suffix[5];
  menu_slot_suffix(slot, suffix);
  // A null folder is passed when the default path slot is not 0, which means that saves go beside
  // the image.
  const char *folder = settings_active[SLOT_SAVE_FILE_PATH_DEFAULT] == 0 ? setting_paths[PATH_SAVE_FILE] : nullptr;
  path_state_slot(name, folder, suffix, settings_active[SLOT_SAVE_FILE_PATH_USE_EXT]);
}

static void command_media(s32 command) {
  SetCurrentDirectoryA(setting_paths[PATH_MEDIA_FILE]);
  char name[PATH_CAPACITY] = "";
  const char *filter = command == CMD_ID_RECORD_RAW   ? "RAW File (.raw)\0*.raw\0"
                       : command == CMD_ID_RECORD_WAV ? "WAV File (.wav)\0*.wav\0"
                                                      : "BMP File (.bmp)\0*.bmp\0";
  const char *extension = command == CMD_ID_RECORD_RAW ? "raw" : command == CMD_ID_RECORD_WAV ? "wav" : "bmp";
  // A cancelled dialog ends the command before anything is posted.
  if (!file_dialog(true, filter, extension, setting_paths[PATH_MEDIA_FILE], name, sizeof name)) return;
  if (command == CMD_ID_CAPTURE_BMP) frontend_post_capture(name);
  else frontend_post_record_start(name);
}

static void command_uninstall() {
  s32 answer = win32_english() ? host_message_box("OK?", "Uninstall", HOST_MB_YESNO)
                               : host_message_box("本当に削除してよろしいですか？", "設定を削除して終了", HOST_MB_YESNO);
  if (answer != HOST_MB_ANSWER_YES) return;
  // The flag is set before the quit is posted, so it already stands when the command loop gets to
  // the quit.
  app_uninstall_confirmed = 1;
  frontend_post_quit();
}

static void command_disk_open() {
  char name[PATH_CAPACITY] = "";
  if (!file_dialog(false, "Disk Syatem File\0*.fam;*.nes;*.fds\0", "nes", setting_paths[PATH_OPEN_FILE], name,
                   sizeof name))
    return;
  // The image is loaded at once, not posted, and the side slot then goes back to 0, so a side
  // chosen for the disk before does not carry over to this one.
  disk_drive_load_image(name);
  settings_begin_edit();
  settings_pending[SLOT_DISK_SIDE] = 0;
  settings_apply();
}

void settings_sheet_open(HWND window);

// Every command of a radio group edits its slot; the others act below.
static void radio_command(s32 command) {
  // All groups are tried without stopping at the first match, so a command held by two groups
  // edits both. A command that no group holds changes nothing.
  for (s32 group = 0; group < RADIO_GROUPS; group++) {
    if (!menu_radio_holds(group, command)) continue;
    settings_begin_edit();
    menu_radio_choose(group, command, settings_active, settings_pending);
    settings_apply();
  }
}

void menu_command(HWND window, s32 command) {
  host_cursor_show();
  char name[PATH_CAPACITY];
  // The save and load slots are asked for first, since their commands have no case in the switch.
  // Slot 0 means the command is not of that kind, so real slots count from 1.
  if (s32 slot = menu_save_slot(command)) {
    state_slot_name(slot, name);
    frontend_post_save_state(name);
    return;
  }
  if (s32 slot = menu_load_slot(command)) {
    state_slot_name(slot, name);
    frontend_post_load_state(name);
    return;
  }
  switch (command) {
    case CMD_ID_RESET: frontend_post_soft_reset(); break;
    case CMD_ID_EXIT: frontend_post_quit(); break;
    case CMD_ID_HELP: host_message_box("Please help me", "", HOST_MB_OK); break;
    case CMD_ID_OPEN: command_open(); break;
    case CMD_ID_SETTINGS: settings_sheet_open(window); break;
    case CMD_ID_RECORD_RAW:
    case CMD_ID_RECORD_WAV:
    case CMD_ID_CAPTURE_BMP: command_media(command); break;
    case CMD_ID_RECORD_STOP: frontend_post_record_stop(); break;
    case CMD_ID_NET_SERVER: link_tcp_server(settings_active[SLOT_NET_PORT_NUMBER]); break;
    case CMD_ID_NET_CLIENT:
      link_tcp_connect(setting_paths[PATH_NET_IP_ADDRESS], settings_active[SLOT_NET_PORT_NUMBER]);
      break;
    case CMD_ID_NET_DISCONNECT: link_disconnect(); break;
    case CMD_ID_NET_LOCAL: link_local_connect(); break;
    case CMD_ID_PAUSE: frontend_post_pause(); break;
    case CMD_ID_UNINSTALL: command_uninstall(); break;
    case CMD_ID_DISK_OPEN: command_disk_open(); break;
    case CMD_ID_DISK_FREE:
      disk_drive_free();
      settings_begin_edit();
      settings_apply();
      break;
    case CMD_ID_DISK_SAVE: break;   // always greyed
    // The inserted drive and side items have no case of their own and arrive here as well.
    default: radio_command(command); break;
  }
}
