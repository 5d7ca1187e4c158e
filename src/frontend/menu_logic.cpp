/*
 * Turns a menu command number into its effect. menu_run_command tries the state slots, then the
 * fixed commands, then the radio groups. What needs a file name, the settings pages or a link is
 * answered as a MENU_ request, and the menu_..._chosen functions complete the file requests.
 * Settings change in one order throughout: begin the edit, write the pending copy, apply. The
 * check marks read the active copy, so they show what is in force. The CD drive and disk side
 * tables are shared state, rewritten by their count setters.
 */
#include "frontend/menu_logic.h"

#include <cstdio>

#include "frontend/app.h"
#include "frontend/disk_drive.h"
#include "frontend/disk_image.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/launch.h"
#include "frontend/settings.h"

// Every radio table ends on command 0, not on a value, because 0 and -1 are real values in several
// groups.
static const RadioItem language_items[] = {{CMD_ID_JAPANESE, 0}, {CMD_ID_ENGLISH, 1}, {0, 0}};
static const RadioItem screen_size_items[] = {
    {CMD_ID_SIZE_1X, 1}, {CMD_ID_SIZE_2X, 2}, {CMD_ID_SIZE_2X_SCANLINES, 3}, {0, 0}};
static const RadioItem screen_mode_items[] = {{CMD_ID_WINDOWED, 0}, {CMD_ID_FULL_SCREEN, 1}, {0, 0}};
// A one-item group: the item is a toggle, so choosing it flips the slot instead of storing the 1
// given here.
static const RadioItem stretch_items[] = {{CMD_ID_STRETCH, 1}, {0, 0}};
// The value is the skip count itself, except -1, which marks Auto. That -1 is never stored: Auto
// has a slot of its own.
static const RadioItem frame_skip_items[] = {
    {CMD_ID_SKIP_AUTO, -1}, {CMD_ID_SKIP_0, 0}, {CMD_ID_SKIP_1, 1}, {CMD_ID_SKIP_2, 2},
    {CMD_ID_SKIP_3, 3},     {CMD_ID_SKIP_4, 4}, {CMD_ID_SKIP_6, 6}, {CMD_ID_SKIP_8, 8},
    {CMD_ID_SKIP_10, 10},   {CMD_ID_SKIP_100, 100}, {0, 0}};
// The command numbers do not rise with the speed, so the pairs must be kept as they are: 40017 is
// 3580 but 40021 is 1790.
static const RadioItem pce_cpu_items[] = {
    {CMD_ID_CPU_1790, 1790},   {CMD_ID_CPU_3580, 3580},   {CMD_ID_CPU_5370, 5370},   {CMD_ID_CPU_7160, 7160},
    {CMD_ID_CPU_10740, 10740}, {CMD_ID_CPU_14320, 14320}, {CMD_ID_CPU_21480, 21480}, {0, 0}};
static const RadioItem sound_items[] = {{CMD_ID_SOUND_ON, 1}, {CMD_ID_SOUND_OFF, 0}, {0, 0}};
// Room for the fixed first item, 16 drives and the terminator, 18 entries in all. Until a count is
// set, only the fixed item is listed.
static RadioItem cd_drive_items[MENU_CD_DRIVES + 2] = {{CMD_ID_CD_NONE, -1}, {0, 0}};
static RadioItem disk_side_items[MENU_DISK_SIDES + 2] = {{CMD_ID_DISK_EJECT, -1}, {0, 0}};

const RadioItem *menu_radio_items(s32 group) {
  switch (group) {
    case RADIO_LANGUAGE: return language_items;
    case RADIO_SCREEN_SIZE: return screen_size_items;
    case RADIO_SCREEN_MODE: return screen_mode_items;
    case RADIO_STRETCH: return stretch_items;
    case RADIO_FRAME_SKIP: return frame_skip_items;
    case RADIO_PCE_CPU: return pce_cpu_items;
    case RADIO_SOUND: return sound_items;
    case RADIO_CD_DRIVE: return cd_drive_items;
    case RADIO_DISK_SIDE: return disk_side_items;
  }
  return nullptr;
}

