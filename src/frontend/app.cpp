#include "frontend/app.h"

#include "frontend/disk_drive.h"
#include "frontend/disk_image.h"

#include "frontend/frame.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/launch.h"
#include "frontend/settings.h"

void settings_close_back_ends();

s32 app_uninstall_confirmed = 0;
s32 app_init_committed = 0;
static s32 app_settings_loaded = 0;

// The program keeps full paths of at most 763 characters.
constexpr s32 CANONICAL_CAPACITY = 764;

void app_command_line_to_path(const char *command_line, char *output, s32 capacity) {
  const char *text = command_line ? command_line : "";
  if (!text[0]) text = "4zent";
  s32 length = text_length(text);
  s32 start = 0;
  if (text[0] == '"') {
    start = 1;
    if (length > 1 && text[length - 1] == '"') length--;
  }
  s32 n = length - start;
  if (n > capacity - 1) n = capacity - 1;
  text_copy_bounded(output, text + start, n);
}

s32 path_canonicalize(char *output, const char *path) {
  output[0] = 0;
  return host_full_path(output, CANONICAL_CAPACITY, path);
}

s32 app_init() {
  app_init_committed = 0;
  if (host_create_main_window() != 0) return -1;
  if (settings_load() != 0) return -1;
  app_settings_loaded = 1;
  if (host_link_init() != 0) return -1;
  if (host_cdrom_layer_init() != 0) return -1;
  disk_drive_init();
  if (settings_apply() != 0) return -1;
  app_init_committed = 1;
  settings_begin_edit();
  settings_pending[SLOT_DISK_SIDE] = 0;
  settings_apply();
  return 0;
}

void app_shutdown() {
  archive_cleanup();
  settings_close_back_ends();
  disk_drive_shutdown();
  host_cdrom_layer_shutdown();
  host_link_shutdown();
  // A start-up that never committed its settings must not overwrite the
  // user's stored settings with defaults.
  if (app_settings_loaded && app_init_committed) settings_save();
  host_destroy_menus();
  if (app_uninstall_confirmed) settings_delete();
  app_settings_loaded = 0;
}

s32 app_run(const char *path) {
  char canonical[PATH_CAPACITY];
  bool fits = path_canonicalize(canonical, path) == 0;
  s32 result = -1;
  if (app_init() == 0) {
    // A path too long to keep whole is not truncated into another file's name.
    // A disk image goes into the drive first; its own path, which no system
    // claims, then opens the Famicom in Disk System mode from the drive.
    bool disk_failed = fits && frontend_is_disk_image_path(canonical) && frontend_load_disk_image(canonical) != 0;
    LaunchRecord *launch = frontend_build_launch_record(fits ? canonical : "");
    if (!fits || disk_failed) osd_show_message("Init Error");
    result = frontend_main(launch) != 0 ? -1 : 0;
  }
  app_shutdown();
  return result;
}

s32 app_main(const char *command_line) {
  char path[PATH_CAPACITY];
  app_command_line_to_path(command_line, path, PATH_CAPACITY);
  return app_run(path);
}
