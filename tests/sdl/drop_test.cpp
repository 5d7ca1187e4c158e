// Files dropped on the main window: the first file of a drop opens, a ".bmp"
// becomes the skin, an over-long path is ignored.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "frontend/disk_drive.h"
#include "frontend/frontend.h"
#include "frontend/settings.h"
#include "host/sdl/drop.h"
#include "support/test_host.h"

namespace {

// Checks what a drop of files makes the frontend do, using real files in a temporary folder that
// is removed after each test. A drop runs as drop_begin, one drop_file per file, then
// drop_complete; drop_file returns 1 for a path it takes, and the outcome shows in the global
// command, the requested launch or the skin path. Those globals outlive a test, so the setup
// resets the command.
class Drop : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    test_host_reset();
    ASSERT_EQ(settings_apply(), 0);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char name[] = "/tmp/vexo-drop-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    for (const char *file : {"first.nes", "second.gb", "Skin.BMP"}) std::ofstream(folder + "/" + file) << "data";
    frontend_command = 0;
  }
  void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
};

TEST_F(Drop, only_the_first_file_of_a_drop_opens) {
  drop_begin();
  EXPECT_EQ(drop_file((folder + "/first.nes").c_str()), 1);
  EXPECT_EQ(drop_file((folder + "/second.gb").c_str()), 0);
  drop_complete();
  EXPECT_EQ(frontend_command, CMD_OPEN);
  ASSERT_NE(requested_launch.file_name, nullptr);
  EXPECT_EQ(std::string(requested_launch.file_name), folder + "/first.nes");

  // The next drop starts over.
  frontend_command = 0;
  drop_begin();
  EXPECT_EQ(drop_file((folder + "/second.gb").c_str()), 1);
  drop_complete();
  EXPECT_EQ(frontend_command, CMD_OPEN);
  EXPECT_EQ(std::string(requested_launch.file_name), folder + "/second.gb");
}

TEST_F(Drop, a_disk_image_goes_into_the_drive_and_opens) {
  disk_drive_init();
  // A 16-byte header followed by the first 15 bytes of a disk side. The fifth header byte is the
  // side count, 1, which the drive reports below.
  std::ofstream(folder + "/disk.fds", std::ios::binary) << std::string("FDS\x1a\x01", 5) << std::string(11, '\0')
                                                        << std::string("\x01*NINTENDO-HVC*", 15);
  drop_begin();
  EXPECT_EQ(drop_file((folder + "/disk.fds").c_str()), 1);
  drop_complete();
  EXPECT_EQ(disk_drive_side_count(), 1);
  EXPECT_EQ(disk_drive_selected_side(), 0);
  EXPECT_EQ(frontend_command, CMD_OPEN);
  EXPECT_EQ(std::string(requested_launch.file_name), folder + "/disk.fds");
  disk_drive_free();
}

TEST_F(Drop, a_bitmap_becomes_the_skin_and_opens_nothing) {
  drop_begin();
  // The extension matches in upper case as well. The file counts as taken, yet no open command
  // follows.
  EXPECT_EQ(drop_file((folder + "/Skin.BMP").c_str()), 1);
  drop_complete();
  EXPECT_EQ(frontend_command, 0);
  EXPECT_EQ(std::string(setting_paths[PATH_SKIN_FILE]), folder + "/Skin.BMP");
}

TEST_F(Drop, a_path_too_long_to_keep_is_ignored) {
  // The path is DROP_PATH_LIMIT + 5 characters long, so it exceeds the limit whether or not a
  // terminator is counted.
  std::string path = "/" + std::string(DROP_PATH_LIMIT, 'a') + ".nes";
  drop_begin();
  EXPECT_EQ(drop_file(path.c_str()), 0);
  EXPECT_EQ(drop_file((folder + "/first.nes").c_str()), 0);   // it was still the drop's first file
  drop_complete();
  EXPECT_EQ(frontend_command, 0);
  EXPECT_EQ(drop_file(nullptr), 0);
}

}  // namespace