// Answers -1 for an unknown group, which must be tested before the result is used as an index into
// the settings.
s32 menu_radio_slot(s32 group) {
  switch (group) {
    case RADIO_LANGUAGE: return SLOT_LANGUAGE;
    case RADIO_SCREEN_SIZE: return SLOT_DISPLAY_SCREEN_SIZE;
    case RADIO_SCREEN_MODE: return SLOT_DISPLAY_SCREEN_MODE;
    case RADIO_STRETCH: return SLOT_DISPLAY_STRETCH;
    case RADIO_FRAME_SKIP: return SLOT_DISPLAY_FRAME_SKIP;
    case RADIO_PCE_CPU: return SLOT_PCE_CPU_SPEED;
    case RADIO_SOUND: return SLOT_SOUND_DEVICE_SWITCH;
    case RADIO_CD_DRIVE: return SLOT_CDROM_DRIVE;
    case RADIO_DISK_SIDE: return SLOT_DISK_SIDE;
  }
  return -1;
}

// Keeps the counts inside the tables: a negative count becomes 0, and anything above most becomes
// most.
static s32 limit(s32 count, s32 most) { return count < 0 ? 0 : count > most ? most : count; }

// Entry 0 stays in place and the drives follow it. A count of 3 writes commands 50100 to 50102
// with values 1 to 3 and puts the terminator in entry 4; a count of 16 puts it in entry 17, the
// last one.
void menu_set_cd_drive_count(s32 count) {
  count = limit(count, MENU_CD_DRIVES);
  for (s32 i = 0; i < count; i++) cd_drive_items[1 + i] = {CMD_ID_CD_FIRST + i, i + 1};
  // The terminator is rewritten on each call, so a smaller count hides the entries left over from
  // a larger one.
  cd_drive_items[1 + count] = {0, 0};
}

// Works like the drive list, but the values start at 0: the first side is 0, and -1 remains free
// for the eject item.
void menu_set_disk_side_count(s32 count) {
  count = limit(count, MENU_DISK_SIDES);
  for (s32 k = 0; k < count; k++) disk_side_items[1 + k] = {CMD_ID_SIDE_FIRST + k, k};
  disk_side_items[1 + count] = {0, 0};
}

// Finds the item by linear search. An unknown group has a null table and finds nothing, and
// command 0 can never match because the loop stops there first.
static const RadioItem *find(s32 group, s32 command) {
  const RadioItem *items = menu_radio_items(group);
  for (const RadioItem *item = items; item && item->command; item++)
    if (item->command == command) return item;
  return nullptr;
}

s32 menu_radio_holds(s32 group, s32 command) { return find(group, command) ? 1 : 0; }

// Changes pending only, and leaves it untouched when the group lacks the command. The caller has
// to begin the edit before this and apply it afterwards.
s32 menu_radio_choose(s32 group, s32 command, const s32 *active, s32 *pending) {
  const RadioItem *item = find(group, command);
  if (!item) return 0;
  s32 slot = menu_radio_slot(group);
  if (group == RADIO_STRETCH) {
    // The toggle starts from the active value, so whatever pending held before does not matter.
    // Any nonzero value turns into 0.
    pending[slot] = active[slot] == 0 ? 1 : 0;
  } else if (group == RADIO_FRAME_SKIP) {
    // Auto keeps a frame skip of 10 for when auto is switched off again.
    pending[SLOT_DISPLAY_AUTO_FRAME_SKIP] = item->value == -1 ? 1 : 0;
    // Both slots are written on every choice: 4 stores auto 0 and skip 4, while Auto stores auto 1
    // and skip 10.
    pending[slot] = item->value == -1 ? 10 : item->value;
  } else {
    pending[slot] = item->value;
  }
  return 1;
}

s32 menu_radio_checked(s32 group, const s32 *active) {
  s32 slot = menu_radio_slot(group);
  // This test also covers the table used below: a group with a slot has a table too, so the loop
  // needs no null check.
  if (slot < 0) return 0;
  s32 value = active[slot];
  if (group == RADIO_STRETCH) return value == 1 ? CMD_ID_STRETCH : 0;
  // The auto flag outranks the stored count. With auto on and a skip of 10, the mark goes to Auto
  // and not to the item for 10.
  if (group == RADIO_FRAME_SKIP && active[SLOT_DISPLAY_AUTO_FRAME_SKIP]) value = -1;
  for (const RadioItem *item = menu_radio_items(group); item->command; item++)
    if (item->value == value) return item->command;
  // A stored value that no item carries, such as a frame skip of 5, leaves the group without a
  // mark.
  return 0;
}

