// Helpers for the built-in games tests: replay text through memory streams,
// and whole runs of the program on the test host with scripted pads.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/input.h"
#include "frontend/stream.h"
#include "games/replay.h"
#include "support/test_host.h"

// The bytes replay_save writes for the buffer.
inline std::string packed(const char *magic, const std::vector<u8> &buffer) {
  std::vector<u8> full(buffer);
  full.resize(REPLAY_FRAMES, 0);
  stream_begin_memory_write();
  replay_save(magic, full.data());
  u8 *data = nullptr;
  s32 size = 0;
  stream_end_memory_write(&data, &size);
  std::string text(reinterpret_cast<char *>(data), (size_t)size);
  mem_free(&data);
  return text;
}

// Reads a replay text back: the kind of magic found and the unpacked buffer.
inline s32 unpacked(const std::string &text, std::vector<u8> *buffer) {
  buffer->assign(REPLAY_FRAMES, 0xEE);
  stream_begin_memory_read(reinterpret_cast<const u8 *>(text.data()), (s32)text.size());
  s32 kind = replay_read_magic();
  if (kind != REPLAY_NONE) replay_unpack(buffer->data(), -1);
  stream_end_memory_read();
  return kind;
}

inline InputRecord pads(u32 pad1) {
  InputRecord r = {};
  r.pad[0] = pad1;
  return r;
}

// Appends n frames of the same pad word to a script.
inline void hold(std::vector<InputRecord> *script, u32 pad1, s32 n) {
  script->insert(script->end(), (size_t)n, pads(pad1));
}

// Runs the program on the test host for at most max_frames frames, with the
// script's pads, calling each_frame after each frame's logic (before it is drawn).
inline s32 run_program(const std::string &path, const std::vector<InputRecord> &script, s32 max_frames,
                       std::function<void(s32)> each_frame = nullptr, std::function<void()> prepare = nullptr) {
  test_host_reset();
  if (prepare) prepare();
  test_host.script = script;
  test_host.quit_after_frames = max_frames;
  test_host.on_frame = [&](s32 frame) {
    frontend_frame_skip = 0;
    if (each_frame) each_frame(frame);
  };
  return app_main(path.c_str());
}

std::string games_temp_path(const std::string &name);
