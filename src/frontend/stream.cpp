/*
 * Moves the bytes of images, companion files, states and recordings through one shared set of
 * statics, so a single target is active at a time. The stream calls pick the source: an image held
 * in memory by current_launch, or the file layer beneath, which works on a C FILE or a snapshot
 * buffer. While a snapshot lasts it takes priority over the launch image. Calls follow an order:
 * open or begin, then reads or writes, then the matching close or end. Short reads and wrong tags
 * set one flag that callers can test after a whole run of values.
 */
#include "frontend/stream.h"

#include <cstdio>

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/sound.h"

// The file layer holds one file at a time. Writes that replace a file go to a
// temporary name first; the memory modes serve state snapshots.
enum { LAYER_CLOSED, LAYER_FILE, LAYER_MEMORY_WRITE, LAYER_MEMORY_READ };

static s32 layer_mode = LAYER_CLOSED;
static FILE *data_file = nullptr;
static bool replacing = false;          // data_file is "<target>.tmp"
// Accepted names are shorter than PATH_CAPACITY, so the 8 spare bytes have room for ".tmp" and the
// terminator.
static char replace_target[PATH_CAPACITY + 8];
static char replace_temp[PATH_CAPACITY + 8];
// Sticky until the next open or memory begin. The opens clear it only after closing the previous
// file, because that close still reads it to decide whether the temporary file may replace its
// target.
static bool io_failed = false;

static u8 *memory_data = nullptr;       // snapshot buffer
// Bytes written so far while a snapshot is taken, but the total length while one is read back.
static s32 memory_size = 0;
static s32 memory_capacity = 0;
static s32 memory_pos = 0;
static const u8 *memory_source = nullptr;

// fclose runs before the rename because buffered bytes can still fail to reach the disk there.
// Until the rename the target is untouched, so an earlier failure costs only the temporary file.
static void close_layer_file(bool keep) {
  if (data_file) {
    bool closed_ok = std::fclose(data_file) == 0;
    data_file = nullptr;
    if (replacing) {
      if (keep && closed_ok && !io_failed) {
        if (host_rename_file(replace_temp, replace_target) != 0) {
          host_delete_file(replace_temp);
          io_failed = true;
        }
      } else {
        host_delete_file(replace_temp);
      }
    }
  }
  replacing = false;
  if (layer_mode == LAYER_FILE) layer_mode = LAYER_CLOSED;
}

s32 file_is_open() { return data_file != nullptr; }

s32 file_open(const char *name, s32 write) {
  // The recorder has to finish while its file is still open: for a WAV it measures the length and
  // rewrites the header at the start.
  if (record_mode != RECORD_OFF) recorder_stop();
  file_close();
  io_failed = false;
  if (!name || !name[0]) return 0;
  data_file = std::fopen(name, write ? "wb" : "rb");
  if (!data_file) return 0;
  layer_mode = LAYER_FILE;
  if (write) return 1;
  if (std::fseek(data_file, 0, SEEK_END) != 0) {
    file_close();
    return 0;
  }
  long size = std::ftell(data_file);
  std::fseek(data_file, 0, SEEK_SET);
  // Zero means failure to the caller, so an empty file is closed here as well; the upper limit
  // keeps the size within s32.
  if (size <= 0 || size > 0x7FFFFFFF) {
    file_close();
    return 0;
  }
  return (s32)size;
}

s32 file_open_replace(const char *name) {
  if (record_mode != RECORD_OFF) recorder_stop();
  file_close();
  io_failed = false;
  if (!name || !name[0] || text_length(name) >= PATH_CAPACITY) return 0;
  text_copy(replace_target, name);
  text_copy(replace_temp, name);
  text_append(replace_temp, ".tmp");
  data_file = std::fopen(replace_temp, "wb");
  if (!data_file) return 0;
  layer_mode = LAYER_FILE;
  replacing = true;
  return 1;
}

s32 file_commit() {
  bool was_replacing = replacing;
  close_layer_file(true);
  s32 ok = was_replacing && !io_failed;
  return ok ? 0 : -1;
}

void file_abort() { close_layer_file(false); }

void file_close() {
  // A plain close of a replacing write keeps it only if every write succeeded.
  if (layer_mode == LAYER_FILE) close_layer_file(true);
}

