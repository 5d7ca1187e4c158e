/*
 * Validates a BMP held in memory, then scans it for the cut-out runs and the picture box. All
 * header checks come before the pixel loop, which relies on them to stay inside the data. The
 * resulting shape is later passed to skin_box_for_source, which turns it into a box for the
 * current picture size.
 */
#include "host/win32/skin_parse.h"

// Built byte by byte, so neither alignment nor host byte order matters: bytes 00 05 give 0x0500,
// 1280.
static u32 le16(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8; }
static u32 le32(const u8 *p) { return le16(p) | le16(p + 2) << 16; }

constexpr s64 FILE_HEADER = 14;
constexpr s64 INFO_HEADER = 40;

// A rejected file leaves the shape with an empty cut list and its other fields untouched.
s32 skin_parse(const u8 *data, s64 size, SkinShape *shape) {
  shape->cut.clear();
  if (!data || size < FILE_HEADER + INFO_HEADER || size > SKIN_FILE_LIMIT) return SKIN_NOT_BITMAP;
  if (data[0] != 'B' || data[1] != 'M') return SKIN_NOT_BITMAP;
  s64 pixel_offset = le32(data + 10);
  s64 info_size = le32(data + 14);
  // Read as signed so that negative sizes are caught below, and held in 64 bits so that the
  // products cannot overflow.
  s64 width = (s32)le32(data + 18);
  s64 height = (s32)le32(data + 22);
  s32 bits = (s32)le16(data + 28);
  u32 compression = le32(data + 30);
  // Rows stored top-down (negative height) and compressed pixels are not skins.
  if (info_size < INFO_HEADER || width <= 0 || height <= 0 || compression > 3) return SKIN_NOT_BITMAP;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return SKIN_NOT_BITMAP;
  if (compression != 0 && compression != 3) return SKIN_NOT_BITMAP;
  // Limits the area, not each side: 2000 x 600 passes.
  if (width * height > SKIN_PIXEL_LIMIT) return SKIN_TOO_LARGE;
  // Rows are padded to four bytes: 10 pixels at 24 bits take 30 bytes, stored as 32.
  s64 row_bytes = (width * bits / 8 + 3) / 4 * 4;
  if (bits < 8) row_bytes = (width * bits + 31) / 32 * 4;
  if (pixel_offset < FILE_HEADER + INFO_HEADER || pixel_offset + row_bytes * height > size) return SKIN_NOT_BITMAP;
  // The header, its colour table or masks, as the drawing call will read them,
  // must lie before the pixels.
  s64 colours = le32(data + 46);
  if (bits <= 8 && colours > (1 << bits)) return SKIN_NOT_BITMAP;
  // A count of zero means a full table, 256 entries at 8 bits.
  if (bits <= 8 && colours == 0) colours = 1 << bits;
  if (bits > 8) colours = compression == 3 && info_size == INFO_HEADER ? 3 : 0;
  if (FILE_HEADER + info_size + colours * 4 > pixel_offset) return SKIN_NOT_BITMAP;

  // The colour table follows the 40-byte information header; at 8 bits every
  // index must fall inside the file.
  s64 table = FILE_HEADER + INFO_HEADER;
  s64 table_entries = (pixel_offset - table) / 4;

  shape->width = (s32)width;
  shape->height = (s32)height;
  shape->bits = bits;
  shape->pixel_offset = (s32)pixel_offset;
  shape->row_bytes = (s32)row_bytes;
  s32 left = (s32)width, top = (s32)height, box_width = 0, box_height = 0;
  // Other depths are accepted but not scanned, so they get no cut-outs and a box that follows the
  // picture.
  bool examined = bits == 8 || bits == 24;
  for (s32 y = 0; examined && y < height; y++) {
    // The file stores the bottom row first, so y = 0 reads the last stored row.
    const u8 *row = data + pixel_offset + row_bytes * (height - 1 - y);
    s32 run_start = -1;
    // The extra step at x == width closes a run that touches the right edge: green at 2 and 3 in a
    // width of 4 gives left 2, right 4.
    for (s32 x = 0; x <= width; x++) {
      u32 r = 1, g = 1, b = 1;   // past the row end: neither colour
      if (x < width) {
        if (bits == 24) {
          b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
        } else if (row[x] < table_entries) {
          const u8 *entry = data + table + 4 * (s64)row[x];
          b = entry[0], g = entry[1], r = entry[2];
        }
      }
      bool green = r == 0 && g == 255 && b == 0;
      if (green && run_start < 0) run_start = x;
      if (!green && run_start >= 0) {
        shape->cut.push_back({y, run_start, x});
        run_start = -1;
      }
      // Magenta from x 20 to 275 in every row of the box gives left 20 and width 256.
      if (r == 255 && g == 0 && b == 255) {
        if (x < left) left = x;
        if (y < top) top = y;
        if (x - left + 1 > box_width) box_width = x - left + 1;
        if (y - top + 1 > box_height) box_height = y - top + 1;
      }
    }
  }
  // left and top keep their starting values only when no magenta was found.
  shape->box_from_source = left == width && top == height ? 1 : 0;
  if (shape->box_from_source) left = top = 0;
  shape->box_left = left;
  shape->box_top = top;
  shape->box_width = box_width;
  shape->box_height = box_height;
  return SKIN_OK;
}

static s32 clamp(s32 v, s32 low, s32 high) { return v < low ? low : v > high ? high : v; }

void skin_box_for_source(const SkinShape &shape, s32 scale, s32 source_width, s32 source_height, s32 *left,
                         s32 *top, s32 *width, s32 *height) {
  // A 640 x 480 skin without magenta, at scale 2 with a 256 x 240 picture, gives a 512 x 480 box
  // at left 64, top 0. Position is worked out before the size is clamped.
  s32 l = shape.box_left, t = shape.box_top, w = shape.box_width, h = shape.box_height;
  if (shape.box_from_source) {
    w = scale * source_width;
    h = scale * source_height;
    l = (shape.width - w) / 2;
    t = (shape.height - h) / 2;
  }
  *left = l < 0 ? 0 : l;
  *top = t < 0 ? 0 : t;
  *width = clamp(w, 160, 800);
  *height = clamp(h, 144, 600);
}