// The save commands are consecutive, so the slot comes from a subtraction: 40051 - 40049 + 1 is
// slot 3.
s32 menu_save_slot(s32 command) {
  return command >= CMD_ID_SAVE_SLOT1 && command <= CMD_ID_SAVE_SLOT1 + 4 ? command - CMD_ID_SAVE_SLOT1 + 1 : 0;
}

// The load commands are not in slot order (slot 2 is 40057, slot 4 is 40055), so each needs its
// own case; a subtraction would load the wrong slot.
s32 menu_load_slot(s32 command) {
  switch (command) {
    case CMD_ID_LOAD_SLOT1: return 1;
    case CMD_ID_LOAD_SLOT2: return 2;
    case CMD_ID_LOAD_SLOT3: return 3;
    case CMD_ID_LOAD_SLOT4: return 4;
    case CMD_ID_LOAD_SLOT5: return 5;
  }
  return 0;
}

// Fills exactly five bytes including the terminating zero. A slot outside 1 to 5 falls back to 1,
// so 0 and 6 both give ".st1".
void menu_slot_suffix(s32 slot, char output[5]) {
  output[0] = '.', output[1] = 's', output[2] = 't';
  output[3] = (char)('0' + (slot >= 1 && slot <= 5 ? slot : 1));
  output[4] = 0;
}

// Two sides make a disk: side 3 gives 3 / 2 + 1 = 2 and an odd remainder, so "Disk 2  Side B". A
// text too long for capacity is cut and still terminated.
void menu_disk_side_label(s32 side, char *output, s32 capacity) {
  std::snprintf(output, (size_t)capacity, "Disk %d  Side %c", side / 2 + 1, side % 2 == 0 ? 'A' : 'B');
}

// The tens digit is checked first because 11, 12 and 13 take "th", and so do 111 to 113: 111 % 100
// / 10 is 1. 21 has tens digit 2 and goes on to "st".
const char *menu_drive_ordinal(s32 number) {
  s32 tens = number % 100 / 10, ones = number % 10;
  if (number < 0 || tens == 1) return "-th drive";
  if (ones == 1) return "-st drive";
  if (ones == 2) return "-nd drive";
  if (ones == 3) return "-rd drive";
  return "-th drive";
}

// ---------------------------------------------------------------------------
// The menu trees.

#define ITEM(command, japanese, english) {MENU_ITEM, 0, command, {japanese, english}}
#define GRAYED(command, japanese, english) {MENU_ITEM, 1, command, {japanese, english}}
// Opens a level that needs its own END. With one END too few, menu_node_next would take the tree's
// closing END for the submenu's and then run past the array.
#define SUBMENU(japanese, english) {MENU_SUBMENU, 0, 0, {japanese, english}}
#define SEPARATOR {MENU_SEPARATOR, 0, 0, {"", ""}}
#define END {MENU_END, 0, 0, {"", ""}}

// The submenus both trees share.
#define SAVE_STATE_ITEMS                                                                                    \
  ITEM(40049, "書き込み&1", "Slot &1"), ITEM(40050, "書き込み&2", "Slot &2"),                               \
      ITEM(40051, "書き込み&3", "Slot &3"), ITEM(40052, "書き込み&4", "Slot &4"),                           \
      ITEM(40053, "書き込み&5", "Slot &5"), END
// Like the save list, this brings its own END, so the SUBMENU line that uses it must not be
// followed by another. The numbers jump because the commands are not in slot order.
#define LOAD_STATE_ITEMS                                                                                    \
  ITEM(40054, "読み込み&1", "Slot &1"), ITEM(40057, "読み込み&2", "Slot &2"),                               \
      ITEM(40058, "読み込み&3", "Slot &3"), ITEM(40055, "読み込み&4", "Slot &4"),                           \
      ITEM(40056, "読み込み&5", "Slot &5"), END

