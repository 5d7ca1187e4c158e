// vexo-headless: opens a file as the program would and runs it for a number of
// frames with no window and no pacing, on the test host. A developer and test
// tool; it prints "frames=N seconds=S fps=F" last.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/settings.h"
#include "frontend/sound.h"
#include "test_host.h"

static void usage() {
  std::fprintf(stderr,
               "usage: vexo-headless [--frames N] [--screenshot out.bmp] [--depth 8|16|24|32]\n"
               "                     [--wav out.wav] [--option ID=VALUE]... [--input PADS] [FILE]\n"
               "  --input PADS  scripted pads, one line per frame: up to five hex words, pad 1, pad 2,\n"
               "                pad 3, pad 4 and the flags (1 = reset key); missing words are 0. A word\n"
               "                *N repeats the line N times; '#' starts a comment; blank lines are\n"
               "                skipped; the last frame repeats once the script ends. Pad bits: 1 B1,\n"
               "                2 B2, 4 SELECT, 8 RUN, 10 UP, 20 DOWN, 40 LEFT, 80 RIGHT.\n");
}

// Reads a pad script into test_host.script; false when the file cannot be read or a word is bad.
static bool load_pad_script(const std::string &name) {
  std::ifstream in(name);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    u32 values[5] = {0, 0, 0, 0, 0};
    s32 count = 0, repeat = 1;
    bool any = false;
    while (words >> word) {
      char *end = nullptr;
      if (word[0] == '*') {
        long n = std::strtol(word.c_str() + 1, &end, 10);
        if (*end || n < 1 || n > 1000000) return false;
        repeat = (s32)n;
        continue;
      }
      unsigned long v = std::strtoul(word.c_str(), &end, 16);
      if (*end || count >= 5) return false;
      values[count++] = (u32)v;
      any = true;
    }
    if (!any) continue;
    InputRecord record = {};
    for (s32 i = 0; i < 4; i++) record.pad[i] = values[i];
    record.flags = values[4];
    test_host.script.insert(test_host.script.end(), (size_t)repeat, record);
  }
  return true;
}

// The mixed sound of the whole run as a 16-bit stereo ".wav".
static bool write_wav(const std::string &path, const std::vector<s16> &samples, s32 rate) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  u32 data = (u32)samples.size() * 2;
  u8 header[44];
  auto put32 = [&](s32 at, u32 v) {
    for (s32 i = 0; i < 4; i++) header[at + i] = (u8)(v >> (8 * i));
  };
  auto put16 = [&](s32 at, u32 v) {
    header[at] = (u8)v;
    header[at + 1] = (u8)(v >> 8);
  };
  std::memcpy(header, "RIFF", 4);
  put32(4, data + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, (u32)rate);
  put32(28, (u32)rate * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(header + 36, "data", 4);
  put32(40, data);
  bool ok = std::fwrite(header, 1, 44, file) == 44;
  for (s16 sample : samples) {
    u8 bytes[2] = {(u8)sample, (u8)((u16)sample >> 8)};
    ok = ok && std::fwrite(bytes, 1, 2, file) == 2;
  }
  return std::fclose(file) == 0 && ok;
}

int main(int argc, char **argv) {
  s32 frames = 600;
  std::string screenshot, file, wav, input;
  std::vector<std::pair<s32, s32>> options;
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
    else if (arg == "--input") input = value();
    else if (arg == "--wav") wav = value();
    else if (arg == "--option") {
      std::string text = value();
      size_t equals = text.find('=');
      if (equals == std::string::npos || equals == 0) {
        usage();
        return 2;
      }
      options.emplace_back(std::atoi(text.substr(0, equals).c_str()), std::atoi(text.c_str() + equals + 1));
    }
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
  if (!input.empty() && !load_pad_script(input)) {
    std::fprintf(stderr, "vexo-headless: cannot read the pad script %s\n", input.c_str());
    return 2;
  }
  test_host.keep_samples = !wav.empty();
  test_host.on_frame = [&](s32 frame) {
    if (frame == 0) {
      // No pacing: the frame skip stays as set, and every frame is drawn
      // unless an option says otherwise. Options are set after start-up and
      // into the active settings, so a later apply publishes them again.
      settings_active[SLOT_DISPLAY_AUTO_FRAME_SKIP] = 0;
      frontend_frame_skip = 0;
      for (auto [option, number] : options) {
        for (const SettingEntry *row = setting_table; row->option != 0; row++)
          if (row->option == option) settings_active[row->slot] = number;
        frontend_option_set(option, number);
      }
    }
    if (!screenshot.empty() && frame == frames - 2) frontend_post_capture(screenshot.c_str());
  };

  auto start = std::chrono::steady_clock::now();
  s32 result = app_main(file.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("system=%d\n", frontend_system_type);
  if (!wav.empty() && !write_wav(wav, test_host.samples, test_host.rate)) {
    std::fprintf(stderr, "vexo-headless: cannot write %s\n", wav.c_str());
    result = -1;
  }
  std::printf("frames=%d seconds=%.3f fps=%.1f\n", test_host.frames, seconds,
              seconds > 0 ? test_host.frames / seconds : 0.0);
  return result == 0 ? 0 : 1;
}
