// The menu trees both hosts draw, and the commands the core runs for them:
// the trees are the Windows resource menus item for item, in both languages;
// the commands post to the command loop or edit the settings; what needs a
// window is handed back to the host.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/launch.h"
#include "frontend/menu_logic.h"
#include "frontend/settings.h"
#include "support/test_host.h"

namespace {

// One line per node: "POPUP label", "ITEM id label [GRAYED]", "SEPARATOR", "END".
void flatten(const MenuNode *node, s32 language, std::vector<std::string> *out) {
  // Walks one level of the tree, up to its MENU_END. The children of a popup sit in the nodes
  // right behind it, so menu_node_next has to step over them to the next sibling; otherwise the
  // loop would print them a second time.
  for (; node->kind != MENU_END; node = menu_node_next(node)) {
    if (node->kind == MENU_SEPARATOR) out->push_back("SEPARATOR");
    else if (node->kind == MENU_ITEM)
      out->push_back("ITEM " + std::to_string(node->command) + " " + menu_node_label(node, language) +
                     (node->grayed ? " GRAYED" : ""));
    else {
      out->push_back(std::string("POPUP ") + menu_node_label(node, language));
      // The recursion returns at the children's own MENU_END, so the popup's "END" line is added
      // here by the caller. The end of the outermost level therefore gives no line, which matches
      // how resource_menu treats the last END.
      flatten(node + 1, language, out);
      out->push_back("END");
    }
  }
}

// The same lines from one MENU of a resource script.
std::vector<std::string> resource_menu(const std::string &rc, s32 number) {
  std::vector<std::string> out;
  std::istringstream in(rc);
  std::string line;
  bool inside = false;
  s32 depth = 0;
  // Returns the text between the first two double quotes of a line, so a label must not contain a
  // quote itself.
  auto quoted = [](const std::string &l) {
    size_t a = l.find('"'), b = l.find('"', a + 1);
    return l.substr(a + 1, b - a - 1);
  };
  while (std::getline(in, line)) {
    // Strips leading spaces but nothing else. The header, BEGIN, END and MENUITEM SEPARATOR are
    // compared as whole strings, so a tab or a trailing character would make such a line go
    // unrecognised.
    size_t first = line.find_first_not_of(' ');
    std::string t = first == std::string::npos ? "" : line.substr(first);
    // Skips everything up to the header of the wanted menu, such as "101 MENU". The header line
    // itself is consumed here too, so the next BEGIN raises depth from 0 to 1.
    if (!inside) {
      inside = t == std::to_string(number) + " MENU";
      continue;
    }
    if (t == "BEGIN") {
      depth++;
    } else if (t == "END") {
      // A popup's END takes depth from 2 back to 1 and is recorded. The END of the menu itself
      // reaches 0 and stops the reading before any later menu of the script is touched.
      if (--depth == 0) break;
      out.push_back("END");
    } else if (t.rfind("POPUP", 0) == 0) {
      out.push_back("POPUP " + quoted(t));
    } else if (t == "MENUITEM SEPARATOR") {
      out.push_back("SEPARATOR");
    } else if (t.rfind("MENUITEM", 0) == 0) {
      // The nested find gives the closing quote of the label, and + 2 steps over that quote and
      // the comma. std::stoi then skips the leading space and stops at the first non-digit, so "
      // 40082, GRAYED" gives 40082.
      std::string rest = t.substr(t.find('"', t.find('"') + 1) + 2);   // ' 40026' or ' 40082, GRAYED'
      s32 id = std::stoi(rest);
      out.push_back("ITEM " + std::to_string(id) + " " + quoted(t) +
                    (rest.find("GRAYED") != std::string::npos ? " GRAYED" : ""));
    }
  }
  return out;
}

TEST(MenuTree, matches_the_windows_resource_menus_item_for_item) {
  std::ifstream f(std::string(VEXO_SOURCE_DIR) + "/tests/frontend/menu_trees.rc");
  std::stringstream s;
  s << f.rdbuf();
  // A script that can't be opened leaves the stream empty. Stopping here reports that directly
  // instead of as four failed comparisons.
  ASSERT_FALSE(s.str().empty());
  struct Case { s32 resource, tree, language; };
  // Language 0 is Japanese and 1 is English, the same values the language radio items write. Each
  // tree is thus compared twice, once per language, against its own resource number.
  for (Case c : {Case{101, MENU_TREE_BAR, 0}, Case{102, MENU_TREE_BAR, 1}, Case{103, MENU_TREE_POPUP, 0},
                 Case{104, MENU_TREE_POPUP, 1}}) {
    std::vector<std::string> ours;
    flatten(menu_tree(c.tree), c.language, &ours);
    std::vector<std::string> theirs = resource_menu(s.str(), c.resource);
    // resource_menu returns an empty list when it doesn't find the header, so a wrong number or a
    // changed script layout fails here with the resource number.
    ASSERT_GT(theirs.size(), 10u) << c.resource;
    EXPECT_EQ(ours, theirs) << "menu " << c.resource;
  }
}

TEST(MenuTree, every_item_command_runs_and_every_radio_item_is_in_the_tree) {
  std::vector<std::string> lines;
  flatten(menu_tree(MENU_TREE_BAR), 1, &lines);
  std::string all;
  for (const std::string &l : lines) all += l + "\n";
  // Each radio list ends at an item whose command is 0. The searched text has a space after the
  // number, so a command can't match merely as the first digits of a longer one.
  for (s32 group = 0; group < RADIO_GROUPS; group++)
    for (const RadioItem *item = menu_radio_items(group); item->command; item++)
      EXPECT_NE(all.find("ITEM " + std::to_string(item->command) + " "), std::string::npos) << item->command;
}

// A single & marks the next character as the access key and is dropped from the text; the key is
// reported in lower case, or as 0 if there is none. A doubled && stands for one literal & and sets
// no key, so "Fish && &Chips" yields 'c'. A lone & at the end yields an empty text.
TEST(MenuTree, labels_lose_their_access_key_marks) {
  struct Case { const char *label, *text; char key; };
  for (Case c : {Case{"開く(&O)...", "開く(O)...", 'o'}, Case{"E&xit", "Exit", 'x'}, Case{"1.79 MHz", "1.79 MHz", 0},
                 Case{"Fish && &Chips", "Fish & Chips", 'c'}, Case{"&", "", 0}}) {
    char text[64];
    menu_label_text(c.label, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.label;
    EXPECT_EQ(menu_label_key(c.label), c.key) << c.label;
  }
  // The capacity includes the terminating zero: four bytes leave room for three characters, so
  // "Language" is cut to "Lan".
  char small[4];
  menu_label_text("&Language", small, sizeof small);
  EXPECT_STREQ(small, "Lan");
}

// Runs menu commands against the global settings and the global command, with the test host
// standing in for a window.
class MenuCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    test_host_reset();
    // The commands under test change settings that are already in force, so a first apply has to
    // succeed before any of them runs.
    ASSERT_EQ(settings_apply(), 0);
    // State files take their names from the image in the launch record; this one is why the slot
    // test expects names ending in "x.st3" and "x.st4".
    frontend_build_launch_record("/g/x.pce");
  }
  // Both variables are global. A left-over quit command or uninstall confirmation would otherwise
  // carry over into the next test.
  void TearDown() override {
    app_uninstall_confirmed = 0;
    frontend_command = 0;
  }
};