// The tree is a flat array in which order alone gives the nesting; the indentation is only for the
// reader. The literal numbers repeat the CMD_ID values of the header, so a number changed there
// must be changed here as well. The last END closes the tree itself.
static const MenuNode bar_tree[] = {
    SUBMENU("ファイル(&F)", "&File"),
      ITEM(40026, "開く(&O)...", "&Open..."),
      ITEM(40004, "ﾘｾｯﾄ(&R)", "&Reset"),
      ITEM(40074, "ﾎﾟｰｽﾞ(&P)", "&Pause"),
      SEPARATOR,
      SUBMENU("ｾｰﾌﾞ(&S)", "&Save State"), SAVE_STATE_ITEMS,
      SUBMENU("ﾘﾌﾟﾚｲ(&L)", "&Load State"), LOAD_STATE_ITEMS,
      SUBMENU("画面保存(&A)", "&Capture Screen"),
        ITEM(40063, "BMP 形式(&B)...", "&BMP Format..."),
      END,
      SUBMENU("録音(&R)", "Record S&ound"),
        ITEM(40062, "WAV 形式(&W)...", "&WAV Format..."),
        ITEM(40060, "生形式(&R)...", "&Raw Data..."),
        ITEM(40061, "停止(&S)", "&Stop"),
      END,
      SUBMENU("通信(&C)", "&Net"),
        ITEM(40072, "ﾛｰｶﾙ(&L)", "&Local"),
        ITEM(40066, "ｻｰﾊﾞｰ(&S)", "&Server"),
        ITEM(40067, "ｸﾗｲｱﾝﾄ(&C)", "&Client"),
        ITEM(40068, "切断(&D)", "&Disconnect"),
      END,
      SUBMENU("CD ﾄﾞﾗｲﾌﾞ(&D)", "C&D Drive"),
        ITEM(40085, "ﾄﾞﾗｲﾌﾞなし(&N)", "&No Drive"),
      END,
      SUBMENU("ﾃﾞｨｽｸｼｽﾃﾑ(&F)", "Disk S&ystem"),
        ITEM(40081, "開く(&O)...", "&Open..."),
        GRAYED(40082, "保存(&S)", "&Save"),
        ITEM(40083, "解放(&F)", "&Free"),
        SEPARATOR,
        ITEM(40084, "取り出し(&E)", "&Eject"),
      END,
      SEPARATOR,
      ITEM(40075, "設定を削除して終了(&U)...", "&Uninstall..."),
      ITEM(40005, "終了(&X)", "E&xit"),
    END,
    SUBMENU("設定(&S)", "&Settings"),
      SUBMENU("&Language", "&Language"),
        ITEM(40047, "&English", "&English"),
        ITEM(40046, "日本語(&J)", "&Japanese"),
      END,
      SUBMENU("画面ｻｲｽﾞ(&Z)", "Screen Si&ze"),
        ITEM(40001, "1 倍(&1)", "&1x"),
        ITEM(40002, "2 倍(&2)", "&2x"),
        ITEM(40003, "2 倍 ｽｷｬﾝﾗｲﾝ(&3)", "2x (&scanlines)"),
        SEPARATOR,
        ITEM(40037, "ﾌﾙｽｸﾘｰﾝ(&F)", "&Fullscreen"),
        ITEM(40038, "ｳｨﾝﾄﾞｳ(&W)", "&Windowed"),
        SEPARATOR,
        ITEM(40073, "拡大(&S)", "S&tretch"),
      END,
      SUBMENU("TG-16 CPU(&C)", "TG-16 &CPU"),
        ITEM(40021, "1.79 MHz", "1.79 MHz"),
        ITEM(40017, "3.58 MHz (LOW)", "3.58 MHz (LOW)"),
        ITEM(40022, "5.37 MHz", "5.37 MHz"),
        ITEM(40018, "7.16 MHz", "7.16 MHz"),
        ITEM(40023, "10.74 MHz", "10.74 MHz"),
        ITEM(40020, "14.32 MHz", "14.32 MHz"),
        ITEM(40019, "21.48 MHz (HIGH)", "21.48 MHz (HIGH)"),
      END,
      SUBMENU("ﾌﾚｰﾑｽｷｯﾌﾟ(&K)", "Frame S&kip"),
        ITEM(40039, "自動(&A)", "&Auto"),
        ITEM(40008, "0", "0"), ITEM(40009, "1", "1"), ITEM(40010, "2", "2"), ITEM(40011, "3", "3"),
        ITEM(40012, "4", "4"), ITEM(40013, "6", "6"), ITEM(40014, "8", "8"), ITEM(40015, "10", "10"),
        ITEM(40016, "100", "100"),
      END,
      SUBMENU("ｻｳﾝﾄﾞ(&O)", "S&ound"),
        ITEM(40028, "ON", "O&N"),
        ITEM(40029, "OFF", "O&FF"),
      END,
      SEPARATOR,
      ITEM(40041, "詳細(&D)...", "&Details..."),
    END,
    SUBMENU("ﾍﾙﾌﾟ(&H)", "&Help"),
      ITEM(40025, "ﾍﾙﾌﾟ(&H)", "&Help"),
    END,
    END,
};

