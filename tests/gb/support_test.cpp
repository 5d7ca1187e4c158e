// Helpers of the Game Boy tests declared in gb_test_support.h.
#include "gb_test_support.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "frontend/frontend.h"
#include "frontend/frame.h"
#include "frontend/sound.h"
#include "frontend/stream.h"
#include "frontend/launch.h"
#include "gb/gb.h"
#include "gb/mem.h"
#include "test_host.h"


namespace gbtest {
// Locates the test data, builds small cartridge images in memory, and runs the emulator core on
// them for a set number of frames. launch_rom writes an image to the temporary folder and fills
// both launch records with its path; open_rom then stores the settings word and opens the machine.
// set_launch installs count_frame as the frame callback, and run_frames moves the limit which that
// callback checks, so a launch must be set up before frames are run.
std::string testdata_dir() {
  const char *env = std::getenv("VEXO_TESTDATA");
  std::string dir = env && *env ? env : VEXO_TESTDATA_DEFAULT;
  FILE *f = std::fopen((dir + "/README.md").c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "test data folder missing: " << dir << " (set VEXO_TESTDATA)";
    return dir;
  }
  std::fclose(f);
  return dir;
}

std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}


s32 frames_to_run = 1 << 30;
s32 frames_done;

static s32 count_frame(s32, s32) {
  frames_done++;
  if (frames_done >= frames_to_run) frontend_running = 0;
  return 0;
}

void set_launch(const std::string &image) {
  LaunchRecord *rec = frontend_build_launch_record(image.c_str());
  frontend_copy_launch_record(&requested_launch, rec);
  frontend_copy_launch_record(&current_launch, rec);
  current_launch.frame_done = count_frame;
  frontend_system_type = SYSTEM_GB;
}

void run_frames(s32 n) {
  // The limit is relative to the running total, which is not reset here: with 7 frames done and n
  // = 3, count_frame clears frontend_running at frame 10.
  frames_to_run = frames_done + n;
  frontend_running = -1;
  gb_run();
}
Rom::Rom(u8 type, u8 rom_code, u8 ram_code, u8 color, u8 sgb) {
  // Codes 0 to 8 give 2 << code banks of 16 KB, so code 2 means 8 banks or 128 KB; unlisted codes
  // fall back to 2 banks.
  s32 banks = rom_code <= 8 ? 2 << rom_code : rom_code == 0x52 ? 72 : rom_code == 0x53 ? 80 : rom_code == 0x54 ? 96 : 2;
  bytes.assign((size_t)banks * 16384, 0);
  // The mark is one byte, so in a 512-bank image bank 256 carries the same 0 as bank 0.
  for (s32 b = 0; b < banks; b++) bytes[(size_t)b * 16384 + 0x2000] = (u8)b;   // bank number at offset $2000 of each bank
  bytes[0x100] = 0x00;
  bytes[0x101] = 0xC3;   // JP $0150
  bytes[0x102] = 0x50;
  bytes[0x103] = 0x01;
  const char *title = "VEXOTEST";
  for (s32 i = 0; title[i]; i++) bytes[0x134 + i] = (u8)title[i];
  bytes[0x143] = color;
  bytes[0x146] = sgb;
  bytes[0x147] = type;
  bytes[0x148] = rom_code;
  bytes[0x149] = ram_code;
  bytes[0x150] = 0x18;   // JR -2: idle
  bytes[0x151] = 0xFE;
}

void Rom::code(u16 address, const std::vector<u8> &program) {
  for (size_t i = 0; i < program.size(); i++) bytes[address + i] = program[i];
}

std::string launch_rom(const Rom &rom, const std::string &name) {
  std::string path = test_temp_dir() + "/" + name;
  EXPECT_TRUE(test_write_file(path, rom.bytes));
  set_launch(path);
  return path;
}

bool open_rom(const Rom &rom, u32 settings_word, const std::string &name) {
  launch_rom(rom, name);
  gb_settings_word = settings_word;
  return gb_open() == 0;
}
}  // namespace gbtest

