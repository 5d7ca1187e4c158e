// Shared helpers of the Famicom tests: the test-data folder, iNES images built
// in memory and written to a scratch folder, and a machine opened on them.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fc/fc.h"
#include "frontend/frontend.h"
#include "frontend/launch.h"
#include "support/test_host.h"

inline std::string fc_testdata_folder() {
  const char *env = std::getenv("VEXO_TESTDATA");
  return env && env[0] ? env : VEXO_TESTDATA_DEFAULT;
}

inline bool fc_read_file(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

inline void fc_write_file(const std::string &path, const std::vector<unsigned char> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// An iNES image: PRG banks of 16 KB, CHR banks of 8 KB. Every 8 KB of PRG is
// filled with its 8 KB bank number, every 1 KB of CHR with its 1 KB bank number.
struct FcImage {
  std::vector<unsigned char> bytes;
  FcImage(int mapper, int prg, int chr, int flags6 = 0) {
    bytes = {'N', 'E', 'S', 0x1A, (unsigned char)prg, (unsigned char)chr,
             (unsigned char)((mapper & 0x0F) << 4 | flags6), (unsigned char)(mapper & 0xF0), 0, 0, 0, 0, 0, 0, 0, 0};
    for (int b = 0; b < prg; b++) {
      // Each 8 KB half holds its own 8 KB bank number.
      std::vector<unsigned char> bank(16384, (unsigned char)(2 * b));
      std::fill(bank.begin() + 8192, bank.end(), (unsigned char)(2 * b + 1));
      bytes.insert(bytes.end(), bank.begin(), bank.end());
    }
    for (int b = 0; b < chr; b++) {
      std::vector<unsigned char> bank(8192);
      for (int i = 0; i < 8192; i++) bank[i] = (unsigned char)(b * 8 + i / 1024);
      bytes.insert(bytes.end(), bank.begin(), bank.end());
    }
  }
  unsigned char &prg(int bank, int offset) { return bytes[16 + bank * 16384 + offset]; }
  // Puts a program at $C000 in the last bank (seen there by every mapper's init)
  // with the reset vector on it and NMI / IRQ vectors on an endless loop.
  void program(const std::vector<unsigned char> &code, int prg_banks) {
    int last = prg_banks - 1;
    for (size_t i = 0; i < code.size(); i++) prg(last, (int)i) = code[i];
    prg(last, 0x3FF0) = 0x4C;   // JMP $FFF0
    prg(last, 0x3FF1) = 0xF0;
    prg(last, 0x3FF2) = 0xFF;
    prg(last, 0x3FFA) = 0xF0;
    prg(last, 0x3FFB) = 0xFF;
    prg(last, 0x3FFC) = 0x00;
    prg(last, 0x3FFD) = 0xC0;
    prg(last, 0x3FFE) = 0xF0;
    prg(last, 0x3FFF) = 0xFF;
  }
};

// A mapper 4 program: banks R6 and R2, rendering on, a line IRQ every 20 lines
// counted at $21 while the main loop counts at $20.
inline FcImage mmc3_image() {
  FcImage image(4, 4, 4);
  image.program({0x78, 0xA9, 0x06, 0x8D, 0x00, 0x80, 0xA9, 0x03, 0x8D, 0x01, 0x80, 0xA9, 0x02, 0x8D, 0x00, 0x80,
                 0xA9, 0x09, 0x8D, 0x01, 0x80, 0xA9, 0x18, 0x8D, 0x01, 0x20, 0xA9, 0x14, 0x8D, 0x00, 0xC0, 0x8D,
                 0x01, 0xC0, 0x8D, 0x01, 0xE0, 0x58, 0xE6, 0x20, 0x4C, 0x26, 0xC0},
                4);
  const unsigned char handler[] = {0xE6, 0x21, 0x8D, 0x00, 0xE0, 0x8D, 0x01, 0xE0, 0x40};
  for (size_t i = 0; i < sizeof handler; i++) image.prg(3, 0x1000 + (int)i) = handler[i];
  image.prg(3, 0x3FFE) = 0x00;
  image.prg(3, 0x3FFF) = 0xD0;
  return image;
}

// A mapper 24 program: PRG bank 2 at $8000, CHR page 0 := 5, line IRQ from
// latch $F0 counted at $21.
inline FcImage vrc6_image() {
  FcImage image(24, 4, 4);
  image.program({0x78, 0xA9, 0x02, 0x8D, 0x00, 0x80, 0xA9, 0x05, 0x8D, 0x00, 0xD0, 0xA9, 0xF0, 0x8D, 0x00, 0xF0,
                 0xA9, 0x03, 0x8D, 0x01, 0xF0, 0x58, 0xE6, 0x20, 0x4C, 0x16, 0xC0},
                4);
  const unsigned char handler[] = {0xE6, 0x21, 0x8D, 0x02, 0xF0, 0x40};
  for (size_t i = 0; i < sizeof handler; i++) image.prg(3, 0x1000 + (int)i) = handler[i];
  image.prg(3, 0x3FFE) = 0x00;
  image.prg(3, 0x3FFF) = 0xD0;
  return image;
}

// Opens the Famicom on an image file in a scratch folder.
class FcMachine {
 public:
  std::string folder, image_path, base;
  static int frames;
  static int stop_at;   // the run flag is cleared once this many frames were presented
  static int frame_done(s32, s32) {
    frames++;
    if (frames >= stop_at) frontend_running = 0;
    return 0;
  }
  // Runs the machine for the given number of frames.
  static void run_frames(int count) {
    frames = 0;
    stop_at = count;
    fc_run();
  }
  explicit FcMachine(const std::string &name) {
    // A folder of this process's own: the same test may run in another process
    // at the same moment (ctest side by side, another build's run).
    folder = test_temp_dir() + "/fc_" + name;
    (void)std::system(("mkdir -p '" + folder + "'").c_str());
    image_path = folder + "/game.nes";
    base = folder + "/game";
  }
  void set_launch(const std::string &path) {
    image_path = path;
    std::string::size_type dot = path.rfind('.');
    base = folder + "/" + path.substr(path.rfind('/') + 1, dot - path.rfind('/') - 1);
    file_name_.assign(image_path.begin(), image_path.end());
    file_name_.push_back(0);
    base_name_.assign(base.begin(), base.end());
    base_name_.push_back(0);
    current_launch = LaunchRecord{};
    current_launch.kind = SOURCE_FILE;
    current_launch.file_name = file_name_.data();
    current_launch.base_name = base_name_.data();
    current_launch.flags = LAUNCH_WRITABLE;
    current_launch.frame_done = frame_done;
    frontend_system_type = SYSTEM_FC;
    fds_boot_flag = 0;
  }
  int open(const FcImage &image) {
    fc_write_file(folder + "/game.nes", image.bytes);
    set_launch(folder + "/game.nes");
    return fc_open();
  }
  int open_file(const std::string &path) {
    set_launch(path);
    return fc_open();
  }
  ~FcMachine() { fc_close(); }

 private:
  std::vector<char> file_name_, base_name_;
};
inline int FcMachine::frames = 0;
inline int FcMachine::stop_at = 1;
