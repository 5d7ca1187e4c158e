// The CD table of contents as READ TOC answers it: every track the header
// announces, and past it, is looked up inside the answer's bytes only, and the
// starts found are turned into the play commands the drive is sent.
//
// The same bytes are also the Windows 9x path's other drive answers: an
// INQUIRY answer listed as a drive (into an entry buffer whose size the first
// byte picks), and the three ASPI status bytes at the front with the sense
// data behind them, as a finished request reports them.
#include <cstring>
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

  // INQUIRY: an answer exactly as long as what came back; the entry always ends
  // inside its buffer and shows printable characters only.
  s32 inquiry_size = size > 64 ? 64 : (s32)size;
  std::vector<u8> inquiry(data, data + inquiry_size);
  s32 capacity = size ? data[0] % 48 : 0;
  std::vector<char> entry((size_t)capacity + 1, '#');
  bool listed = cdrom_inquiry_entry(inquiry.empty() ? nullptr : inquiry.data(), inquiry_size, 1, 6,
                                    capacity ? entry.data() : nullptr, capacity);
  FUZZ_CHECK(entry[(size_t)capacity] == '#');
  if (listed) {
    FUZZ_CHECK(inquiry_size > 0 && (inquiry[0] & 0x1F) == 5 && capacity > 0);
    size_t length = strnlen(entry.data(), (size_t)capacity);
    FUZZ_CHECK(length < (size_t)capacity);
    for (size_t i = 0; i < length; i++) FUZZ_CHECK(entry[i] >= 0x20 && entry[i] < 0x7F);
  }

  // ASPI: a request's status, the adapter's and the target's, then the sense bytes.
  if (size >= 3) {
    std::vector<u8> sense(data + 3, data + size);
    s32 outcome = cdrom_aspi_outcome(data[0], data[1], data[2], sense.empty() ? nullptr : sense.data(),
                                     (s32)sense.size());
    FUZZ_CHECK(outcome == 0 || outcome == 1 || outcome == -1 || outcome == CDROM_SEND_AGAIN);
    if (data[1] != 0) FUZZ_CHECK(outcome == -1);
  }
  return 0;
}
