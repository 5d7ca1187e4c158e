// The skin bitmap read apart from any window code: a Windows BMP held in memory
// whose pure green (0, 255, 0) pixels are cut out of the window and whose
// magenta (255, 0, 255) pixels mark the box the game picture is shown in.
// Every size and offset is checked against the data before it is used.
#pragma once
#include <vector>

#include "frontend/types.h"

constexpr s64 SKIN_FILE_LIMIT = 16 * 1024 * 1024;   // larger files are not read
constexpr s64 SKIN_PIXEL_LIMIT = 1280 * 1024;

enum { SKIN_OK = 0, SKIN_NOT_BITMAP = -1, SKIN_TOO_LARGE = -2 };

struct SkinRun {   // a run of green pixels on one row (row 0 at the top)
  s32 row, left, right;   // columns left .. right - 1
};

struct SkinShape {
  s32 width, height, bits;
  s32 pixel_offset;            // of the bottom row in the file
  s32 row_bytes;
  s32 box_left, box_top, box_width, box_height;
  s32 box_from_source;         // no magenta pixel: the box follows the picture size
  std::vector<SkinRun> cut;    // green runs
};

// SKIN_OK with the shape filled, SKIN_NOT_BITMAP for anything that is not a
// usable bitmap (silently ignored by the caller), SKIN_TOO_LARGE for more
// than 1280 x 1024 pixels.
s32 skin_parse(const u8 *data, s64 size, SkinShape *shape);

// The box for a picture of source_width x source_height at scale c when the
// skin has no magenta box; always clamped to 160..800 x 144..600 at 0 or more.
void skin_box_for_source(const SkinShape &shape, s32 scale, s32 source_width, s32 source_height, s32 *left,
                         s32 *top, s32 *width, s32 *height);
