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

TEST(SdlSettingsPages, the_menus_neither_open_nor_run_commands_while_the_pages_are_open) {
  // Language 1, NES page: Triangle unticked. The pointer at the top of the
  // window with a right click, then F10: neither the bar nor the popup opens.
  // Should a menu open all the same, Settings > Sound > ON is chosen in it (a
  // command that begins an edit of its own), then OK.
  PagesRun run = run_pages(
      "Language=1\nDisplayScreenSize=2\n",
      "settings; click tab 4; click check 177; until_shown check 177 0;"
      " xdotool mousemove --window $w 30 3; sleep 0.3; xdotool click 3; sleep 1; cp \"$layout\" top.txt;"
      " xdotool key F10; sleep 1; cp \"$layout\" f10.txt;"
      " if grep -q '^item ' f10.txt; then click menu - Settings; xdotool mousemove --window $w $(at menu - Sound);"
      " sleep 0.6; [ -n \"$(at item 40028)\" ] || xdotool click 1; click item 40028; fi; click button 1");
  for (const char *name : {"top.txt", "f10.txt"}) {
    std::string layout = "\n" + read_file(run.folder + "/" + name);
    EXPECT_NE(layout.find("\ncheck 177 "), std::string::npos) << name << ": the pages show\n" << layout;
    EXPECT_EQ(layout.find("\nmenu "), std::string::npos) << name << ": a menu shows\n" << layout;
    EXPECT_EQ(layout.find("\nitem "), std::string::npos) << name << ": a menu is open\n" << layout;
  }
  ASSERT_EQ(run.status, 0) << "3: did not quit, 4: a control was not drawn\n" << run.out;
  EXPECT_NE(run.ini.find("\nFAMICOMSoundChannel3=0\n"), std::string::npos) << "the edit was kept\n" << run.ini;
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
