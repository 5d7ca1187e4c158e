/*
 * Checks the disk drive module with small image files that are written to a temporary folder and
 * loaded back by path. The fixture initialises the drive before a test body runs and shuts it down
 * afterwards. The selected side, the head position and the change delay persist between calls, so
 * the checks depend on call order: even asking whether a disk is present uses up part of the
 * delay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/disk_drive.h"
#include "frontend/ops.h"
#include "test_host.h"

namespace {

std::vector<u8> side_bytes(u8 marker, size_t size) {
  static constexpr u8 head[] = {0x01, 0x2A, 0x4E, 0x49, 0x4E};
  // The buffer is at least as long as the header so the copy cannot overrun it; the final resize
  // then cuts it for smaller sizes.
  std::vector<u8> side(std::max(size, sizeof head), marker);
  std::copy(std::begin(head), std::end(head), side.begin());
  side.resize(size);
  return side;
}

struct DiskDriveTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    test_host_reset();
    dir = test_temp_dir();
    disk_drive_init();
  }
  void TearDown() override { disk_drive_shutdown(); }
  // Every call writes to the same path, so a test must load one image before it builds the next.
  std::string image(const std::vector<std::vector<u8>> &parts) {
    std::vector<u8> bytes;
    for (auto &p : parts) bytes.insert(bytes.end(), p.begin(), p.end());
    std::string path = dir + "/disk.fds";
    test_write_file(path, bytes);
    return path;
  }
};

}  // namespace

TEST_F(DiskDriveTest, images_split_into_sides_at_each_header) {
  std::vector<u8> header = {'F', 'D', 'S', 0x1A, 4, 0, 0, 0};
  // Two concatenated two-sided disks: four sides in file order.
  std::string path = image({header, side_bytes(0xA1, 100), side_bytes(0xB1, 60), header, side_bytes(0xA2, 80),
                            side_bytes(0xB2, 40)});
  ASSERT_EQ(disk_drive_load_image(path.c_str()), 0);
  EXPECT_EQ(disk_drive_side_count(), 4);
  EXPECT_EQ(disk_drive_selected_side(), 0);
  const u8 markers[4] = {0xA1, 0xB1, 0xA2, 0xB2};
  const s32 lengths[4] = {100, 68, 80, 40};   // side 1 also holds the second disk's file header
  for (s32 side = 0; side < 4; side++) {
    disk_drive_select_side(side);
    u8 b = 0;
    disk_drive_read_byte(&b);
    EXPECT_EQ(b, 0x01) << side;
    for (s32 i = 0; i < 5; i++) disk_drive_step_forward();
    disk_drive_read_byte(&b);
    EXPECT_EQ(b, markers[side]) << side;
    // The head already stands at 5, so this loop leaves it one past the last byte, at offset 100
    // for side 0.
    for (s32 i = 5; i < lengths[side]; i++) disk_drive_step_forward();
    disk_drive_read_byte(&b);
    EXPECT_EQ(b, 0) << "past the end of side " << side << " reads as gap";
  }
  // A failed load also drops the four sides loaded before it.
  EXPECT_EQ(disk_drive_load_image((dir + "/missing.fds").c_str()), -1);
  EXPECT_EQ(disk_drive_side_count(), 0);
}

TEST_F(DiskDriveTest, changing_sides_hides_the_disk_for_the_change_delay) {
  ASSERT_EQ(disk_drive_load_image(image({side_bytes(1, 50), side_bytes(2, 50)}).c_str()), 0);
  EXPECT_EQ(disk_drive_present(), 1);
  disk_drive_select_side(0);   // the same side: no delay
  EXPECT_EQ(disk_drive_present(), 1);
  disk_drive_select_side(1);
  // Each query answers 0 and counts the delay down by one, so exactly DISK_CHANGE_DELAY calls fail
  // before the disk shows up.
  for (s32 i = 0; i < DISK_CHANGE_DELAY; i++) ASSERT_EQ(disk_drive_present(), 0) << i;
  EXPECT_EQ(disk_drive_present(), 1);
  disk_drive_select_side(-1);
  // With no side selected, running the delay out must not make a disk appear.
  for (s32 i = 0; i < DISK_CHANGE_DELAY; i++) disk_drive_present();
  EXPECT_EQ(disk_drive_present(), 0);
  EXPECT_EQ(disk_drive_ops->disk_present(), 0);
}

TEST_F(DiskDriveTest, without_a_side_nothing_moves_and_the_head_never_goes_below_zero) {
  ASSERT_EQ(disk_drive_load_image(image({std::vector<u8>(30, 7)}).c_str()), 0);
  EXPECT_EQ(disk_drive_side_count(), 0);   // no header: no side
  u8 b = 0x55;
  disk_drive_read_byte(&b);
  EXPECT_EQ(b, 0x55);
  disk_drive_step_forward();
  EXPECT_EQ(disk_drive_head(), 0);

  ASSERT_EQ(disk_drive_load_image(image({side_bytes(3, 20)}).c_str()), 0);
  disk_drive_step_back();
  EXPECT_EQ(disk_drive_head(), 0);
  disk_drive_write_byte(0x99);
  disk_drive_read_byte(&b);
  EXPECT_EQ(b, 0x99);   // writes stay in memory
  disk_drive_step_forward();
  disk_drive_rewind();
  EXPECT_EQ(disk_drive_head(), 0);
}

TEST_F(DiskDriveTest, a_header_cut_at_the_end_of_the_image_is_no_side) {
  // Only the first three of the five header bytes fit before the image ends.
  std::vector<u8> tail = {0x01, 0x2A, 0x4E};
  ASSERT_EQ(disk_drive_load_image(image({side_bytes(4, 10), tail}).c_str()), 0);
  EXPECT_EQ(disk_drive_side_count(), 1);
}
