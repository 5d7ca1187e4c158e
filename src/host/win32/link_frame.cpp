/*
 * Converts between whole link messages and the units each transport carries, using only the
 * caller's memory. The local path packs a message into two words, parks the pairs in a ring and
 * unpacks them on the way out. The TCP path asks link_reader_wanted how much to read, then passes
 * at most that much to link_reader_feed until it reports a message. Queue and reader must be
 * cleared before first use.
 */
#include "host/win32/link_frame.h"

s32 link_local_encode(const u8 *data, s32 length, u32 *first, u32 *second) {
  if (length < 0 || length > LINK_LOCAL_MAX) return -1;
  // Zero filled, so the places a short message leaves unused travel as 0.
  u8 bytes[LINK_LOCAL_MAX] = {};
  for (s32 i = 0; i < length; i++) bytes[i] = data[i];
  *first = (u32)length | (u32)bytes[0] << 8 | (u32)bytes[1] << 16 | (u32)bytes[2] << 24;
  *second = (u32)bytes[3] | (u32)bytes[4] << 8 | (u32)bytes[5] << 16 | (u32)bytes[6] << 24;
  return 0;
}

s32 link_local_decode(u32 first, u32 second, u8 output[LINK_LOCAL_MAX]) {
  s32 length = (s32)(first & 0xFF);
  if (length > LINK_LOCAL_MAX) return -1;
  output[0] = (u8)(first >> 8), output[1] = (u8)(first >> 16), output[2] = (u8)(first >> 24);
  output[3] = (u8)second, output[4] = (u8)(second >> 8), output[5] = (u8)(second >> 16);
  output[6] = (u8)(second >> 24);
  return length;
}

void link_queue_clear(LinkLocalQueue *queue) { queue->head = queue->count = 0; }

s32 link_queue_push(LinkLocalQueue *queue, u32 first, u32 second) {
  if (queue->count >= LINK_LOCAL_QUEUE) return -1;
  // The ring wraps: with head 1023 and count 2 the new pair goes to 1025 % 1024 = 1.
  s32 at = (queue->head + queue->count) % LINK_LOCAL_QUEUE;
  queue->first[at] = first;
  queue->second[at] = second;
  queue->count++;
  return 0;
}

s32 link_queue_pop(LinkLocalQueue *queue, u32 *first, u32 *second) {
  if (queue->count <= 0) return -1;
  *first = queue->first[queue->head];
  *second = queue->second[queue->head];
  queue->head = (queue->head + 1) % LINK_LOCAL_QUEUE;
  queue->count--;
  return 0;
}

void link_tcp_header(s32 length, u8 header[4]) {
  u32 n = (u32)length;
  header[0] = (u8)(n >> 24), header[1] = (u8)(n >> 16), header[2] = (u8)(n >> 8), header[3] = (u8)n;
}

void link_reader_clear(LinkTcpReader *reader) { reader->filled = 0; }

static u32 announced(const LinkTcpReader *reader) {
  const u8 *h = reader->buffer;
  return (u32)h[0] << 24 | (u32)h[1] << 16 | (u32)h[2] << 8 | h[3];
}

s32 link_reader_wanted(const LinkTcpReader *reader) {
  if (reader->filled < 4) return 4 - reader->filled;
  // Announced 5 with 6 bytes held leaves 4 + 5 - 6 = 3.
  return 4 + (s32)announced(reader) - reader->filled;
}

s32 link_reader_feed(LinkTcpReader *reader, const u8 *data, s32 n, u8 *message, s32 *length) {
  s32 wanted = link_reader_wanted(reader);
  // Refusing a surplus keeps bytes of the next message out of the buffer.
  if (n < 0 || n > wanted) return -1;
  for (s32 i = 0; i < n; i++) reader->buffer[reader->filled + i] = data[i];
  reader->filled += n;
  if (reader->filled < 4) return 0;
  u32 size = announced(reader);
  if (size == 0 || size > (u32)LINK_MESSAGE_MAX) {
    reader->filled = 0;
    return -1;
  }
  if (reader->filled < 4 + (s32)size) return 0;
  for (u32 i = 0; i < size; i++) message[i] = reader->buffer[4 + i];
  *length = (s32)size;
  reader->filled = 0;
  return 1;
}
