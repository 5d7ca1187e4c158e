/*
 * Tests the streams that states and saves go through, against files in a temporary directory and
 * against memory. For files, current_launch decides what stream_open works on: the given suffix
 * replaces the extension, so "game.pce" leads to "game.sta". The stream functions take no handle
 * and share one current stream, which is why a stream is closed before the next is opened. A
 * failed read marks that stream, so a load can read on and check at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/launch.h"
#include "frontend/sound.h"
#include "frontend/stream.h"
#include "test_host.h"

namespace {

struct StreamTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    test_host_reset();
    dir = test_temp_dir();
  }
  void launch(const std::string &name, u32 flags = LAUNCH_WRITABLE) {
    LaunchRecord *record = frontend_build_launch_record((dir + "/" + name).c_str());
    record->flags = flags;
    frontend_copy_launch_record(&current_launch, record);
  }
  // Writes 31 bytes: a 10-byte tag, then 1, 2, 4 and 5 bytes, then a 9-byte tag. Values wider than
  // their field lose the upper bits, so 0x1AB is stored as 0xAB. Tags carry no length or
  // terminator. Call launch() first, since it sets the file name.
  void write_sample_state() {
    ASSERT_EQ(stream_open(".sta", 1), 1);
    EXPECT_EQ(stream_write_tag("TEST state"), 0);
    EXPECT_EQ(stream_write_u8(0x1AB), 0);
    EXPECT_EQ(stream_write_u16(0x12345), 0);
    EXPECT_EQ(stream_write_u32(0xDEADBEEF), 0);
    u8 block[5] = {9, 8, 7, 6, 5};
    EXPECT_EQ(stream_write_block(block, 5), 0);
    EXPECT_EQ(stream_write_tag("TEST Next"), 0);
    stream_close();
  }
};

}  // namespace

TEST_F(StreamTest, every_primitive_round_trips_little_endian) {
  launch("game.pce");
  write_sample_state();
  std::vector<u8> bytes = test_read_file(dir + "/game.sta");
  std::vector<u8> expected = {'T', 'E', 'S', 'T', ' ', 's', 't', 'a', 't', 'e', 0xAB, 0x45, 0x23,
                              0xEF, 0xBE, 0xAD, 0xDE, 9, 8, 7, 6, 5};
  for (char c : std::string("TEST Next")) expected.push_back((u8)c);
  EXPECT_EQ(bytes, expected);

  // Opening to read returns the file's size, here 31, where opening to write returned 1.
  ASSERT_EQ(stream_open(".sta", 0), (s32)expected.size());
  EXPECT_EQ(stream_expect_tag("TEST state"), 0);
  EXPECT_EQ(stream_read_u8(), 0xABu);
  EXPECT_EQ(stream_read_u16(), 0x2345u);
  EXPECT_EQ(stream_read_u32(), 0xDEADBEEFu);
  u8 block[5];
  EXPECT_EQ(stream_read_block(block, 5), 0);
  EXPECT_EQ(block[4], 5);
  EXPECT_EQ(stream_tell(), 22);
  EXPECT_EQ(stream_expect_tag("TEST Next"), 0);
  EXPECT_EQ(stream_failed(), 0);
  EXPECT_EQ(stream_read_u8(), 0u);   // past the end reads 0 and marks the stream
  EXPECT_NE(stream_failed(), 0);
  stream_close();
}

TEST_F(StreamTest, truncated_files_fail_at_the_next_check) {
  launch("game.pce");
  write_sample_state();
  std::vector<u8> whole = test_read_file(dir + "/game.sta");
  // Cut points: inside the magic, inside the u16, inside the block, inside the last tag.
  for (size_t cut : {4u, 12u, 19u, 25u}) {
    test_write_file(dir + "/game.sta", std::vector<u8>(whole.begin(), whole.begin() + cut));
    ASSERT_GT(stream_open(".sta", 0), 0);
    // The number readers return the value, not a status, so a cut inside the u16 first reaches
    // failed through the block read.
    s32 failed = stream_expect_tag("TEST state");
    stream_read_u8();
    stream_read_u16();
    stream_read_u32();
    u8 block[5];
    failed |= stream_read_block(block, 5);
    failed |= stream_expect_tag("TEST Next");
    EXPECT_NE(failed, 0) << "cut at " << cut;
    EXPECT_NE(stream_failed(), 0);
    stream_close();
  }
}

TEST_F(StreamTest, tags_match_byte_for_byte) {
  launch("game.pce");
  ASSERT_EQ(stream_open(".sta", 1), 1);
  stream_write_tag("VEXO PC-Engine state file Version 0.37");
  stream_close();
  ASSERT_GT(stream_open(".sta", 0), 0);
  EXPECT_EQ(stream_expect_tag("VEXO PC-Engine state file Version 0.38"), -1);
  stream_close();
}

TEST_F(StreamTest, writes_need_a_writable_launch_and_replace_the_file_whole) {
  launch("game.gb", 0);
  EXPECT_EQ(stream_open(".sav", 1), 0);
  launch("game.gb");
  test_write_file(dir + "/game.sav", {1, 2, 3, 4});
  ASSERT_EQ(stream_open(".sav", 1), 1);
  stream_write_u8(7);
  // While the write is open the old file is still whole.
  EXPECT_EQ(test_read_file(dir + "/game.sav"), (std::vector<u8>{1, 2, 3, 4}));
  stream_close();
  EXPECT_EQ(test_read_file(dir + "/game.sav"), (std::vector<u8>{7}));
  EXPECT_FALSE(test_read_file(dir + "/game.sav.tmp").size());

  // The same kind of replacement, but given up: file_abort drops the 9 and the old 7 stays.
  ASSERT_EQ(file_open_replace((dir + "/game.sav").c_str()), 1);
  stream_write_u8(9);
  file_abort();
  EXPECT_EQ(test_read_file(dir + "/game.sav"), (std::vector<u8>{7}));
}

TEST_F(StreamTest, memory_images_read_from_their_position) {
  u8 image[6] = {1, 2, 3, 4, 5, 6};
  current_launch.kind = SOURCE_MEMORY;
  current_launch.image = image;
  current_launch.image_size = 6;
  current_launch.flags = LAUNCH_WRITABLE;
  EXPECT_EQ(stream_open(".sav", 0), 0);   // companion files don't exist for memory images
  ASSERT_EQ(stream_open(nullptr, 0), 6);
  // Takes four of the six bytes. The block of 4 then fails without moving the position, so the u16
  // still finds 5 and 6.
  EXPECT_EQ(stream_read_u32(), 0x04030201u);
  u8 rest[4];
  EXPECT_EQ(stream_read_block(rest, 4), -1);   // all or nothing
  EXPECT_EQ(stream_read_u16(), 0x0605u);
  EXPECT_EQ(stream_write_u8(1), 0);            // writes are ignored
  stream_close();
  EXPECT_EQ(current_launch.read_pos, 0);
  // The image is local to this test, so the launch must not go on pointing the streams at it.
  current_launch.kind = SOURCE_FILE;
}

TEST_F(StreamTest, memory_snapshot_round_trip) {
  ASSERT_EQ(stream_begin_memory_write(), 0);
  EXPECT_EQ(stream_open(".sav", 1), 0);   // companion files are left alone meanwhile
  stream_write_tag("SNAP");
  for (u32 i = 0; i < 100000; i++) stream_write_u8(i);
  u8 *data = nullptr;
  s32 size = 0;
  EXPECT_EQ(stream_end_memory_write(&data, &size), 0);
  ASSERT_EQ(size, 100004);
  ASSERT_EQ(stream_begin_memory_read(data, size), 0);
  EXPECT_EQ(stream_expect_tag("SNAP"), 0);
  EXPECT_EQ(stream_read_u8(), 0u);
  EXPECT_EQ(stream_read_u8(), 1u);
  stream_end_memory_read();
  // The snapshot buffer belongs to the caller, who frees it once reading from it has ended.
  mem_free(&data);
}

TEST_F(StreamTest, opening_a_file_ends_a_running_wav_recording) {
  launch("game.pce");
  text_copy(record_file_name, (dir + "/take.wav").c_str());
  ASSERT_EQ(recorder_start(), 0);
  s16 samples[736 * 2] = {};
  SampleRecord record = {samples, 44100, 16, 1, 736, 1};
  frontend_sound_mix(&record);
  write_sample_state();   // the recording is completed first
  EXPECT_EQ(record_mode, RECORD_OFF);
  std::vector<u8> wav = test_read_file(dir + "/take.wav");
  ASSERT_EQ(wav.size(), 44u + 736 * 4);
  u32 data_size = wav[40] | wav[41] << 8 | wav[42] << 16 | (u32)wav[43] << 24;
  EXPECT_EQ(data_size, 736u * 4);
  // 31 bytes are the sample state alone, so no sound data went into this file.
  EXPECT_EQ(test_read_file(dir + "/game.sta").size(), 31u);
}
