// The sound hook's speed measurement, volume and silence fill, and the recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/sound.h"
#include "support/test_host.h"

namespace {

// A path in a fresh folder of this process: the same test may run in another
// process at the same moment.
std::string temp_name(const char *name) { return test_temp_dir() + "/" + name; }

// A file that can't be opened reads as empty, so a missing recording shows up as a failed size
// check in the caller, not as a crash here.
std::vector<u8> read_file(const std::string &path) {
  std::vector<u8> data;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return data;
  // An int, not a char, so that a 0xFF data byte stays distinct from EOF and does not end the read
  // early.
  int c;
  while ((c = std::fgetc(file)) != EOF) data.push_back((u8)c);
  std::fclose(file);
  return data;
}

// No bounds check, so callers assert the size first. The top byte is cast before its shift because
// a value of 0x80 or more would not fit a signed int.
u32 le32(const std::vector<u8> &d, size_t at) { return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (u32)d[at + 3] << 24; }

bool file_exists(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file) std::fclose(file);
  return file != nullptr;
}

struct SoundTest : ::testing::Test {
  // Room for 132300 stereo pairs, enough for the largest request made here (100000). The non-zero
  // fill lets a test tell written silence from untouched memory.
  std::vector<s16> buffer = std::vector<s16>(44100 * 2 * 3, 0x1234);
  void SetUp() override { test_host_reset(); }
  // Also runs after a failed ASSERT, so a recording left open does not carry over into the next
  // test.
  void TearDown() override { recorder_stop(); }
  // The count is in stereo pairs, and the record points into the fixture's buffer, so don't resize
  // that between building a record and mixing it.
  SampleRecord request(s32 rate, s32 count) { return SampleRecord{buffer.data(), rate, 16, 1, count, 1}; }
};

// The expected values follow rate * 100 / (count * 60), truncated: 4410000 / 22080 gives 199,
// which stays, while 736 pairs give 99, which becomes 100. The zero count comes right after the 33
// row, so its 100 can't be a value kept from the previous call.
TEST_F(SoundTest, measured_speed_rounds_near_full_speed_to_100) {
  struct Case {
    s32 rate, count, speed;
  } cases[] = {
      {44100, 736, 100},   // 99 measured
      {44100, 368, 199},   // 200 %
      {44100, 245, 300},   // 300 %
      {22050, 368, 100},
      {44100, 2208, 33},   // a back end that fell behind asks for three frames
      {44100, 0, 100},
      {44100, -5, 100},
      {11025, 100000, 100},   // measures 0
  };
  for (const Case &c : cases) {
    SampleRecord record = request(c.rate, c.count);
    frontend_sound_mix(&record);
    EXPECT_EQ(frontend_speed_percent, c.speed) << c.rate << " Hz, " << c.count << " pairs";
  }
}

// A volume of 256 is unity and results round down: -1001 * 128 / 256 is -500.5 and becomes -501,
// while +1001 gives 500. The lower limit is -32767, so -32768 changes even at unity.
TEST_F(SoundTest, volume_scales_and_clamps_symmetrically) {
  struct Case {
    s32 volume;
    s16 in, out;
  } cases[] = {
      {256, 10000, 10000}, {256, -32768, -32767}, {1000, 10000, 32767}, {1000, -10000, -32767},
      {128, 1001, 500},    {128, -1001, -501},    {0, 12345, 0},        {300, 256, 300},
  };
  for (const Case &c : cases) {
    frontend_volume = c.volume;
    buffer.assign(4, c.in);
    // The length counts single values, not pairs; the buffer holds exactly four here.
    sound_apply_volume(buffer.data(), 4);
    EXPECT_EQ(buffer[0], c.out) << "volume " << c.volume << " on " << c.in;
    EXPECT_EQ(buffer[3], c.out);
  }
}

TEST_F(SoundTest, systems_without_a_mixer_give_silence_over_the_whole_request) {
  // Mono or 8-bit settings do not shrink the fill: the buffer is always 16-bit stereo.
  for (s32 bits : {16, 8}) {
    for (s32 stereo : {1, 0}) {
      // Refilled on each pass, otherwise zeros from the previous one would satisfy the checks.
      buffer.assign(buffer.size(), 0x1234);
      SampleRecord record{buffer.data(), 44100, bits, stereo, 736, 1};
      EXPECT_EQ(frontend_sound_mix(&record), -1);
      for (s32 i = 0; i < 736 * 2; i++) ASSERT_EQ(buffer[i], 0) << bits << " bits, stereo " << stereo;
      EXPECT_EQ(buffer[736 * 2], 0x1234) << "nothing past the request";
    }
  }
}

