// ".spc" sound dumps opened as the program opens them and played for a few
// frames. A refused dump must leave the built-in games running.
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_temp_file("dump.spc", data, size);
  s32 system = fuzz_play(path, 4);
  FUZZ_CHECK(system == SYSTEM_SPC || system == SYSTEM_GAMES);
  FUZZ_CHECK(test_host.frames >= 4);
  return 0;
}
