// The Linux CD-ROM drive layer without hardware: a folder with no drive, a
// device name that is no CD-ROM drive, and the table-of-contents readers over
// hand-made READ TOC buffers, including headers and buffers that disagree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/ops.h"
#include "frontend/settings.h"
#include "frontend/cdrom_toc.h"
#include "host/posix/cdrom.h"
#include "support/test_host.h"

namespace {

struct DriveLayerFixture : ::testing::Test {
  std::string dir;
  void SetUp() override {
    test_host_reset();
    dir = test_temp_dir();
    cdrom_set_device_folder(dir.c_str());
  }
  void TearDown() override {
    cdrom_layer_shutdown();
    cdrom_set_device_folder(nullptr);
  }
};

TEST_F(DriveLayerFixture, no_drive_publishes_a_table_that_answers_as_no_drive) {
  ASSERT_EQ(cdrom_layer_init(), 0);
  ASSERT_NE(cd_drive_ops, nullptr);
  EXPECT_EQ(cdrom_drive_count(), 0);
  EXPECT_EQ(cd_drive_ops->init(), -1);
  u8 buffer[2048];
  for (u8 &b : buffer) b = 0x5A;
  EXPECT_EQ(cd_drive_ops->read_sector(buffer, 16), 0);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(buffer[2047], 0x5A);
  EXPECT_EQ(cd_drive_ops->track_count(), 0);
  EXPECT_EQ(cd_drive_ops->track_start(1), 0);
  EXPECT_EQ(cd_drive_ops->disc_length(), 0);
  cd_drive_ops->play(150, 0, 0);
  cd_drive_ops->stop();
  cd_drive_ops->resume();
  cd_drive_ops->finalize();
  cdrom_layer_shutdown();
  EXPECT_EQ(cd_drive_ops, nullptr);
}

TEST_F(DriveLayerFixture, a_device_that_is_no_cd_drive_is_not_opened) {
  ASSERT_TRUE(test_write_file(dir + "/sr0", std::vector<u8>(4096, 1)));
  ASSERT_TRUE(test_write_file(dir + "/sr2", std::vector<u8>(4096, 2)));
  ASSERT_EQ(cdrom_layer_init(), 0);
  EXPECT_EQ(cdrom_drive_count(), 2);
  EXPECT_EQ(std::string(cdrom_drive_name(1)), dir + "/sr2");
  EXPECT_EQ(std::string(cdrom_drive_name(2)), "");
  for (s32 setting : {-1, 1, 2, 9}) {
    settings_active[SLOT_CDROM_DRIVE] = setting;
    EXPECT_EQ(cdrom_init(), -1) << setting;
  }
  u8 buffer[2048] = {};
  EXPECT_EQ(cdrom_read_sector(buffer, 0), 0);
  EXPECT_EQ(buffer[0], 0);
  settings_active[SLOT_CDROM_DRIVE] = 1;
}

TEST_F(DriveLayerFixture, the_cdrom_link_is_used_when_there_is_no_sr_device) {
  ASSERT_TRUE(test_write_file(dir + "/cdrom", std::vector<u8>(16, 0)));
  ASSERT_EQ(cdrom_layer_init(), 0);
  EXPECT_EQ(cdrom_drive_count(), 1);
  EXPECT_EQ(std::string(cdrom_drive_name(0)), dir + "/cdrom");
}

// A READ TOC answer: tracks from 1 with their control nibbles and LBAs, then the lead-out.
static std::vector<u8> toc_of(const std::vector<std::pair<u8, s32>> &tracks, s32 lead_out) {
  std::vector<u8> toc(4);
  s32 n = (s32)tracks.size() + 1;
  s32 length = 2 + n * 8;
  toc[0] = (u8)(length >> 8);
  toc[1] = (u8)length;
  toc[2] = 1;
  toc[3] = (u8)tracks.size();
  auto add = [&](u8 track, u8 control, s32 lba) {
    const u8 d[8] = {0, (u8)(0x10 | control), track, 0, (u8)(lba >> 24), (u8)(lba >> 16), (u8)(lba >> 8), (u8)lba};
    toc.insert(toc.end(), d, d + 8);
  };
  for (size_t i = 0; i < tracks.size(); i++) add((u8)(i + 1), tracks[i].first, tracks[i].second);
  add(0xAA, 0, lead_out);
  return toc;
}

TEST(DriveLayerToc, tracks_data_tracks_and_the_lead_out) {
  std::vector<u8> toc = toc_of({{0x4, 0}, {0x0, 4500}, {0x2, 0x12345}, {0x4, 0x20000}}, 199850);
  s32 size = (s32)toc.size();
  EXPECT_EQ(cdrom_toc_last_track(toc.data(), size), 4);
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), size, 1), -150);   // a data track at LBA 0
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), size, 2), 4650);
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), size, 3), 0x12345 + 150);   // copy-permitted audio stays audio
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), size, 4), -(0x20000 + 150));
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), size, 5), 200000);   // the lead-out
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), size, 6), 0);
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), size, 0), 0);
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), size, 100), 0);
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), size, -3), 0);
}

