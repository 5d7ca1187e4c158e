// The skin bitmap parser on any file: a shape is only accepted when every
// byte the window code then reads (the information header, its colour table
// or masks, and every pixel row) lies inside the file, and the cut-out runs
// and the picture box lie inside the bitmap.
#include <vector>

#include "frontend/skin_parse.h"
#include "fuzz_input.h"

static volatile u8 sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<u8> file(data, data + size);   // exactly as long as the file
  SkinShape shape;
  s32 r = skin_parse(file.empty() ? nullptr : file.data(), (s64)file.size(), &shape);
  if (r != SKIN_OK) return 0;
  FUZZ_CHECK(shape.width > 0 && shape.height > 0 && (s64)shape.width * shape.height <= SKIN_PIXEL_LIMIT);
  // What the drawing call reads: from the information header up to the end of the pixels.
  s64 end = (s64)shape.pixel_offset + (s64)shape.row_bytes * shape.height;
  FUZZ_CHECK(shape.pixel_offset >= 54 && end <= (s64)file.size());
  u8 x = 0;
  for (s64 i = 14; i < end; i++) x ^= file[(size_t)i];
  sink = x;
  for (const SkinRun &run : shape.cut)
    FUZZ_CHECK(run.row >= 0 && run.row < shape.height && run.left >= 0 && run.left < run.right &&
               run.right <= shape.width);
  FUZZ_CHECK(shape.box_from_source ||
             (shape.box_left >= 0 && shape.box_top >= 0 && shape.box_left + shape.box_width <= shape.width &&
              shape.box_top + shape.box_height <= shape.height));
  for (s32 scale = 1; scale <= 3; scale++) {
    s32 left, top, width, height;
    skin_box_for_source(shape, scale, 256, 240, &left, &top, &width, &height);
    FUZZ_CHECK(left >= 0 && top >= 0 && width >= 160 && width <= 800 && height >= 144 && height <= 600);
  }
  return 0;
}
