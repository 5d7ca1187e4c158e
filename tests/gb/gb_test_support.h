// Shared helpers of the Game Boy tests: the test-data folder, a small JSON
// reader, and running the machine on the real frontend with a frame counter.
#pragma once
#include <string>
#include <vector>
#include <map>
#include <memory>
#include "frontend/types.h"

namespace gbtest {

std::string testdata_dir();   // fails the test when the folder is missing

struct Json {
  enum Kind { NUL, NUM, STR, ARR, OBJ } kind = NUL;
  double num = 0;
  std::string str;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;
  const Json *get(const char *key) const;
  long long as_int() const { return (long long)num; }
};
bool json_parse(const std::string &text, Json &out);
std::string read_file(const std::string &path);

// Makes the image the current launch (companions beside it) with a frame counter as the frame hook.
void set_launch(const std::string &image);
extern s32 frames_to_run;   // frontend_frame_done clears frontend_running after this many
extern s32 frames_done;
void run_frames(s32 n);     // gb_run until n more frames are done
}  // namespace gbtest
