// Shared by the fuzz targets that play files and link messages: the input read
// as a sequence of fields, and runs of the program through the in-memory host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/types.h"
#include "fuzz_support.h"
#include "test_host.h"

// The fuzz input taken field by field; past its end every field reads as 0.
struct FuzzInput {
  const uint8_t *data;
  size_t size, at = 0;
  FuzzInput(const uint8_t *d, size_t s) : data(d), size(s) {}
  bool done() const { return at >= size; }
  u8 byte() { return at < size ? data[at++] : 0; }
  u32 u16le() { return byte() | (u32)byte() << 8; }
  // Up to n bytes (fewer at the end of the input).
  std::vector<u8> bytes(size_t n) {
    size_t take = n < size - at ? n : size - at;
    std::vector<u8> out(data + at, data + at + take);
    at += take;
    return out;
  }
};

// A fresh in-memory host for a run of frames presented frames. Its stored
// settings skip drawing all but the first frame: the machine runs every frame,
// and the time goes into the code under test instead of the frame writers.
inline void fuzz_host(s32 frames) {
  test_host_reset();
  test_host.quit_after_frames = frames;
  test_host.settings_exist = true;
  test_host.settings_ints["DisplayAutoFrameSkip"] = 0;
  test_host.settings_ints["DisplayFrameSkip"] = 100;
}

// Runs the program on path headless for frames presented frames; the system
// that was running at the end (the built-in games after a refused file).
inline s32 fuzz_play(const std::string &path, s32 frames) {
  fuzz_host(frames);
  app_main(path.c_str());
  return frontend_system_type;
}
