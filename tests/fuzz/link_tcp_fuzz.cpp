// The TCP link's framing: the input is a byte stream from the peer, delivered
// in pieces cut at points the input chooses, through the reassembly reader
// the socket code uses. Every message handed out must be exactly what the
// stream framed, and a broken header must stop the stream.
#include <cstring>

#include "frontend/link_frame.h"
#include "fuzz_input.h"

static u32 big_endian(const u8 *p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first half of the input gives the cut points, the second the stream.
  size_t cuts = size / 2;
  FuzzInput cut(data, cuts);
  const u8 *stream = data + cuts;
  s32 length = (s32)(size - cuts);

  static LinkTcpReader reader;
  static u8 message[LINK_MESSAGE_MAX];
  link_reader_clear(&reader);
  s32 at = 0, frame_start = 0;
  while (at < length) {
    s32 wanted = link_reader_wanted(&reader);
    FUZZ_CHECK(wanted >= 1 && wanted <= 4 + LINK_MESSAGE_MAX);
    // A piece of 1..wanted bytes, as recv with a buffer of wanted bytes may return.
    s32 n = 1 + (s32)(cut.byte() % (u32)wanted);
    if (n > length - at) n = length - at;
    s32 got = 0;
    s32 r = link_reader_feed(&reader, stream + at, n, message, &got);
    at += n;
    if (r < 0) {
      // Only a header of 0 or above the largest message breaks the stream.
      FUZZ_CHECK(at - frame_start >= 4);
      u32 announced = big_endian(stream + frame_start);
      FUZZ_CHECK(announced == 0 || announced > (u32)LINK_MESSAGE_MAX);
      return 0;
    }
    if (r == 1) {
      u32 announced = big_endian(stream + frame_start);
      FUZZ_CHECK((s32)announced == got && frame_start + 4 + got == at);
      FUZZ_CHECK(std::memcmp(message, stream + frame_start + 4, (size_t)got) == 0);
      frame_start = at;
    }
  }
  return 0;
}
