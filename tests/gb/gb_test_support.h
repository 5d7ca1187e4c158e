// Shared helpers of the Game Boy tests: the test-data folder, a small JSON
// reader, and a minimal stand-in for the frontend's stream and frame hook
// (weak, so the frontend's own definitions win once they are linked in).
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

// The machine's data source: the image path and the base for ".sav"/".tim".
void set_launch(const std::string &image, const std::string &base);
s32 open_state_file(const std::string &path, s32 write);   // like the command loop does
void close_state_file();
extern s32 frames_to_run;   // frontend_frame_done clears frontend_running after this many
extern s32 frames_done;
void run_frames(s32 n);     // gb_run until n more frames are done
}  // namespace gbtest
