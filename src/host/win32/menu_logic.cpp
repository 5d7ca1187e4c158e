/*
 * Translates between menu command ids and settings values, using tables of radio items that end at
 * an entry with command 0. A chosen command is looked up in its group's table and its value goes
 * into the pending settings; in the other direction the active settings are matched against the
 * same table to find the command that gets the check mark. The CD drive and disk side tables are
 * rewritten at run time, so a lookup finds only the entries last set by their count functions. The
 * remaining functions turn save and load commands into slot numbers and build short texts.
 */
#include "host/win32/menu_logic.h"

#include <cstdio>

#include "frontend/settings.h"

static const RadioItem language_items[] = {{CMD_ID_JAPANESE, 0}, {CMD_ID_ENGLISH, 1}, {0, 0}};
static const RadioItem screen_size_items[] = {
    {CMD_ID_SIZE_1X, 1}, {CMD_ID_SIZE_2X, 2}, {CMD_ID_SIZE_2X_SCANLINES, 3}, {0, 0}};
static const RadioItem screen_mode_items[] = {{CMD_ID_WINDOWED, 0}, {CMD_ID_FULL_SCREEN, 1}, {0, 0}};
static const RadioItem stretch_items[] = {{CMD_ID_STRETCH, 1}, {0, 0}};
static const RadioItem frame_skip_items[] = {
    {CMD_ID_SKIP_AUTO, -1}, {CMD_ID_SKIP_0, 0}, {CMD_ID_SKIP_1, 1}, {CMD_ID_SKIP_2, 2},
    {CMD_ID_SKIP_3, 3},     {CMD_ID_SKIP_4, 4}, {CMD_ID_SKIP_6, 6}, {CMD_ID_SKIP_8, 8},
    {CMD_ID_SKIP_10, 10},   {CMD_ID_SKIP_100, 100}, {0, 0}};
static const RadioItem pce_cpu_items[] = {
    {CMD_ID_CPU_1790, 1790},   {CMD_ID_CPU_3580, 3580},   {CMD_ID_CPU_5370, 5370},   {CMD_ID_CPU_7160, 7160},
    {CMD_ID_CPU_10740, 10740}, {CMD_ID_CPU_14320, 14320}, {CMD_ID_CPU_21480, 21480}, {0, 0}};
static const RadioItem sound_items[] = {{CMD_ID_SOUND_ON, 1}, {CMD_ID_SOUND_OFF, 0}, {0, 0}};
// The two extra places hold the fixed first entry and the terminator, so a full set of drives
// still ends properly.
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

static s32 limit(s32 count, s32 most) { return count < 0 ? 0 : count > most ? most : count; }

void menu_set_cd_drive_count(s32 count) {
  count = limit(count, MENU_CD_DRIVES);
  // Drive values start at 1, while side values below start at 0. With a count of 2, entries 1 and
  // 2 hold the values 1 and 2, and the terminator lands at index 3.
  for (s32 i = 0; i < count; i++) cd_drive_items[1 + i] = {CMD_ID_CD_FIRST + i, i + 1};
  cd_drive_items[1 + count] = {0, 0};
}

void menu_set_disk_side_count(s32 count) {
  count = limit(count, MENU_DISK_SIDES);
  for (s32 k = 0; k < count; k++) disk_side_items[1 + k] = {CMD_ID_SIDE_FIRST + k, k};
  disk_side_items[1 + count] = {0, 0};
}

static const RadioItem *find(s32 group, s32 command) {
  const RadioItem *items = menu_radio_items(group);
  // The null test covers a group without a table. Command 0 is never found, because the loop stops
  // at the terminator first.
  for (const RadioItem *item = items; item && item->command; item++)
    if (item->command == command) return item;
  return nullptr;
}

s32 menu_radio_holds(s32 group, s32 command) { return find(group, command) ? 1 : 0; }

s32 menu_radio_choose(s32 group, s32 command, const s32 *active, s32 *pending) {
  const RadioItem *item = find(group, command);
  // An unknown group also ends here, so the slot of -1 is never used as an index.
  if (!item) return 0;
  s32 slot = menu_radio_slot(group);
  if (group == RADIO_STRETCH) {
    // The toggle starts from the active value, so choosing it twice before an apply gives the same
    // pending value both times.
    pending[slot] = active[slot] == 0 ? 1 : 0;
  } else if (group == RADIO_FRAME_SKIP) {
    // Auto keeps a frame skip of 10 for when auto is switched off again.
    pending[SLOT_DISPLAY_AUTO_FRAME_SKIP] = item->value == -1 ? 1 : 0;
    pending[slot] = item->value == -1 ? 10 : item->value;
  } else {
    pending[slot] = item->value;
  }
  return 1;
}

s32 menu_radio_checked(s32 group, const s32 *active) {
  s32 slot = menu_radio_slot(group);
  if (slot < 0) return 0;
  s32 value = active[slot];
  if (group == RADIO_STRETCH) return value == 1 ? CMD_ID_STRETCH : 0;
  // The stored frame skip is 10 while auto is on; replacing it with -1 puts the mark on auto and
  // not on the entry for 10.
  if (group == RADIO_FRAME_SKIP && active[SLOT_DISPLAY_AUTO_FRAME_SKIP]) value = -1;
  // The table cannot be null here, because both switches know the same groups. A value without an
  // entry, such as a frame skip of 5, marks nothing.
  for (const RadioItem *item = menu_radio_items(group); item->command; item++)
    if (item->value == value) return item->command;
  return 0;
}

s32 menu_save_slot(s32 command) {
  // This needs the five save ids to be consecutive; the load ids are matched singly and need no
  // such order.
  return command >= CMD_ID_SAVE_SLOT1 && command <= CMD_ID_SAVE_SLOT1 + 4 ? command - CMD_ID_SAVE_SLOT1 + 1 : 0;
}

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

void menu_slot_suffix(s32 slot, char output[5]) {
  output[0] = '.', output[1] = 's', output[2] = 't';
  // Slot 3 gives ".st3"; a slot outside 1 to 5 falls back to ".st1".
  output[3] = (char)('0' + (slot >= 1 && slot <= 5 ? slot : 1));
  output[4] = 0;
}

void menu_disk_side_label(s32 side, char *output, s32 capacity) {
  // Sides count from 0, two to a disk: side 3 gives 3 / 2 + 1 = 2 and is odd, so the label names
  // disk 2, side B.
  std::snprintf(output, (size_t)capacity, "Disk %d  Side %c", side / 2 + 1, side % 2 == 0 ? 'A' : 'B');
}

const char *menu_drive_ordinal(s32 number) {
  // The tens digit is tested first because 11, 12 and 13 take "th": 112 has tens 1 and gives
  // "-th", while 22 has tens 2 and ones 2 and gives "-nd".
  s32 tens = number % 100 / 10, ones = number % 10;
  if (number < 0 || tens == 1) return "-th drive";
  if (ones == 1) return "-st drive";
  if (ones == 2) return "-nd drive";
  if (ones == 3) return "-rd drive";
  return "-th drive";
}
