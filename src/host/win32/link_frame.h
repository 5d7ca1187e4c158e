// Message framing of the two link transports, apart from any socket or window
// code. Local link: one window message carries up to 7 bytes in its two 32-bit
// parameters. TCP: a 4-byte big-endian length and that many bytes; a
// reassembly buffer takes whatever the socket delivers and hands out whole
// messages, refusing a length of 0 or one beyond the largest message.
#pragma once
#include "frontend/types.h"

constexpr s32 LINK_LOCAL_MAX = 7;
constexpr s32 LINK_LOCAL_QUEUE = 1024;
constexpr s32 LINK_MESSAGE_MAX = 1032;   // the receive buffer

// Local: bits 0-7 of the first parameter the length, then bytes 0..2; the
// second parameter bytes 3..6 (byte 3 lowest). -1 for a longer message.
s32 link_local_encode(const u8 *data, s32 length, u32 *first, u32 *second);
// The length (0..7), the bytes into output[7]; -1 for a length above 7.
s32 link_local_decode(u32 first, u32 second, u8 output[LINK_LOCAL_MAX]);

// A bounded queue of local messages: a message arriving at a full queue is dropped.
struct LinkLocalQueue {
  u32 first[LINK_LOCAL_QUEUE];
  u32 second[LINK_LOCAL_QUEUE];
  s32 head, count;
};
void link_queue_clear(LinkLocalQueue *queue);
s32 link_queue_push(LinkLocalQueue *queue, u32 first, u32 second);   // -1 when full
s32 link_queue_pop(LinkLocalQueue *queue, u32 *first, u32 *second);  // -1 when empty

// TCP: the 4-byte header for a message of length bytes.
void link_tcp_header(s32 length, u8 header[4]);

struct LinkTcpReader {
  u8 buffer[4 + LINK_MESSAGE_MAX];
  s32 filled;        // bytes of the message being assembled, header included
};
void link_reader_clear(LinkTcpReader *reader);
// How many bytes the reader wants next (at least 1 while a message is incomplete).
s32 link_reader_wanted(const LinkTcpReader *reader);
// Takes n bytes (at most link_reader_wanted). 1 when a whole message is in the
// buffer (message / length out, the reader is then empty again), 0 when more is
// needed, -1 for a length of 0 or above LINK_MESSAGE_MAX: the stream is broken.
s32 link_reader_feed(LinkTcpReader *reader, const u8 *data, s32 n, u8 *message, s32 *length);
