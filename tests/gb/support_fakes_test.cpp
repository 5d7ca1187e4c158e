// Weak stand-ins for the frontend services the Game Boy uses, and the helpers
// declared in gb_test_support.h.
#include "gb_test_support.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "frontend/frontend.h"
#include "frontend/frame.h"
#include "frontend/sound.h"
#include "frontend/stream.h"
#include "gb/gb.h"

// Lets the Game Boy core run in tests without the real frontend, backing its file and frame
// services with plain stdio and counters. The stream functions share one open file and one failure
// flag, and each read or write moves that file's position. Call set_launch before the core opens
// its image or companion files, as the names are built from it. run_frames sets a frame target,
// and the frame callback clears the running flag once it is reached. The service definitions are
// weak, so a strong definition linked into the same program takes their place.
#define WEAK __attribute__((weak))

namespace gbtest {
// A non-empty environment variable wins over the built-in default. README.md serves as the probe
// for the folder; if it can't be opened the test is marked failed, but the path is still returned
// and the caller goes on.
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

// A file that cannot be opened gives an empty string, just as an empty file does.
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

// Searches in file order, so the first of two equal keys wins. The pointer refers into this
// object's own members and lasts only as long as they do.
const Json *Json::get(const char *key) const {
  for (auto &m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

namespace {
struct Parser {
  const char *p, *end;
  void ws() { while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) p++; }
  // Recursive descent: on success p stands just past the value, on failure out may be partly
  // filled. Nested values are parsed directly into the element just appended to their parent.
  bool value(Json &out) {
    ws();
    if (p >= end) return false;
    if (*p == '{') {
      out.kind = Json::OBJ;
      p++;
      ws();
      if (p < end && *p == '}') { p++; return true; }
      for (;;) {
        Json key;
        ws();
        // A key is required after each comma, so {"a":1,} is rejected here.
        if (!string(key)) return false;
        ws();
        if (p >= end || *p != ':') return false;
        p++;
        out.members.emplace_back(key.str, Json());
        if (!value(out.members.back().second)) return false;
        ws();
        if (p < end && *p == ',') { p++; continue; }
        if (p < end && *p == '}') { p++; return true; }
        return false;
      }
    }
    if (*p == '[') {
      out.kind = Json::ARR;
      p++;
      ws();
      if (p < end && *p == ']') { p++; return true; }
      for (;;) {
        out.items.emplace_back();
        if (!value(out.items.back())) return false;
        ws();
        if (p < end && *p == ',') { p++; continue; }
        if (p < end && *p == ']') { p++; return true; }
        return false;
      }
    }
    if (*p == '"') return string(out);
    // The comparisons and strtod may look past the last character, which works because std::string
    // keeps a terminating zero behind its text.
    if (!std::strncmp(p, "null", 4)) { p += 4; out.kind = Json::NUL; return true; }
    // Booleans are stored as the numbers 1 and 0, so callers cannot tell true from 1.
    if (!std::strncmp(p, "true", 4)) { p += 4; out.kind = Json::NUM; out.num = 1; return true; }
    if (!std::strncmp(p, "false", 5)) { p += 5; out.kind = Json::NUM; out.num = 0; return true; }
    char *stop;
    out.num = std::strtod(p, &stop);
    if (stop == p) return false;
    out.kind = Json::NUM;
    p = stop;
    return true;
  }
  bool string(Json &out) {
    if (p >= end || *p != '"') return false;
    p++;
    out.kind = Json::STR;
    while (p < end && *p != '"') {
      // Skipping the backslash makes the next character plain text, so an escaped quote does not
      // end the string.
      if (*p == '\\' && p + 1 < end) p++;
      out.str.push_back(*p++);
    }
    if (p >= end) return false;
    p++;
    return true;
  }
};
}  // namespace

// Reads a single value and leaves whatever follows it unexamined.
bool json_parse(const std::string &text, Json &out) {
  Parser ps{text.data(), text.data() + text.size()};
  return ps.value(out);
}

static std::string launch_image, launch_base;
static FILE *data_file;
static bool data_failed;
s32 frames_to_run = 1 << 30;
s32 frames_done;

void set_launch(const std::string &image, const std::string &base) {
  launch_image = image;
  launch_base = base;
}

// Only one file is open at a time, so opening another closes the previous one and clears the
// failure flag. Returns 0 on failure, 1 for writing and the byte size for reading, which makes an
// empty file look like a failed open.
static s32 open_path(const std::string &path, s32 write) {
  if (data_file) std::fclose(data_file);
  data_file = std::fopen(path.c_str(), write ? "wb" : "rb");
  data_failed = false;
  if (!data_file) return 0;
  if (write) return 1;
  std::fseek(data_file, 0, SEEK_END);
  long size = std::ftell(data_file);
  std::fseek(data_file, 0, SEEK_SET);
  return (s32)size;
}

s32 open_state_file(const std::string &path, s32 write) { return open_path(path, write); }
void close_state_file() {
  if (data_file) std::fclose(data_file);
  // Clearing the pointer makes a second close harmless. The failure flag is kept, so it can still
  // be queried after closing.
  data_file = nullptr;
}

void run_frames(s32 n) {
  // The frame count runs on across calls, so the target is relative: with 20 frames done, asking
  // for 7 gives 27.
  frames_to_run = frames_done + n;
  frontend_running = -1;
  gb_run();
}
}  // namespace gbtest

using namespace gbtest;

WEAK s32 frontend_running;
WEAK s32 frontend_paused;
WEAK s32 frontend_frame_skip = -1;
WEAK s32 debug_event_flag = -1;
WEAK s32 frontend_frame_done(s32, s32) {
  frames_done++;
  // Clearing the flag here is what ends the run started by run_frames.
  if (frames_done >= frames_to_run) frontend_running = 0;
  return 0;
}
WEAK void sound_log_capture(u32, u32) {}
WEAK s32 stream_open(const char *suffix, s32 write) {
  // A null suffix means the image itself; otherwise the suffix is appended to the base name.
  return open_path(suffix ? launch_base + suffix : launch_image, write);
}
WEAK void stream_close() { close_state_file(); }
WEAK s32 stream_read_block(void *buffer, s32 n) {
  // A short read counts as a failure, and the flag stays set until the next open, so a caller may
  // read many fields and check once.
  if (!data_file || std::fread(buffer, 1, (size_t)n, data_file) != (size_t)n) { data_failed = true; return -1; }
  return 0;
}
static u32 read_le(s32 n) {
  // The zeroed bytes fill the upper part of narrow reads: 34 12 read as two bytes gives 0x1234. A
  // failed read also returns 0, and only stream_failed tells the two apart.
  u8 b[4] = {0, 0, 0, 0};
  if (stream_read_block(b, n)) return 0;
  return (u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16) | ((u32)b[3] << 24);
}
WEAK u32 stream_read_u8() { return read_le(1); }
WEAK u32 stream_read_u16() { return read_le(2); }
WEAK u32 stream_read_u32() { return read_le(4); }
WEAK s32 stream_expect_tag(const char *tag) {
  s32 n = (s32)std::strlen(tag);
  char buf[128];
  // Longer tags would not fit the buffer and are refused before anything is read. A mismatch
  // returns -1 without setting the failure flag, and the bytes stay consumed.
  if (n > 127 || stream_read_block(buf, n)) return -1;
  return std::memcmp(buf, tag, (size_t)n) ? -1 : 0;
}
WEAK s32 stream_write_block(const void *buffer, s32 n) {
  if (!data_file || std::fwrite(buffer, 1, (size_t)n, data_file) != (size_t)n) { data_failed = true; return -1; }
  return 0;
}
WEAK s32 stream_write_tag(const char *text) { return stream_write_block(text, (s32)std::strlen(text)); }
static s32 write_le(u32 v, s32 n) {
  // Splitting by shifts fixes the byte order whatever the host uses; only the first n bytes are
  // written, so higher bits of v are dropped.
  u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
  return stream_write_block(b, n);
}
WEAK s32 stream_write_u8(u32 v) { return write_le(v, 1); }
WEAK s32 stream_write_u16(u32 v) { return write_le(v, 2); }
WEAK s32 stream_write_u32(u32 v) { return write_le(v, 4); }
WEAK s32 stream_failed() { return data_failed ? 1 : 0; }
