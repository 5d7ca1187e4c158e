// The CD table of contents as READ TOC answers it: every track the header
// announces, and past it, is looked up inside the answer's bytes only, and the
// starts found are turned into the play commands the drive is sent.
#include <vector>

#include "frontend/cdrom_toc.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An answer buffer exactly as long as the bytes received, so reading past it is caught.
  s32 n = size > (size_t)CDROM_TOC_BYTES ? CDROM_TOC_BYTES : (s32)size;
  std::vector<u8> toc(data, data + n);
  const u8 *bytes = toc.empty() ? nullptr : toc.data();
  s32 last = cdrom_toc_last_track(bytes, n);
  FUZZ_CHECK(last >= 0 && last <= 255);
  for (s32 track = -1; track <= 101; track++) {
    s32 start = cdrom_toc_track_start(bytes, n, track);
    s32 next = cdrom_toc_track_start(bytes, n, track + 1);
    if (start < 0) start = -start;
    if (next < 0) next = -next;
    u8 command[10];
    cdrom_play_command(start, next, command);
    FUZZ_CHECK(command[0] == 0x47 && command[4] < 60 && command[5] < 75 && command[7] < 60 && command[8] < 75);
    // The minute is not reduced: within a disc's 99 minutes the fields stay apart.
    u32 packed = cdrom_msf_packed(start);
    FUZZ_CHECK(start >= 100 * 4500 || (packed >> 8 & 0xFF) == (u32)start / 75 % 60);
  }
  return 0;
}
