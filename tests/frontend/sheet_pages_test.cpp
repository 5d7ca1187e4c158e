// The settings pages' tables: every row binds a real setting with a control of
// a fitting kind, both languages are labelled, and the key boxes address the
// viewed player's bindings.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "frontend/frontend.h"
#include "frontend/input_frame.h"
#include "frontend/settings.h"
#include "frontend/sheet_pages.h"
#include "support/test_host.h"

namespace {

// The table has no count: an entry whose option is 0 ends it. An unknown name gives null, which
// the row check below turns into a failure.
const SettingEntry *entry_of_name(const char *name) {
  for (const SettingEntry *e = setting_table; e->option != 0; e++)
    if (std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

// Path settings and number settings live in separate arrays, so a slot number can occur in both;
// path says which of the two is meant.
const SettingEntry *entry_of_slot(s32 slot, bool path) {
  for (const SettingEntry *e = setting_table; e->option != 0; e++)
    if (e->slot == slot && (e->option == SETTING_PATH) == path) return e;
  return nullptr;
}

// Searches the language 0 pages, because language 1 leaves out some, such as SHEET_PAGE_FILES.
// Rows without a name are skipped, and no match gives null.
const SheetRow *row_named(SheetPageId id, const char *name) {
  s32 count = 0;
  const SheetPage *pages = sheet_pages(0, &count);
  for (s32 i = 0; i < count; i++)
    if (pages[i].id == id)
      for (const SheetRow *r = pages[i].rows; r->kind; r++)
        if (r->name && std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

bool has_text(const char *text) { return text && text[0]; }

TEST(SheetPages, every_row_binds_a_setting_of_its_kind_with_labels_in_both_languages) {
  for (s32 language : {0, 1}) {
    s32 count = 0;
    const SheetPage *pages = sheet_pages(language, &count);
    for (s32 i = 0; i < count; i++) {
      const SheetPage &page = pages[i];
      EXPECT_TRUE(has_text(page.title_japanese) && has_text(page.title_english)) << page.id;
      // Control ids have to be unique within one page, so the set starts empty for each page. Rows
      // and radio buttons share it, which also shows a clash between the two.
      std::set<s32> controls;
      for (const SheetRow *r = page.rows; r->kind; r++) {
        std::string where = std::string(page.title_english) + " " + (r->name ? r->name : r->english ? r->english : "?");
        s32 slot = sheet_row_slot(*r);
        ASSERT_GE(slot, 0) << where;
        // Info rows only show text: their slot is one of two special values, and the checks for
        // stored settings, labels and controls don't apply to them.
        if (r->kind == SHEET_INFO) {
          EXPECT_TRUE(slot == SHEET_SLOT_VERSION_TEXT || slot == SHEET_SLOT_INFO_TEXT) << where;
          continue;
        }
        // Depends on the order of the kind enumerators: the editable kinds start at SHEET_NUMBER
        // and lie below SHEET_INFO, while kind 0 ends the row list.
        ASSERT_TRUE(r->kind >= SHEET_NUMBER && r->kind < SHEET_INFO) << where << ": kind " << r->kind;
        if (r->name) {
          // A named row edits a stored value: a path for the path kinds, a number otherwise.
          const SettingEntry *e = entry_of_name(r->name);
          ASSERT_NE(e, nullptr) << where;
          EXPECT_EQ(e->option == SETTING_PATH, sheet_is_path_row(*r)) << where << ": kind " << r->kind;
        } else {
          EXPECT_FALSE(sheet_is_path_row(*r)) << where;
        }
        // A path row's slot counts in the path arrays, so the limit on number slots doesn't apply
        // to it.
        if (!sheet_is_path_row(*r)) {
          ASSERT_LT(slot, SETTING_SLOTS) << where;
        }
        EXPECT_TRUE(has_text(r->japanese) && has_text(r->english)) << where;
        // A label with English words has its own Japanese text (names such as "BG1" or "ADPCM" stay).
        bool words = false;
        // One lower-case ASCII letter is enough to count as words: "Display" needs its own
        // Japanese text, while "BG1" has none and may be the same in both.
        for (const char *p = r->english; *p; p++) words |= *p >= 'a' && *p <= 'z';
        if (words) {
          EXPECT_STRNE(r->japanese, r->english) << where;
        }
        if (r->control) {
          EXPECT_TRUE(controls.insert(r->control).second) << where << ": control used twice";
        }
        if (r->kind == SHEET_RADIO || r->kind == SHEET_COMBO) {
          ASSERT_NE(r->choices, nullptr) << where;
          std::set<s32> values, clamped;
          s32 n = 0;
          for (const SheetChoice *c = r->choices; c->japanese; c++, n++) {
            EXPECT_TRUE(has_text(c->english)) << where;
            EXPECT_TRUE(values.insert(c->value).second) << where << ": value twice";
            // Collects what the settings code makes of each button's value. If buttons 0, 1 and 2
            // came back as 0, 1 and 1, clamped would be {0, 1} and differ from values. If they all
            // came back as 0, the size of 1 marks a fixed slot and the comparison is skipped.
            if (r->kind == SHEET_RADIO) clamped.insert(settings_clamp_value(slot, c->value));
            if (r->kind == SHEET_RADIO) {
              EXPECT_TRUE(c->control && controls.insert(c->control).second) << where;
            }
          }
          EXPECT_GE(n, 2) << where;
          // Every button is a legal value, unless the slot holds one fixed value.
          if (r->kind == SHEET_RADIO && clamped.size() > 1) {
            EXPECT_EQ(clamped, values) << where;
          }
        } else {
          EXPECT_EQ(r->choices, nullptr) << where;
        }
        if (r->kind == SHEET_TRACK) {
          EXPECT_LT(r->minimum, r->maximum) << where;
          // If the clamp lowered the maximum, the top of the track would offer a value that the
          // setting doesn't take.
          EXPECT_EQ(settings_clamp_value(slot, r->maximum), r->maximum) << where;
        }
        if (sheet_is_key_row(*r))
          for (s32 view = 0; view < SHEET_PLAYER_VIEWS; view++) {
            // Tried in every view because the view shifts the slot: a wrong step for the last
            // player would leave the binding range.
            s32 key = sheet_key_slot(*r, view);
            EXPECT_GE(key, INPUT_FIRST_BINDING_SLOT) << where;
            EXPECT_LE(key, INPUT_LAST_BINDING_SLOT) << where << " view " << view;
          }
      }
    }
  }
}

TEST(SheetPages, each_language_has_its_pages_in_sheet_order) {
  const SheetPageId japanese[] = {SHEET_PAGE_FILES, SHEET_PAGE_DISPLAY, SHEET_PAGE_SOUND, SHEET_PAGE_INPUT,
                                  SHEET_PAGE_VERSION, SHEET_PAGE_PCE, SHEET_PAGE_FC, SHEET_PAGE_GB, SHEET_PAGE_SFC};
  const SheetPageId english[] = {SHEET_PAGE_DISPLAY, SHEET_PAGE_SOUND, SHEET_PAGE_INPUT, SHEET_PAGE_PCE,
                                 SHEET_PAGE_FC, SHEET_PAGE_GB, SHEET_PAGE_SFC};
  s32 count = 0;
  const SheetPage *pages = sheet_pages(0, &count);
  ASSERT_EQ(count, 9);
  for (s32 i = 0; i < count; i++) EXPECT_EQ(pages[i].id, japanese[i]) << i;
  pages = sheet_pages(1, &count);
  ASSERT_EQ(count, 7);
  for (s32 i = 0; i < count; i++) EXPECT_EQ(pages[i].id, english[i]) << i;
  EXPECT_STREQ(sheet_text(pages[0].title_japanese, pages[0].title_english, 0), "画面");
  EXPECT_STREQ(sheet_text(pages[0].title_japanese, pages[0].title_english, 1), "Display");
}

TEST(SheetPages, key_boxes_show_the_viewed_players_bindings_and_grey_the_directions_in_auto_fire_views) {
  // Views 1 and 4 show the plain bindings of players 2 and 5; views 6 and 9 show their auto-fire
  // bindings, five views further on. A direction has no auto-fire binding, so view 6 shows player
  // 2's plain Up and disables the box. InputReset belongs to no player and ignores the view.
  struct Case {
    const char *row;
    s32 view;
    const char *setting;
    bool enabled;
  } cases[] = {
      {"InputReset", 7, "InputReset", true},
      {"InputPlayer1Up", 0, "InputPlayer1Up", true},
      {"InputPlayer1Select", 4, "InputPlayer5Select", true},
      {"InputPlayer1Up", 6, "InputPlayer2Up", false},
      {"InputPlayer1Button1", 1, "InputPlayer2Button1", true},
      {"InputPlayer1Button1", 6, "InputPlayer2AutoFire1", true},
      {"InputPlayer1ButtonR", 9, "InputPlayer5AutoFireR", true},
  };
  for (const Case &c : cases) {
    const SheetRow *row = row_named(SHEET_PAGE_INPUT, c.row);
    ASSERT_NE(row, nullptr) << c.row;
    const SettingEntry *e = entry_of_slot(sheet_key_slot(*row, c.view), false);
    ASSERT_NE(e, nullptr) << c.row;
    EXPECT_STREQ(e->name, c.setting) << c.row << " view " << c.view;
    EXPECT_EQ(sheet_row_enabled(*row, 0, c.view), c.enabled) << c.row << " view " << c.view;
  }
  // The save folder and its per-extension switch follow "save beside the image".
  for (const char *name : {"SaveFilePath", "SaveFilePathUseExt"}) {
    const SheetRow *row = row_named(SHEET_PAGE_FILES, name);
    ASSERT_NE(row, nullptr) << name;
    // The second argument carries "save beside the image": 0 leaves both rows usable, 1 disables
    // them. The port number checked at the end isn't tied to it.
    EXPECT_TRUE(sheet_row_enabled(*row, 0, 0)) << name;
    EXPECT_FALSE(sheet_row_enabled(*row, 1, 0)) << name;
  }
  EXPECT_TRUE(sheet_row_enabled(*row_named(SHEET_PAGE_FILES, "NetPortNumber"), 1, 0));
}

TEST(SheetPages, a_key_press_writes_its_name_and_del_clears_before_it_binds) {
  struct Case {
    // Code 46 is Del, and its effect depends on the text shown: it turns "UP" into "--", and only
    // a press on "--" gives "DEL". Joysticks count from 0 in the code but from 1 in the text, so
    // 15 becomes J16. Input 15 becomes button 12 because the directions come first (15 - 4 + 1).
    s32 code;
    const char *shown, *written;
  } cases[] = {
      {46, "UP", "--"}, {46, "--", "DEL"}, {66, "--", "B"},
      {key_joystick_code(0, 0), "Z", "J1 ↑"}, {key_joystick_code(15, 15), "--", "J16-12"},
  };
  for (const Case &c : cases) {
    char written[16];
    sheet_key_box_press(c.code, c.shown, written);
    EXPECT_STREQ(written, c.written) << c.code << " in " << c.shown;
  }
}

// Loads and applies the settings from a freshly reset host, so each test starts from the same
// known bindings, such as 'R' for InputReset. The reset afterwards keeps edits from reaching other
// tests.
struct SheetEdit : ::testing::Test {
  void SetUp() override {
    test_host_reset();
    ASSERT_EQ(settings_load(), 0);
    ASSERT_EQ(settings_apply(), 0);
  }
  void TearDown() override { test_host_reset(); }
  const SheetRow &row(const char *name) { return *row_named(SHEET_PAGE_INPUT, name); }
};

TEST_F(SheetEdit, key_presses_bind_the_viewed_players_boxes_and_ok_applies_them) {
  sheet_edit_begin();
  sheet_key_box_bind(row("InputPlayer1Up"), 0, 'B');
  sheet_key_box_bind(row("InputPlayer1Down"), 0, 46);   // clears
  sheet_key_box_bind(row("InputPlayer1Left"), 0, 46);
  sheet_key_box_bind(row("InputPlayer1Left"), 0, 46);   // "--" then DEL binds DEL
  sheet_key_box_bind(row("InputPlayer1Button1"), 6, key_joystick_code(1, 5));   // player 2's AutoFire1
  sheet_key_box_bind(row("InputPlayer1Up"), 6, 'Q');    // greyed in the auto-fire views
  EXPECT_EQ(settings_active[SLOT_INPUT_PLAYER1], 0x26) << "nothing applies before OK";
  EXPECT_EQ(sheet_edit_ok(), 0);
  EXPECT_EQ(settings_active[(s32)SLOT_INPUT_PLAYER1 + BIND_UP], 'B');
  EXPECT_EQ(settings_active[(s32)SLOT_INPUT_PLAYER1 + BIND_DOWN], 0);
  EXPECT_EQ(settings_active[(s32)SLOT_INPUT_PLAYER1 + BIND_LEFT], 46);
  EXPECT_EQ(settings_active[(s32)SLOT_INPUT_PLAYER1 + INPUT_BINDINGS_PER_PLAYER + BIND_AUTO_FIRE1],
            key_joystick_code(1, 5));
  // Player 2's Up keeps 0: the press of 'Q' on the disabled box was dropped, not written to the
  // plain binding that the box shows.
  EXPECT_EQ(settings_active[(s32)SLOT_INPUT_PLAYER1 + INPUT_BINDINGS_PER_PLAYER + BIND_UP], 0);
}

TEST_F(SheetEdit, cancel_leaves_every_setting_even_when_an_earlier_apply_waits_for_the_end_of_a_sound_wait) {
  s32 volume = settings_active[SLOT_SOUND_VOLUME];
  // During a sound wait settings_apply leaves the edit waiting, which is the state this test
  // needs; the assert on settings_apply_deferred makes sure of it.
  frontend_wait_begin();
  settings_begin_edit();
  settings_pending[SLOT_SOUND_FREQUENCY] = 11025;
  settings_apply();
  ASSERT_TRUE(settings_apply_deferred);
  // The dialog opens on top of the waiting edit and is cancelled.
  sheet_edit_begin();
  settings_pending[SLOT_SOUND_VOLUME] = 7;
  sheet_key_box_bind(row("InputReset"), 0, 'Z');
  std::snprintf(setting_paths_pending[PATH_NET_IP_ADDRESS], PATH_CAPACITY, "10.0.0.9");
  // Cancel has to undo just what was changed since sheet_edit_begin. Copying the active settings
  // over the pending ones would also lose the 11025, which isn't active yet.
  sheet_edit_cancel();
  frontend_wait_end();
  settings_run_deferred();
  EXPECT_EQ(settings_active[SLOT_SOUND_FREQUENCY], 11025) << "the earlier edit still applies";
  EXPECT_EQ(settings_active[SLOT_SOUND_VOLUME], volume);
  EXPECT_EQ(settings_active[SLOT_INPUT_RESET], 'R');
  EXPECT_STREQ(setting_paths[PATH_NET_IP_ADDRESS], "127.0.0.1");
}

}  // namespace
