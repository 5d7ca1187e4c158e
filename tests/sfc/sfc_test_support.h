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