TEST_F(MenuCommands, state_slots_post_the_slot_files_of_the_running_image) {
  settings_active[SLOT_SAVE_FILE_PATH_DEFAULT] = 1;
  // The save items can be reached by adding to the first one, so + 2 is slot 3. The load items are
  // not numbered in slot order, which is why slot 4 is named by its own constant below.
  EXPECT_EQ(menu_run_command(CMD_ID_SAVE_SLOT1 + 2), MENU_DONE);
  EXPECT_EQ(frontend_command, CMD_SAVE_STATE);
  EXPECT_TRUE(text_ends_with_nocase(state_file_name, "x.st3")) << state_file_name;
  frontend_command = 0;
  EXPECT_EQ(menu_run_command(CMD_ID_LOAD_SLOT4), MENU_DONE);
  EXPECT_EQ(frontend_command, CMD_LOAD_STATE);
  EXPECT_TRUE(text_ends_with_nocase(state_file_name, "x.st4")) << state_file_name;
}

TEST_F(MenuCommands, commands_post_to_the_loop_or_hand_back_what_needs_a_window) {
  struct Case { s32 command, request, posted; };
  // A posted value of 0 means the command loop gets nothing. CMD_ID_DISK_SAVE is the case where
  // the request is MENU_DONE and still nothing is posted.
  for (Case c : {Case{CMD_ID_RESET, MENU_DONE, CMD_SOFT_RESET}, Case{CMD_ID_PAUSE, MENU_DONE, CMD_PAUSE},
                 Case{CMD_ID_EXIT, MENU_DONE, CMD_QUIT}, Case{CMD_ID_RECORD_STOP, MENU_DONE, CMD_RECORD_STOP},
                 Case{CMD_ID_OPEN, MENU_CHOOSE_OPEN, 0}, Case{CMD_ID_DISK_OPEN, MENU_CHOOSE_DISK, 0},
                 Case{CMD_ID_RECORD_WAV, MENU_CHOOSE_WAV, 0}, Case{CMD_ID_RECORD_RAW, MENU_CHOOSE_RAW, 0},
                 Case{CMD_ID_CAPTURE_BMP, MENU_CHOOSE_BMP, 0}, Case{CMD_ID_SETTINGS, MENU_SHOW_SETTINGS, 0},
                 Case{CMD_ID_NET_LOCAL, MENU_LINK_LOCAL, 0}, Case{CMD_ID_NET_SERVER, MENU_LINK_SERVER, 0},
                 Case{CMD_ID_NET_CLIENT, MENU_LINK_CLIENT, 0}, Case{CMD_ID_NET_DISCONNECT, MENU_LINK_DISCONNECT, 0},
                 Case{CMD_ID_DISK_SAVE, MENU_DONE, 0}}) {
    // Cleared for each case, because a command posted by an earlier one, such as CMD_RECORD_STOP,
    // would make the following cases that expect 0 fail.
    frontend_command = 0;
    EXPECT_EQ(menu_run_command(c.command), c.request) << c.command;
    EXPECT_EQ(frontend_command, c.posted) << c.command;
  }
  frontend_command = 0;
}

