// A console image opened as a player opens it, then run for a few frames.
//
// The first byte chooses how the rest is opened: through the start-up path
// with a file name whose extension picks the system (or none, so the bytes
// decide), or through the command loop with the system forced by the launch
// flags. Whatever the bytes, the program must come up (the games take over
// after an "Init Error"), present its frames and write nothing but the image's
// own companion files beside it. On the way the machine's state is saved and
// loaded back through the command loop: a state the program just wrote must
// load again.
//
// The low four bits of the first byte choose the mode; bit 4 and bit 5 put a
// battery RAM file (".sav") and a clock file (".tim") beside the image, in
// that order, each a 16-bit little-endian length and that many bytes taken
// from the input ahead of the image.
//
// With VEXO_FUZZ_WRITE_SEEDS=<folder> in the environment each input also
// writes the generated seeds of this target there: programs that write the
// Disk System's disk, send every Super Game Boy packet, touch the Game Boy
// clock, and images of every system with their companion files.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "frontend/app.h"
#include "frontend/frame.h"
#include "frontend/frontend.h"
#include "frontend/launch.h"
#include "fuzz_images.h"
#include "fuzz_support.h"
#include "support/test_host.h"

namespace {

constexpr s32 FRAMES = 5;
constexpr s32 SAVE_FRAME = 2, LOAD_FRAME = 3;

// Extensions: none (detected from the bytes), then each system's own.
const char *const names[] = {"image",     "image.bin", "image.pce", "image.rom", "image.nes", "image.fds",
                             "image.fam", "image.gb",  "image.gbc", "image.sgb", "image.smc", "image.fig"};
constexpr size_t NAME_COUNT = sizeof names / sizeof names[0];

bool companion_of_the_image(const std::string &name) {
  return name.rfind("image", 0) == 0 || name == "slot.sta";
}

bool has_state(s32 system) { return system >= SYSTEM_GAMES && system <= SYSTEM_SFC; }

constexpr unsigned MODE_MASK = 0x0F;
constexpr unsigned WITH_SAV = 0x10, WITH_TIM = 0x20;
static_assert(NAME_COUNT + 4 == MODE_MASK + 1, "one mode per name, then the four forced systems");
const char *const companion_suffixes[] = {".sav", ".tim"};

// Writes the companion files the flags ask for beside the image at path, named
// as the program names them, from the front of the input.
void place_companions(unsigned flags, const std::string &path, const uint8_t *&data, size_t &size) {
  for (unsigned i = 0; i < 2; i++) {
    if (!(flags & (WITH_SAV << i))) continue;
    size_t length = size >= 2 ? (size_t)(data[0] | data[1] << 8) : 0;
    size_t skip = size >= 2 ? 2 : size;
    data += skip, size -= skip;
    if (length > size) length = size;
    char base[PATH_CAPACITY];
    path_save_base(base, path.c_str(), nullptr, 0);
    std::string name = std::string(base) + companion_suffixes[i];
    fuzz::write_temp_file(name.substr(name.rfind('/') + 1), data, length);
    data += length, size -= length;
  }
}

void write_seed(const char *folder, const char *name, unsigned first, const fuzz::Bytes &image,
                const fuzz::Bytes &sav = {}, const fuzz::Bytes &tim = {}) {
  std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
  out.put((char)first);
  for (const fuzz::Bytes *companion : {&sav, &tim}) {
    if (!(first & (companion == &sav ? WITH_SAV : WITH_TIM))) continue;
    out.put((char)(companion->size() & 0xFF)).put((char)(companion->size() >> 8));
    out.write((const char *)companion->data(), (std::streamsize)companion->size());
  }
  out.write((const char *)image.data(), (std::streamsize)image.size());
}

fuzz::Bytes pattern(size_t n, unsigned seed) {
  fuzz::Bytes bytes(n);
  for (size_t i = 0; i < n; i++) bytes[i] = (unsigned char)(i * seed + (i >> 8));
  return bytes;
}

// The generated seeds (modes: 2 ".pce", 4 ".nes", 5 ".fds", 7 ".gb", 9 ".sgb", 10 ".smc").
void write_seeds(const char *folder) {
  write_seed(folder, "fds-writes-disk", 5, fuzz::fds_write_image());
  write_seed(folder, "sgb-packets", 9, fuzz::sgb_packet_image());
  // Seconds 59, minutes 59, hours 23, day 255, carry: the next second rolls every register.
  write_seed(folder, "gb-clock-sav-tim", 7 | WITH_SAV | WITH_TIM, fuzz::gb_clock_image(), pattern(300, 7),
             {59, 59, 23, 255, 0x01});
  write_seed(folder, "gb-mbc5-long-sav", 7 | WITH_SAV, fuzz::gb_image(5), pattern(9000, 3));
  write_seed(folder, "pce-sav", 2 | WITH_SAV, fuzz::pce_image(0), pattern(8192, 5));
  write_seed(folder, "nes-mapper-1-short-sav", 4 | WITH_SAV, fuzz::fc_image(1), pattern(100, 11));
  write_seed(folder, "sfc-sav", 10 | WITH_SAV, fuzz::sfc_image(0), pattern(8192, 13));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (const char *seeds = std::getenv("VEXO_FUZZ_WRITE_SEEDS")) write_seeds(seeds);
  u32 mode = data[0] & MODE_MASK, companions = data[0] & (WITH_SAV | WITH_TIM);
  data++, size--;

  test_host_reset();
  fuzz::clear_temp_folder();
  test_host.quit_after_frames = FRAMES;
  const std::string slot = fuzz::temp_folder() + "/slot.sta";
  std::string message;
  s32 system = -1;
  test_host.on_frame = [&](s32 frame) {
    if (frame == SAVE_FRAME) {
      system = frontend_system_type;
      if (has_state(system)) frontend_post_save_state(slot.c_str());
    }
    if (frame == LOAD_FRAME && has_state(system)) frontend_post_load_state(slot.c_str());
    if (frame == LOAD_FRAME + 1 && osd_message) message = osd_message;
  };
  s32 result;
  const std::string image = fuzz::temp_folder() + "/" + (mode < NAME_COUNT ? names[mode] : "image.bin");
  place_companions(companions, image, data, size);
  if (mode < NAME_COUNT) {
    std::string path = fuzz::write_temp_file(names[mode], data, size);
    result = app_main(path.c_str());
  } else {
    std::string path = fuzz::write_temp_file("image.bin", data, size);
    LaunchRecord *launch = frontend_build_launch_record(path.c_str());
    launch->flags = (launch->flags & ~(u32)LAUNCH_SYSTEM_MASK) | (mode - NAME_COUNT + SYSTEM_PCE);
    result = frontend_main(launch);
  }
  FUZZ_CHECK(result == 0);
  FUZZ_CHECK(test_host.frames >= FRAMES);
  FUZZ_CHECK(message != "Save Error" && message != "Load Error");
  for (const std::string &name : fuzz::temp_files()) FUZZ_CHECK(companion_of_the_image(name));
  return 0;
}
