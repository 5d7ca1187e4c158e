// What the tests of the real vexo program share: shell quoting, scratch
// folders removed at exit, files, a virtual X server per test and the reading
// of X window dumps.
#pragma once
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/types.h"

inline std::string shell_quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Folders made by this test program, removed when it ends.
struct Folders {
  std::vector<std::string> made;
  ~Folders() {
    for (const std::string &f : made) std::system(("rm -rf " + shell_quoted(f)).c_str());
  }
};
inline Folders folders;

inline std::string fresh_folder() {
  char name[] = "/tmp/vexo-sdl-test-XXXXXX";
  const char *made = mkdtemp(name);
  EXPECT_NE(made, nullptr);
  if (!made) return "/tmp/vexo-sdl-test-failed";
  folders.made.push_back(made);
  return made;
}

inline int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

inline void write_file(const std::string &path, const std::vector<u8> &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

inline std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A virtual X server per test. Tests run side by side: each starts its search for
// a free display number at a place of its own, so two do not race for one number.
inline std::string xvfb_run() { return "xvfb-run -a -n " + std::to_string(100 + getpid() % 4000); }

// An X window dump (xwd): big-endian header, then rows of 24- or 32-bit pixels.
struct WindowDump {
  s32 width = 0, height = 0;
  std::vector<u32> pixels;   // 0xRRGGBB
};

inline u32 be32(const std::string &d, size_t at) {
  return (u32)(u8)d[at] << 24 | (u32)(u8)d[at + 1] << 16 | (u32)(u8)d[at + 2] << 8 | (u8)d[at + 3];
}

inline bool read_window_dump(const std::string &path, WindowDump *dump) {
  std::string d = read_file(path);
  if (d.size() < 100) return false;
  u32 header_size = be32(d, 0), width = be32(d, 16), height = be32(d, 20), byte_order = be32(d, 28);
  u32 bits = be32(d, 44), line = be32(d, 48), colours = be32(d, 76);
  u32 red_mask = be32(d, 56), green_mask = be32(d, 60), blue_mask = be32(d, 64);
  size_t offset = header_size + (size_t)colours * 12;
  if (width == 0 || height == 0 || (bits != 24 && bits != 32)) return false;
  if (red_mask != 0xFF0000 || green_mask != 0xFF00 || blue_mask != 0xFF) return false;
  u32 step = bits / 8;
  if (line < width * step) return false;
  if (offset + (size_t)line * height > d.size()) return false;
  dump->width = (s32)width;
  dump->height = (s32)height;
  dump->pixels.resize((size_t)width * height);
  for (u32 y = 0; y < height; y++)
    for (u32 x = 0; x < width; x++) {
      size_t at = offset + (size_t)y * line + x * step;
      size_t low = byte_order == 0 ? at : at + step - 1;   // least significant byte
      s32 dir = byte_order == 0 ? 1 : -1;
      u32 v = (u32)(u8)d[low] | (u32)(u8)d[low + dir] << 8 | (u32)(u8)d[low + 2 * dir] << 16;
      dump->pixels[(size_t)y * width + x] = v & 0xFFFFFF;
    }
  return true;
}

