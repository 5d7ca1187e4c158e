#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/sound.h"
#include "frontend/stream.h"
#include "pce/psg.h"
#include "test_host.h"

namespace {

struct SoundLogTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    test_host_reset();
    dir = test_temp_dir();
  }
  // Runs a file headless for frames, keeping the mixed samples; returns the system that ran.
  s32 play(const std::string &path, s32 frames, const std::function<void()> &settings = nullptr) {
    test_host_reset();
    if (settings) settings();
    test_host.keep_samples = true;
    test_host.quit_after_frames = frames;
    app_main(path.c_str());
    return frontend_system_type;
  }
  std::string header_only_log(const char *code) {
    std::string path = dir + "/" + code + ".snd";
    pce_psg_init();
    EXPECT_EQ(file_open(path.c_str(), 1), 1);
    stream_write_block(SOUND_LOG_MAGIC, 16);
    stream_write_tag(code);
    pce_psg_state_save();
    file_close();
    return path;
  }
};

bool all_zero(const std::vector<s16> &samples) {
  for (s16 s : samples)
    if (s) return false;
  return true;
}

}  // namespace

TEST_F(SoundLogTest, a_log_without_records_plays_silence) {
  std::string path = header_only_log("PC");
  EXPECT_EQ(play(path, 30), SYSTEM_SOUND_LOG);
  EXPECT_EQ(test_host.frames, 30);
  EXPECT_TRUE(all_zero(test_host.samples));
}

TEST_F(SoundLogTest, foreign_codes_and_broken_logs_fall_back_to_the_games) {
  std::string good = header_only_log("PC");
  std::vector<u8> bytes = test_read_file(good);
  std::string sf = header_only_log("SF");
  std::vector<u8> cut(bytes.begin(), bytes.begin() + 30);   // inside the chip section
  test_write_file(dir + "/cut.snd", cut);
  std::vector<u8> bad_magic = bytes;
  bad_magic[3] ^= 1;
  test_write_file(dir + "/magic.snd", bad_magic);
  for (std::string path : {sf, dir + "/cut.snd", dir + "/magic.snd"}) {
    EXPECT_EQ(play(path, 2), SYSTEM_GAMES) << path;
  }
  // A good log still opens after a refused one: nothing of the old chip is reused.
  EXPECT_EQ(play(good, 2), SYSTEM_SOUND_LOG);
  EXPECT_EQ(play(sf, 2), SYSTEM_GAMES);
}

TEST_F(SoundLogTest, a_log_recorded_from_a_game_plays_back_the_same_samples) {
  // The PC-Engine wave generator smooths its output over the last two sample
  // pairs; that memory is not part of the chip's section, so playback starts
  // it from silence and the first two pairs (four values) are left out.
  // The Famicom's noise table is drawn anew at every init and its DMC is
  // decoded only while the Famicom itself runs, so both differ in playback by
  // design: their channel switches are off (stored settings) in both runs.
  struct Case {
    const char *game;
    s32 system;
    size_t settle;
    std::vector<const char *> off;
    bool press_run;   // RUN twice to leave the title, as a player would
  } cases[] = {
      {"pce/demos/PlaySample.pce", SYSTEM_PCE, 4, {}, false},
      {"gb/homebrew/geometrix.gbc", SYSTEM_GB, 0, {}, false},
      {"nes/homebrew/thwaite.nes", SYSTEM_FC, 0, {"FAMICOMSoundChannel4", "FAMICOMSoundChannel5"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.game);
    std::string game = test_data_path(c.game);
    ASSERT_FALSE(test_read_file(game).empty()) << "missing test program " << game;
    auto store_settings = [&] {
      test_host.settings_exist = !c.off.empty();
      for (const char *name : c.off) test_host.settings_ints[name] = 0;
    };
    std::string log = dir + "/take.snd";
    const s32 start = 250, stop = 550;
    test_host_reset();
    store_settings();
    if (c.press_run) {
      InputRecord idle = {}, run = {};
      run.pad[0] = 8;
      for (s32 frame = 0; frame < 171; frame++)
        test_host.script.push_back((frame / 5 == 20 || frame / 5 == 33) ? run : idle);
    }
    test_host.on_frame = [&](s32 frame) {
      if (frame == start) frontend_post_record_start(log.c_str());
      if (frame == stop) frontend_post_record_stop();
      if (frame == stop + 1) frontend_post_quit();
      test_host.keep_samples = frame > start && frame <= stop;
    };
    app_main(game.c_str());
    ASSERT_EQ(frontend_system_type, c.system);
    std::vector<s16> recorded = test_host.samples;
    ASSERT_FALSE(all_zero(recorded)) << "the game played no sound to record";

    // Played on past its end, the log's chip is reset and stays silent (the
    // wave generator's smoothing may carry its settle values into silence).
    const s32 past = 20;
    EXPECT_EQ(play(log, stop - start + past, store_settings), SYSTEM_SOUND_LOG);
    ASSERT_EQ(test_host.samples.size(), recorded.size() + past * 736 * 2);
    size_t first = c.settle;
    while (first < recorded.size() && test_host.samples[first] == recorded[first]) first++;
    EXPECT_EQ(first, recorded.size()) << "first difference in frame " << first / (736 * 2);
    std::vector<s16> after(test_host.samples.begin() + (long)(recorded.size() + c.settle), test_host.samples.end());
    EXPECT_TRUE(all_zero(after)) << "sound after the end of the log";
  }
}