// The whole popup hangs under one submenu, so its top level is a single node and the END. Its
// commands share their numbers with the menu bar and run through the same code.
static const MenuNode popup_tree[] = {
    SUBMENU("メイン", "Main"),
      ITEM(40026, "開く(&O)", "&Open"),
      ITEM(40004, "ﾘｾｯﾄ(&R)", "&Reset"),
      ITEM(40074, "ﾎﾟｰｽﾞ(&P)", "&Pause"),
      SUBMENU("ｾｰﾌﾞ(&S)", "&Save State"), SAVE_STATE_ITEMS,
      SUBMENU("ﾘﾌﾟﾚｲ(&L)", "&Load State"), LOAD_STATE_ITEMS,
      SUBMENU("画面保存(&A)", "&Capture Screen"),
        ITEM(40063, "BMP 形式(&B)", "&BMP Format"),
      END,
      SUBMENU("録音(&R)", "Record S&ound"),
        ITEM(40062, "WAV 形式(&W)", "&WAV Format"),
        ITEM(40060, "生形式(&R)", "&Raw Data"),
        ITEM(40061, "停止(&S)", "&Stop"),
      END,
      SUBMENU("通信(&C)", "&Communication"),
        ITEM(40072, "ﾛｰｶﾙ(&L)", "&Local"),
        ITEM(40066, "ｻｰﾊﾞｰ(&S)", "&Server"),
        ITEM(40067, "ｸﾗｲｱﾝﾄ(&C)", "&Client"),
        ITEM(40068, "切断(&L)", "Cl&ose"),
      END,
      SUBMENU("&Language", "&Language"),
        ITEM(40047, "&English", "&English"),
        ITEM(40046, "日本語(&J)", "&Japanese"),
      END,
      ITEM(40041, "設定(&S)", "Se&ttings"),
      ITEM(40025, "ﾍﾙﾌﾟ(&H)", "&Help"),
      ITEM(40005, "終了(&Q)", "E&xit"),
    END,
    END,
};

#undef ITEM
#undef GRAYED
#undef SUBMENU
#undef SEPARATOR
#undef END

const MenuNode *menu_tree(s32 which) { return which == MENU_TREE_POPUP ? popup_tree : bar_tree; }

const char *menu_node_label(const MenuNode *node, s32 language) { return node->label[language == 1 ? 1 : 0]; }

// Must not be called on a MENU_END, since it would simply step past it; callers test for the end
// first. For a submenu holding one item, the nodes are submenu, item, END, and the answer is the
// node after that END.
const MenuNode *menu_node_next(const MenuNode *node) {
  if (node->kind != MENU_SUBMENU) return node + 1;
  // Each child is skipped as a whole by recursion, so the END of an inner submenu is not mistaken
  // for the END of this one.
  const MenuNode *child = node + 1;
  while (child->kind != MENU_END) child = menu_node_next(child);
  return child + 1;
}