TEST_F(SoundTest, wav_recording_of_n_frames_has_matching_sizes) {
  for (s32 rate : {44100, 22050}) {
    std::string path = temp_name("rec.WAV");
    // The name has to be set before the start, because its extension selects the format. Upper
    // case is accepted too.
    std::snprintf(record_file_name, sizeof record_file_name, "%s", path.c_str());
    ASSERT_EQ(recorder_start(), 0);
    EXPECT_EQ(record_mode, RECORD_WAV);
    // One frame's worth of pairs at either rate: 736 at 44100 Hz, 368 at 22050 Hz.
    s32 frames = 7, count = rate * 736 / 44100;
    for (s32 i = 0; i < frames; i++) {
      SampleRecord record = request(rate, count);
      frontend_sound_mix(&record);
    }
    EXPECT_EQ(recorder_stop(), 0);
    EXPECT_EQ(record_mode, RECORD_OFF);
    std::vector<u8> data = read_file(path);
    u32 size = (u32)count * 4 * frames;
    // Fatal on mismatch, since the header comparison below reads 44 bytes of data unchecked.
    ASSERT_EQ(data.size(), 44 + size);
    // Every byte of the header: RIFF, size - 8, WAVE, a 16-byte PCM format
    // block for 16-bit stereo at the rate, then the data chunk's size.
    std::vector<u8> header = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
                              2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    // Stores v least significant byte first, whatever the host's byte order.
    auto put = [&](size_t at, u32 v) {
      for (int i = 0; i < 4; i++) header[at + i] = (u8)(v >> (8 * i));
    };
    put(4, size + 36);
    put(24, (u32)rate);
    put(28, (u32)rate * 4);
    put(40, size);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), data.begin())) << "rate " << rate;
    std::remove(path.c_str());
  }
}

TEST_F(SoundTest, raw_recording_has_no_header) {
  std::string path = temp_name("rec.raw");
  std::snprintf(record_file_name, sizeof record_file_name, "%s", path.c_str());
  ASSERT_EQ(recorder_start(), 0);
  SampleRecord record = request(44100, 736);
  frontend_sound_mix(&record);
  recorder_stop();
  EXPECT_EQ(read_file(path).size(), 736u * 4);
  std::remove(path.c_str());
}

TEST_F(SoundTest, a_sound_log_starts_with_the_magic_and_the_system_code) {
  struct Case {
    s32 system;
    const char *head;
  } cases[] = {{SYSTEM_PCE, "VEXO Sound File PC"}, {SYSTEM_FC, "VEXO Sound File FC"}, {SYSTEM_GB, "VEXO Sound File GB"}};
  for (const Case &c : cases) {
    std::string path = temp_name("log.SND");
    // Set before the start because the two letters after the 16-byte magic depend on the system.
    frontend_system_type = c.system;
    std::snprintf(record_file_name, sizeof record_file_name, "%s", path.c_str());
    ASSERT_EQ(recorder_start(), 0);
    EXPECT_EQ(record_mode, RECORD_SOUND_LOG);
    recorder_stop();
    std::vector<u8> data = read_file(path);
    ASSERT_GE(data.size(), 18u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 18), c.head);
    std::remove(path.c_str());
  }
}

TEST_F(SoundTest, refused_recordings_create_no_file) {
  struct Case {
    const char *name;
    s32 system;
  } cases[] = {
      {"x.mp3", SYSTEM_GAMES},
      {"noext", SYSTEM_GAMES},
      {"x.snd", SYSTEM_GAMES},   // the games have no sound log
      {"x.snd", SYSTEM_SFC},     // the sound-log player refuses "SF" logs
  };
  for (const Case &c : cases) {
    std::string path = temp_name(c.name);
    // A leftover from an earlier run would make the existence check below fail wrongly.
    std::remove(path.c_str());
    frontend_system_type = c.system;
    std::snprintf(record_file_name, sizeof record_file_name, "%s", path.c_str());
    EXPECT_EQ(recorder_start(), -1) << c.name;
    EXPECT_EQ(record_mode, RECORD_OFF);
    EXPECT_FALSE(file_exists(path)) << c.name;
  }
}

TEST_F(SoundTest, a_recording_through_the_command_loop_keeps_the_silence_of_the_games) {
  std::string path = temp_name("loop.wav");
  test_host.quit_after_frames = 12;
  test_host.on_frame = [&](s32 frame) {
    if (frame == 1) {
      // Posted from inside the running loop, so the start takes the command path instead of a
      // direct recorder_start() call.
      EXPECT_EQ(frontend_post_record_start(path.c_str()), 0);
    }
  };
  LaunchRecord *launch = frontend_build_launch_record("4zent");
  ASSERT_EQ(frontend_main(launch), 0);
  std::vector<u8> data = read_file(path);
  // Started after frame 1 was mixed, ended by the quit after frame 11 was mixed.
  ASSERT_EQ(data.size(), 44u + 736 * 4 * 10);
  for (size_t i = 44; i < data.size(); i++) ASSERT_EQ(data[i], 0);
  std::remove(path.c_str());
}

// Needs no fixture: the headless program runs as its own process, and the test sees just its exit
// status and its file.
TEST(HeadlessSound, wav_option_writes_every_mixed_frame) {
  std::string path = temp_name("headless.wav");
  std::remove(path.c_str());
  std::string command = std::string("'") + VEXO_HEADLESS_PATH + "' --frames 25 --option 2=512 --wav '" + path + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<u8> data = read_file(path);
  ASSERT_EQ(data.size(), 44u + 25 * 736 * 4);
  // With 25 frames of 2944 bytes the file has 73644 bytes, so the two size fields hold 73636 and
  // 73600.
  EXPECT_EQ(le32(data, 4), (u32)data.size() - 8);
  EXPECT_EQ(le32(data, 40), (u32)data.size() - 44);
  std::remove(path.c_str());
  std::string bad = std::string("'") + VEXO_HEADLESS_PATH + "' --option 2 >/dev/null 2>&1";
  EXPECT_NE(std::system(bad.c_str()), 0) << "an option needs ID=VALUE";
}

}  // namespace
