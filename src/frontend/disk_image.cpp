/*
 * Recognises disk images by their extension and loads one into the drive, then selects side 0
 * through the settings' begin, pending and apply steps, in that order.
 */
#include "frontend/disk_image.h"

#include "frontend/disk_drive.h"
#include "frontend/helpers.h"
#include "frontend/settings.h"

bool frontend_is_disk_image_path(const char *path) {
  if (!path) return false;
  const char *extension = text_extension(path);
  return text_compare_nocase(extension, ".fds") == 0 || text_compare_nocase(extension, ".fam") == 0;
}

s32 frontend_load_disk_image(const char *path) {
  if (!path || disk_drive_load_image(path) != 0) return -1;
  settings_begin_edit();
  settings_pending[SLOT_DISK_SIDE] = 0;
  settings_apply();
  return 0;
}