// Copies at most capacity - 1 bytes and then the zero; a capacity of 0 writes nothing. "C&D Drive"
// becomes "CD Drive", and "A&&B" becomes "A&B".
void menu_label_text(const char *label, char *output, s32 capacity) {
  s32 at = 0;
  for (const char *p = label; *p && at < capacity - 1; p++) {
    if (*p == '&') {
      // A single mark is dropped. For a double one the first is skipped and the second copied
      // below. A mark at the very end is followed by the zero and is dropped too.
      if (p[1] != '&') continue;
      p++;
    }
    output[at++] = *p;
  }
  if (capacity > 0) output[at] = 0;
}

// Takes the character after the first single mark: "C&D Drive" gives 'd' and "&1x" gives '1'.
// Doubled marks are passed over in pairs, so the second half of a pair is not read as a new mark.
char menu_label_key(const char *label) {
  for (const char *p = label; *p; p++) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      p++;
      continue;
    }
    char c = p[1];
    // Only A to Z are lowered. A mark that ends the label yields the terminating zero, which
    // equals the answer for no key.
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Commands.

void menu_state_slot_name(s32 slot, char *name) {
  char suffix[5];
  menu_slot_suffix(slot, suffix);
  // The configured folder is handed on only while the default switch is 0; otherwise null is
  // passed in its place.
  const char *folder = settings_active[SLOT_SAVE_FILE_PATH_DEFAULT] == 0 ? setting_paths[PATH_SAVE_FILE] : nullptr;
  path_state_slot(name, folder, suffix, settings_active[SLOT_SAVE_FILE_PATH_USE_EXT]);
}

static bool english() { return settings_active[SLOT_LANGUAGE] == 1; }

// Deletes nothing here. Yes sets the flag and only then posts the quit, so the flag is already up
// when the quit is handled; any other answer changes nothing.
static void confirm_uninstall() {
  s32 answer = english() ? host_message_box("OK?", "Uninstall", HOST_MB_YESNO)
                         : host_message_box("本当に削除してよろしいですか？", "設定を削除して終了", HOST_MB_YESNO);
  if (answer != HOST_MB_ANSWER_YES) return;
  app_uninstall_confirmed = 1;
  frontend_post_quit();
}

// Every command of a radio group edits its slot.
static void radio_command(s32 command) {
  // No item command appears in two groups, so at most one group matches. A number that no group
  // holds starts no edit and applies nothing.
  for (s32 group = 0; group < RADIO_GROUPS; group++) {
    if (!menu_radio_holds(group, command)) continue;
    settings_begin_edit();
    menu_radio_choose(group, command, settings_active, settings_pending);
    settings_apply();
  }
}

// Commands that return a MENU_ request have done nothing yet; the host must act on the answer.
// Those that break have done their part and end in MENU_DONE.
s32 menu_run_command(s32 command) {
  char name[PATH_CAPACITY];
  // Slots count from 1, so 0 is free to mean that the command is not a save command.
  if (s32 slot = menu_save_slot(command)) {
    menu_state_slot_name(slot, name);
    frontend_post_save_state(name);
    return MENU_DONE;
  }
  if (s32 slot = menu_load_slot(command)) {
    menu_state_slot_name(slot, name);
    frontend_post_load_state(name);
    return MENU_DONE;
  }
  switch (command) {
    case CMD_ID_RESET: frontend_post_soft_reset(); break;
    case CMD_ID_EXIT: frontend_post_quit(); break;
    case CMD_ID_HELP: host_message_box("Please help me", "", HOST_MB_OK); break;
    case CMD_ID_OPEN: return MENU_CHOOSE_OPEN;
    case CMD_ID_SETTINGS: return MENU_SHOW_SETTINGS;
    case CMD_ID_RECORD_RAW: return MENU_CHOOSE_RAW;
    case CMD_ID_RECORD_WAV: return MENU_CHOOSE_WAV;
    case CMD_ID_CAPTURE_BMP: return MENU_CHOOSE_BMP;
    case CMD_ID_RECORD_STOP: frontend_post_record_stop(); break;
    case CMD_ID_NET_SERVER: return MENU_LINK_SERVER;
    case CMD_ID_NET_CLIENT: return MENU_LINK_CLIENT;
    case CMD_ID_NET_DISCONNECT: return MENU_LINK_DISCONNECT;
    case CMD_ID_NET_LOCAL: return MENU_LINK_LOCAL;
    case CMD_ID_PAUSE: frontend_post_pause(); break;
    case CMD_ID_UNINSTALL: confirm_uninstall(); break;
    case CMD_ID_DISK_OPEN: return MENU_CHOOSE_DISK;
    case CMD_ID_DISK_FREE:
      disk_drive_free();
      // No slot is written in this edit. It is there to run the apply step, and it comes after the
      // free so that the step finds the drive already changed.
      settings_begin_edit();
      settings_apply();
      break;
    case CMD_ID_DISK_SAVE: break;   // always greyed
    // Stretch, the CD drives, the disk sides and eject all arrive here, as they are plain radio
    // items. An unknown number also ends as MENU_DONE.
    default: radio_command(command); break;
  }
  return MENU_DONE;
}

