/*
 * Holds a disk image in memory as separate sides and plays the part of the drive's moving head
 * over the selected one. Loading cuts the image at its side headers into copies; the byte
 * operations then work on one side at one head position, reached through the table that
 * disk_drive_init registers. Reading and writing do not move the head, so the caller steps it.
 * Writes change the copies in memory, not the image file.
 */
#include "frontend/disk_drive.h"

#include <cstdio>

#include "frontend/helpers.h"
#include "frontend/ops.h"

struct DiskSide {
  u8 *data;
  s32 size;   // bytes of this side in the image, at most DISK_SIDE_CAPACITY
};

static DiskSide sides[DISK_MAX_SIDES];
static s32 side_count = 0;
// -1 means that no side is inserted; otherwise this is an index below side_count.
static s32 selected = -1;
static s32 head = 0;
static s32 change_delay = 0;
static s32 trace_next_read = 0;

static const DiskDriveOps disk_ops = {
    disk_drive_read_byte, disk_drive_write_byte, disk_drive_rewind,
    disk_drive_step_forward, disk_drive_step_back, disk_drive_present,
};

void disk_drive_free() {
  for (s32 i = 0; i < DISK_MAX_SIDES; i++) {
    mem_free(&sides[i].data);
    sides[i].size = 0;
  }
  side_count = 0;
  selected = -1;
  head = 0;
  change_delay = 0;
}

void disk_drive_shutdown() { disk_drive_free(); }

s32 disk_drive_init() {
  disk_drive_free();
  frontend_set_disk_drive_ops(&disk_ops);
  return 0;
}

// A side starts at every block 1 followed by "*NIN".
static bool side_header_at(const u8 *image, s64 size, s64 at) {
  // The length test comes first, so a header cut off by the end of the image is never read past
  // it.
  return at + 5 <= size && image[at] == 0x01 && image[at + 1] == 0x2A && image[at + 2] == 0x4E &&
         image[at + 3] == 0x49 && image[at + 4] == 0x4E;
}

s32 disk_drive_load_image(const char *path) {
  // The old disk goes first, so a load that fails leaves the drive empty.
  disk_drive_free();
  FILE *file = std::fopen(path, "rb");
  if (!file) return -1;
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  // A disk image is a few hundred KB; anything beyond sixteen full sides is not one.
  if (size <= 0 || size > (long)DISK_MAX_SIDES * DISK_SIDE_CAPACITY + 65536) {
    std::fclose(file);
    return -1;
  }
  u8 *image = (u8 *)mem_alloc_zeroed((size_t)size);
  bool ok = image && std::fread(image, 1, (size_t)size, file) == (size_t)size;
  std::fclose(file);
  if (!ok) {
    mem_free(&image);
    return -1;
  }
  // Bytes before the first side header are skipped. An image with no header still loads with
  // result 0, but has no sides and selects none.
  s64 at = 0;
  while (at < size && !side_header_at(image, size, at)) at++;
  while (at < size && side_count < DISK_MAX_SIDES) {
    // The search starts one byte on, or it would find this side's own header again.
    s64 end = at + 1;
    while (end < size && !side_header_at(image, size, end)) end++;
    s64 length = end - at;
    if (length > DISK_SIDE_CAPACITY) length = DISK_SIDE_CAPACITY;   // the rest of an oversized side is dropped
    DiskSide &side = sides[side_count];
    side.data = (u8 *)mem_alloc_zeroed((size_t)length);
    // Running out of memory keeps the sides copied so far.
    if (!side.data) break;
    mem_copy(side.data, image + at, (size_t)length);
    side.size = (s32)length;
    side_count++;
    at = end;
  }
  mem_free(&image);
  selected = side_count > 0 ? 0 : -1;
  head = 0;
  change_delay = 0;
  return 0;
}

s32 disk_drive_select_side(s32 side) {
  // Any side number out of range ejects the disk, just as -1 does.
  if (side < -1 || side >= side_count) side = -1;
  if (side != selected) {
    // Choosing the side already in place causes no delay and leaves the head where it is.
    change_delay = DISK_CHANGE_DELAY;
    head = 0;   // a newly inserted side starts at its beginning
  }
  selected = side;
  return 0;
}

s32 disk_drive_side_count() { return side_count; }
s32 disk_drive_selected_side() { return selected; }
s32 disk_drive_head() { return head; }

// Past the end of a side's data the disk reads as gap (0) and writes are lost.
s32 disk_drive_read_byte(u8 *out) {
  // With no side inserted *out is left unwritten although the result is still 0.
  if (selected < 0) return 0;
  const DiskSide &side = sides[selected];
  *out = head < side.size ? side.data[head] : 0;
  if (trace_next_read) {
    debug_trace("read  %d - %5d  %02X\n", selected, head, *out);
    trace_next_read = 0;
  }
  return 0;
}

s32 disk_drive_write_byte(u32 value) {
  if (selected < 0) return 0;
  DiskSide &side = sides[selected];
  if (head < side.size) side.data[head] = (u8)value;
  debug_trace("write %d - %5d  %02X\n", selected, head, value & 0xFF);
  return 0;
}

s32 disk_drive_rewind() {
  head = 0;
  return 0;
}

s32 disk_drive_step_forward() {
  // The head may run past the side's data up to the full capacity; the read and write operations
  // check it against the side's size.
  if (selected >= 0 && head < DISK_SIDE_CAPACITY) head++;
  return 0;
}

s32 disk_drive_step_back() {
  if (selected >= 0 && head > 0) head--;
  trace_next_read = 1;
  return 0;
}

s32 disk_drive_present() {
  // The delay counts calls, not time: each query while it runs answers "no disk", so the change
  // can be noticed.
  if (change_delay != 0) {
    change_delay--;
    return 0;
  }
  return selected >= 0 ? 1 : 0;
}
