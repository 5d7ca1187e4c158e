// Replay files of the built-in games: the game's magic text, then one 2-bit
// value per frame, three frames to a printable character, CR LF before the
// first character and before every 75th after it. No length, no checksum.
#pragma once
#include "frontend/types.h"

constexpr s32 REPLAY_FRAMES = 3600;            // bytes in a replay buffer, one per frame
constexpr s32 REPLAY_LAST_INDEX = 3597;        // frames beyond it use this byte
constexpr s32 REPLAY_CHARS_PER_LINE = 75;

extern const char REPLAY_MAGIC_SHOOT[];        // "VEXO 4zent State File Version 0.28"
extern const char REPLAY_MAGIC_SECOND[];       // "VEXO DOVR State File Version 0.39"
extern const char replay_alphabet[65];

enum { REPLAY_NONE = 0, REPLAY_SHOOT = 1, REPLAY_SECOND = 2 };

// Writes the magic and the packed buffer on the open stream; -1 when a write failed.
s32 replay_save(const char *magic, const u8 *buffer);
// Reads the magic text from the open stream, byte by byte, comparing it with both
// games' texts at once (the stream cannot go back); the bytes read are consumed.
s32 replay_read_magic();
// Unpacks the body into buffer (cleared first): line breaks and other bytes
// outside the alphabet are skipped; a "0" character, a 0 byte, the end of the
// data or the 3600th frame ends it. available = bytes left in the data, or -1
// when unknown (the read then stops at the first failed read).
void replay_unpack(u8 *buffer, s32 available);
// Bytes left after the current position of the open file, or -1 when unknown.
s32 replay_bytes_left();