TEST_F(MenuCommands, radio_items_edit_the_active_settings_through_the_apply_step) {
  // Automatic skip comes first so that the numbered item after it has a set flag to clear. The
  // checks read settings_active, not the pending values, so they also prove that the apply step
  // ran.
  menu_run_command(CMD_ID_SKIP_AUTO);
  EXPECT_EQ(settings_active[SLOT_DISPLAY_AUTO_FRAME_SKIP], 1);
  EXPECT_EQ(settings_active[SLOT_DISPLAY_FRAME_SKIP], 10);
  menu_run_command(CMD_ID_SKIP_4);
  EXPECT_EQ(settings_active[SLOT_DISPLAY_AUTO_FRAME_SKIP], 0);
  EXPECT_EQ(settings_active[SLOT_DISPLAY_FRAME_SKIP], 4);
  menu_run_command(CMD_ID_ENGLISH);
  EXPECT_EQ(settings_active[SLOT_LANGUAGE], 1);
  menu_run_command(CMD_ID_CPU_21480);
  EXPECT_EQ(settings_active[SLOT_PCE_CPU_SPEED], 21480);
  // None of these choices goes through the command loop; they take effect inside menu_run_command.
  EXPECT_EQ(frontend_command, 0);
}

TEST_F(MenuCommands, uninstall_asks_first_and_no_leaves_everything_as_it_was) {
  // The host's answer is set before the command runs, since the question is asked and answered
  // within menu_run_command. After a No neither the confirmation flag nor a quit may be left
  // behind.
  test_host.message_box_answer = HOST_MB_ANSWER_NO;
  EXPECT_EQ(menu_run_command(CMD_ID_UNINSTALL), MENU_DONE);
  EXPECT_EQ(test_host.message_boxes.size(), 1u);
  EXPECT_EQ(app_uninstall_confirmed, 0);
  EXPECT_EQ(frontend_command, 0);
  test_host.message_box_answer = HOST_MB_ANSWER_YES;
  // A Yes doesn't delete anything yet: it sets the flag and posts a quit, and the stored settings
  // are deleted as the program ends.
  menu_run_command(CMD_ID_UNINSTALL);
  EXPECT_EQ(app_uninstall_confirmed, 1);
  EXPECT_EQ(frontend_command, CMD_QUIT);
  frontend_command = 0;
}

