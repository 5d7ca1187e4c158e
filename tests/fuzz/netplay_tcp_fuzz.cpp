// Netplay over the Linux TCP link from a hostile peer: the program connects to
// a peer socket on the loopback address and runs the built-in games linked;
// before each frame the peer writes the next pieces of its byte stream (any
// framing, cut anywhere), and the program's socket code reassembles them. The
// games must play on for every frame, whatever the stream does to the link.
//
// Input: a control byte per piece, its low 6 bits the length of the stream
// bytes that follow; 0xFE ends this frame's pieces.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frontend/input.h"
#include "frontend/ops.h"
#include "fuzz_input.h"
#include "host/posix/link.h"

constexpr s32 FRAMES = 16;

static s32 peer_listener(s32 *port) {
  s32 s = socket(AF_INET, SOCK_STREAM, 0);
  FUZZ_CHECK(s >= 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  FUZZ_CHECK(bind(s, (sockaddr *)&address, sizeof address) == 0 && listen(s, 4) == 0);
  socklen_t size = sizeof address;
  FUZZ_CHECK(getsockname(s, (sockaddr *)&address, &size) == 0);
  *port = ntohs(address.sin_port);
  return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static PosixLink link;
  static s32 port = 0;
  static s32 listener = peer_listener(&port);
  FuzzInput in(data, size);
  fuzz_host(FRAMES);
  test_host.tick_step_ms = 2500;   // every wait of the link ends after a few looks
  posix_link_select(&link);
  posix_link_init();
  FUZZ_CHECK(posix_link_tcp_connect("127.0.0.1", port) == 0);
  s32 peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
  FUZZ_CHECK(peer >= 0);

  test_host.on_frame = [&](s32) {
    u8 drain[256];
    while (recv(peer, drain, sizeof drain, 0) > 0) {
    }
    while (!in.done()) {
      u8 control = in.byte();
      if (control == 0xFE) break;
      std::vector<u8> piece = in.bytes(control & 0x3F);
      if (!piece.empty()) send(peer, piece.data(), piece.size(), MSG_NOSIGNAL);
    }
  };
  app_main("");
  FUZZ_CHECK(test_host.frames >= FRAMES);
  // The peer leaves with a reset, so no connection lingers after the run.
  linger reset = {1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(peer);
  posix_link_disconnect();
  return 0;
}
