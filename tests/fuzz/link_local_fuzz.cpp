// Local-link datagrams from a hostile copy: the built-in games run on the
// Linux local link (its own datagram socket in the private folder), and before
// each frame another socket sends it the input's datagrams of any length,
// from a named or an unnamed socket, as the window's event loop would then
// take them in. The games must play on for every frame.
//
// Input: a control byte per datagram, its low nibble the length of the bytes
// that follow, bit 6 set for the unnamed sender; 0xFE ends this frame's datagrams.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include "frontend/input.h"
#include "frontend/ops.h"
#include "fuzz_input.h"
#include "host/posix/link.h"

constexpr s32 FRAMES = 16;

static s32 datagram_socket(const std::string &name) {
  s32 s = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  FUZZ_CHECK(s >= 0);
  if (!name.empty()) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
    unlink(name.c_str());
    FUZZ_CHECK(bind(s, (sockaddr *)&address, sizeof address) == 0);
  }
  return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static PosixLink link;
  static s32 named = datagram_socket(fuzz::temp_folder() + "/peer");
  static s32 unnamed = datagram_socket("");
  FuzzInput in(data, size);
  fuzz_host(FRAMES);
  test_host.tick_step_ms = 2500;   // every wait of the link ends after a few looks
  posix_link_select(&link);
  posix_link_init();
  FUZZ_CHECK(posix_link_local_open(fuzz::temp_folder().c_str()) == 0);
  sockaddr_un to = {};
  to.sun_family = AF_UNIX;
  std::snprintf(to.sun_path, sizeof to.sun_path, "%s", link.local_path);

  test_host.on_frame = [&](s32) {
    u8 drain[64];
    while (recv(named, drain, sizeof drain, 0) >= 0) {
    }
    while (!in.done()) {
      u8 control = in.byte();
      if (control == 0xFE) break;
      std::vector<u8> bytes = in.bytes(control & 0x0F);
      sendto(control & 0x40 ? unnamed : named, bytes.data(), bytes.size(), 0, (sockaddr *)&to, sizeof to);
    }
    posix_link_pump();
  };
  app_main("");
  FUZZ_CHECK(test_host.frames >= FRAMES);
  FUZZ_CHECK(link.queue.count >= 0 && link.queue.count <= LINK_LOCAL_QUEUE);
  posix_link_shutdown();
  return 0;
}
