// Game Boy serial messages from a hostile peer: a small cartridge made here
// sends a byte with its own clock, then waits for one on the peer's clock, over
// and over, linked to the in-memory link; before each frame the peer's next
// messages wait there. The machine must run every frame.
//
// Input: the first byte picks the fast transfer bit and the "Accurate" serial
// mode; then a control byte per message, its low 6 bits the length of the
// bytes that follow (above 40 the link drops it); 0xFE ends this frame's messages.
#include "frontend/ops.h"
#include "fuzz_input.h"
#include "gb/pad.h"

constexpr s32 FRAMES = 20;

static std::vector<u8> cartridge(u8 internal_clock) {
  std::vector<u8> rom(32768, 0);
  const u8 entry[] = {0x00, 0xC3, 0x50, 0x01};   // NOP; JP $0150
  for (u32 i = 0; i < sizeof entry; i++) rom[0x100 + i] = entry[i];
  const char title[] = "SERIAL";
  for (u32 i = 0; title[i]; i++) rom[0x134 + i] = (u8)title[i];
  const u8 program[] = {
      0x3E, 0x55, 0xE0, 0x01,                     // SB = $55
      0x3E, internal_clock, 0xE0, 0x02,           // start, own clock
      0xF0, 0x02, 0xCB, 0x7F, 0x20, 0xFA,         // wait for the end
      0xF0, 0x01, 0xE0, 0x01,                     // send back what came in
      0x3E, 0x80, 0xE0, 0x02,                     // start, peer's clock
      0xF0, 0x02, 0xCB, 0x7F, 0x20, 0xFA,         // wait for the end
      0x18, 0xE6,                                 // again
  };
  for (u32 i = 0; i < sizeof program; i++) rom[0x150 + i] = program[i];
  return rom;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  u8 mode = in.byte();
  std::vector<u8> rom = cartridge((u8)(0x81 | (mode & 0x02)));
  std::string path = fuzz::write_temp_file("serial.gb", rom.data(), rom.size());
  fuzz_host(FRAMES);
  test_host.on_frame = [&](s32) {
    frontend_set_link_ops(&test_link_ops[0]);
    gb_serial_option_set(55, mode & 1);
    while (!in.done()) {
      u8 control = in.byte();
      if (control == 0xFE) break;
      test_link_inbox[0].push_back(in.bytes(control & 0x3F));
    }
    test_link_inbox[1].clear();
  };
  app_main(path.c_str());
  FUZZ_CHECK(frontend_system_type == SYSTEM_GB && test_host.frames >= FRAMES);
  frontend_set_link_ops(nullptr);
  return 0;
}
