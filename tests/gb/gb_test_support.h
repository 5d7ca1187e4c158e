// Shared helpers of the Game Boy tests: the test-data folder, a small JSON
// reader, and running the machine on the real frontend with a frame counter.
#pragma once
#include <string>
#include <vector>
#include <map>
#include <memory>
#include "frontend/types.h"

#include "json.h"

namespace gbtest {

std::string testdata_dir();   // fails the test when the folder is missing

std::string read_file(const std::string &path);

// Makes the image the current launch (companions beside it) with a frame counter as the frame hook.
void set_launch(const std::string &image);
extern s32 frames_to_run;   // frontend_frame_done clears frontend_running after this many
extern s32 frames_done;
void run_frames(s32 n);     // gb_run until n more frames are done

// A cartridge image: header fields set, code placed at $0100 (or a jump to $0150 when code starts there).
struct Rom {
  std::vector<u8> bytes;
  Rom(u8 type, u8 rom_code, u8 ram_code, u8 color = 0x00, u8 sgb = 0x00);
  void code(u16 address, const std::vector<u8> &program);
};
// Writes the image as <fresh temp dir>/<name> and makes it the launch; returns its path.
std::string launch_rom(const Rom &rom, const std::string &name = "game.gb");
// Opens the system on the image (settings word as given); false when gb_open fails.
bool open_rom(const Rom &rom, u32 settings_word = 0, const std::string &name = "game.gb");
}  // namespace gbtest
