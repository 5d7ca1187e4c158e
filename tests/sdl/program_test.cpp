// Smoke tests of the real vexo program: it starts with and without a file,
// quits cleanly when its window is closed, and under a virtual X server its
// window shows exactly the picture the core drew.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "support/test_host.h"
#include "sdl/program_support.h"

namespace {

// An iNES header with no program banks: detected as a Famicom image and refused,
// so the program falls back to the built-in games and shows "Init Error".
std::vector<u8> refused_image() {
  std::vector<u8> bytes(64, 0);
  bytes[0] = 'N', bytes[1] = 'E', bytes[2] = 'S', bytes[3] = 0x1A;
  return bytes;
}

// The program under the dummy video and audio drivers, closed after `frames` frames.
int run_headless_program(const std::string &folder, const std::string &arguments, s32 frames) {
  std::string command = "cd " + shell_quoted(folder) + " && env XDG_CONFIG_HOME=" + shell_quoted(folder + "/config") +
                        " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VEXO_TEST_NO_DIALOGS=1 VEXO_TEST_QUIT_AFTER=" +
                        std::to_string(frames) + " timeout 60 " + shell_quoted(VEXO_BINARY_PATH) + " " + arguments +
                        " >" + shell_quoted(folder + "/out.txt") + " 2>&1";
  return exit_status(std::system(command.c_str()));
}

TEST(SdlProgram, built_in_games_run_and_a_closed_window_quits_with_exit_code_zero) {
  std::string folder = fresh_folder();
  EXPECT_EQ(run_headless_program(folder, "", 30), 0) << read_file(folder + "/out.txt");
  std::string ini = read_file(folder + "/config/vexo/vexo.ini");
  EXPECT_NE(ini.find("InputPlayer1Run=88"), std::string::npos) << "settings saved at exit:\n" << ini;
  EXPECT_NE(ini.find("SoundFrequnecy=44100"), std::string::npos);
}

TEST(SdlProgram, without_a_sound_device_the_program_runs_silent_after_the_message) {
  std::string folder = fresh_folder();
  ASSERT_EQ(std::system(("mkdir -p " + shell_quoted(folder + "/config/vexo")).c_str()), 0);
  std::string ini = "Language=1\n";
  write_file(folder + "/config/vexo/vexo.ini", std::vector<u8>(ini.begin(), ini.end()));
  std::string command = "cd " + shell_quoted(folder) + " && env XDG_CONFIG_HOME=" + shell_quoted(folder + "/config") +
                        " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=no-such-driver VEXO_TEST_NO_DIALOGS=1"
                        " VEXO_TEST_QUIT_AFTER=30 timeout 60 " + shell_quoted(VEXO_BINARY_PATH) + " >" +
                        shell_quoted(folder + "/out.txt") + " 2>&1";
  EXPECT_EQ(exit_status(std::system(command.c_str())), 0) << read_file(folder + "/out.txt");
  EXPECT_NE(read_file(folder + "/out.txt").find("Error: Sound Initialize Error"), std::string::npos)
      << read_file(folder + "/out.txt");
}

TEST(SdlProgram, sound_of_a_running_game_reaches_the_audio_device) {
  std::string image = test_data_path("pce/demos/beep.pce");
  ASSERT_TRUE(std::ifstream(image).good()) << "test data missing: " << image;
  std::string folder = fresh_folder(), audio = folder + "/audio.raw";
  // SDL's disk driver plays the device's 16-bit stereo stream into a file, at the device's pace.
  std::string command = "cd " + shell_quoted(folder) + " && env XDG_CONFIG_HOME=" + shell_quoted(folder + "/config") +
                        " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + shell_quoted(audio) +
                        " VEXO_TEST_NO_DIALOGS=1 VEXO_TEST_QUIT_AFTER=120 timeout 60 " +
                        shell_quoted(VEXO_BINARY_PATH) + " " + shell_quoted(image) + " >" +
                        shell_quoted(folder + "/out.txt") + " 2>&1";
  ASSERT_EQ(exit_status(std::system(command.c_str())), 0) << read_file(folder + "/out.txt");
  std::string samples = read_file(audio);
  // 120 frames are two seconds at 60 frames a second: at least one second of sound came out.
  EXPECT_GE(samples.size(), 44100u * 4) << read_file(folder + "/out.txt");
  EXPECT_GT(loud_samples(samples, 0), 1000) << "the beep should be heard";
}

TEST(SdlProgram, a_sound_device_that_stops_playing_does_not_hold_the_program) {
  std::string folder = fresh_folder();
  // The disk driver sleeps 3 s after each buffer it takes: the queue stops draining.
  // Waiting on it would take about half a minute for 20 frames; the push gives up
  // on a device silent for a second and starts over.
  std::string command = "cd " + shell_quoted(folder) + " && env XDG_CONFIG_HOME=" + shell_quoted(folder + "/config") +
                        " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" +
                        shell_quoted(folder + "/audio.raw") +
                        " SDL_DISKAUDIODELAY=3000 VEXO_TEST_NO_DIALOGS=1 VEXO_TEST_QUIT_AFTER=20 timeout 20 " +
                        shell_quoted(VEXO_BINARY_PATH) + " >" + shell_quoted(folder + "/out.txt") + " 2>&1";
  EXPECT_EQ(exit_status(std::system(command.c_str())), 0) << read_file(folder + "/out.txt");
}

TEST(SdlProgram, arguments_are_joined_into_one_path_with_its_blanks) {
  std::string folder = fresh_folder();
  ASSERT_EQ(std::system(("mkdir -p " + shell_quoted(folder + "/my games")).c_str()), 0);
  write_file(folder + "/my games/bad.nes", refused_image());
  // Two words on the command line name the one file "my games/bad.nes".
  EXPECT_EQ(run_headless_program(folder, shell_quoted(folder + "/my") + " " + shell_quoted("games/bad.nes"), 30), 0)
      << read_file(folder + "/out.txt");
}

TEST(SdlProgram, runs_a_game_image_and_quits_cleanly) {
  std::string image = test_data_path("nes/homebrew/thwaite.nes");
  ASSERT_TRUE(std::ifstream(image).good()) << "test data missing: " << image;
  std::string folder = fresh_folder();
  EXPECT_EQ(run_headless_program(folder, shell_quoted(image), 60), 0) << read_file(folder + "/out.txt");
}

// The colour a surface pixel shows on a 24-bit screen.
u32 shown_colour(const std::vector<u8> &surface, const FrameTarget &t, s32 x, s32 y) {
  const u8 *p = surface.data() + (size_t)y * t.pitch;
  switch (t.bits_per_pixel) {
    case 8: {   // the 6x6x6 cube at 10..225
      u8 index = p[x];
      if (index < 10 || index > 225) return 0;
      s32 i = index - 10;
      return (u32)(i % 6 * 50) << 16 | (u32)(i / 6 % 6 * 50) << 8 | (u32)(i / 36 * 50);
    }
    case 16: {   // 5-6-5, widened to 8 bits by repeating the top bits
      u32 v = (u32)p[2 * x] | (u32)p[2 * x + 1] << 8;
      u32 r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      return ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
    }
    case 24: return (u32)p[3 * x] | (u32)p[3 * x + 1] << 8 | (u32)p[3 * x + 2] << 16;
    default: return ((const u32 *)p)[x] & 0xFFFFFF;
  }
}

bool close_colours(u32 a, u32 b) {
  for (s32 shift = 0; shift < 24; shift += 8) {
    s32 d = (s32)((a >> shift) & 255) - (s32)((b >> shift) & 255);
    if (d < -4 || d > 4) return false;
  }
  return true;
}

struct WindowCase {
  s32 depth;         // DisplayDepth
  s32 screen_size;   // DisplayScreenSize
  u32 flags;         // what the core is given for that size
};

// Runs the program on a refused image under a virtual X server with the given
// settings file. The program keeps its picture once it has drawn a frame from
// frame 12 on; the script photographs the whole screen (the window sits at 0, 0)
// and closes the window.
struct XRun {
  std::string folder, image;
  s32 frame = -1, width = 0, height = 0;   // what the program reported when it held
  WindowDump dump;
};

void run_under_x(const std::string &ini, XRun *run) {
  run->folder = fresh_folder();
  const std::string &folder = run->folder;
  run->image = folder + "/bad.nes";
  write_file(run->image, refused_image());
  ASSERT_EQ(std::system(("mkdir -p " + shell_quoted(folder + "/config/vexo")).c_str()), 0);
  write_file(folder + "/config/vexo/vexo.ini", std::vector<u8>(ini.begin(), ini.end()));
  std::string ready = folder + "/ready.txt", dump_file = folder + "/window.xwd";
  // Under X the renderer loads the system's graphics driver, whose leaks (in a
  // library unloaded before exit) a sanitizer build cannot name or suppress; our
  // own leaks are checked by the runs under the dummy drivers.
  std::string script = "env XDG_CONFIG_HOME=" + shell_quoted(folder + "/config") +
                       " ASAN_OPTIONS=detect_leaks=0"
                       " SDL_AUDIODRIVER=dummy VEXO_TEST_NO_DIALOGS=1 VEXO_TEST_HOLD_AFTER=12 VEXO_TEST_READY=" +
                       shell_quoted(ready) + " " + shell_quoted(VEXO_BINARY_PATH) + " " + shell_quoted(run->image) +
                       " & pid=$!; for i in $(seq 300); do [ -s " + shell_quoted(ready) +
                       " ] && break; sleep 0.1; done; xwd -root -silent > " + shell_quoted(dump_file) +
                       "; kill -TERM $pid; wait $pid";
  std::string command = "cd " + shell_quoted(folder) +
                        " && timeout 90 " + xvfb_run() + " -s '-screen 0 1024x768x24 -wr' sh -c " + shell_quoted(script) +
                        " >" + shell_quoted(folder + "/out.txt") + " 2>&1";
  ASSERT_EQ(exit_status(std::system(command.c_str())), 0) << read_file(folder + "/out.txt");
  ASSERT_EQ(std::sscanf(read_file(ready).c_str(), "frame=%d width=%d height=%d", &run->frame, &run->width,
                        &run->height),
            3);
  ASSERT_TRUE(read_window_dump(dump_file, &run->dump));
}

TEST(SdlProgram, window_is_dragged_by_its_picture_and_keys_toggle_full_screen_and_quit) {
  std::string folder = fresh_folder();
  std::string geometry = folder + "/geometry.txt", dragged = folder + "/dragged.txt";
  // The left button drags the window by 100, 50 (below the top, where the menu bar shows); Alt+Enter goes full screen; Q (the stock quit key), held for a few frames, ends
  // the program by itself; the script never has to close the window.
  std::string script =
      "env XDG_CONFIG_HOME=" + shell_quoted(folder + "/config") +
      " ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy VEXO_TEST_NO_DIALOGS=1 " + shell_quoted(VEXO_BINARY_PATH) +
      " & pid=$!; xdotool search --sync --name 'Shooting Game' >/dev/null; sleep 1;"
      // The window's geometry into $1 once it has the text $2 (at most 5 s: the
      // program may be slow to take the last events).
      " geometry() { for i in $(seq 50); do xdotool search --name 'Shooting Game' getwindowgeometry > \"$1\";"
      " grep -q \"$2\" \"$1\" && return; sleep 0.1; done; };"
      " xdotool mousemove 10 100 mousedown 1; sleep 0.2; xdotool mousemove 60 130; sleep 0.2;"
      " xdotool mousemove 110 150; sleep 0.2; xdotool mouseup 1;"
      " geometry " + shell_quoted(dragged) + " 'Position: 100,50';"
      " xdotool keydown alt key Return keyup alt;"
      " geometry " + shell_quoted(geometry) + " 1024x768; sleep 0.3;"
      " xdotool keydown q; sleep 0.5; xdotool keyup q;"
      " for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done;"
      " if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; exit 3; fi; wait $pid";
  std::string command = "cd " + shell_quoted(folder) +
                        " && timeout 90 " + xvfb_run() + " -s '-screen 0 1024x768x24' sh -c " + shell_quoted(script) + " >" +
                        shell_quoted(folder + "/out.txt") + " 2>&1";
  EXPECT_EQ(exit_status(std::system(command.c_str())), 0) << "3 = Q did not quit\n" << read_file(folder + "/out.txt");
  EXPECT_NE(read_file(dragged).find("Position: 100,50"), std::string::npos) << read_file(dragged);
  EXPECT_NE(read_file(geometry).find("Position: 0,0"), std::string::npos) << read_file(geometry);
  EXPECT_NE(read_file(geometry).find("1024x768"), std::string::npos) << read_file(geometry);
  EXPECT_NE(read_file(folder + "/config/vexo/vexo.ini").find("DisplayScreenMode=1"), std::string::npos);
}

TEST(SdlProgram, stretched_window_has_the_stored_size_and_keeps_a_new_one) {
  std::string folder = fresh_folder();
  ASSERT_EQ(std::system(("mkdir -p " + shell_quoted(folder + "/config/vexo")).c_str()), 0);
  std::string ini = "DisplayStretch=1\nWindowWidth=400\nWindowHeight=300\n";
  write_file(folder + "/config/vexo/vexo.ini", std::vector<u8>(ini.begin(), ini.end()));
  std::string dump_file = folder + "/window.xwd";
  // The picture fills the 400 x 300 window; resizing the window is kept for the next run.
  std::string script =
      "env XDG_CONFIG_HOME=" + shell_quoted(folder + "/config") +
      " ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy VEXO_TEST_NO_DIALOGS=1 " + shell_quoted(VEXO_BINARY_PATH) +
      " & pid=$!; w=$(xdotool search --sync --name 'Shooting Game' | head -1); sleep 1.5;"
      " xwd -root -silent > " + shell_quoted(dump_file) + "; xdotool windowsize $w 500 400; sleep 0.5;"
      " xdotool mousemove 10 100 keydown q; sleep 0.5; xdotool keyup q;"
      " for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done;"
      " if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; exit 3; fi; wait $pid";
  std::string command = "cd " + shell_quoted(folder) + " && timeout 90 " + xvfb_run() +
                        " -s '-screen 0 1024x768x24 -wr' sh -c " + shell_quoted(script) + " >" +
                        shell_quoted(folder + "/out.txt") + " 2>&1";
  ASSERT_EQ(exit_status(std::system(command.c_str())), 0) << read_file(folder + "/out.txt");
  WindowDump dump;
  ASSERT_TRUE(read_window_dump(dump_file, &dump));
  auto at = [&](s32 x, s32 y) { return dump.pixels[(size_t)y * dump.width + x]; };
  EXPECT_NE(at(399, 299), 0xFFFFFFu);   // inside the window
  EXPECT_EQ(at(400, 150), 0xFFFFFFu);   // right of it
  EXPECT_EQ(at(200, 300), 0xFFFFFFu);   // below it
  s32 lit = 0;
  for (s32 y = 0; y < 300; y++)
    for (s32 x = 0; x < 400; x++) lit += at(x, y) != 0 && at(x, y) != 0xFFFFFF;
  EXPECT_GT(lit, 100) << "the title picture is drawn into the stretched window";
  std::string saved = read_file(folder + "/config/vexo/vexo.ini");
  EXPECT_NE(saved.find("WindowWidth=500"), std::string::npos) << saved;
  EXPECT_NE(saved.find("WindowHeight=400"), std::string::npos) << saved;
}

class SdlWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SdlWindow, window_under_x_shows_the_picture_the_core_drew) {
  const WindowCase c = GetParam();
  XRun run;
  run_under_x("DisplayDepth=" + std::to_string(c.depth) + "\nDisplayScreenSize=" + std::to_string(c.screen_size) +
                  "\n",
              &run);
  if (HasFatalFailure()) return;
  const std::string &folder = run.folder, &image = run.image;
  const WindowDump &dump = run.dump;
  s32 frame = run.frame, width = run.width, height = run.height;
  ASSERT_LT(width, dump.width);
  ASSERT_LT(height, dump.height);

