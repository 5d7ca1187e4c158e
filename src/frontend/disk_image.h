// Putting a Disk System image into the drive as the Disk System menu does: the
// image is loaded and side 0 is applied through the settings, so that the next
// open of a request the command loop finds no other system for boots the disk.
#pragma once
#include "frontend/types.h"

bool frontend_is_disk_image_path(const char *path);   // ".fds" or ".fam"
s32 frontend_load_disk_image(const char *path);       // 0 / -1 (the drive is then empty)
