#include "host/sdl/drop.h"

#include "frontend/disk_image.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/launch.h"
#include "frontend/settings.h"

static s32 drop_taken = 0;   // the first file of the current drop was taken

void drop_begin() { drop_taken = 0; }
void drop_complete() { drop_taken = 0; }

// An apply that would reopen a back end inside a wait is deferred by the store.
s32 drop_file(const char *path) {
  if (drop_taken || !path) return 0;
  drop_taken = 1;
  if (text_length(path) > DROP_PATH_LIMIT) return 0;
  settings_begin_edit();
  if (text_compare_nocase(text_extension(path), ".bmp") == 0) {
    text_copy_bounded(setting_paths_pending[PATH_SKIN_FILE], path, PATH_CAPACITY - 1);
    settings_apply();
  } else {
    settings_apply();
    // A disk image goes into the drive; the open of its path then boots it.
    if (frontend_is_disk_image_path(path)) frontend_load_disk_image(path);
    frontend_post_open(frontend_build_launch_record(path));
  }
  return 1;
}