TEST(DriveLayerToc, entries_are_checked_against_the_buffer_and_the_header_length) {
  std::vector<u8> toc = toc_of({{0, 0}, {0, 1000}, {0, 2000}}, 3000);
  s32 size = (s32)toc.size();
  // A buffer cut inside the third descriptor: only the first two are read.
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), 4 + 2 * 8 + 5, 2), 1150);
  EXPECT_EQ(cdrom_toc_track_start(toc.data(), 4 + 2 * 8 + 5, 3), 0);
  // A header that claims less than the buffer holds: what lies past it is not an entry.
  std::vector<u8> short_header = toc;
  short_header[1] = 2 + 8;
  EXPECT_EQ(cdrom_toc_track_start(short_header.data(), size, 1), 150);
  EXPECT_EQ(cdrom_toc_track_start(short_header.data(), size, 2), 0);
  // A header that claims far more than the buffer: bounded by the buffer.
  std::vector<u8> long_header = toc;
  long_header[0] = 0xFF;
  EXPECT_EQ(cdrom_toc_track_start(long_header.data(), size, 4), 3150);
  EXPECT_EQ(cdrom_toc_track_start(long_header.data(), size, 5), 0);
  // Too short for a header, or no buffer at all.
  EXPECT_EQ(cdrom_toc_last_track(toc.data(), 3), 0);
  EXPECT_EQ(cdrom_toc_last_track(nullptr, 804), 0);
  EXPECT_EQ(cdrom_toc_track_start(nullptr, 804, 1), 0);
}

TEST(DriveLayerToc, frames_become_minutes_seconds_and_frames) {
  struct Case {
    s32 frames;
    u8 m, s, f;
  } cases[] = {{30000, 6, 40, 0}, {200000, 44, 26, 50}, {150, 0, 2, 0}, {74, 0, 0, 74}, {450000 + 75, 0, 1, 0}};
  for (const Case &c : cases) {
    u8 msf[3];
    cdrom_frames_to_msf(c.frames, msf);
    EXPECT_EQ(msf[0], c.m) << c.frames;
    EXPECT_EQ(msf[1], c.s) << c.frames;
    EXPECT_EQ(msf[2], c.f) << c.frames;
  }
}

