// The Linux settings file as the program reads it at start-up: every value is
// passed through its clamp, the program starts and runs a few frames on the
// values, and the file it writes back at the end reads back to the same values.
#include <cstring>

#include "frontend/settings.h"
#include "fuzz_input.h"
#include "host/posix/settings_file.h"

static s32 active[SETTING_SLOTS];
static char paths[SETTING_PATHS][PATH_CAPACITY];

static void check_clamped(const s32 *slots) {
  for (const SettingEntry *row = setting_table; row->option != 0; row++)
    FUZZ_CHECK(row->option == SETTING_PATH || slots[row->slot] == settings_clamp_value(row->slot, slots[row->slot]));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_temp_file("vexo.ini", data, size);
  test_host_reset();
  test_host.settings_use_file = true;
  posix_settings_set_path(path.c_str());

  // The values as loaded.
  settings_load();
  check_clamped(settings_pending);
  for (s32 i = 0; i < SETTING_PATHS; i++)
    FUZZ_CHECK(std::memchr(setting_paths_pending[i], 0, PATH_CAPACITY));

  // The program started on them, and what it stored at the end. A save folder
  // that the settings name is made at start-up, wherever it points; the last
  // line turns that folder off so that the run writes only into the private one.
  std::vector<u8> file(data, data + size);
  const char own_folder_off[] = "\nSaveFilePathDefault=1\n";
  file.insert(file.end(), own_folder_off, own_folder_off + sizeof own_folder_off - 1);
  test_write_file(path, file);
  test_host_reset();
  test_host.settings_use_file = true;
  test_host.quit_after_frames = 3;
  app_main("");
  check_clamped(settings_active);
  std::memcpy(active, settings_active, sizeof active);
  std::memcpy(paths, setting_paths, sizeof paths);
  bool stored = app_init_committed != 0;

  test_host_reset();
  test_host.settings_use_file = true;
  settings_load();
  if (stored) {
    for (const SettingEntry *row = setting_table; row->option != 0; row++) {
      if (row->option == SETTING_PATH) {
        FUZZ_CHECK(std::strcmp(setting_paths_pending[row->slot], paths[row->slot]) == 0);
      } else {
        FUZZ_CHECK(settings_pending[row->slot] == active[row->slot]);
      }
    }
  }
  posix_settings_set_path(nullptr);
  return 0;
}
