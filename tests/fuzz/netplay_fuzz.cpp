// Netplay messages from a hostile peer: the built-in games run linked to the
// in-memory link, and before each frame the peer's next messages (any length,
// any contents) wait in the link. The games must play on for every frame.
//
// Input: a control byte per message, its low nibble the length (0..15) of the
// bytes that follow; 0xFE ends this frame's messages, 0xFD breaks the link.
#include "frontend/input.h"
#include "frontend/ops.h"
#include "fuzz_input.h"

constexpr s32 FRAMES = 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  fuzz_host(FRAMES);
  test_host.on_frame = [&](s32) {
    frontend_set_link_ops(&test_link_ops[0]);
    while (!in.done()) {
      u8 control = in.byte();
      if (control == 0xFE) break;
      if (control == 0xFD) {
        test_link_broken[0] = true;
        continue;
      }
      test_link_inbox[0].push_back(in.bytes(control & 0x0F));
    }
    test_link_inbox[1].clear();   // what the games sent back
  };
  app_main("");
  FUZZ_CHECK(test_host.frames >= FRAMES);
  FUZZ_CHECK(netplay_fill >= 0 && netplay_fill <= NETPLAY_RING && netplay_delay >= 0 && netplay_delay < NETPLAY_RING);
  frontend_set_link_ops(nullptr);
  return 0;
}