TEST(DriveLayerAnswers, inquiry_answers_name_cd_rom_drives_only) {
  u8 data[CDROM_INQUIRY_BYTES] = {5, 0x80, 2, 2, 31};
  std::memcpy(data + 8, "VENDOR  A CD DRIVE\x01     1.0a", 28);
  char entry[36];
  ASSERT_TRUE(cdrom_inquiry_entry(data, sizeof data, 1, 6, entry, sizeof entry));
  EXPECT_STREQ(entry, "VENDOR  A CD DRIVE      1.0a (1:6)");   // a control character shows as a space
  // The device type is the low five bits; the qualifier above them does not matter.
  data[0] = 0x25;
  EXPECT_TRUE(cdrom_inquiry_entry(data, sizeof data, 0, 0, entry, sizeof entry));
  for (u8 type : {0, 1, 4, 7, 0x1F}) {
    data[0] = type;
    EXPECT_FALSE(cdrom_inquiry_entry(data, sizeof data, 0, 0, entry, sizeof entry)) << (int)type;
  }
  // The text reaches only as far as the answer and its additional length.
  data[0] = 5;
  data[4] = 10;   // bytes 5..14
  ASSERT_TRUE(cdrom_inquiry_entry(data, sizeof data, 0, 3, entry, sizeof entry));
  EXPECT_STREQ(entry, "VENDOR  (0:3)");
  data[4] = 31;
  ASSERT_TRUE(cdrom_inquiry_entry(data, 12, 0, 3, entry, sizeof entry));
  EXPECT_STREQ(entry, "VEND (0:3)");
  data[4] = 0;
  ASSERT_TRUE(cdrom_inquiry_entry(data, sizeof data, 2, 1, entry, sizeof entry));
  EXPECT_STREQ(entry, " (2:1)");
  EXPECT_FALSE(cdrom_inquiry_entry(data, 0, 0, 0, entry, sizeof entry));
  // A small entry is cut, never overrun.
  data[4] = 31;
  char small[8];
  ASSERT_TRUE(cdrom_inquiry_entry(data, sizeof data, 0, 3, small, sizeof small));
  EXPECT_STREQ(small, "VENDOR ");
}

TEST(DriveLayerAnswers, aspi_completions_and_the_unit_attention_retry) {
  u8 sense[14] = {0x70, 0, 6};
  struct Case {
    u8 status, adapter, target, code;
    s32 outcome;
  } cases[] = {
      {ASPI_STATUS_DONE, 0, 0, 0, 0},
      {ASPI_STATUS_DONE, 0x11, 0, 0, -1},   // a host-adapter fault (selection time-out)
      {ASPI_STATUS_ERROR, 0, 0, 0, 0},
      {ASPI_STATUS_ERROR, 0, 2, 0x28, CDROM_SEND_AGAIN},   // medium changed
      {ASPI_STATUS_ERROR, 0, 2, 0x29, CDROM_SEND_AGAIN},   // power on, reset
      {ASPI_STATUS_ERROR, 0, 2, 0x21, 1},                  // past the end of the disc
      {ASPI_STATUS_ERROR, 0, 8, 0, -1},                    // busy
      {ASPI_STATUS_NO_DEVICE, 0, 0, 0, 1},
      {ASPI_STATUS_INVALID_ADAPTER, 0, 0, 0, -1},
      {ASPI_STATUS_PENDING, 0, 0, 0, -1},
  };
  for (const Case &c : cases) {
    sense[12] = c.code;
    EXPECT_EQ(cdrom_aspi_outcome(c.status, c.adapter, c.target, sense, sizeof sense), c.outcome)
        << (int)c.status << " " << (int)c.target << " " << (int)c.code;
  }
  // Without sense data a check condition is a plain error, never a retry.
  EXPECT_EQ(cdrom_aspi_outcome(ASPI_STATUS_ERROR, 0, 2, nullptr, 0), 1);
  EXPECT_EQ(cdrom_aspi_outcome(ASPI_STATUS_ERROR, 0, 2, sense, 12), 1);
}

TEST(DriveLayerAnswers, command_blocks) {
  u8 c[10];
  cdrom_read_sector_command(0x01020304, c);
  const u8 read[10] = {0x28, 0, 1, 2, 3, 4, 0, 0, 1, 0};
  EXPECT_EQ(std::memcmp(c, read, 10), 0);
  cdrom_read_toc_command(c);
  const u8 toc[10] = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
  EXPECT_EQ(std::memcmp(c, toc, 10), 0);
  cdrom_pause_command(1, c);
  EXPECT_EQ(c[0], 0x4B);
  EXPECT_EQ(c[8], 1);
  cdrom_pause_command(0, c);
  EXPECT_EQ(c[8], 0);
  u8 inquiry[6];
  cdrom_inquiry_command(inquiry);
  const u8 expected[6] = {0x12, 0, 0, 0, 36, 0};
  EXPECT_EQ(std::memcmp(inquiry, expected, 6), 0);
}

}  // namespace
