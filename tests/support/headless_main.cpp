// vexo-headless: opens a file as the program would and runs it for a number of
// frames with no window and no pacing, on the test host. A developer and test
// tool; it prints "frames=N seconds=S fps=F" last.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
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
#include "frontend/frame.h"
#include "frontend/frontend.h"
#include "frontend/settings.h"
#include "frontend/sound.h"
#include "test_host.h"

static void usage() {
  std::fprintf(stderr,
               "usage: vexo-headless [--frames N] [--screenshot out.bmp] [--depth 8|16|24|32]\n"
               "                     [--wav out.wav] [--record FILE [--record-from N]]\n"
               "                     [--state-in FILE] [--state-out FILE]\n"
               "                     [--option ID=VALUE]... [--input PADS] [FILE]\n"
               "  Frames are counted from 0; FILE opens as the program opens it (no FILE: the\n"
               "  built-in games). Commands go through the command loop as the menus post them,\n"
               "  one per frame; the messages the program shows (\"Load Error\", \"Save Error\",\n"
               "  \"Rec. Error\", \"Init Error\") are printed, and a failed command exits with 1.\n"
               "  --frames N        frames to run (default 600)\n"
               "  --screenshot F    captures the last frame, as the capture menu does\n"
               "  --wav F           the mixed sound of every frame, 16-bit stereo\n"
               "  --record F        records as the Record Sound menu does: \".wav\", \".raw\" or\n"
               "                    \".snd\" by the extension; stopped after the last frame\n"
               "  --record-from N   starts the recording once frame N was shown (default 0), so\n"
               "                    it holds frames N+1 to the last\n"
               "  --state-in F      loads the state file F before frame 0: the machine starts,\n"
               "                    runs one frame that is not counted, and the state is loaded\n"
               "                    at its end, so frame 0 is the first frame after the load\n"
               "  --state-out F     saves the state file F after the last frame\n"
               "  --option ID=VALUE the setting of option ID, in force before the file opens as a\n"
               "                    stored setting is (so options read at open or reset, such as\n"
               "                    the Game Boy model 39 and border 40 or the PC-Engine pads 10\n"
               "                    and 11, take effect); an option with no stored setting (such\n"
               "                    as the Famicom V-blank IRQ 27 and the Game Boy clock 41-44,\n"
               "                    which the open sets) is set once the system runs, after its\n"
               "                    first frame\n"
               "  --input PADS      scripted pads, one line per frame: up to five hex words, pad 1,\n"
               "                    pad 2, pad 3, pad 4 and the flags (1 = reset key); missing\n"
               "                    words are 0. A word *N repeats the line N times; '#' starts a\n"
               "                    comment; blank lines are skipped; the last frame repeats once\n"
               "                    the script ends. Pad bits: 1 B1, 2 B2, 4 SELECT, 8 RUN, 10 UP,\n"
               "                    20 DOWN, 40 LEFT, 80 RIGHT.\n"
               "  Numbers are whole decimal numbers; anything else stops with status 2.\n"
               "  The last line printed is \"frames=N seconds=S fps=F\".\n");
}

// Reads a pad script into test_host.script; false when the file cannot be read or a word is bad.
static bool load_pad_script(const std::string &name) {
  // Records are appended as lines are read, so on a false return the lines before the bad one are
  // already in the script; main then exits without running. As an example, "1 0 *3 # hold" adds
  // three records with pad 1 = 1 and the other pads and flags 0.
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
        // A bare "*" reads as 0 and is refused like any count outside 1 to 1000000. The count may
        // stand anywhere in the line, and the last one wins.
        long n = std::strtol(word.c_str() + 1, &end, 10);
        if (*end || n < 1 || n > 1000000) return false;
        repeat = (s32)n;
        continue;
      }
      unsigned long v = std::strtoul(word.c_str(), &end, 16);
      // The end pointer must reach the end of the word, so "1G" fails instead of being read as 1.
      // A sixth value fails too, which keeps the index inside values.
      if (*end || count >= 5) return false;
      values[count++] = (u32)v;
      any = true;
    }
    // A line with only a repeat count has no values and is skipped like a blank one.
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
  // Counts bytes, not stereo pairs: the samples are interleaved left and right, two bytes each.
  // 736 pairs are 1472 samples, so data is 2944 and the RIFF size is 2980, which covers the 36
  // header bytes after the size field.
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
  // Bytes per second: two channels of two bytes, so 44100 gives 176400.
  put32(28, (u32)rate * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(header + 36, "data", 4);
  put32(40, data);
  bool ok = std::fwrite(header, 1, 44, file) == 44;
  for (s16 sample : samples) {
    // Split by hand, as in the header, so the file is little-endian on every host.
    u8 bytes[2] = {(u8)sample, (u8)((u16)sample >> 8)};
    ok = ok && std::fwrite(bytes, 1, 2, file) == 2;
  }
  // fclose comes first in the expression so the file is closed even after a failed write; its own
  // result counts because buffered data may only reach the disk here.
  return std::fclose(file) == 0 && ok;
}

// The settings row of an option, or nullptr when the option has none.
static const SettingEntry *option_row(s32 option) {
  // The table ends at a row with option 0, so option 0 itself is never found.
  for (const SettingEntry *row = setting_table; row->option != 0; row++)
    if (row->option == option) return row;
  return nullptr;
}

// A whole decimal number, or the run stops with a clear message and status 2.
static s32 number_argument(const std::string &option, const std::string &text) {
  char *end = nullptr;
  errno = 0;
  long long v = text.empty() || std::isspace((unsigned char)text[0]) ? 0 : std::strtoll(text.c_str(), &end, 10);
  if (!end || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
    std::fprintf(stderr, "vexo-headless: %s needs a whole number, not \"%s\"\n", option.c_str(), text.c_str());
    std::exit(2);
  }
  return (s32)v;
}