TEST_F(MenuCommands, chosen_files_open_remember_the_folder_or_become_the_skin) {
  // A bitmap, recognised whatever the case of its extension, becomes the skin path and starts no
  // game, so no command is posted.
  menu_open_chosen("/g/skin.BMP", "/g");
  EXPECT_STREQ(setting_paths[PATH_SKIN_FILE], "/g/skin.BMP");
  EXPECT_EQ(frontend_command, 0);
  // For a game the two arguments go to different places: the folder is remembered for the next
  // choice, and the full path goes into the launch request that CMD_OPEN refers to.
  menu_open_chosen("/games/pce/a.pce", "/games/pce");
  EXPECT_STREQ(setting_paths[PATH_OPEN_FILE], "/games/pce");
  EXPECT_EQ(frontend_command, CMD_OPEN);
  EXPECT_STREQ(requested_launch.file_name, "/games/pce/a.pce");
  frontend_command = 0;
  menu_media_chosen(MENU_CHOOSE_WAV, "/m/rec.wav");
  EXPECT_EQ(frontend_command, CMD_RECORD_START);
  EXPECT_STREQ(record_file_name, "/m/rec.wav");
  frontend_command = 0;
  menu_media_chosen(MENU_CHOOSE_BMP, "/m/shot.bmp");
  EXPECT_EQ(frontend_command, CMD_CAPTURE);
  frontend_command = 0;
}

TEST(MenuChooser, lists_the_kinds_of_file_each_request_takes) {
  struct Case { s32 request; const char *name; bool shown; };
  // Extensions match in either case, but the dot is required: plain "pce" and "wav" are refused
  // although they spell an accepted extension.
  for (Case c : {Case{MENU_CHOOSE_OPEN, "a.pce", true}, Case{MENU_CHOOSE_OPEN, "A.GBC", true},
                 Case{MENU_CHOOSE_OPEN, "x.zip", true}, Case{MENU_CHOOSE_OPEN, "s.sfc", true},
                 Case{MENU_CHOOSE_OPEN, "d.fds", true},
                 Case{MENU_CHOOSE_OPEN, "notes.txt", false}, Case{MENU_CHOOSE_OPEN, "pce", false},
                 Case{MENU_CHOOSE_OPEN, "skin.bmp", false}, Case{MENU_CHOOSE_DISK, "d.fam", true},
                 Case{MENU_CHOOSE_DISK, "a.pce", false}, Case{MENU_CHOOSE_WAV, "r.WAV", true},
                 Case{MENU_CHOOSE_WAV, "r.raw", false}, Case{MENU_CHOOSE_BMP, "s.bmp", true},
                 Case{MENU_CHOOSE_RAW, "wav", false}}) {
    EXPECT_EQ(menu_choose_shows(c.request, c.name), c.shown) << c.request << " " << c.name;
  }
  EXPECT_STREQ(menu_choose_extension(MENU_CHOOSE_RAW), "raw");
  EXPECT_STREQ(menu_choose_extension(MENU_CHOOSE_OPEN), "pce");
}

}  // namespace