// A bitmap name only sets the skin path: it returns before the folder is remembered and before
// anything is opened. The extension is compared without regard to case.
void menu_open_chosen(const char *name, const char *folder) {
  if (text_compare_nocase(text_extension(name), ".bmp") == 0) {
    settings_begin_edit();
    text_copy_bounded(setting_paths_pending[PATH_SKIN_FILE], name, PATH_CAPACITY - 1);
    settings_apply();
    return;
  }
  settings_begin_edit();
  // A folder of 1023 characters still fits with its zero; a longer one is ignored and the
  // remembered folder stays.
  if (folder && text_length(folder) < PATH_CAPACITY) text_copy(setting_paths_pending[PATH_OPEN_FILE], folder);
  settings_apply();
  // A disk image goes into the drive and boots the Disk System, as on the command line.
  if (frontend_is_disk_image_path(name) && frontend_load_disk_image(name) != 0) return;
  // Reached by an ordinary image, and by a disk image only when its load answered 0. Any other
  // answer posts no open, though the folder has been remembered by then.
  frontend_post_open(frontend_build_launch_record(name));
}

// The image is loaded before the side is reset, so the apply step runs with the new image and side
// 0 together.
void menu_disk_chosen(const char *name) {
  disk_drive_load_image(name);
  settings_begin_edit();
  settings_pending[SLOT_DISK_SIDE] = 0;
  settings_apply();
}

// A request other than the three save kinds is ignored.
void menu_media_chosen(s32 request, const char *name) {
  if (request == MENU_CHOOSE_BMP) frontend_post_capture(name);
  else if (request == MENU_CHOOSE_RAW || request == MENU_CHOOSE_WAV) frontend_post_record_start(name);
}

// Also supplies the extension menu_choose_shows compares for the save kinds, so a change here
// alters that filter too. Open and unknown requests give "pce".
const char *menu_choose_extension(s32 request) {
  switch (request) {
    case MENU_CHOOSE_RAW: return "raw";
    case MENU_CHOOSE_WAV: return "wav";
    case MENU_CHOOSE_BMP: return "bmp";
    case MENU_CHOOSE_DISK: return "nes";
  }
  return "pce";
}

bool menu_choose_shows(s32 request, const char *name) {
  // Both lists hold the dot with the extension and end in null, which stops the loop below. An
  // image type missing here stays hidden in the chooser.
  static const char *const open_extensions[] = {".pce", ".nes", ".gb",  ".gbc", ".sgb", ".cgb", ".smc", ".fig",
                                                ".rom", ".snd", ".spc", ".lzh", ".zip", ".fds", ".fam", nullptr};
  static const char *const disk_extensions[] = {".fam", ".nes", ".fds", nullptr};
  const char *extension = text_extension(name);
  if (request == MENU_CHOOSE_OPEN || request == MENU_CHOOSE_DISK) {
    for (const char *const *e = request == MENU_CHOOSE_OPEN ? open_extensions : disk_extensions; *e; e++)
      if (text_compare_nocase(extension, *e) == 0) return true;
    return false;
  }
  // The dot is checked first, so a name without an extension is refused before extension + 1 is
  // read. For a WAV request, "a.WAV" is compared as "WAV" with "wav" and matches.
  return extension[0] == '.' && text_compare_nocase(extension + 1, menu_choose_extension(request)) == 0;
}