s32 file_read(void *buffer, s32 n) {
  if (n < 0) return -1;
  if (layer_mode == LAYER_MEMORY_READ) {
    // The sum is 64-bit so a huge n cannot wrap past the check. With size 10 and position 8, a
    // read of 4 gives 12 and fails, and the position stays at 8.
    if (memory_pos + (s64)n > memory_size) {
      io_failed = true;
      return -1;
    }
    mem_copy(buffer, memory_source + memory_pos, (size_t)n);
    memory_pos += n;
    return 0;
  }
  if (!data_file) return -1;
  if (std::fread(buffer, 1, (size_t)n, data_file) != (size_t)n) {
    io_failed = true;
    return -1;
  }
  return 0;
}

s32 file_write(const void *buffer, s32 n) {
  if (n < 0) return -1;
  if (layer_mode == LAYER_MEMORY_WRITE) {
    if (memory_size + (s64)n > memory_capacity) {
      // Capacity starts at 65536 and doubles until the data fits: a first write of 200000 bytes
      // goes 65536, 131072, 262144. The 1 GiB ceiling keeps sizes within s32.
      s64 want = memory_capacity ? memory_capacity : 65536;
      while (want < memory_size + (s64)n) want *= 2;
      if (want > 0x40000000) {
        io_failed = true;
        return -1;
      }
      u8 *grown = (u8 *)mem_alloc_zeroed((size_t)want);
      if (!grown) {
        io_failed = true;
        return -1;
      }
      if (memory_data) mem_copy(grown, memory_data, (size_t)memory_size);
      // The old buffer is released only once the larger one holds its bytes, so a failed
      // allocation leaves the earlier data in place.
      mem_free(&memory_data);
      memory_data = grown;
      memory_capacity = (s32)want;
    }
    mem_copy(memory_data + memory_size, buffer, (size_t)n);
    memory_size += n;
    return 0;
  }
  if (!data_file) return -1;
  if (std::fwrite(buffer, 1, (size_t)n, data_file) != (size_t)n) {
    io_failed = true;
    return -1;
  }
  return 0;
}

s32 file_seek(s32 offset, s32 origin) {
  // Snapshots cannot be seeked: data_file is null in both memory modes, so this returns -1.
  if (!data_file) return -1;
  int whence = origin == SEEK_FROM_CURRENT ? SEEK_CUR : origin == SEEK_FROM_END ? SEEK_END : SEEK_SET;
  return std::fseek(data_file, offset, whence);
}

s32 file_tell() {
  if (layer_mode == LAYER_MEMORY_READ) return memory_pos;
  if (layer_mode == LAYER_MEMORY_WRITE) return memory_size;
  return data_file ? (s32)std::ftell(data_file) : 0;
}

// ---------------------------------------------------------------------------
// Stream.

static bool in_memory_mode() { return layer_mode == LAYER_MEMORY_WRITE || layer_mode == LAYER_MEMORY_READ; }

s32 stream_open(const char *suffix, s32 write) {
  // Companion files are not touched while a state snapshot is taken or put back.
  if (in_memory_mode()) return 0;
  stream_close();
  io_failed = false;
  if (write && !(current_launch.flags & LAUNCH_WRITABLE)) return 0;
  if (current_launch.kind == SOURCE_MEMORY) {
    if (suffix) return 0;
    current_launch.read_pos = 0;
    return current_launch.image_size;
  }
  if (!suffix) return file_open(current_launch.file_name, write);
  char name[PATH_CAPACITY + 16];
  const char *base = current_launch.base_name ? current_launch.base_name : current_launch.file_name;
  if (!base) return 0;
  // Both steps are bounded, and a suffix that does not fit refuses the open rather than using a
  // cut-off name.
  text_copy_bounded(name, base, PATH_CAPACITY - 1);
  if (text_append_bounded(name, suffix, PATH_CAPACITY) != 0) return 0;
  // Companion files are written whole or not at all.
  return write ? file_open_replace(name) : file_open(name, 0);
}

void stream_close() {
  // Code that closes its stream during a state save or load must not end the snapshot around it;
  // only the matching end call does.
  if (in_memory_mode()) return;
  if (record_mode != RECORD_OFF) recorder_stop();
  if (current_launch.kind == SOURCE_MEMORY) current_launch.read_pos = 0;
  file_close();
}

s32 stream_tell() {
  if (!in_memory_mode() && current_launch.kind == SOURCE_MEMORY) return current_launch.read_pos;
  return file_tell();
}

s32 stream_failed() { return io_failed ? 1 : 0; }

s32 stream_read_block(void *buffer, s32 n) {
  // A failed read from the launch image leaves read_pos where it was.
  if (!in_memory_mode() && current_launch.kind == SOURCE_MEMORY) {
    if (n < 0 || current_launch.read_pos + (s64)n > current_launch.image_size) {
      io_failed = true;
      return -1;
    }
    mem_copy(buffer, current_launch.image + current_launch.read_pos, (size_t)n);
    current_launch.read_pos += n;
    return 0;
  }
  return file_read(buffer, n);
}