// The radio groups, the state-slot numbering and the labels made at run time.
namespace {

// A private pair of setting arrays, all zero at the start, so the radio functions can be tested
// without touching the global settings.
struct Slots {
  s32 active[SETTING_SLOTS] = {};
  s32 pending[SETTING_SLOTS] = {};
};

TEST(MenuRadio, radio_items_write_their_values_into_pending) {
  struct Case {
    s32 command, group, slot, value;
  } cases[] = {
      {CMD_ID_ENGLISH, RADIO_LANGUAGE, SLOT_LANGUAGE, 1},
      {CMD_ID_JAPANESE, RADIO_LANGUAGE, SLOT_LANGUAGE, 0},
      {CMD_ID_SIZE_2X_SCANLINES, RADIO_SCREEN_SIZE, SLOT_DISPLAY_SCREEN_SIZE, 3},
      {CMD_ID_FULL_SCREEN, RADIO_SCREEN_MODE, SLOT_DISPLAY_SCREEN_MODE, 1},
      {CMD_ID_CPU_21480, RADIO_PCE_CPU, SLOT_PCE_CPU_SPEED, 21480},
      {CMD_ID_CPU_3580, RADIO_PCE_CPU, SLOT_PCE_CPU_SPEED, 3580},
      {CMD_ID_SOUND_OFF, RADIO_SOUND, SLOT_SOUND_DEVICE_SWITCH, 0},
      {CMD_ID_CD_NONE, RADIO_CD_DRIVE, SLOT_CDROM_DRIVE, -1},
      {CMD_ID_DISK_EJECT, RADIO_DISK_SIDE, SLOT_DISK_SIDE, -1},
  };
  for (const Case &c : cases) {
    Slots s;
    // No item in the table writes 12345, so a choice that left the slot alone would show up, even
    // where the expected value is 0.
    s.pending[c.slot] = 12345;
    ASSERT_EQ(menu_radio_choose(c.group, c.command, s.active, s.pending), 1) << c.command;
    EXPECT_EQ(s.pending[c.slot], c.value) << c.command;
    // Reads the choice back the other way: from the value in the slot to the command that should
    // carry the mark.
    EXPECT_EQ(menu_radio_checked(c.group, s.pending), c.command) << c.command;
  }
  Slots s;
  // A command from another group is refused with 0, whereas a choice that was made returns 1.
  EXPECT_EQ(menu_radio_choose(RADIO_LANGUAGE, CMD_ID_SIZE_2X, s.active, s.pending), 0);
  EXPECT_EQ(menu_radio_holds(RADIO_SCREEN_SIZE, CMD_ID_SIZE_2X), 1);
  EXPECT_EQ(menu_radio_holds(RADIO_SOUND, CMD_ID_SIZE_2X), 0);
}

TEST(MenuRadio, frame_skip_auto_keeps_ten_and_a_number_turns_auto_off) {
  Slots s;
  // The active skip of 3 must not survive the automatic item, which writes 10 beside the flag.
  s.active[SLOT_DISPLAY_FRAME_SKIP] = 3;
  menu_radio_choose(RADIO_FRAME_SKIP, CMD_ID_SKIP_AUTO, s.active, s.pending);
  EXPECT_EQ(s.pending[SLOT_DISPLAY_AUTO_FRAME_SKIP], 1);
  EXPECT_EQ(s.pending[SLOT_DISPLAY_FRAME_SKIP], 10);
  EXPECT_EQ(menu_radio_checked(RADIO_FRAME_SKIP, s.pending), CMD_ID_SKIP_AUTO);
  // Passes the same array as active and pending, so the numbered item starts from the automatic
  // state just chosen and has to clear its flag.
  menu_radio_choose(RADIO_FRAME_SKIP, CMD_ID_SKIP_4, s.pending, s.pending);
  EXPECT_EQ(s.pending[SLOT_DISPLAY_AUTO_FRAME_SKIP], 0);
  EXPECT_EQ(s.pending[SLOT_DISPLAY_FRAME_SKIP], 4);
  EXPECT_EQ(menu_radio_checked(RADIO_FRAME_SKIP, s.pending), CMD_ID_SKIP_4);
}

TEST(MenuRadio, stretch_toggles_against_the_active_value) {
  Slots s;
  menu_radio_choose(RADIO_STRETCH, CMD_ID_STRETCH, s.active, s.pending);
  EXPECT_EQ(s.pending[SLOT_DISPLAY_STRETCH], 1);
  // The new value is the opposite of the active one, so the active value is raised by hand here,
  // as an apply would do, before the second choice. With stretch off, menu_radio_checked returns
  // 0, meaning no item is marked.
  s.active[SLOT_DISPLAY_STRETCH] = 1;
  menu_radio_choose(RADIO_STRETCH, CMD_ID_STRETCH, s.active, s.pending);
  EXPECT_EQ(s.pending[SLOT_DISPLAY_STRETCH], 0);
  EXPECT_EQ(menu_radio_checked(RADIO_STRETCH, s.active), CMD_ID_STRETCH);
  EXPECT_EQ(menu_radio_checked(RADIO_STRETCH, s.pending), 0);
}

TEST(MenuRadio, dynamic_groups_follow_the_drive_and_side_lists) {
  // Drive values count from 1 and side values from 0: the second drive item writes 2, and so does
  // the third side item. An item at or past the count no longer belongs to its group.
  menu_set_cd_drive_count(2);
  menu_set_disk_side_count(3);
  Slots s;
  menu_radio_choose(RADIO_CD_DRIVE, CMD_ID_CD_FIRST + 1, s.active, s.pending);
  EXPECT_EQ(s.pending[SLOT_CDROM_DRIVE], 2);
  EXPECT_EQ(menu_radio_holds(RADIO_CD_DRIVE, CMD_ID_CD_FIRST + 2), 0);
  menu_radio_choose(RADIO_DISK_SIDE, CMD_ID_SIDE_FIRST + 2, s.active, s.pending);
  EXPECT_EQ(s.pending[SLOT_DISK_SIDE], 2);
  EXPECT_EQ(menu_radio_holds(RADIO_DISK_SIDE, CMD_ID_SIDE_FIRST + 3), 0);
  menu_set_disk_side_count(40);   // never more than 16 items
  EXPECT_EQ(menu_radio_holds(RADIO_DISK_SIDE, CMD_ID_SIDE_FIRST + 15), 1);
  EXPECT_EQ(menu_radio_holds(RADIO_DISK_SIDE, CMD_ID_SIDE_FIRST + 16), 0);
  // The counts are kept outside Slots and outlive this test, so they are put back to zero for the
  // others.
  menu_set_cd_drive_count(0);
  menu_set_disk_side_count(0);
}

TEST(MenuRadio, state_slots_follow_the_items_odd_numbering) {
  // Room for a dot, "st", one digit and the terminating zero.
  char suffix[5];
  EXPECT_EQ(menu_save_slot(40051), 3);
  menu_slot_suffix(menu_save_slot(40051), suffix);
  EXPECT_STREQ(suffix, ".st3");
  // Listed by slot, so slot 2 is item 40057 and slot 5 is 40056. Slots count from 1, which leaves
  // 0 free to say that a command is not an item of that kind, as with 40054 for saving.
  const s32 load_items[5] = {40054, 40057, 40058, 40055, 40056};
  for (s32 i = 0; i < 5; i++) EXPECT_EQ(menu_load_slot(load_items[i]), i + 1);
  EXPECT_EQ(menu_save_slot(40054), 0);
  EXPECT_EQ(menu_load_slot(40053), 0);
}

TEST(MenuRadio, disk_sides_are_labelled_by_disk_and_side_letter) {
  char label[32];
  const char *expected[3] = {"Disk 1  Side A", "Disk 1  Side B", "Disk 2  Side A"};
  // k counts sides from 0, two to a disk, so k = 2 is the first side of disk 2.
  for (s32 k = 0; k < 3; k++) {
    menu_disk_side_label(k, label, sizeof label);
    EXPECT_STREQ(label, expected[k]);
  }
}

TEST(MenuRadio, drive_numbers_get_english_ordinals) {
  struct {
    s32 n;
    const char *text;
  } cases[] = {{1, "-st drive"}, {2, "-nd drive"}, {3, "-rd drive"}, {4, "-th drive"}, {11, "-th drive"},
               {12, "-th drive"}, {13, "-th drive"}, {21, "-st drive"}, {22, "-nd drive"}, {111, "-th drive"}};
  // 11, 12, 13 and 111 take "-th" in spite of their last digit, so the last two digits have to be
  // looked at before the last one: 21 gives "-st", 111 doesn't.
  for (const auto &c : cases) EXPECT_STREQ(menu_drive_ordinal(c.n), c.text) << c.n;
}

}  // namespace
