// The menus apart from any window code: the tree of the menu bar and of the
// right-click popup with the labels of both languages, the command numbers,
// the radio groups that tie menu items to settings slots (which item a command
// edits, which item shows the check mark), the state-slot suffixes, the labels
// of the Disk System sides, and what each command does that needs no window.
// Both hosts build their menus from these tables and run their commands here.
#pragma once
#include "frontend/types.h"

enum {
  CMD_ID_SIZE_1X = 40001, CMD_ID_SIZE_2X = 40002, CMD_ID_SIZE_2X_SCANLINES = 40003,
  CMD_ID_RESET = 40004, CMD_ID_EXIT = 40005,
  CMD_ID_SKIP_0 = 40008, CMD_ID_SKIP_1 = 40009, CMD_ID_SKIP_2 = 40010, CMD_ID_SKIP_3 = 40011,
  CMD_ID_SKIP_4 = 40012, CMD_ID_SKIP_6 = 40013, CMD_ID_SKIP_8 = 40014, CMD_ID_SKIP_10 = 40015,
  CMD_ID_SKIP_100 = 40016,
  CMD_ID_CPU_3580 = 40017, CMD_ID_CPU_7160 = 40018, CMD_ID_CPU_21480 = 40019, CMD_ID_CPU_14320 = 40020,
  CMD_ID_CPU_1790 = 40021, CMD_ID_CPU_5370 = 40022, CMD_ID_CPU_10740 = 40023,
  CMD_ID_HELP = 40025, CMD_ID_OPEN = 40026, CMD_ID_SOUND_ON = 40028, CMD_ID_SOUND_OFF = 40029,
  CMD_ID_FULL_SCREEN = 40037, CMD_ID_WINDOWED = 40038, CMD_ID_SKIP_AUTO = 40039,
  CMD_ID_SETTINGS = 40041, CMD_ID_JAPANESE = 40046, CMD_ID_ENGLISH = 40047,
  CMD_ID_SAVE_SLOT1 = 40049,   // .. 40053
  CMD_ID_LOAD_SLOT1 = 40054, CMD_ID_LOAD_SLOT4 = 40055, CMD_ID_LOAD_SLOT5 = 40056,
  CMD_ID_LOAD_SLOT2 = 40057, CMD_ID_LOAD_SLOT3 = 40058,
  CMD_ID_RECORD_RAW = 40060, CMD_ID_RECORD_STOP = 40061, CMD_ID_RECORD_WAV = 40062,
  CMD_ID_CAPTURE_BMP = 40063, CMD_ID_NET_SERVER = 40066, CMD_ID_NET_CLIENT = 40067,
  CMD_ID_NET_DISCONNECT = 40068, CMD_ID_NET_LOCAL = 40072, CMD_ID_STRETCH = 40073,
  CMD_ID_PAUSE = 40074, CMD_ID_UNINSTALL = 40075,
  CMD_ID_DISK_OPEN = 40081, CMD_ID_DISK_SAVE = 40082, CMD_ID_DISK_FREE = 40083, CMD_ID_DISK_EJECT = 40084,
  CMD_ID_CD_NONE = 40085,
  CMD_ID_CD_FIRST = 50100,     // + drive index
  CMD_ID_SIDE_FIRST = 50200,   // + side index
};

constexpr s32 MENU_CD_DRIVES = 16;
constexpr s32 MENU_DISK_SIDES = 16;

struct RadioItem {
  s32 command;
  s32 value;
};

enum {
  RADIO_LANGUAGE, RADIO_SCREEN_SIZE, RADIO_SCREEN_MODE, RADIO_STRETCH, RADIO_FRAME_SKIP,
  RADIO_PCE_CPU, RADIO_SOUND, RADIO_CD_DRIVE, RADIO_DISK_SIDE, RADIO_GROUPS
};

// The items of a group (ending with command 0) and the slot it edits.
const RadioItem *menu_radio_items(s32 group);
s32 menu_radio_slot(s32 group);
// The dynamic groups: drive i (0-based) is command 50100 + i with value i + 1;
// side k is 50200 + k with value k. Counts are limited to 16.
void menu_set_cd_drive_count(s32 count);
void menu_set_disk_side_count(s32 count);

