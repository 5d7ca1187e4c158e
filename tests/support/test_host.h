// The in-process test host: host.h in memory. A virtual clock that advances
// only when slept, a memory surface of any depth and flags, a sample sink,
// scripted pads, recorded message boxes with scripted answers, and a hook
// called before every presented frame.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontend/frame.h"
#include "frontend/input.h"
#include "frontend/ops.h"
#include "frontend/types.h"

struct TestHost {
  // Clock.
  u32 clock_ms = 0;
  u32 tick_step_ms = 0;          // added at every host_ticks_ms call (0 = frozen time)
  u32 slept_ms = 0;              // total of host_sleep_ms

  // Display.
  s32 bits_per_pixel = 32;
  u32 flags = 0;                 // FRAME_DOUBLE, FRAME_SCANLINES, FRAME_BOTTOM_UP
  s32 fail_display_open = 0;     // opens to fail before one succeeds
  s32 display_opens = 0;
  s32 source_width = 0, source_height = 0;
  std::vector<u8> surface;
  FrameTarget target = {};       // the target of the last present
  s32 frames = 0;                // host_present calls
  s32 drawn = 0;                 // frames the video hook drew
  s32 skipped = 0;

  // Sound.
  s32 fail_sound_open = 0;
  s32 sound_opens = 0;
  s32 rate = 44100;
  bool keep_samples = false;
  std::vector<s16> samples;
  s32 pushes = 0;

  // Input: one record of pads per frame, the last one repeating when the script ends.
  std::vector<InputRecord> script;
  InputRecord built = {};        // the record input_frame built from keys and joysticks, before the script
  s32 input_frames = 0;
  u8 keys[256] = {};
  struct Joystick {
    bool present = false;
    u32 x = 0x8000, y = 0x8000, buttons = 0;
    s32 reads = 0;
  } joysticks[16];

  // Message boxes.
  std::vector<std::string> message_boxes;
  s32 message_box_answer = 1;

  // Called at the start of every present, before the frame is drawn.
  std::function<void(s32 frame)> on_frame;
  s32 quit_after_frames = 0;     // post CMD_QUIT once this many frames were presented (0 = never)

  // Settings storage: integers and texts by value name. settings_exist = false is
  // a first run (nothing stored). With settings_use_file the Linux settings file
  // (src/host/posix/settings_file.cpp) is used instead of the maps.
  bool settings_exist = false;
  std::map<std::string, s32> settings_ints;
  std::map<std::string, std::string> settings_texts;
  s32 settings_commits = 0;
  s32 settings_deletes = 0;
  bool fail_settings_commit = false;
  bool settings_use_file = false;

  // Back-end calls.
  s32 display_closes = 0;
  s32 sound_closes = 0;
  s32 sound_silences = 0;
  s32 menu_reloads = 0;
  s32 cursor_visible = 1;
  s32 cursor_changes = 0;

  s32 window_created = 0;
  s32 menus_destroyed = 0;
  std::string title;
};

extern TestHost test_host;

// Back to a fresh host and a fresh frontend (globals, settings defaults, stream closed).
void test_host_reset();

// Test data folder: VEXO_TESTDATA in the environment, else the build's default.
std::string test_data_path(const std::string &relative);

// A fresh, empty folder for one test (under the system's temporary folder).
// The folders are removed when the test program ends.
std::string test_temp_dir();
// Writes bytes to a file; true on success.
bool test_write_file(const std::string &path, const std::vector<u8> &bytes);
std::vector<u8> test_read_file(const std::string &path);
// What a state-section or state-file writer puts into the memory stream;
// empty when the writer fails.
std::vector<u8> test_save_to_memory(s32 (*save)());

// A loopback link pair: side 0 and side 1 each have their own LinkOps, and what
// one side sends the other receives, in order. Nothing runs while a side waits,
// so a receive on an empty queue returns at once with nothing and adds its
// time-out to test_link_waited_ms of that side. A message longer than the
// receiver's capacity is dropped. A broken side fails its sends and receives.
extern const LinkOps test_link_ops[2];
extern std::deque<std::vector<u8>> test_link_inbox[2];
extern s32 test_link_waited_ms[2];
extern bool test_link_broken[2];
void test_link_reset();