  // The same file run by the core on the test host at that depth and size,
  // every frame drawn.
  test_host_reset();
  test_host.bits_per_pixel = c.depth;
  test_host.flags = c.flags;
  test_host.on_frame = [](s32) { frontend_frame_skip = 0; };
  test_host.quit_after_frames = frame + 1;
  ASSERT_EQ(app_main(image.c_str()), 0);
  const FrameTarget &t = test_host.target;
  ASSERT_EQ(t.width, width);
  ASSERT_EQ(t.height, height);

  s32 differences = 0, lit = 0;
  for (s32 y = 0; y < height; y++)
    for (s32 x = 0; x < width; x++) {
      u32 expected = shown_colour(test_host.surface, t, x, y);
      u32 shown = dump.pixels[(size_t)y * dump.width + x];
      if (expected) lit++;
      if (!close_colours(shown, expected) && differences++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " shows " << std::hex << shown << " not " << expected;
    }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(lit, 100) << "the picture should carry the Init Error message";
  // The client area is exactly the picture: the white root window shows right of and below it.
  EXPECT_EQ(dump.pixels[(size_t)(height / 2) * dump.width + width], 0xFFFFFFu);
  EXPECT_EQ(dump.pixels[(size_t)height * dump.width + width / 2], 0xFFFFFFu);
  // Closing the window saved the settings it ran with.
  EXPECT_NE(read_file(folder + "/config/vexo/vexo.ini").find("DisplayDepth=" + std::to_string(c.depth)),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(DepthsAndSizes, SdlWindow,
                         ::testing::Values(WindowCase{8, 1, 0}, WindowCase{32, 2, FRAME_DOUBLE},
                                           WindowCase{16, 3, FRAME_DOUBLE | FRAME_SCANLINES},
                                           WindowCase{24, 2, FRAME_DOUBLE}),
                         [](const testing::TestParamInfo<WindowCase> &info) {
                           return "depth" + std::to_string(info.param.depth) + "_size" +
                                  std::to_string(info.param.screen_size);
                         });

TEST(SdlProgram, full_screen_covers_the_screen_with_the_centred_picture) {
  XRun run;
  run_under_x("DisplayScreenMode=1\nDisplayResolution=640\nDisplayDepth=32\n", &run);
  if (HasFatalFailure()) return;
  // The frame writers get a surface of the full-screen size and centre the picture in it.
  EXPECT_EQ(run.width, 640);
  EXPECT_EQ(run.height, 480);
  s32 white = 0, lit = 0;
  for (u32 v : run.dump.pixels) {
    white += v == 0xFFFFFF;
    lit += v != 0 && v != 0xFFFFFF;
  }
  EXPECT_EQ(white, 0) << "the white root window shows: the window does not cover the screen";
  EXPECT_GT(lit, 100);
}

}  // namespace
