// The BMP capture round trip: a drawn surface of any depth, size, masks and
// row order is written as the capture file and read back by the program's own
// bitmap reader, which must find the same size and depth and, row for row,
// the surface's pixels.
#include <cstring>

#include "frontend/frame.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/skin_parse.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  static const s32 depths[4] = {8, 16, 24, 32};
  FrameTarget t = {};
  t.bits_per_pixel = depths[in.byte() & 3];
  t.width = 1 + (s32)(in.u16le() % 1024);
  t.height = 1 + (s32)(in.u16le() % 1024);
  t.flags = in.byte() & FRAME_BOTTOM_UP;
  t.palette_base = (s32)(s8)in.byte();
  t.red_mask = in.u16le();
  t.green_mask = in.u16le();
  t.blue_mask = in.u16le();
  s32 row_bytes = t.width * t.bits_per_pixel / 8;
  t.pitch = row_bytes + (in.byte() & 7);
  if ((s64)t.width * t.height > SKIN_PIXEL_LIMIT) return 0;   // larger than any surface
  std::vector<u8> pixels((size_t)t.pitch * t.height);
  std::vector<u8> fill = in.bytes(4096);
  if (fill.empty()) fill.push_back(0);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = fill[i % fill.size()];
  t.pixels = pixels.data();

  std::string path = fuzz::temp_folder() + "/capture.bmp";
  std::remove(path.c_str());
  text_copy_bounded(capture_file_name, path.c_str(), PATH_CAPACITY - 1);
  FUZZ_CHECK(capture_write(&t) == 0);

  std::vector<u8> file = test_read_file(path);
  SkinShape shape;
  FUZZ_CHECK(skin_parse(file.data(), (s64)file.size(), &shape) == SKIN_OK);
  FUZZ_CHECK(shape.width == t.width && shape.height == t.height && shape.bits == t.bits_per_pixel);
  for (s32 y = 0; y < t.height; y++) {
    // The file's rows run bottom-up; the surface's top row is its row 0 unless it is stored bottom-up.
    const u8 *file_row = file.data() + shape.pixel_offset + (s64)shape.row_bytes * (t.height - 1 - y);
    FUZZ_CHECK(std::memcmp(file_row, frame_row(&t, y), (size_t)row_bytes) == 0);
  }
  return 0;
}
