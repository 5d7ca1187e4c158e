// What the tests of the real vexo program share: shell quoting, scratch
// folders removed at exit, files, a virtual X server per test and the reading
// of X window dumps.
#pragma once
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/types.h"

inline std::string shell_quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Folders made by this test program, removed when it ends.
struct Folders {
  std::vector<std::string> made;
  ~Folders() {
    for (const std::string &f : made) std::system(("rm -rf " + shell_quoted(f)).c_str());
  }
};
inline Folders folders;

inline std::string fresh_folder() {
  char name[] = "/tmp/vexo-sdl-test-XXXXXX";
  const char *made = mkdtemp(name);
  EXPECT_NE(made, nullptr);
  if (!made) return "/tmp/vexo-sdl-test-failed";
  folders.made.push_back(made);
  return made;
}

inline int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

inline void write_file(const std::string &path, const std::vector<u8> &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

inline std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A virtual X server per test. Tests run side by side: each starts its search for
// a free display number at a place of its own, so two do not race for one number.
inline std::string xvfb_run() { return "xvfb-run -a -n " + std::to_string(100 + getpid() % 4000); }

// An X window dump (xwd): big-endian header, then rows of 24- or 32-bit pixels.
struct WindowDump {
  s32 width = 0, height = 0;
  std::vector<u32> pixels;   // 0xRRGGBB
};

inline u32 be32(const std::string &d, size_t at) {
  return (u32)(u8)d[at] << 24 | (u32)(u8)d[at + 1] << 16 | (u32)(u8)d[at + 2] << 8 | (u8)d[at + 3];
}

inline bool read_window_dump(const std::string &path, WindowDump *dump) {
  std::string d = read_file(path);
  if (d.size() < 100) return false;
  u32 header_size = be32(d, 0), width = be32(d, 16), height = be32(d, 20), byte_order = be32(d, 28);
  u32 bits = be32(d, 44), line = be32(d, 48), colours = be32(d, 76);
  u32 red_mask = be32(d, 56), green_mask = be32(d, 60), blue_mask = be32(d, 64);
  size_t offset = header_size + (size_t)colours * 12;
  if (width == 0 || height == 0 || (bits != 24 && bits != 32)) return false;
  if (red_mask != 0xFF0000 || green_mask != 0xFF00 || blue_mask != 0xFF) return false;
  u32 step = bits / 8;
  if (line < width * step) return false;
  if (offset + (size_t)line * height > d.size()) return false;
  dump->width = (s32)width;
  dump->height = (s32)height;
  dump->pixels.resize((size_t)width * height);
  for (u32 y = 0; y < height; y++)
    for (u32 x = 0; x < width; x++) {
      size_t at = offset + (size_t)y * line + x * step;
      size_t low = byte_order == 0 ? at : at + step - 1;   // least significant byte
      s32 dir = byte_order == 0 ? 1 : -1;
      u32 v = (u32)(u8)d[low] | (u32)(u8)d[low + dir] << 8 | (u32)(u8)d[low + 2 * dir] << 16;
      dump->pixels[(size_t)y * width + x] = v & 0xFFFFFF;
    }
  return true;
}


// 16-bit little-endian samples from byte offset from on that are louder than 1000.
inline s32 loud_samples(const std::string &bytes, size_t from) {
  s32 loud = 0;
  for (size_t i = from; i + 1 < bytes.size(); i += 2) {
    s32 v = (s16)((u8)bytes[i] | (u8)bytes[i + 1] << 8);
    loud += v > 1000 || v < -1000;
  }
  return loud;
}

struct PagesRun {
  std::string folder, ini, out;
  int status = -1;
};

// Starts vexo with the settings file `ini` on `arguments` (none: the built-in
// games) under a virtual X server, runs the steps once its window shows, then
// holds Q, the stock quit key, until the program has ended. The program writes
// where it drew each control (VEXO_TEST_UI_LAYOUT), so the clicks do not depend
// on how the controls are laid out. Under the virtual server a pointer moved by
// xdotool is seen only at the next button press, and a tab takes a click only
// where the pointer was in the frame before: a middle click, which the pages
// ignore, first shows them where the pointer is. The steps can use:
//   click KIND ID [LABEL]  a click in the middle of a control drawn (ID - for any)
//   f10 KIND ID [LABEL]    F10 (again while that control does not show)
//   settings               F10 (again while no bar shows), then Settings > Details
//   until_shown KIND ID [CHECKED], until_gone KIND ID   wait for the next frames
//   snap FILE              copy the layout once it has stayed the same a moment
inline PagesRun run_pages(const std::string &ini, const std::string &steps, const std::string &arguments = "") {
  PagesRun run;
  run.folder = fresh_folder();
  std::string config = run.folder + "/config";
  EXPECT_EQ(std::system(("mkdir -p " + shell_quoted(config + "/vexo")).c_str()), 0);
  std::ofstream(config + "/vexo/vexo.ini") << ini;
  std::string layout = run.folder + "/layout.txt";
  std::string script =
      "layout=" + shell_quoted(layout) +
      "\nat() { awk -v k=\"$1\" -v id=\"$2\" -v l=\"$3\" '$1 == k && (id == \"-\" || $2 == id) && (l == \"\" || $8 == l)"
      " { print $3 + int($5 / 2), $4 + int($6 / 2); exit }' \"$layout\" 2>/dev/null; }"
      // A control counts once its place stays (a list may move as it opens);
      // the pointer rests on it a moment before the button goes down.
      "\nclick() { for i in $(seq 100); do p=$(at \"$@\"); sleep 0.1; [ -n \"$p\" ] && [ \"$p\" = \"$(at \"$@\")\" ] && break;"
      " p=''; done;"
      " [ -n \"$p\" ] || { echo \"no control: $*\"; cat \"$layout\"; kill -TERM $pid; exit 4; };"
      " xdotool mousemove --window $w $p; sleep 0.2; [ \"$1\" = tab ] && xdotool click 2; xdotool click 1; sleep 0.4; }"
      "\nuntil_shown() { for i in $(seq 100); do grep -q \"^$1 $2 [0-9-]* [0-9-]* [0-9]* [0-9]* ${3:-[0-9-]*} \" \"$layout\""
      " 2>/dev/null && return; sleep 0.1; done; echo \"not shown: $*\"; kill -TERM $pid; exit 4; }"
      "\nuntil_gone() { for i in $(seq 100); do grep -q \"^$1 $2 \" \"$layout\" 2>/dev/null || return; sleep 0.1; done; }"
      // F10 opens the bar's first menu: pressed again only when the control
      // named has not shown for 3 s (a second press at once would close a menu
      // that is merely slow to draw).
      "\nf10() { for i in 1 2 3 4 5; do xdotool key F10; for j in $(seq 30); do [ -n \"$(at \"$@\")\" ] && return;"
      " sleep 0.1; done; done; }"
      // The pointer moved onto Settings opens that menu, and a click is needed
      // only if it did not.
      "\nsettings() { xdotool windowfocus --sync $w; f10 menu - Settings; xdotool mousemove --window $w $(at menu - Settings);"
      " sleep 0.6; [ -n \"$(at item 40041)\" ] || xdotool click 1; click item 40041; }"
      "\nsnap() { a=''; for i in $(seq 50); do sleep 0.3; b=$(cat \"$layout\"); [ -n \"$b\" ] && [ \"$a\" = \"$b\" ] && break;"
      " a=$b; done; cp \"$layout\" \"$1\"; }"
      "\nenv XDG_CONFIG_HOME=" + shell_quoted(config) +
      " ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy VEXO_TEST_NO_DIALOGS=1 VEXO_TEST_UI_LAYOUT=\"$layout\" " +
      shell_quoted(VEXO_BINARY_PATH) + " " + arguments +
      " & pid=$!"
      // The window found first may be one the display replaces as it opens:
      // the one shown a second later is the program's.
      "\nxdotool search --sync --onlyvisible --class vexo >/dev/null; sleep 1"
      "\nw=$(xdotool search --onlyvisible --class vexo | tail -1)\n" +
      steps +
      "\nsleep 0.5; xdotool mousemove --window $w 120 120 keydown q; sleep 0.5; xdotool keyup q"
      "\nfor i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done"
      "\nif kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; exit 3; fi; wait $pid\n";
  std::string command = "cd " + shell_quoted(run.folder) + " && timeout 120 " + xvfb_run() +
                        " -s '-screen 0 1024x768x24' sh -c " + shell_quoted(script) + " >" +
                        shell_quoted(run.folder + "/out.txt") + " 2>&1";
  run.status = exit_status(std::system(command.c_str()));
  run.out = read_file(run.folder + "/out.txt");
  run.ini = read_file(config + "/vexo/vexo.ini");
  return run;
}
