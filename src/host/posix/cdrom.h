// CD-ROM drive layer for Linux: finds the drives (/dev/sr0../dev/sr15, else
// /dev/cdrom), opens the one the CDROMDrive setting names (counted from 1) and
// serves the nine CdDriveOps operations with the kernel's CD-ROM ioctls. Audio
// plays on the drive's own output.
#pragma once
#include "frontend/types.h"

s32 cdrom_layer_init();        // builds the drive list, publishes the table; 0
void cdrom_layer_shutdown();   // releases the drive, withdraws the table
s32 cdrom_drive_count();
const char *cdrom_drive_name(s32 index);   // "" outside the list

// The operations, in table order.
s32 cdrom_init();              // 0 when a drive is open, -1 when none could be
void cdrom_finalize();
s32 cdrom_read_sector(u8 *buffer, s32 lba);
s32 cdrom_disc_length();
s32 cdrom_track_start(s32 track);
s32 cdrom_track_count();
void cdrom_play(s32 start_frame, s32 end_frame, s32 mode);
void cdrom_stop();
void cdrom_resume();

// Where the drives are looked for: "/dev" unless set (tests point it elsewhere).
// Null goes back to "/dev". Takes effect at the next cdrom_layer_init.
void cdrom_set_device_folder(const char *folder);

// The table of contents as READ TOC (format 0) answers it: a 4-byte header
// (data length big-endian, first track, last track) and 8-byte descriptors
// (byte 1: ADR in the high nibble, control in the low; bytes 4-7: LBA).
constexpr s32 CDROM_TOC_CAPACITY = 804;
constexpr u8 CDROM_CONTROL_DATA = 0x4;   // the control bit of a data track
// Pure readers over such a buffer of size bytes; every descriptor is checked
// against both the buffer and the header's length.
s32 cdrom_toc_track_count(const u8 *toc, s32 size);           // last track, 0 when unreadable
s32 cdrom_toc_track_start(const u8 *toc, s32 size, s32 track);   // LBA + 150, negated for data; 0

// An absolute frame number as the minute (mod 100), second and frame of PLAY MSF.
void cdrom_frames_to_msf(s32 frames, u8 msf[3]);
