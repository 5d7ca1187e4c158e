// Shared helpers of the Super Famicom tests: the test-data folder, files, and a
// flat 16 MB memory (every page RAM) for running the 65816 on its own.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sfc/bus.h"
#include "sfc/cpu/cpu65816.h"

inline std::string sfc_testdata(const std::string &relative) {
  const char *env = std::getenv("VEXO_TESTDATA");
  std::string base = env && env[0] ? env : VEXO_TESTDATA_DEFAULT;
  return base + "/" + relative;
}

inline bool sfc_read_text(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

// Every page of the 24-bit space maps the flat buffer; the register image is
// a separate zeroed buffer. Tests may retype single pages.
struct SfcFlatMemory {
  std::vector<u8> memory = std::vector<u8>(1 << 24);
  std::vector<u8> io = std::vector<u8>(SFC_IO_PAGE_SIZE);
  u8 *saved_io = nullptr;

  SfcFlatMemory() {
    saved_io = sfc_io_page;
    sfc_io_page = io.data();
    for (s32 page = 0; page < SFC_PAGE_COUNT; page++) {
      sfc_page_type[page] = SFC_PAGE_RAM;
      sfc_page_table[page] = memory.data() + (size_t)page * 8192;
    }
  }
  ~SfcFlatMemory() {
    for (s32 page = 0; page < SFC_PAGE_COUNT; page++) {
      sfc_page_type[page] = SFC_PAGE_RAM;
      sfc_page_table[page] = nullptr;
    }
    sfc_io_page = saved_io;
  }
  u8 &at(u32 address) { return memory[address & 0xFFFFFF]; }
  void put(u32 address, const std::vector<u8> &bytes) {
    for (size_t i = 0; i < bytes.size(); i++) at(address + (u32)i) = bytes[i];
  }
};

#include "frontend/frontend.h"
#include "frontend/launch.h"
#include "sfc/sfc.h"
#include "support/test_host.h"

// A cartridge image built in the test: zero-filled ROM with a header at the
// LoROM ($7FC0) or HiROM ($FFC0) position and the native NMI / IRQ and the
// reset vectors pointing at $8000, $8100 and $8200 of bank 0.
struct SfcImage {
  std::vector<u8> bytes;
  bool hirom;
  SfcImage(size_t size, bool hirom_map = false, u8 sram_code = 0, u8 country = 1) : bytes(size), hirom(hirom_map) {
    s32 k = 0;
    while (((size_t)1 << k) < size / 8192) k++;
    u32 header = hirom ? 0xFFC0 : 0x7FC0;
    bytes[header + 0x15] = hirom ? 0x21 : 0x20;
    bytes[header + 0x17] = (u8)(k + 3);
    bytes[header + 0x18] = sram_code;
    bytes[header + 0x19] = country;
    vector(0xFFFC, 0x8000);
    vector(0xFFEA, 0x8100);
    vector(0xFFEE, 0x8200);
  }
  // Image offset of a bank-0 address from $8000 up.
  size_t offset(u16 address) const { return hirom ? address : (size_t)(address - 0x8000); }
  void vector(u16 address, u16 target) {
    bytes[offset(address)] = (u8)target;
    bytes[offset(address) + 1] = (u8)(target >> 8);
  }
  void code(u16 address, const std::vector<u8> &program) {
    for (size_t i = 0; i < program.size(); i++) bytes[offset((u16)(address + i))] = program[i];
  }
};

// Opens the machine on an image file in a folder of its own.
class SfcMachine {
 public:
  std::string folder, image_path, base;
  static inline int frames = 0;
  static inline int stop_at = 1;
  static inline s32 last_width = 0, last_height = 0;
  static int frame_done(s32 width, s32 height) {
    frames++;
    last_width = width;
    last_height = height;
    if (frames >= stop_at) frontend_running = 0;
    return 0;
  }
  static void run_frames(int count) {
    frames = 0;
    stop_at = count;
    sfc_run();
  }
  explicit SfcMachine(const std::string &name = "game.smc") {
    // A folder of this process's own: the same test may run in another process
    // at the same moment (ctest side by side, another build's run).
    folder = test_temp_dir();
    set_launch(folder + "/" + name);
  }
  ~SfcMachine() { sfc_close(); }
  void set_launch(const std::string &path) {
    image_path = path;
    std::string::size_type dot = path.rfind('.');
    base = path.substr(0, dot);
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
    frontend_system_type = SYSTEM_SFC;
  }
  void write(const std::vector<u8> &bytes, const std::string &path = "") {
    std::ofstream out(path.empty() ? image_path : path, std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
  }
  int open(const SfcImage &image) {
    write(image.bytes);
    return sfc_open();
  }
  std::vector<u8> read(const std::string &path) {
    std::string text;
    if (!sfc_read_text(path, text)) return {};
    return std::vector<u8>(text.begin(), text.end());
  }
  bool exists(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return (bool)in;
  }

 private:
  std::vector<char> file_name_, base_name_;
};

// A byte of the 24-bit space as the 65816 sees it through the page tables.
inline u8 &sfc_byte(u32 address) { return sfc_page_table[(address >> 13) & 0x7FF][address & 0x1FFF]; }
