/*
 * Tests the path from a command line to a running system: the line becomes a path, the path a
 * launch record, the record and the file's bytes a system type, and posted commands drive the
 * loop. The fixture resets the test host and takes a temporary directory before each test. Launch
 * record, command slot and system type are globals, so tests set them directly or read them after
 * a call. Tests of the loop go through app_main and act from the host's on_frame callback, in the
 * middle of a running frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/launch.h"
#include "frontend/stream.h"
#include "test_host.h"

namespace {

struct FrontendTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    test_host_reset();
    dir = test_temp_dir();
  }
  std::string file(const std::string &name, const std::vector<u8> &bytes) {
    std::string path = dir + "/" + name;
    test_write_file(path, bytes);
    return path;
  }
  // Detection takes no argument and works on current_launch, so the flags must be in the record
  // before it is copied there.
  s32 detect(const std::string &path, u32 flags = LAUNCH_WRITABLE) {
    LaunchRecord *launch = frontend_build_launch_record(path.c_str());
    launch->flags = flags;
    frontend_copy_launch_record(&current_launch, launch);
    return frontend_detect_system();
  }
};

// Copies up to the first NUL and zero-fills the rest; text longer than size is cut. "NES\x1A" with
// size 64 gives four magic bytes and 60 zeros.
std::vector<u8> bytes_of(const char *text, size_t size) {
  std::vector<u8> v(size, 0);
  for (size_t i = 0; text[i] && i < size; i++) v[i] = (u8)text[i];
  return v;
}

}  // namespace

TEST(CommandLine, becomes_one_path) {
  // An empty line gives the name "4zent", but a lone quote gives an empty path, so the two must
  // stay apart. Quotes at the ends go, while blanks at the ends stay.
  struct Case {
    const char *line, *path;
  } cases[] = {
      {"", "4zent"},
      {"game.nes", "game.nes"},
      {"\"C:\\My Games\\a b.pce\"", "C:\\My Games\\a b.pce"},
      {"\"only leading.gb", "only leading.gb"},
      {"two words.gb", "two words.gb"},
      {"  blanks kept  ", "  blanks kept  "},
      {"\"", ""},
  };
  for (const Case &c : cases) {
    char out[PATH_CAPACITY];
    app_command_line_to_path(c.line, out, PATH_CAPACITY);
    EXPECT_STREQ(out, c.path) << "[" << c.line << "]";
  }
}

TEST_F(FrontendTest, canonical_path_takes_the_stored_letter_case_and_refuses_overlong_paths) {
  file("Game.GB", std::vector<u8>(32, 0));
  char out[PATH_CAPACITY];
  ASSERT_EQ(path_canonicalize(out, (dir + "/game.gb").c_str()), 0);
  EXPECT_EQ(std::string(out), dir + "/Game.GB");
  // No folder "sub" is made here, so "sub/.." has to be resolved in the text and not by entering
  // the folder.
  ASSERT_EQ(path_canonicalize(out, (dir + "/./sub/../Game.GB").c_str()), 0);
  EXPECT_EQ(std::string(out), dir + "/Game.GB");
  std::string long_path = dir + "/" + std::string(800, 'a');
  EXPECT_EQ(path_canonicalize(out, long_path.c_str()), -1);
}

TEST_F(FrontendTest, detection_by_forced_type_magic_and_extension) {
  // Zero bytes carry no magic, so these files are told apart by name and flags alone.
  std::vector<u8> plain(64, 0);
  std::vector<u8> nes = bytes_of("NES\x1A", 64);
  std::vector<u8> log = bytes_of("VEXO Sound File ", 64);
  struct Case {
    std::string name;
    std::vector<u8> bytes;
    u32 flags;
    s32 type;
  } cases[] = {
      {"x.pce", plain, LAUNCH_WRITABLE, SYSTEM_PCE},
      {"x.rom", plain, LAUNCH_WRITABLE, SYSTEM_PCE},
      {"x.nes", plain, LAUNCH_WRITABLE, SYSTEM_FC},
      {"game.GBC", plain, LAUNCH_WRITABLE, SYSTEM_GB},
      {"game.sgb", plain, LAUNCH_WRITABLE, SYSTEM_GB},
      {"gamegb", plain, LAUNCH_WRITABLE, SYSTEM_GB},
      {"x.cgb", plain, LAUNCH_WRITABLE, SYSTEM_GB},
      {"x.fig", plain, LAUNCH_WRITABLE, SYSTEM_SFC},
      {"x.smc", plain, LAUNCH_WRITABLE, SYSTEM_SFC},
      {"Game.SFC", plain, LAUNCH_WRITABLE, SYSTEM_SFC},
      {"magic.sfc", nes, LAUNCH_WRITABLE, SYSTEM_SFC},
      {"x.spc", plain, LAUNCH_WRITABLE, SYSTEM_SPC},
      {"magic.bin", nes, LAUNCH_WRITABLE, SYSTEM_FC},
      {"magic.pce", nes, LAUNCH_WRITABLE, SYSTEM_PCE},   // the extension decides last
      {"x.snd", log, LAUNCH_WRITABLE, SYSTEM_SOUND_LOG},
      {"x.snd", plain, LAUNCH_WRITABLE, SYSTEM_GAMES},   // a log is known by its magic only
      {"x.txt", plain, LAUNCH_WRITABLE, SYSTEM_GAMES},
      {"short.pce", std::vector<u8>(16, 0), LAUNCH_WRITABLE, SYSTEM_GAMES},
      {"empty.nes", {}, LAUNCH_WRITABLE, SYSTEM_GAMES},
      {"forced.txt", plain, LAUNCH_WRITABLE | 3, SYSTEM_GB},
      {"forced.txt", plain, LAUNCH_WRITABLE | 5, SYSTEM_SOUND_LOG},
      {"forced.nes", plain, LAUNCH_WRITABLE | 9, SYSTEM_FC},   // 6..15 let detection decide
  };
  // Names repeat with other contents (x.snd is first a log, then zeros), so each file must be
  // written and detected in the same pass.
  for (const Case &c : cases) {
    std::string path = file(c.name, c.bytes);
    EXPECT_EQ(detect(path, c.flags), c.type) << c.name;
  }
  EXPECT_EQ(detect(dir + "/missing.nes"), SYSTEM_GAMES);
  EXPECT_EQ(detect("4zent"), SYSTEM_GAMES);
}

TEST_F(FrontendTest, posting_refuses_a_second_command_and_clears_the_run_flag) {
  // Starts nonzero so that the clearing done by the post can be seen.
  frontend_running = -1;
  EXPECT_EQ(frontend_post_pause(), 0);
  EXPECT_EQ(frontend_running, 0);
  EXPECT_EQ(frontend_command, CMD_PAUSE);
  // A refused post returns the command already waiting, here CMD_PAUSE, and leaves the slot as it
  // was.
  EXPECT_EQ(frontend_post_quit(), CMD_PAUSE);
  EXPECT_EQ(frontend_post_save_state("x.sta"), CMD_PAUSE);
  EXPECT_EQ(frontend_command, CMD_PAUSE);
  // The slot is emptied by hand because no command loop runs here; otherwise the capture post
  // below would be refused.
  frontend_command = 0;
  current_launch.base_name = nullptr;
  frontend_copy_launch_record(&current_launch, frontend_build_launch_record("/g/game.nes"));
  // With a null name the capture file is named after the launched image: /g/game.nes gives
  // /g/game.bmp.
  EXPECT_EQ(frontend_post_capture(nullptr), 0);
  EXPECT_STREQ(capture_file_name, "/g/game.bmp");
}

TEST_F(FrontendTest, command_loop_runs_commands_until_quit) {
  // Frames are counted by the test host; each post happens inside a frame, as
  // a window message would.
  std::vector<s32> refused;
  test_host.on_frame = [&](s32 frame) {
    // Both posts fall in one frame, before the loop can take the first, so the second must return
    // CMD_PAUSE.
    if (frame == 2) {
      frontend_post_pause();
      refused.push_back(frontend_post_soft_reset());
    }
    if (frame == 4) {
      // Pause survives an open of another file.
      frontend_post_open(frontend_build_launch_record((dir + "/none.pce").c_str()));
    }
    if (frame == 6) frontend_post_quit();
  };
  s32 result = app_main("");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(test_host.frames, 7);
  EXPECT_EQ(refused, std::vector<s32>{CMD_PAUSE});
  EXPECT_EQ(frontend_paused, 1);
  EXPECT_EQ(frontend_system_type, SYSTEM_GAMES);
  EXPECT_TRUE(test_host.menus_destroyed);
}

TEST_F(FrontendTest, a_file_that_fails_to_open_falls_back_to_the_games_with_init_error) {
  // The extension picks the sound player, but 64 bytes of 0x55 are no sound file, so the open
  // fails only after detection.
  std::string bad = file("broken.spc", std::vector<u8>(64, 0x55));
  test_host.quit_after_frames = 3;
  // No frame may be skipped: the 97 expected below is the message's 100 frames less the three
  // drawn ones.
  test_host.on_frame = [](s32) { frontend_frame_skip = 0; };
  EXPECT_EQ(app_main(bad.c_str()), 0);
  EXPECT_EQ(frontend_system_type, SYSTEM_GAMES);
  ASSERT_NE(osd_message, nullptr);
  EXPECT_STREQ(osd_message, "Init Error");
  EXPECT_EQ(osd_message_frames, 97);   // shown on each of the three drawn frames
}

TEST_F(FrontendTest, saving_state_with_nothing_to_save_keeps_the_old_file) {
  std::string slot = dir + "/slot.st1";
  test_write_file(slot, {1, 2, 3});
  // The type is set without opening anything, so there is no state behind it to save.
  frontend_system_type = SYSTEM_SPC;
  text_copy(state_file_name, slot.c_str());
  EXPECT_EQ(frontend_save_state(), -1);
  // The save has to give up before it touches the file, or the old three bytes would be lost.
  EXPECT_EQ(test_read_file(slot), (std::vector<u8>{1, 2, 3}));
  EXPECT_EQ(frontend_load_state(), 0);   // a sound player loads nothing and goes on
}