s32 menu_radio_holds(s32 group, s32 command);   // 1 when the group has the item
// Writes into pending what choosing command in group means (active is read for
// the stretch toggle); 1 when the group holds the command.
s32 menu_radio_choose(s32 group, s32 command, const s32 *active, s32 *pending);
// The item of the group that carries the check mark for the active settings
// (0: none).
s32 menu_radio_checked(s32 group, const s32 *active);

// Save State slot 1..5 for a save command, Load State slot for a load command; 0 otherwise.
s32 menu_save_slot(s32 command);
s32 menu_load_slot(s32 command);
// ".st1" .. ".st5".
void menu_slot_suffix(s32 slot, char output[5]);
// "Disk %d  Side %c" for side k.
void menu_disk_side_label(s32 side, char *output, s32 capacity);
// The English ordinal suffix shown beside the CD-ROM drive number.
const char *menu_drive_ordinal(s32 number);

// The menu trees. A submenu's items follow it up to its MENU_END; the tree
// itself ends with a MENU_END. Labels carry the "&" before the access key
// ("&&" is a plain "&"). The CD drives are listed before "No Drive"
// (CMD_ID_CD_NONE) and the Disk System sides before "Eject" (CMD_ID_DISK_EJECT).
enum : u8 { MENU_ITEM, MENU_SUBMENU, MENU_SEPARATOR, MENU_END };
struct MenuNode {
  u8 kind;
  u8 grayed;           // shown but never chosen
  s32 command;         // items only
  const char *label[2];   // [0] Language 0 (Japanese), [1] Language 1 (English)
};
enum { MENU_TREE_BAR, MENU_TREE_POPUP };
const MenuNode *menu_tree(s32 which);
const char *menu_node_label(const MenuNode *node, s32 language);   // language 1: English, else Japanese
// The node after the whole of node (past a submenu's MENU_END).
const MenuNode *menu_node_next(const MenuNode *node);
// A label without its access-key marks, and the access key (lower case, 0 when none).
void menu_label_text(const char *label, char *output, s32 capacity);
char menu_label_key(const char *label);

// What running a command leaves to the host: a file to choose, the settings
// pages, or a link to make with the host's transport.
enum {
  MENU_DONE = 0,
  MENU_CHOOSE_OPEN,        // an image to open (menu_open_chosen)
  MENU_CHOOSE_DISK,        // a Disk System image (menu_disk_chosen)
  MENU_CHOOSE_RAW,         // a file name to save to (menu_media_chosen)
  MENU_CHOOSE_WAV,
  MENU_CHOOSE_BMP,
  MENU_SHOW_SETTINGS,
  MENU_LINK_LOCAL,
  MENU_LINK_SERVER,        // on NetPortNumber
  MENU_LINK_CLIENT,        // to NetIPAddress, NetPortNumber
  MENU_LINK_DISCONNECT,
};
// Runs what a menu command does without a window: state slots, reset, pause,
// quit, record stop, help and uninstall (message boxes), Disk System free, and
// the radio groups through the settings edit. Answers what is left to the host.
s32 menu_run_command(s32 command);
// The state file of slot 1..5 for the running image and the save-folder settings.
void menu_state_slot_name(s32 slot, char *name);
// After the host's chooser: folder is where it ended (OpenFilePath remembers it;
// null leaves it). A ".bmp" becomes the skin; any other name is opened.
void menu_open_chosen(const char *name, const char *folder);
void menu_disk_chosen(const char *name);                 // loads it and selects side 0
void menu_media_chosen(s32 request, const char *name);   // MENU_CHOOSE_RAW, _WAV or _BMP
// The default extension ("raw", "wav", "bmp", "pce", "nes") of a choose request.
const char *menu_choose_extension(s32 request);
// Whether a file name belongs in the chooser of a request: the image
// extensions the program opens and archives for Open, ".fam", ".nes" and
// ".fds" for the Disk System, the request's own extension for a save.
bool menu_choose_shows(s32 request, const char *name);
