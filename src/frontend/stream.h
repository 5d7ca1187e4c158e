// The one data stream for images, companion files, state files, captures and
// recordings, and the file layer beneath it. One open file at a time; every
// value is little-endian. Used by the command loop, the recorder and every system.
#pragma once
#include "frontend/types.h"

enum { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

// File layer.
s32 file_open(const char *name, s32 write);   // read: size (0 = cannot open or empty); write: 1 / 0
void file_close();
s32 file_read(void *buffer, s32 n);           // 0 when exactly n bytes were read
s32 file_write(const void *buffer, s32 n);    // 0 when exactly n bytes were written
s32 file_seek(s32 offset, s32 origin);
s32 file_tell();
s32 file_is_open();

// Saving safely: writes go to "<name>.tmp" beside the target; commit renames it
// over the target, abort removes it. A failed write never touches a good file.
s32 file_open_replace(const char *name);   // 1 / 0 like file_open for writing
s32 file_commit();                         // 0 when the whole file landed under its name
void file_abort();

// Stream over current_launch.
s32 stream_open(const char *suffix, s32 write);   // 0 = failure; read: size
void stream_close();
s32 stream_tell();
s32 stream_read_block(void *buffer, s32 n);
u32 stream_read_u8();
u32 stream_read_u16();
u32 stream_read_u32();
s32 stream_expect_tag(const char *tag);
// One of two tags of the same length (a current and an older magic text):
// 0 for the first, 1 for the second, -1 on a short read or neither.
s32 stream_expect_either_tag(const char *first, const char *second);
s32 stream_write_tag(const char *text);
s32 stream_write_u8(u32 value);
s32 stream_write_u16(u32 value);
s32 stream_write_u32(u32 value);
s32 stream_write_block(const void *buffer, s32 n);
s32 stream_failed();   // non-zero once a read or write since the last open has failed

// Memory snapshots: the state entries can write into and read from a buffer of
// ours, so a failed load puts back exactly what ran before it.
s32 stream_begin_memory_write();            // later writes go to the snapshot buffer
s32 stream_end_memory_write(u8 **data, s32 *size);   // hands the buffer over (free with mem_free)
s32 stream_begin_memory_read(const u8 *data, s32 size);
void stream_end_memory_read();
