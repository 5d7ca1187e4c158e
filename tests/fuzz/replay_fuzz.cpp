// Replay files of the built-in games: opened as the program's start file (a
// shooting game replay starts playing) and loaded as a state into the running
// games, which then play on for a few frames whatever the load decided.
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_temp_file("replay.txt", data, size);
  fuzz_host(12);
  test_host.on_frame = [&](s32 frame) {
    if (frame == 3) frontend_post_load_state(path.c_str());
  };
  app_main(path.c_str());
  FUZZ_CHECK(frontend_system_type == SYSTEM_GAMES && test_host.frames >= 12);
  return 0;
}
