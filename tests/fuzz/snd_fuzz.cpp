// ".snd" sound logs opened as the program opens them and played for a few
// frames: the chip section loaded into the chip, then the register records.
// A refused log must leave the built-in games running.
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_temp_file("log.snd", data, size);
  s32 system = fuzz_play(path, 8);
  FUZZ_CHECK(system == SYSTEM_SOUND_LOG || system == SYSTEM_GAMES);
  FUZZ_CHECK(test_host.frames >= 8);   // the machine ran every frame
  return 0;
}
