// The Disk System disk-image drive: a disk image split into its sides, the
// side in the drive, a byte head, and the delay while a side is changed.
// Serves DiskDriveOps to the Famicom's Disk System; the menus load images.
#pragma once
#include "frontend/types.h"

constexpr s32 DISK_MAX_SIDES = 16;
constexpr s32 DISK_SIDE_CAPACITY = 1048576;
constexpr s32 DISK_CHANGE_DELAY = 7260;   // disk_present calls that answer 0 after a change

s32 disk_drive_init();                      // empty drive, table published
s32 disk_drive_load_image(const char *path);   // 0 / -1 (the previous image is freed first)
s32 disk_drive_select_side(s32 side);       // -1 = eject
s32 disk_drive_side_count();
s32 disk_drive_selected_side();
void disk_drive_free();
void disk_drive_shutdown();

s32 disk_drive_read_byte(u8 *out);
s32 disk_drive_write_byte(u32 value);
s32 disk_drive_rewind();
s32 disk_drive_step_forward();
s32 disk_drive_step_back();
s32 disk_drive_present();
s32 disk_drive_head();
