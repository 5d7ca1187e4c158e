// A state saved from a run, loaded into a fresh run of the same image after its
// first frame and run on, must give the run it was saved from: the pictures and
// sound that follow the load are those of a straight run, and a state saved at
// the end is the straight run's state byte for byte. One table over every
// system, with the outside programs and small built images.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/sound.h"
#include "test_host.h"

namespace {

// Pad buttons: 1 B1, 2 B2, 4 SELECT, 8 RUN, 10 UP, 20 DOWN, 40 LEFT, 80 RIGHT.
// RUN a few times to pass title screens, then a changing mix of the others.
u32 pads_at(s32 frame) {
  if ((frame >= 20 && frame < 24) || (frame >= 60 && frame < 64) || (frame >= 100 && frame < 104)) return 0x08;
  if (frame < 110) return 0;
  static const u32 mixes[] = {0x01, 0x80, 0x81, 0x02, 0x40, 0x10, 0x20, 0x41, 0x00, 0x11};
  return mixes[(frame / 7) % 10];
}

struct RunOutput {
  std::vector<u64> pictures;               // one per presented frame
  std::vector<std::vector<s16>> sounds;    // the samples pushed with each frame
  std::vector<std::string> messages;
};

u64 hash_bytes(const std::vector<u8> &bytes) {
  u64 hash = 1469598103934665603ull;
  for (u8 b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

struct Row {
  const char *name;
  std::function<std::string(const std::string &dir)> image;   // the file to open ("" = the built-in games)
  std::vector<std::pair<const char *, s32>> settings;
  // The built-in games' state is a replay of the running game, which starts
  // that game over when loaded: only the files are compared.
  bool replay = false;
};

// Runs the image for `frames` host frames with the pads from pads_at(first_pad + frame).
// The state `state_in` is loaded once the first frame was shown; `state_out`
// is saved after the last frame.
RunOutput run(const Row &row, const std::string &image, s32 frames, s32 first_pad, const std::string &state_in,
              const std::string &state_out) {
  test_host_reset();
  test_host.settings_exist = true;
  test_host.settings_ints["DisplayFrameSkip"] = 0;
  test_host.settings_ints["DisplayAutoFrameSkip"] = 0;
  for (auto [name, value] : row.settings) test_host.settings_ints[name] = value;
  for (s32 k = 0; k < frames + 2; k++) {
    InputRecord record = {};
    record.pad[0] = pads_at(first_pad + k);
    test_host.script.push_back(record);
  }
  test_host.keep_samples = true;
  RunOutput out;
  size_t sample_mark = 0;
  bool saved = false;
  test_host.on_frame = [&](s32 frame) {
    if (osd_message && osd_message_frames == 100) out.messages.push_back(osd_message);
    if (frame > 0 && frame <= frames) {
      // What the previous frame showed and played.
      out.pictures.push_back(hash_bytes(test_host.surface));
      out.sounds.emplace_back(test_host.samples.begin() + (long)sample_mark, test_host.samples.end());
      sample_mark = test_host.samples.size();
    }
    if (frame == 0 && !state_in.empty()) {
      EXPECT_EQ(frontend_post_load_state(state_in.c_str()), 0);
    }
    if (frame == frames - 1 && !state_out.empty()) saved = frontend_post_save_state(state_out.c_str()) == 0;
    if (frame >= frames && (saved || state_out.empty())) frontend_post_quit();
  };
  EXPECT_EQ(app_main(image.c_str()), 0);
  EXPECT_TRUE(state_out.empty() || saved);
  return out;
}

std::string first_difference(const std::vector<u8> &a, const std::vector<u8> &b) {
  size_t n = std::min(a.size(), b.size());
  std::string list;
  s32 count = 0;
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) {
      if (count < 8) list += " " + std::to_string(i) + ":" + std::to_string(a[i]) + "/" + std::to_string(b[i]);
      count++;
    }
  if (a.size() != b.size()) list += " sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  return std::to_string(count) + " bytes differ (offset:straight/loaded)" + list;
}

std::string testdata(const char *relative) { return test_data_path(relative); }

constexpr s32 SAVED_AT = 200, END = 300;

const Row rows[] = {
    {"PC-Engine blox", [](const std::string &) { return testdata("pce/homebrew/blox.pce"); }, {}},
    {"PC-Engine sample player", [](const std::string &) { return testdata("pce/demos/PlaySample.pce"); }, {}},
    {"PC-Engine beep", [](const std::string &) { return testdata("pce/demos/beep.pce"); }, {}},
    {"Famicom NROM thwaite", [](const std::string &) { return testdata("nes/homebrew/thwaite.nes"); }, {}},
    {"Famicom NROM nes15", [](const std::string &) { return testdata("nes/homebrew/nes15-NTSC.nes"); }, {}},
    {"Famicom MMC1", [](const std::string &) { return testdata("nes/homebrew/novathesquirrel.nes"); }, {}},
    {"Disk System", [](const std::string &) { return testdata("nes/fds/fdsirqtests.fds"); }, {}},
    {"Game Boy", [](const std::string &) { return testdata("gb/homebrew/geometrix.gbc"); },
     {{"GAMEBOYEmulationMode", 0}}},
    {"Game Boy test program", [](const std::string &) { return testdata("gb/gameboy-doctor/02-interrupts.gb"); },
     {{"GAMEBOYEmulationMode", 0}}},
    {"Game Boy Color geometrix", [](const std::string &) { return testdata("gb/homebrew/geometrix.gbc"); }, {}},
    {"Game Boy Color ucity", [](const std::string &) { return testdata("gb/homebrew/ucity.gbc"); }, {}},
    {"Game Boy Color brickster", [](const std::string &) { return testdata("gb/homebrew/brickster.gbc"); }, {}},
    {"Super Famicom", [](const std::string &) { return testdata("snes/homebrew/horizontal-shooter.sfc"); }, {}},
    {"built-in games", [](const std::string &) { return std::string(); }, {}, true},
};

}  // namespace

TEST(StateRoundTrip, a_loaded_state_runs_on_as_the_run_it_was_saved_from) {
  for (const Row &row : rows) {
    std::string dir = test_temp_dir();
    SCOPED_TRACE(std::string(row.name) + " in " + dir);
    std::string image = row.image(dir);
    RunOutput straight = run(row, image, END, 0, "", dir + "/straight.sta");
    run(row, image, SAVED_AT, 0, "", dir + "/saved.sta");
    // Frame k of the loaded run follows frame SAVED_AT + k - 1 of the straight run.
    RunOutput loaded = run(row, image, END - SAVED_AT + 1, SAVED_AT - 1, dir + "/saved.sta", dir + "/loaded.sta");
    EXPECT_EQ(straight.messages, std::vector<std::string>{});
    EXPECT_EQ(loaded.messages, std::vector<std::string>{});
    std::vector<u8> a = test_read_file(dir + "/straight.sta"), b = test_read_file(dir + "/loaded.sta");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << first_difference(a, b);
    ASSERT_EQ(straight.pictures.size(), (size_t)END);
    ASSERT_EQ(loaded.pictures.size(), (size_t)(END - SAVED_AT + 1));
    if (row.replay) continue;
    s32 pictures = 0, sounds = 0, first_picture = -1, first_sound = -1;
    for (s32 k = 1; k <= END - SAVED_AT; k++) {
      s32 s = SAVED_AT + k - 1;
      if (straight.pictures[s] != loaded.pictures[k] && pictures++ == 0) first_picture = k;
      if (straight.sounds[s] != loaded.sounds[k] && sounds++ == 0) first_sound = k;
    }
    EXPECT_EQ(pictures, 0) << "frames that differ after the load, the first " << first_picture << " frames on";
    EXPECT_EQ(sounds, 0) << "frames whose sound differs after the load, the first " << first_sound << " frames on";
  }
}