// Tells the messages that make the run exit with 1. "Init Error" is not among them: it is printed,
// but does not set the failed flag.
static bool is_command_error(const char *message) {
  return std::strcmp(message, "Load Error") == 0 || std::strcmp(message, "Save Error") == 0 ||
         std::strcmp(message, "Rec. Error") == 0;
}

int main(int argc, char **argv) {
  s32 frames = 600, record_from = 0;
  std::string screenshot, file, wav, input, record, state_in, state_out;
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
    if (arg == "--frames") frames = number_argument(arg, value());
    else if (arg == "--screenshot") screenshot = value();
    else if (arg == "--depth") depth = number_argument(arg, value());
    else if (arg == "--input") input = value();
    else if (arg == "--wav") wav = value();
    else if (arg == "--record") record = value();
    else if (arg == "--record-from") record_from = number_argument(arg, value());
    else if (arg == "--state-in") state_in = value();
    else if (arg == "--state-out") state_out = value();
    else if (arg == "--option") {
      std::string text = value();
      size_t equals = text.find('=');
      if (equals == std::string::npos || equals == 0) {
        usage();
        return 2;
      }
      options.emplace_back(number_argument("--option " + text + ": the option", text.substr(0, equals)),
                           number_argument("--option " + text + ": the value", text.substr(equals + 1)));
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
  if (record_from < 0) record_from = 0;
  if (!record.empty() && record_from >= frames - 1) {
    std::fprintf(stderr, "vexo-headless: --record-from must be below the last frame (%d)\n", frames - 1);
    return 2;
  }

  test_host_reset();
  test_host.bits_per_pixel = depth;
  if (!input.empty() && !load_pad_script(input)) {
    std::fprintf(stderr, "vexo-headless: cannot read the pad script %s\n", input.c_str());
    return 2;
  }

  // No pacing: every frame is drawn unless an option says otherwise. These and
  // the options are stored settings, read at start-up before the file opens.
  // Options with no stored setting (among them the Famicom IRQ switch and the
  // Game Boy clock, which the open sets from the image) are set on the running
  // system instead.
  test_host.settings_exist = true;
  test_host.settings_ints["DisplayFrameSkip"] = 0;
  test_host.settings_ints["DisplayAutoFrameSkip"] = 0;
  std::vector<std::pair<s32, s32>> unstored;
  for (auto [option, number] : options) {
    const SettingEntry *row = option_row(option);
    if (row) test_host.settings_ints[row->name] = number;
    else unstored.emplace_back(option, number);
  }

  // With a state to load, the machine runs one frame that is not counted and
  // the state is loaded at its end, so frame 0 is the first frame after the
  // load and a command due at frame 0 (a recording, a capture) does not wait
  // a frame behind the load for the one command slot.
  const s32 setup_frames = state_in.empty() ? 0 : 1;
  if (setup_frames && !test_host.script.empty()) test_host.script.insert(test_host.script.begin(), InputRecord{});

  // Commands in frame order; each waits for a free command slot. The end of
  // the run (saving the state, stopping the recording, quitting) follows the
  // last frame; frames shown after it are neither kept nor counted.
  struct Timed {
    s32 frame;
    std::string what;
  };
  std::vector<Timed> due;
  if (!record.empty()) due.push_back({record_from, "record"});
  if (!screenshot.empty()) due.push_back({frames - 2, "capture"});
  std::stable_sort(due.begin(), due.end(), [](const Timed &a, const Timed &b) { return a.frame < b.frame; });
  size_t next = 0;
  bool saved = false, failed = false, message_printed = false;
  s32 extra_frames = 0;
  test_host.on_frame = [&](s32 shown_frame) {
    if (shown_frame == 0)
      for (auto [option, number] : unstored) frontend_option_set(option, number);
    if (shown_frame < setup_frames) {
      test_host.keep_samples = false;
      frontend_post_load_state(state_in.c_str());
      return;
    }
    s32 frame = shown_frame - setup_frames;
    if (osd_message && osd_message_frames == 100) {
      if (!message_printed) {
        std::printf("%s\n", osd_message);
        if (is_command_error(osd_message)) failed = true;
      }
      message_printed = true;
    } else {
      message_printed = false;
    }
    test_host.keep_samples = !wav.empty() && frame < frames;
    if (frame >= frames) extra_frames++;
    if (next < due.size() && due[next].frame <= frame) {
      const std::string &what = due[next].what;
      s32 refused = what == "record" ? frontend_post_record_start(record.c_str())
                                     : frontend_post_capture(screenshot.c_str());
      if (!refused) next++;
      return;
    }
    if (frame < frames - 1) return;
    if (!state_out.empty() && !saved) {
      saved = frontend_post_save_state(state_out.c_str()) == 0;
    } else if (record_mode != RECORD_OFF) {
      frontend_post_record_stop();
    } else {
      frontend_post_quit();
    }
  };

  auto start = std::chrono::steady_clock::now();
  s32 result = app_main(file.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("system=%d\n", frontend_system_type);
  if (!wav.empty() && !write_wav(wav, test_host.samples, test_host.rate)) {
    std::fprintf(stderr, "vexo-headless: cannot write %s\n", wav.c_str());
    result = -1;
  }
  s32 shown = test_host.frames - extra_frames - setup_frames;
  std::printf("frames=%d seconds=%.3f fps=%.1f\n", shown, seconds, seconds > 0 ? shown / seconds : 0.0);
  return result == 0 && !failed ? 0 : 1;
}
