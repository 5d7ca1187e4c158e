// The Disk System test disk, booted through the command loop from the drive:
// the BIOS file loader brings it up and it lists its timer-IRQ tests, each
// marked O (passed) or X (failed).
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

#include "fc/fds.h"
#include "fc/memory.h"
#include "fc/ppu.h"
#include "frontend/app.h"
#include "frontend/disk_drive.h"
#include "frontend/disk_image.h"
#include "frontend/frontend.h"
#include "support/reference.h"
#include "support/test_host.h"

namespace {

struct TestLine {
  std::string name;
  bool passed;
};

// The result list: rows of the first nametable holding 'O' or 'X' in column 5
// and the test's name from column 10 (the disk's font is ASCII).
std::vector<TestLine> result_lines() {
  std::vector<TestLine> lines;
  for (int row = 0; row < 30; row++) {
    const u8 *text = fc_ppu_nametable_ram + row * 32;
    if (text[5] != 'O' && text[5] != 'X') continue;
    std::string name;
    for (int col = 10; col < 32; col++) name += (text[col] >= 0x20 && text[col] < 0x7F) ? (char)text[col] : ' ';
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    lines.push_back({name, text[5] == 'O'});
  }
  return lines;
}

// The lines this design passes, by its rules for the timer: a nonzero write
// to $4022 arms a one-shot count from the reload value (113 a line end) and a
// write of 0 stops it; $4023 does not gate it; bit 1 of $4022 is no repeat
// mode; and its request is made at one line end only, not held until
// acknowledged. So the tests of arming, counting, reloading and stopping pass,
// and so do the tests that an acknowledgement ends the request; the tests of
// $4023 gating, of repeating, and of a request left pending by a register
// write cannot.
const char *const kPassedByDesign[] = {
    "No Irq At Start",       "Trigger 1 IRQ",         "IRQ when rvalue = 0",   "Reload val not reset",
    "Can Ack w/ W:$4022:0",  "Can Ack w/ W:$4023:0",  "2x W:4022 Delays IRQ",  "Set RelVal DskRg Off",
    "4022:0 stops irq ctr",  "4022:0 not reset rval",
};

}  // namespace

TEST(FdsProgram, test_disk_boots_from_the_drive_and_lists_its_results) {
  test_host_reset();
  disk_drive_init();
  std::string path = test_data_path("nes/fds/fdsirqtests.fds");
  ASSERT_EQ(frontend_load_disk_image(path.c_str()), 0) << "missing test data " << path;
  test_host.quit_after_frames = 600;
  test_host.keep_samples = true;
  s32 system = -1;
  // The list of results at the end is kept as a reference; the disk plays no sound.
  ReferenceFrames references{"tests/fc/references", "fdsirqtests", {599}, false};
  test_host.on_frame = [&](s32 frame) {
    if (frame == 1) system = frontend_system_type;
    references.on_frame(frame);
  };
  // The games' request, as the title's "DISK" entry reopens it: with a disk
  // in the drive the open boots the Disk System instead.
  EXPECT_EQ(frontend_main(frontend_build_launch_record("4zent")), 0);
  EXPECT_EQ(system, SYSTEM_FC);
  EXPECT_EQ(fds_boot_flag, 1);
  std::vector<TestLine> lines = result_lines();
  EXPECT_EQ(lines.size(), 21u);
  for (const char *name : kPassedByDesign) {
    auto line = std::find_if(lines.begin(), lines.end(), [&](const TestLine &l) { return l.name == name; });
    ASSERT_NE(line, lines.end()) << "no line \"" << name << "\"";
    EXPECT_TRUE(line->passed) << name;
  }
  std::string failures = references.check(test_host.samples);
  EXPECT_TRUE(failures.empty()) << failures;
  disk_drive_free();
}

// A disk image on the command line goes into the drive and its own path, which
// no system claims, boots it; an unreadable one leaves the drive empty.
TEST(FdsProgram, disk_image_on_the_command_line_boots_the_disk_system) {
  struct Case {
    std::string path;
    s32 system;
  } cases[] = {{test_data_path("nes/fds/fdsirqtests.fds"), SYSTEM_FC},
               {test_temp_dir() + "/missing.fds", SYSTEM_GAMES}};
  for (const Case &c : cases) {
    test_host_reset();
    test_host.quit_after_frames = 60;
    s32 system = -1, boot = -1;
    test_host.on_frame = [&](s32 frame) {
      if (frame == 1) {
        system = frontend_system_type;
        boot = fds_boot_flag;
      }
    };
    EXPECT_EQ(app_main(c.path.c_str()), 0) << c.path;
    EXPECT_EQ(system, c.system) << c.path;
    EXPECT_EQ(boot, c.system == SYSTEM_FC ? 1 : 0) << c.path;
  }
}

TEST(FdsProgram, only_fds_and_fam_files_are_disk_images) {
  struct Case {
    const char *path;
    bool disk;
  } cases[] = {{"a/game.fds", true}, {"GAME.FAM", true}, {"game.nes", false}, {"fds", false}, {"x.fds/y", false}};
  for (const Case &c : cases) EXPECT_EQ(frontend_is_disk_image_path(c.path), c.disk) << c.path;
  test_host_reset();
  disk_drive_init();
  EXPECT_EQ(frontend_load_disk_image((test_temp_dir() + "/none.fds").c_str()), -1);
  EXPECT_EQ(disk_drive_selected_side(), -1);
  ASSERT_EQ(frontend_load_disk_image(test_data_path("nes/fds/fdsirqtests.fds").c_str()), 0);
  EXPECT_EQ(disk_drive_selected_side(), 0);
  EXPECT_NE(disk_drive_present(), 0);   // at once: the side did not change
  disk_drive_free();
}