// A short read yields 0, the same as a real zero byte; stream_failed tells them apart.
u32 stream_read_u8() {
  u8 b[1];
  return stream_read_block(b, 1) == 0 ? b[0] : 0;
}

u32 stream_read_u16() {
  u8 b[2];
  // Low byte first: 0x34 then 0x12 gives 0x1234.
  return stream_read_block(b, 2) == 0 ? (u32)(b[0] | b[1] << 8) : 0;
}

u32 stream_read_u32() {
  u8 b[4];
  return stream_read_block(b, 4) == 0 ? (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24 : 0;
}

s32 stream_expect_either_tag(const char *first, const char *second) {
  char got[100];
  s32 n = text_length(first);
  // Refused before any byte is consumed, since one read has to serve both comparisons.
  if (n >= (s32)sizeof got || text_length(second) != n) return -1;
  if (stream_read_block(got, n) != 0) {
    debug_trace("  Error in %s\n", first);
    return -1;
  }
  const char *tags[2] = {first, second};
  for (s32 k = 0; k < 2; k++) {
    bool same = true;
    for (s32 i = 0; i < n && same; i++) same = got[i] == tags[k][i];
    if (same) return k;
  }
  debug_trace("  Tag Error %s\n", first);
  io_failed = true;
  return -1;
}

s32 stream_expect_tag(const char *tag) {
  char got[100];
  s32 n = text_length(tag);
  if (n >= (s32)sizeof got) return -1;
  if (stream_read_block(got, n) != 0) {
    debug_trace("  Error in %s\n", tag);
    return -1;
  }
  for (s32 i = 0; i < n; i++)
    if (got[i] != tag[i]) {
      debug_trace("  Tag Error %s\n", tag);
      io_failed = true;
      return -1;
    }
  return 0;
}

s32 stream_write_block(const void *buffer, s32 n) {
  // With a launch image in memory, writes outside a snapshot report success and store nothing.
  if (!in_memory_mode() && current_launch.kind == SOURCE_MEMORY) return 0;
  return file_write(buffer, n);
}

// The terminator is not written, which matches the expect calls: they read and compare exactly
// text_length bytes.
s32 stream_write_tag(const char *text) { return stream_write_block(text, text_length(text)); }

s32 stream_write_u8(u32 value) {
  u8 b[1] = {(u8)value};
  return stream_write_block(b, 1);
}

s32 stream_write_u16(u32 value) {
  u8 b[2] = {(u8)value, (u8)(value >> 8)};
  return stream_write_block(b, 2);
}

s32 stream_write_u32(u32 value) {
  u8 b[4] = {(u8)value, (u8)(value >> 8), (u8)(value >> 16), (u8)(value >> 24)};
  return stream_write_block(b, 4);
}

s32 stream_begin_memory_write() {
  // Refuses while a file or another snapshot is active, so neither is disturbed.
  if (layer_mode != LAYER_CLOSED) return -1;
  mem_free(&memory_data);
  memory_size = memory_capacity = 0;
  io_failed = false;
  layer_mode = LAYER_MEMORY_WRITE;
  return 0;
}

s32 stream_end_memory_write(u8 **data, s32 *size) {
  if (layer_mode != LAYER_MEMORY_WRITE) return -1;
  layer_mode = LAYER_CLOSED;
  // The buffer is handed over even when a write failed, so the caller has to free it in both
  // cases; it is null if nothing was stored.
  s32 ok = io_failed ? -1 : 0;
  *data = memory_data;
  *size = memory_size;
  // Ownership has moved, so the pointer is dropped here; otherwise the next begin would free the
  // caller's buffer.
  memory_data = nullptr;
  memory_size = memory_capacity = 0;
  return ok;
}

s32 stream_begin_memory_read(const u8 *data, s32 size) {
  if (layer_mode != LAYER_CLOSED) return -1;
  // The data is borrowed, not copied, so it must stay valid until stream_end_memory_read.
  memory_source = data;
  memory_size = size;
  memory_pos = 0;
  io_failed = false;
  layer_mode = LAYER_MEMORY_READ;
  return 0;
}

// Frees nothing, as the buffer belongs to the caller, and leaves io_failed alone so stream_failed
// still answers for this read.
void stream_end_memory_read() {
  if (layer_mode != LAYER_MEMORY_READ) return;
  layer_mode = LAYER_CLOSED;
  memory_source = nullptr;
  memory_size = memory_pos = 0;
}
