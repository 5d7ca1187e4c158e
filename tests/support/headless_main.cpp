// vexo-headless: opens a file as the program would and runs it for a number of
// frames with no window and no pacing, on the test host. A developer and test
// tool; it prints "frames=N seconds=S fps=F" last.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/settings.h"
#include "test_host.h"

static void usage() {
  std::fprintf(stderr,
               "usage: vexo-headless [--frames N] [--screenshot out.bmp] [--depth 8|16|24|32] [FILE]\n");
}

int main(int argc, char **argv) {
  s32 frames = 600;
  std::string screenshot, file;
  s32 depth = 32;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--frames") frames = std::atoi(value().c_str());
    else if (arg == "--screenshot") screenshot = value();
    else if (arg == "--depth") depth = std::atoi(value().c_str());
    else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-' && arg.size() > 1) {
      usage();
      return 2;
    } else file = arg;
  }
  if (frames < 1) frames = 1;
  if (!screenshot.empty() && frames < 2) frames = 2;

  test_host_reset();
  test_host.bits_per_pixel = depth;
  test_host.quit_after_frames = frames;
  test_host.on_frame = [&](s32 frame) {
    frontend_frame_skip = 0;   // draw every frame
    if (!screenshot.empty() && frame == frames - 2) frontend_post_capture(screenshot.c_str());
  };

  auto start = std::chrono::steady_clock::now();
  s32 result = app_main(file.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("system=%d\n", frontend_system_type);
  std::printf("frames=%d seconds=%.3f fps=%.1f\n", test_host.frames, seconds,
              seconds > 0 ? test_host.frames / seconds : 0.0);
  return result == 0 ? 0 : 1;
}
