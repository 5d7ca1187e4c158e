// A state file loaded into a running machine of each system and into the
// built-in games, through the command loop's own load and save.
//
// The first byte chooses the machine: below 250 the system (games, PC-Engine,
// Famicom, Game Boy, Super Famicom) and a variant of its generated image
// (mapper, cartridge type, memory map); 250 and above the Disk System booted
// from a disk in the drive. The machine runs a few frames, its state is
// saved, the input is loaded, and the machine runs on. A refused load must
// leave the machine exactly as it was (the same state saves again) and it must
// keep presenting frames either way.
//
// With VEXO_FUZZ_WRITE_SEEDS=<folder> in the environment each input also
// writes the state it saved (behind its machine byte) and the image it opened
// (behind the image target's mode byte) there: that is how the seed corpora
// were made.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/disk_drive.h"
#include "frontend/disk_image.h"
#include "frontend/frontend.h"
#include "frontend/launch.h"
#include "fuzz_images.h"
#include "fuzz_support.h"
#include "support/test_host.h"

namespace {

constexpr s32 FRAMES_BEFORE = 3;
constexpr s32 FRAMES_AFTER = 3;
constexpr unsigned SYSTEMS = 5;
constexpr unsigned DISK_SYSTEM = 250;

struct Machine {
  fuzz::Bytes image;
  const char *name;        // file name in the private folder; none for the games
};

Machine machine_for(unsigned system, unsigned variant) {
  switch (system) {
    case SYSTEM_PCE: return {fuzz::pce_image(variant), "machine.pce"};
    case SYSTEM_FC: return {fuzz::fc_image(variant), "machine.nes"};
    case SYSTEM_GB: return {fuzz::gb_image(variant), (variant / fuzz::GB_TYPE_COUNT) % 2 ? "machine.gbc" : "machine.gb"};
    case SYSTEM_SFC: return {fuzz::sfc_image(variant), "machine.smc"};
  }
  return {{}, nullptr};
}

// Runs the open machine until n more frames were presented, as the command loop does.
void run_frames(s32 n) {
  test_host.quit_after_frames = test_host.frames + n;
  frontend_command = 0;
  frontend_running = -1;
  frontend_run_system();
}

s32 save_state_to(const std::string &path) {
  std::strcpy(state_file_name, path.c_str());
  return frontend_save_state();
}

bool our_file(const std::string &name) {
  return name.rfind("machine", 0) == 0 || name.rfind("slot-", 0) == 0 || name.rfind("input", 0) == 0;
}

// The image target's mode byte for each system's extension (see image_fuzz.cpp).
unsigned image_mode(unsigned system, const char *name) {
  switch (system) {
    case SYSTEM_PCE: return 2;
    case SYSTEM_FC: return 4;
    case SYSTEM_GB: return std::strstr(name, ".gbc") ? 8 : 7;
    case SYSTEM_SFC: return 10;
  }
  return 0;
}

void write_seed(const char *folder, const char *kind, unsigned selector, unsigned char prefix, const fuzz::Bytes &bytes) {
  std::string path = std::string(folder) + "/" + kind + "-" + std::to_string(selector);
  std::ofstream out(path, std::ios::binary);
  out.put((char)prefix);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  unsigned selector = data[0];
  bool disk = selector >= DISK_SYSTEM;
  unsigned system = disk ? (unsigned)SYSTEM_FC : selector % SYSTEMS, variant = selector / SYSTEMS;
  data++, size--;

  test_host_reset();
  fuzz::clear_temp_folder();
  disk_drive_init();
  Machine machine = disk ? Machine{{}, nullptr} : machine_for(system, variant);
  std::string image_path = machine.name ? fuzz::write_temp_file(machine.name, machine.image.data(), machine.image.size())
                                        : std::string("4zent");
  if (disk) {
    // As the games' "DISK" entry opens it: with a disk in the drive the games' path boots the Disk System.
    fuzz::Bytes image = fuzz::fds_image();
    FUZZ_CHECK(frontend_load_disk_image(fuzz::write_temp_file("machine.fds", image.data(), image.size()).c_str()) == 0);
  }
  LaunchRecord *launch = frontend_build_launch_record(image_path.c_str());
  frontend_copy_launch_record(&requested_launch, launch);
  FUZZ_CHECK(frontend_open_system() == 0);
  FUZZ_CHECK(frontend_system_type == (s32)system);
  FUZZ_CHECK(fds_boot_flag == (disk ? 1 : 0));
  run_frames(FRAMES_BEFORE);

  const std::string folder = fuzz::temp_folder();
  FUZZ_CHECK(save_state_to(folder + "/slot-a.sta") == 0);
  const fuzz::Bytes before = fuzz::read_file(folder + "/slot-a.sta");
  if (const char *seeds = std::getenv("VEXO_FUZZ_WRITE_SEEDS")) {
    write_seed(seeds, "state", selector, (unsigned char)selector, before);
    if (machine.name) write_seed(seeds, "image", selector, (unsigned char)image_mode(system, machine.name), machine.image);
  }

  std::strcpy(state_file_name, fuzz::write_temp_file("input.sta", data, size).c_str());
  if (frontend_load_state() != 0) {
    FUZZ_CHECK(save_state_to(folder + "/slot-b.sta") == 0);
    FUZZ_CHECK(fuzz::read_file(folder + "/slot-b.sta") == before);
  }
  s32 frames = test_host.frames;
  run_frames(FRAMES_AFTER);
  FUZZ_CHECK(test_host.frames >= frames + FRAMES_AFTER);
  frontend_close_system();
  disk_drive_free();
  for (const std::string &name : fuzz::temp_files()) FUZZ_CHECK(our_file(name));
  return 0;
}
