// A console image opened as a player opens it, then run for a few frames.
//
// The first byte chooses how the rest is opened: through the start-up path
// with a file name whose extension picks the system (or none, so the bytes
// decide), or through the command loop with the system forced by the launch
// flags. Whatever the bytes, the program must come up (the games take over
// after an "Init Error"), present its frames and write nothing but the image's
// own companion files beside it. On the way the machine's state is saved and
// loaded back through the command loop: a state the program just wrote must
// load again.
#include <cstdint>
#include <cstring>

#include "frontend/app.h"
#include "frontend/frame.h"
#include "frontend/frontend.h"
#include "frontend/launch.h"
#include "fuzz_support.h"
#include "support/test_host.h"

namespace {

constexpr s32 FRAMES = 5;
constexpr s32 SAVE_FRAME = 2, LOAD_FRAME = 3;

// Extensions: none (detected from the bytes), then each system's own.
const char *const names[] = {"image",     "image.bin", "image.pce", "image.rom", "image.nes", "image.fds",
                             "image.fam", "image.gb",  "image.gbc", "image.sgb", "image.smc", "image.fig"};
constexpr size_t NAME_COUNT = sizeof names / sizeof names[0];

bool companion_of_the_image(const std::string &name) {
  return name.rfind("image", 0) == 0 || name == "slot.sta";
}

bool has_state(s32 system) { return system >= SYSTEM_GAMES && system <= SYSTEM_SFC; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  u32 mode = data[0] % (NAME_COUNT + 4);
  data++, size--;

  test_host_reset();
  fuzz::clear_temp_folder();
  test_host.quit_after_frames = FRAMES;
  const std::string slot = fuzz::temp_folder() + "/slot.sta";
  std::string message;
  s32 system = -1;
  test_host.on_frame = [&](s32 frame) {
    if (frame == SAVE_FRAME) {
      system = frontend_system_type;
      if (has_state(system)) frontend_post_save_state(slot.c_str());
    }
    if (frame == LOAD_FRAME && has_state(system)) frontend_post_load_state(slot.c_str());
    if (frame == LOAD_FRAME + 1 && osd_message) message = osd_message;
  };
  s32 result;
  if (mode < NAME_COUNT) {
    std::string path = fuzz::write_temp_file(names[mode], data, size);
    result = app_main(path.c_str());
  } else {
    std::string path = fuzz::write_temp_file("image.bin", data, size);
    LaunchRecord *launch = frontend_build_launch_record(path.c_str());
    launch->flags = (launch->flags & ~(u32)LAUNCH_SYSTEM_MASK) | (mode - NAME_COUNT + SYSTEM_PCE);
    result = frontend_main(launch);
  }
  FUZZ_CHECK(result == 0);
  FUZZ_CHECK(test_host.frames >= FRAMES);
  FUZZ_CHECK(message != "Save Error" && message != "Load Error");
  for (const std::string &name : fuzz::temp_files()) FUZZ_CHECK(companion_of_the_image(name));
  return 0;
}
