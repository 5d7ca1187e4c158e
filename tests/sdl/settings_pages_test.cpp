// The settings pages of the real vexo program under a virtual X server, driven
// with xdotool: the menu bar opens them, a click changes a value, OK
// keeps it in vexo.ini after exit and Cancel or Escape leave it; key boxes bind
// the key pressed for the player the selector shows. The program writes where
// it drew each control (VEXO_TEST_UI_LAYOUT), so the clicks do not depend on
// how the pages are laid out. Under the virtual server a pointer moved by
// xdotool is seen only at the next button press, and a tab takes a click only
// where the pointer was in the frame before: a middle click, which the pages
// ignore, first shows them where the pointer is.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sdl/program_support.h"

namespace {

struct PagesRun {
  std::string folder, ini, out;
  int status = -1;
};

// Starts vexo (the built-in games) with the settings file `ini`, runs the
// steps once its window shows, then holds Q, the stock quit key, until the
// program has ended. The steps can use:
//   click KIND ID [LABEL]  a click in the middle of a control drawn (ID - for any)
//   settings               F10 (again while no bar shows), then Settings > Details
//   until_shown KIND ID [CHECKED], until_gone KIND ID   wait for the next frames
PagesRun run_pages(const std::string &ini, const std::string &steps) {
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
      // F10 opens the bar's first menu; the pointer then moved onto Settings
      // opens that one, and a click is needed only if it did not.
      "\nsettings() { xdotool windowfocus --sync $w; for i in 1 2 3 4 5; do xdotool key F10; sleep 0.6;"
      " [ -n \"$(at menu - Settings)\" ] && break; done; xdotool mousemove --window $w $(at menu - Settings); sleep 0.6;"
      " [ -n \"$(at item 40041)\" ] || xdotool click 1; click item 40041; }"
      "\nenv XDG_CONFIG_HOME=" + shell_quoted(config) +
      " ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy VEXO_TEST_NO_DIALOGS=1 VEXO_TEST_UI_LAYOUT=\"$layout\" " +
      shell_quoted(VEXO_BINARY_PATH) +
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

TEST(SdlSettingsPages, ok_keeps_a_changed_value_in_vexo_ini_and_cancel_or_escape_leave_it) {
  struct Case {
    const char *close;
    const char *stored;
  } cases[] = {
      {"click button 1", "\nFAMICOMSoundChannel3=0\n"},   // OK
      {"click button 2", "\nFAMICOMSoundChannel3=1\n"},   // Cancel
      {"xdotool key Escape", "\nFAMICOMSoundChannel3=1\n"},
  };
  for (const Case &c : cases) {
    // Language 1: the NES page is the fifth; its Triangle box is slot 177.
    PagesRun run = run_pages("Language=1\nDisplayScreenSize=2\n",
                        std::string("settings; click tab 4; click check 177; until_shown check 177 0; ") + c.close);
    ASSERT_EQ(run.status, 0) << c.close << " (3: did not quit, 4: a control was not drawn)\n" << run.out;
    EXPECT_NE(run.ini.find(c.stored), std::string::npos) << c.close << "\n" << run.ini;
  }
}

TEST(SdlSettingsPages, key_boxes_bind_the_pressed_key_for_the_player_the_selector_shows) {
  // Language 0: the Input page is the fourth. B binds player 1's Up, the focus
  // moves on to Down, where DEL clears the binding; then player 2's Up gets N.
  // Escape in the open player list closes the list only.
  PagesRun run = run_pages("Language=0\nDisplayScreenSize=2\n",
                      "settings; click tab 3; click key 42; until_shown key 42 1; xdotool key b;"
                      " until_shown key 43 1; xdotool key Delete; until_shown key 44 1;"
                      " click combo 34; until_shown choice 1; xdotool key Escape; until_gone choice 1;"
                      " click combo 34; click choice 1; click key 64; until_shown key 64 1; xdotool key n;"
                      " until_shown key 65 1; click button 1");
  ASSERT_EQ(run.status, 0) << "3: did not quit, 4: a control was not drawn\n" << run.out;
  for (const char *kept : {"\nInputPlayer1Up=66\n", "\nInputPlayer1Down=0\n", "\nInputPlayer1Left=37\n",
                           "\nInputPlayer2Up=78\n"})
    EXPECT_NE(run.ini.find(kept), std::string::npos) << kept << run.ini;
}

}  // namespace
