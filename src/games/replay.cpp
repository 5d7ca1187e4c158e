// Packing of the games' replay buffers into the text of their state files.
#include "games/replay.h"

#include "frontend/helpers.h"
#include "frontend/stream.h"

// Turns a game's buffer of 2-bit frame values into printable text on the stream and back. Saving
// writes the magic text and then one character per three frames. Loading needs replay_read_magic
// first, which leaves the stream at the start of the body, and then replay_unpack. Both directions
// depend on the order of replay_alphabet, since a character's place in it is the packed value.
const char REPLAY_MAGIC_SHOOT[] = "VEXO 4zent State File Version 0.28";
const char REPLAY_MAGIC_SECOND[] = "VEXO DOVR State File Version 0.39";
const char replay_alphabet[65] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-";

static s32 alphabet_index(u32 c) {
  for (s32 i = 0; i < 64; i++)
    if ((u8)replay_alphabet[i] == c) return i;
  return -1;
}

s32 replay_save(const char *magic, const u8 *buffer) {
  if (stream_write_tag(magic) != 0) return -1;
  s32 failed = 0;
  for (s32 i = 0; i < REPLAY_FRAMES; i += 3) {
    if (i % (3 * REPLAY_CHARS_PER_LINE) == 0) {
      failed |= stream_write_u8(13);
      failed |= stream_write_u8(10);
    }
    // The first frame takes the lowest two bits: frames 1, 2, 3 give 1 + 8 + 48 = 57, written as
    // "V".
    s32 index = (buffer[i] & 3) + 4 * (buffer[i + 1] & 3) + 16 * (buffer[i + 2] & 3);
    failed |= stream_write_u8((u8)replay_alphabet[index]);
    if (index == 0) break;
  }
  return failed ? -1 : 0;
}

s32 replay_read_magic() {
  const char *magic[2] = {REPLAY_MAGIC_SHOOT, REPLAY_MAGIC_SECOND};
  s32 length[2] = {text_length(magic[0]), text_length(magic[1])};
  bool alive[2] = {true, true};
  u8 byte;
  for (s32 pos = 0;; pos++) {
    // Testing the length before reading keeps a complete match from consuming the first byte of
    // the body.
    for (s32 k = 0; k < 2; k++)
      if (alive[k] && pos == length[k]) return k == 0 ? REPLAY_SHOOT : REPLAY_SECOND;
    if (!alive[0] && !alive[1]) return REPLAY_NONE;
    if (stream_read_block(&byte, 1) != 0) return REPLAY_NONE;
    for (s32 k = 0; k < 2; k++)
      if (alive[k] && (u8)magic[k][pos] != byte) alive[k] = false;
  }
}

void replay_unpack(u8 *buffer, s32 available) {
  mem_fill(buffer, 0, REPLAY_FRAMES);
  s32 i = 0;
  while (available != 0) {
    u8 byte;
    if (stream_read_block(&byte, 1) != 0) break;
    if (available > 0) available--;
    if (byte == 0) break;
    s32 j = alphabet_index(byte);
    if (j < 0) continue;
    buffer[i] = (u8)(j & 3);
    buffer[i + 1] = (u8)((j >> 2) & 3);
    buffer[i + 2] = (u8)((j >> 4) & 3);
    if (j == 0) break;
    i += 3;
    // i moves in threes and 3600 divides by three, so i + 2 stays inside the buffer.
    if (i > REPLAY_FRAMES - 1) break;
  }
}

s32 replay_bytes_left() {
  if (!file_is_open()) return -1;
  s32 here = file_tell();
  if (here < 0 || file_seek(0, SEEK_FROM_END) != 0) return -1;
  s32 end = file_tell();
  if (file_seek(here, SEEK_FROM_START) != 0) return -1;
  return end >= here ? end - here : 0;
}
