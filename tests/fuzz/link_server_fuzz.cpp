// The Linux TCP link's server side from a hostile client: the program listens
// (on a free port, so that runs side by side do not meet), a client connects or
// does not, the program accepts it and runs the built-in games linked; before
// each frame the client writes its next pieces (any framing, cut anywhere) or
// leaves, closing or resetting. The games must play on for every frame, the
// listening socket closes once its one client is accepted, and no socket is
// left open after the disconnect.
//
// Input: the first byte: bit 0 set = no client comes. Then per piece a control
// byte, its low 6 bits the length of the stream bytes that follow; 0xFE ends
// this frame's pieces, 0xFD closes the client and 0xFC resets it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "frontend/input.h"
#include "frontend/ops.h"
#include "fuzz_input.h"
#include "host/posix/link.h"

constexpr s32 FRAMES = 16;

static s32 connect_client(s32 port) {
  s32 s = socket(AF_INET, SOCK_STREAM, 0);
  FUZZ_CHECK(s >= 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons((u16)port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  FUZZ_CHECK(connect(s, (sockaddr *)&to, sizeof to) == 0);
  return s;
}

static void close_client(s32 *client, bool reset) {
  if (*client < 0) return;
  if (reset) {
    linger now = {1, 0};
    setsockopt(*client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }
  close(*client);
  *client = -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static PosixLink link;
  FuzzInput in(data, size);
  bool comes = (in.byte() & 1) == 0;
  fuzz_host(FRAMES);
  test_host.tick_step_ms = 2500;   // every wait of the link ends after a few looks
  posix_link_select(&link);
  posix_link_init();
  s32 port = 0;
  FUZZ_CHECK(posix_link_tcp_listen(0, &port) == 0 && port > 0 && link.listener >= 0);
  s32 client = comes ? connect_client(port) : -1;
  s32 accepted = posix_link_tcp_accept(comes ? 2000 : 100);
  FUZZ_CHECK((accepted == 0) == comes);
  if (comes) {
    FUZZ_CHECK(link.listener < 0 && link.connection >= 0 && link_ops != nullptr);
    // The client's address was shown before the link started.
    FUZZ_CHECK(test_host.message_boxes.size() >= 2 && test_host.message_boxes[0].find("127.0.0.1") != std::string::npos);
  } else {
    FUZZ_CHECK(link.connection < 0 && link_ops == nullptr);
  }

  test_host.on_frame = [&](s32) {
    u8 drain[256];
    while (client >= 0 && recv(client, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    while (!in.done()) {
      u8 control = in.byte();
      if (control == 0xFE) break;
      if (control == 0xFD || control == 0xFC) {
        close_client(&client, control == 0xFC);
        continue;
      }
      std::vector<u8> piece = in.bytes(control & 0x3F);
      if (client >= 0 && !piece.empty()) send(client, piece.data(), piece.size(), MSG_NOSIGNAL);
    }
  };
  app_main("");
  FUZZ_CHECK(test_host.frames >= FRAMES);
  close_client(&client, true);
  posix_link_disconnect();
  FUZZ_CHECK(link.listener < 0 && link.connection < 0 && link_ops == nullptr);
  return 0;
}
