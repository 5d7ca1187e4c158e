// The settings store: the stored rows, first run, load with clamps, the apply
// step's decisions, fallbacks with their messages, deferral during waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>
#include <string>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/settings.h"
#include "frontend/sheet_pages.h"
#include "frontend/sound.h"
#include "games/games.h"
#include "frontend/launch.h"
#include "pce/memory.h"
#include "support/test_host.h"

namespace {

// The folder the host reports, used as the expected default of several path settings.
std::string program_folder() {
  char folder[PATH_CAPACITY];
  host_program_folder(folder, PATH_CAPACITY);
  return folder;
}

// Resets the host on both sides of each test, so stored values, failure counts and frame callbacks
// set by one test don't reach another, in this suite or elsewhere.
struct SettingsTest : ::testing::Test {
  void SetUp() override { test_host_reset(); }
  void TearDown() override { test_host_reset(); }
  // Start-up as far as the settings go: load, the first apply, then the second.
  void start() {
    // The first apply opens the display and the sound; the second runs with both open, as a later
    // edit would. Tests that count opens or closes take their starting numbers after this.
    ASSERT_EQ(settings_load(), 0);
    ASSERT_EQ(settings_apply(), 0);
    settings_begin_edit();
    settings_pending[SLOT_DISK_SIDE] = 0;
    settings_apply();
  }
  // Runs the whole program, from start-up to the saving at exit, for a limited number of frames.
  // The result is 0 after a normal exit and -1 when start-up fails.
  s32 run_program(s32 frames) {
    test_host.quit_after_frames = frames;
    return app_main("");
  }
};

TEST_F(SettingsTest, table_has_212_distinct_rows_in_range) {
  std::set<std::string> names;
  std::set<s32> slots, paths;
  s32 rows = 0;
  // The table ends at a row whose option is 0. Path rows index the path array, which is used from
  // 1 on, while the other rows index the integer slots from 0, so each kind has its own bounds and
  // its own set.
  for (const SettingEntry *row = setting_table; row->option != 0; row++, rows++) {
    names.insert(row->name);
    if (row->option == SETTING_PATH) {
      EXPECT_TRUE(row->slot >= 1 && row->slot < SETTING_PATHS) << row->name;
      paths.insert(row->slot);
    } else {
      EXPECT_TRUE(row->slot >= 0 && row->slot < SETTING_SLOTS) << row->name;
      slots.insert(row->slot);
    }
  }
  EXPECT_EQ(rows, SETTING_ROWS);
  // The sets drop duplicates, so these sizes prove that names and targets are distinct: 6 paths
  // and 206 slots add up to the 212 rows, which leaves no two rows of a kind sharing a target.
  EXPECT_EQ(names.size(), 212u);
  EXPECT_EQ(paths.size(), 6u);
  EXPECT_EQ(slots.size(), 206u);
  // Never stored: window position, the dialog's player page, the disk side,
  // the Famicom IRQ switch, the Game Boy clock, and the unused slot 218.
  for (s32 slot : {1, 2, 34, 154, 172, 182, 183, 184, 185, 218}) EXPECT_EQ(slots.count(slot), 0u) << slot;
}

TEST_F(SettingsTest, options_route_by_number_alone) {
  frontend_option_set(OPT_FRAME_SKIP, 7);
  frontend_option_set(OPT_VOLUME, 99);
  frontend_option_set(OPT_HIGH_SCORE, 5555);
  EXPECT_EQ(frontend_frame_skip, 7);
  EXPECT_EQ(frontend_volume, 99);
  EXPECT_EQ(frontend_option_get(OPT_FRAME_SKIP), 7);
  EXPECT_EQ(frontend_option_get(OPT_VOLUME), 99);
  EXPECT_EQ(frontend_option_get(OPT_HIGH_SCORE), 5555);
  // Numbers without an option behind them, including negative and far too large ones, must be
  // ignored when set and read as 0. The two checks after the loop make sure that none of these
  // writes landed in a real option.
  for (s32 unused : {0, 3, 4, 6, 7, 25, 26, 37, 38, 56, 57, 83, -1, 1000}) {
    EXPECT_EQ(frontend_option_set(unused, 1), 0) << unused;
    EXPECT_EQ(frontend_option_get(unused), 0) << unused;
  }
  EXPECT_EQ(frontend_frame_skip, 7);
  EXPECT_EQ(frontend_volume, 99);
}

TEST_F(SettingsTest, first_run_writes_all_values_with_their_defaults) {
  ASSERT_EQ(run_program(3), 0);
  EXPECT_EQ(test_host.settings_commits, 1);
  // The sizes are checked before any value is looked up by name, because operator[] on a map adds
  // a missing name and would change the count.
  EXPECT_EQ(test_host.settings_ints.size() + test_host.settings_texts.size(), 212u);
  EXPECT_EQ(test_host.settings_texts.size(), 6u);
  std::string folder = program_folder();
  EXPECT_EQ(test_host.settings_texts["OpenFilePath"], folder);
  EXPECT_EQ(test_host.settings_texts["SkinFilePath"], folder + host_path_separator() + "vexo.bmp");
  EXPECT_EQ(test_host.settings_texts["NetIPAddress"], "127.0.0.1");
  struct Default {
    const char *name;
    s32 value;
  } defaults[] = {
      {"Language", 0},           {"WindowWidth", 326},          {"NetPortNumber", 4649},
      {"SVEXOSpeed", 300},       {"DisplayFrameSkip", 10},      {"DisplayAutoFrameSkip", 1},
      {"DisplayDepth", 8},       {"SoundFrequnecy", 44100},     {"SoundVolume", 300},
      {"SoundBufferSize", 10},   {"InputQuit", 81},             {"InputLoadState", 76},
      {"InputPlayer1Up", 38},    {"InputPlayer1Button2", 67},   {"InputPlayer1Button3", 0},
      {"InputPlayer5AutoFireR", 0}, {"CDROMDrive", 1},          {"PCEngineCPUSpeed", 7160},
      {"PCEngineDisplaySP2", 1}, {"GAMEBOYEmulationMode", 3},   {"GAMEBOYSerialMode", 0},
      {"SUPERFAMICOMSoundChannel8", 1}, {"SUPERFAMICOMSoundHoge", 1}, {"VEXO4ZentHighScore", 0},
  };
  for (const Default &d : defaults) {
    // Looks the name up with count first: operator[] would create a missing entry with the value
    // 0, and the defaults that are 0, such as Language, would then pass without having been
    // stored.
    ASSERT_TRUE(test_host.settings_ints.count(d.name)) << d.name;
    EXPECT_EQ(test_host.settings_ints[d.name], d.value) << d.name;
  }
}

TEST_F(SettingsTest, the_high_score_is_pulled_from_the_games_at_exit) {
  // The score is changed inside the games and not in the settings, so the saved number can be
  // right only if the exit path asks the games for it.
  test_host.on_frame = [](s32) { games_option_set(OPT_HIGH_SCORE, 4321); };
  ASSERT_EQ(run_program(2), 0);
  EXPECT_EQ(test_host.settings_ints["VEXO4ZentHighScore"], 4321);
}

TEST_F(SettingsTest, stored_values_are_clamped_at_load) {
  // Out-of-range numbers are treated in two ways. Settings with a continuous range go to the
  // nearer end, so a TurboSpeed of 5000 becomes 1000. Settings with a list of legal values go back
  // to one fixed value, so a DisplayDepth of 17 becomes 8 and a key code of 999 becomes 0. Legal
  // values such as 22050 are there to show that they pass unchanged. Each player has 22 input
  // slots, so 22 * 5 - 1 is the last slot of player 5.
  struct Case {
    const char *name;
    s32 slot;
    s32 stored;
    s32 loaded;
  } cases[] = {
      {"NormalSpeed", SLOT_NORMAL_SPEED, 0, 10},
      {"TurboSpeed", SLOT_TURBO_SPEED, 5000, 1000},
      {"SVEXOSpeed", SLOT_SVEXO_SPEED, -300, 10},
      {"SoundFrequnecy", SLOT_SOUND_FREQUENCY, 12345, 44100},
      {"SoundFrequnecy", SLOT_SOUND_FREQUENCY, 22050, 22050},
      {"SoundBits", SLOT_SOUND_BITS, 8, 16},
      {"SoundVolume", SLOT_SOUND_VOLUME, -5, 0},
      {"SoundVolume", SLOT_SOUND_VOLUME, 70000, 1000},
      {"SoundBufferSize", SLOT_SOUND_BUFFER_SIZE, 1, 5},
      {"DisplayFrameSkip", SLOT_DISPLAY_FRAME_SKIP, -1, 0},
      {"DisplayFrameSkip", SLOT_DISPLAY_FRAME_SKIP, 1000, 100},
      {"DisplayScreenSize", SLOT_DISPLAY_SCREEN_SIZE, 0, 1},
      {"DisplayResolution", SLOT_DISPLAY_RESOLUTION, 1024, 640},
      {"DisplayResolution", SLOT_DISPLAY_RESOLUTION, 320, 320},
      {"DisplayDepth", SLOT_DISPLAY_DEPTH, 17, 8},
      {"DisplayDepth", SLOT_DISPLAY_DEPTH, 15, 15},
      {"Language", SLOT_LANGUAGE, 7, 1},
      {"NetPortNumber", SLOT_NET_PORT_NUMBER, 70000, 65535},
      {"InputQuit", SLOT_INPUT_QUIT, -4, 0},
      {"InputPlayer1Up", SLOT_INPUT_PLAYER1, 999, 0},
      {"InputPlayer2Button1", SLOT_INPUT_PLAYER1 + 22 + 6, 278, 278},   // joystick 2, button 3
      {"InputPlayer5AutoFireR", SLOT_INPUT_PLAYER1 + 22 * 5 - 1, 512, 0},
      {"CDROMDrive", SLOT_CDROM_DRIVE, 99, 26},
      {"CDROMDrive", SLOT_CDROM_DRIVE, -1, -1},
      {"VEXO4ZentHighScore", SLOT_HIGH_SCORE, -3, 0},
      {"PCEngineCPUSpeed", SLOT_PCE_CPU_SPEED, 100, 1790},
      {"PCEngineCPUSpeed", SLOT_PCE_CPU_SPEED, 99999, 21480},
      {"PCEngineDisplayBG1", 160, 5, 1},
      {"GAMEBOYEmulationMode", SLOT_GB_EMULATION_MODE, 2, 3},
      {"GAMEBOYEmulationMode", SLOT_GB_EMULATION_MODE, 1, 1},
      {"SUPERFAMICOMSoundHoge", 219, -1, 1},
  };
  for (const Case &c : cases) {
    test_host_reset();
    // Marks the store as existing, so that the load finds a saved set that holds just this one
    // value.
    test_host.settings_exist = true;
    test_host.settings_ints[c.name] = c.stored;
    settings_load();
    // Reads the pending values with no apply in between, which pins the clamp to the load itself.
    EXPECT_EQ(settings_pending[c.slot], c.loaded) << c.name << "=" << c.stored;
  }
}

namespace {

// The legal range of every setting that has one.
struct Range {
  // Both ends belong to the range.
  s32 slot, low, high;
  bool stored;   // a stored row (else only the apply step sees it)
};
// Shared by the clamp test and the trackbar test, so a range changed here has to change in the
// load, in the apply step and on the settings pages alike.
const Range setting_ranges[] = {
    {SLOT_NORMAL_SPEED, 10, 1000, true},       {SLOT_TURBO_SPEED, 10, 1000, true},
    {SLOT_SVEXO_SPEED, 10, 1000, true},        {SLOT_DISPLAY_FRAME_SKIP, 0, 100, true},
    {SLOT_SOUND_BUFFER_SIZE, 5, 40, true},     {SLOT_SOUND_VOLUME, 0, 1000, true},
    {SLOT_PCE_CPU_SPEED, 1790, 21480, true},   {SLOT_NET_PORT_NUMBER, 1, 65535, true},
    {SLOT_DISPLAY_SCREEN_SIZE, 1, 3, true},    {SLOT_CDROM_DRIVE, -1, 26, true},
    {SLOT_HIGH_SCORE, 0, 9999999, true},       {SLOT_GB_CLOCK_SECONDS, 0, 59, false},
    {SLOT_GB_CLOCK_SECONDS + 1, 0, 59, false}, {SLOT_GB_CLOCK_SECONDS + 2, 0, 23, false},
    {SLOT_GB_CLOCK_DAYS, 0, 1023, false},
};

// Finds the name under which a slot is stored; null means that no row has that number, which the
// caller checks before using it.
const char *row_name(s32 slot) {
  for (const SettingEntry *row = setting_table; row->option != 0; row++)
    if (row->slot == slot) return row->name;
  return nullptr;
}

}  // namespace

TEST_F(SettingsTest, every_range_holds_at_both_ends_at_load_and_at_apply) {
  for (const Range &r : setting_ranges) {
    // Pairs of a value and what it must become: just outside, exactly on and far beyond each end.
    // For a range of 10 to 1000 that is 9 to 10, 10 to 10, 1000 to 1000, 1001 to 1000, -99990 to
    // 10 and 101000 to 1000.
    const s32 values[][2] = {{r.low - 1, r.low}, {r.low, r.low}, {r.high, r.high}, {r.high + 1, r.high},
                             {r.low - 100000, r.low}, {r.high + 100000, r.high}};
    for (const auto &v : values) {
      // Rows that are never stored can't arrive through the load, so they skip this half and are
      // tested at apply alone.
      if (r.stored) {
        test_host_reset();
        test_host.settings_exist = true;
        const char *name = row_name(r.slot);
        ASSERT_NE(name, nullptr) << "slot " << r.slot;
        test_host.settings_ints[name] = v[0];
        settings_load();
        EXPECT_EQ(settings_pending[r.slot], v[1]) << name << "=" << v[0] << " at load";
      }
      // Starts again from the defaults so that the bad value reaches the apply step directly,
      // without having been clamped by the load. The first apply gets the display and sound open;
      // the second one is under test.
      test_host_reset();
      settings_load();
      ASSERT_EQ(settings_apply(), 0);
      settings_pending[r.slot] = v[0];
      ASSERT_EQ(settings_apply(), 0);
      EXPECT_EQ(settings_active[r.slot], v[1]) << "slot " << r.slot << " = " << v[0] << " at apply";
    }
  }
}

TEST_F(SettingsTest, every_trackbar_spans_its_settings_range) {
  s32 trackbars = 0;
  // The pages are built per language, so a limit that was changed in one language alone is caught
  // as well.
  for (s32 language : {0, 1}) {
    s32 count = 0;
    const SheetPage *pages = sheet_pages(language, &count);
    for (s32 p = 0; p < count; p++)
      for (const SheetRow *row = pages[p].rows; row->kind != 0; row++) {
        if (row->kind != SHEET_TRACK) continue;
        trackbars++;
        s32 slot = sheet_row_slot(*row);
        const Range *range = nullptr;
        for (const Range &r : setting_ranges)
          if (r.slot == slot) range = &r;
        // Has to be an ASSERT, since the next lines read through the pointer. A new trackbar
        // therefore needs an entry in setting_ranges.
        ASSERT_NE(range, nullptr) << "trackbar of slot " << slot << " has no setting range";
        // A trackbar wider than the range would offer positions that the apply step then changes;
        // a narrower one would keep legal values out of reach.
        EXPECT_EQ(row->minimum, range->low) << "slot " << slot;
        EXPECT_EQ(row->maximum, range->high) << "slot " << slot;
      }
  }
  // Without this the test would pass even if the loops met no trackbar at all.
  EXPECT_GT(trackbars, 0);
}

TEST_F(SettingsTest, values_of_the_wrong_kind_or_too_long_keep_their_defaults) {
  test_host.settings_exist = true;
  test_host.settings_texts["NormalSpeed"] = "150";   // a text where a number belongs
  test_host.settings_ints["OpenFilePath"] = 5;       // a number where a text belongs
  // 1500 characters are too many and leave the default in place; the text is not cut to fit. The
  // 1023 characters below still load whole.
  test_host.settings_texts["SaveFilePath"] = std::string(1500, 'x');
  test_host.settings_texts["MediaFilePath"] = std::string(1023, 'm');
  settings_load();
  EXPECT_EQ(settings_pending[SLOT_NORMAL_SPEED], 100);
  EXPECT_EQ(std::string(setting_paths_pending[PATH_OPEN_FILE]), program_folder());
  EXPECT_EQ(std::string(setting_paths_pending[PATH_SAVE_FILE]), program_folder());
  EXPECT_EQ(std::string(setting_paths_pending[PATH_MEDIA_FILE]), std::string(1023, 'm'));
}

// What each changed setting makes the apply step do.
TEST_F(SettingsTest, apply_reopens_or_resets_only_for_the_settings_that_need_it) {
  // What a change is expected to cause. NOTHING still means that the new value becomes active,
  // just without a reopen or a reset.
  enum Effect { NOTHING, DISPLAY, SOUND, RESET };
  struct Case {
    s32 slot;     // -1: the skin path
    s32 value;
    Effect effect;
  } cases[] = {
      {SLOT_DISPLAY_METHOD, 0, DISPLAY},       {SLOT_DISPLAY_SCREEN_MODE, 1, DISPLAY},
      {SLOT_DISPLAY_RESOLUTION, 800, DISPLAY}, {SLOT_DISPLAY_DEPTH, 32, DISPLAY},
      {-1, 0, DISPLAY},                        {SLOT_DISPLAY_SCREEN_SIZE, 2, NOTHING},
      {SLOT_DISPLAY_STRETCH, 1, NOTHING},      {SLOT_DISPLAY_WAIT_VSYNC, 1, NOTHING},
      {SLOT_SOUND_METHOD, 0, SOUND},           {SLOT_SOUND_FREQUENCY, 22050, SOUND},
      {SLOT_SOUND_STEREO, 0, SOUND},           {SLOT_SOUND_BUFFER_SIZE, 20, SOUND},
      {SLOT_SOUND_INTERPOLATION, 0, NOTHING},  {SLOT_SOUND_VOLUME, 100, NOTHING},
      {SLOT_GB_EMULATION_MODE, 1, RESET},      {SLOT_GB_SGB_BORDER, 0, RESET},
      {SLOT_LANGUAGE, 1, NOTHING},             {SLOT_NORMAL_SPEED, 150, NOTHING},
      {SLOT_PCE_CPU_SPEED, 3580, NOTHING},     {SLOT_INPUT_PLAYER1, 87, NOTHING},
  };
  // Each case starts afresh and changes one setting. Its value has to differ from the one in force
  // after start(), since an unchanged setting would trigger nothing.
  for (const Case &c : cases) {
    test_host_reset();
    start();
    // start() has already opened both devices, so the counters are noted here and only the
    // differences are judged.
    s32 display_opens = test_host.display_opens, sound_opens = test_host.sound_opens;
    s32 display_closes = test_host.display_closes, sound_closes = test_host.sound_closes;
    // Clears whatever start() may have posted, so that a reset seen below comes from this change.
    frontend_command = 0;
    settings_begin_edit();
    if (c.slot < 0) text_copy(setting_paths_pending[PATH_SKIN_FILE], "/elsewhere/skin.bmp");
    else settings_pending[c.slot] = c.value;
    ASSERT_EQ(settings_apply(), 0);
    s32 reopened_display = test_host.display_opens - display_opens;
    s32 reopened_sound = test_host.sound_opens - sound_opens;
    EXPECT_EQ(reopened_display, c.effect == DISPLAY ? 1 : 0) << "slot " << c.slot;
    // Each reopen must go with exactly one close; a missing close would leave the old device open
    // behind the new one.
    EXPECT_EQ(test_host.display_closes - display_closes, reopened_display) << "slot " << c.slot;
    EXPECT_EQ(reopened_sound, c.effect == SOUND ? 1 : 0) << "slot " << c.slot;
    EXPECT_EQ(test_host.sound_closes - sound_closes, reopened_sound) << "slot " << c.slot;
    EXPECT_EQ(frontend_command, c.effect == RESET ? CMD_SOFT_RESET : 0) << "slot " << c.slot;
    // The skin path has no slot, and -1 must not be used as an index.
    if (c.slot >= 0) {
      EXPECT_EQ(settings_active[c.slot], c.value) << "slot " << c.slot;
    }
  }
}

TEST_F(SettingsTest, apply_publishes_options_and_sets_the_title) {
  start();
  settings_begin_edit();
  settings_pending[SLOT_SOUND_VOLUME] = 123;
  // The apply step brings -1 up to 0, and the corrected number is what gets published to the
  // frontend too.
  settings_pending[SLOT_DISPLAY_FRAME_SKIP] = -1;   // the menu's automatic entry
  settings_pending[SLOT_LANGUAGE] = 1;
  ASSERT_EQ(settings_apply(), 0);
  EXPECT_EQ(frontend_volume, 123);
  EXPECT_EQ(settings_active[SLOT_DISPLAY_FRAME_SKIP], 0);
  EXPECT_EQ(frontend_frame_skip, 0);
  EXPECT_EQ(test_host.title, "TG-16 Emulator");
  // Goes back to Japanese to show that the title follows the language at each apply and is not set
  // just once.
  settings_begin_edit();
  settings_pending[SLOT_LANGUAGE] = 0;
  settings_apply();
  EXPECT_EQ(test_host.title, "Shooting Game");
  EXPECT_EQ(settings_active[SLOT_DISK_SIDE], -1) << "no disk image, no side";
}

TEST_F(SettingsTest, switching_the_sound_off_silences_without_closing) {
  start();
  // Counted from here because start() has already run two applies.
  s32 closes = test_host.sound_closes, silences = test_host.sound_silences;
  settings_begin_edit();
  settings_pending[SLOT_SOUND_DEVICE_SWITCH] = 0;
  settings_apply();
  EXPECT_EQ(test_host.sound_silences - silences, 1);
  EXPECT_EQ(test_host.sound_closes, closes);
}

TEST_F(SettingsTest, a_back_end_that_fails_falls_back_with_a_message_in_each_language) {
  struct Case {
    bool display;
    s32 language;
    const char *message;
  } cases[] = {
      {true, 1, "Error: Display Initialize Error"},
      {true, 0, "エラー: 画面モードの初期化に失敗しました\nデフォルトの設定を使用します"},
      {false, 1, "Error: Sound Initialize Error"},
      {false, 0, "エラー: サウンドの初期化に失敗しました\nデフォルトの設定を使用します"},
  };
  for (const Case &c : cases) {
    test_host_reset();
    settings_load();
    // The language is set in the same edit as the failing device, so the message has to use the
    // new language and not the one before it.
    settings_pending[SLOT_LANGUAGE] = c.language;
    settings_pending[SLOT_DISPLAY_DEPTH] = 32;
    settings_pending[SLOT_DISPLAY_METHOD] = 1;
    settings_pending[SLOT_SOUND_FREQUENCY] = 22050;
    settings_pending[SLOT_SOUND_BUFFER_SIZE] = 30;
    // One failure hits the first attempt and lets the retry with the default settings succeed. A
    // count of 2, used in the next test, makes that retry fail as well.
    if (c.display) test_host.fail_display_open = 1;
    else test_host.fail_sound_open = 1;
    ASSERT_EQ(settings_apply(), 0);
    ASSERT_EQ(test_host.message_boxes.size(), 1u);
    EXPECT_EQ(test_host.message_boxes[0], c.message);
    // Only the side that failed goes back to its defaults. With a failed display the depth drops
    // from 32 to 8 while the frequency stays at 22050; with a failed sound the frequency returns
    // to 44100 and the buffer from 30 to 10, while the depth stays at 32.
    if (c.display) {
      EXPECT_EQ(settings_active[SLOT_DISPLAY_DEPTH], 8);
      EXPECT_EQ(settings_active[SLOT_DISPLAY_METHOD], 0);
      EXPECT_EQ(settings_active[SLOT_SOUND_FREQUENCY], 22050);
    } else {
      EXPECT_EQ(settings_active[SLOT_SOUND_FREQUENCY], 44100);
      EXPECT_EQ(settings_active[SLOT_SOUND_BUFFER_SIZE], 10);
      EXPECT_EQ(settings_active[SLOT_DISPLAY_DEPTH], 32);
    }
    EXPECT_TRUE(settings_display_is_open());
    EXPECT_TRUE(settings_sound_is_open());
  }
}

TEST_F(SettingsTest, a_double_failure_fails_start_up_and_keeps_the_stored_settings) {
  for (bool display : {true, false}) {
    test_host_reset();
    test_host.settings_exist = true;
    // Two stored values that differ from the defaults, so a save after the failure would show in
    // the number of entries or in the score.
    test_host.settings_ints["VEXO4ZentHighScore"] = 98765;
    test_host.settings_ints["SoundVolume"] = 500;
    if (display) test_host.fail_display_open = 2;
    else test_host.fail_sound_open = 2;
    EXPECT_EQ(run_program(2), -1);
    // The message announces the use of the defaults, so when those fail too no box appears and the
    // caller learns of it through the -1.
    EXPECT_TRUE(test_host.message_boxes.empty());
    EXPECT_EQ(test_host.settings_commits, 0) << "a failed start-up writes nothing";
    EXPECT_EQ(test_host.settings_ints.size(), 2u);
    EXPECT_EQ(test_host.settings_ints["VEXO4ZentHighScore"], 98765);
  }
}

TEST_F(SettingsTest, uninstall_deletes_the_stored_settings_after_saving) {
  // Set before the run because the exit path reads it, and cleared right after because it is
  // global and would make later runs delete their settings too.
  app_uninstall_confirmed = 1;
  EXPECT_EQ(run_program(2), 0);
  app_uninstall_confirmed = 0;
  EXPECT_EQ(test_host.settings_commits, 1);
  EXPECT_EQ(test_host.settings_deletes, 1);
  EXPECT_FALSE(test_host.settings_exist);
}

TEST_F(SettingsTest, an_apply_inside_a_wait_is_deferred_to_the_next_frame) {
  start();
  s32 sound_opens = test_host.sound_opens;
  // From here to frontend_wait_end a reopen must not happen, as if the program were in the middle
  // of waiting on a device.
  frontend_wait_begin();
  // A change that needs no reopen applies at once, even inside a wait.
  settings_begin_edit();
  settings_pending[SLOT_SOUND_VOLUME] = 200;
  settings_apply();
  EXPECT_EQ(frontend_volume, 200);
  // One that reopens the sound waits, and a second edit builds on it.
  settings_begin_edit();
  settings_pending[SLOT_SOUND_FREQUENCY] = 11025;
  // Putting the change off is not a failure: the call returns 0, the flag records the open work,
  // and the old frequency stays active.
  EXPECT_EQ(settings_apply(), 0);
  EXPECT_TRUE(settings_apply_deferred);
  EXPECT_EQ(settings_active[SLOT_SOUND_FREQUENCY], 44100);
  // This edit must keep the pending 11025. If it started again from the active values, the
  // frequency change would be lost.
  settings_begin_edit();
  settings_pending[SLOT_SOUND_VOLUME] = 50;
  settings_apply();
  EXPECT_EQ(test_host.sound_opens, sound_opens);
  // Asking for the deferred work during the wait must leave it in place, not drop it.
  settings_run_deferred();
  EXPECT_EQ(test_host.sound_opens, sound_opens) << "still waiting";
  frontend_wait_end();
  settings_run_deferred();
  EXPECT_FALSE(settings_apply_deferred);
  // Both edits are carried out by one apply, so the sound reopens once, with the new frequency and
  // the last volume.
  EXPECT_EQ(test_host.sound_opens, sound_opens + 1);
  EXPECT_EQ(settings_active[SLOT_SOUND_FREQUENCY], 11025);
  EXPECT_EQ(frontend_volume, 50);
}

TEST_F(SettingsTest, a_deferred_apply_runs_at_the_start_of_the_next_frame_of_a_running_system) {
  s32 opens_before = 0;
  // The callback runs within the frames of the program, so frame 2 makes the change and frame 3
  // sees its result.
  test_host.on_frame = [&](s32 frame) {
    if (frame == 2) {
      // As if a menu command arrived inside a sound wait of this frame.
      frontend_wait_begin();
      settings_begin_edit();
      settings_pending[SLOT_DISPLAY_DEPTH] = 16;
      settings_apply();
      frontend_wait_end();
      // Noted after the wait has ended. If ending the wait reopened the display by itself, that
      // open would already be counted here and the + 1 in frame 3 would fail.
      opens_before = test_host.display_opens;
    }
    if (frame == 3) {
      EXPECT_EQ(test_host.display_opens, opens_before + 1);
      EXPECT_EQ(settings_active[SLOT_DISPLAY_DEPTH], 16);
    }
  };
  ASSERT_EQ(run_program(5), 0);
  // The change made while running also has to reach the store at exit.
  EXPECT_EQ(test_host.settings_ints["DisplayDepth"], 16);
}

}  // namespace

TEST_F(SettingsTest, stored_pad_settings_are_in_force_after_every_open) {
  // A card that, every pass, resets the multitap and reads the buttons of its
  // five ports (SEL low) into $2000-$2004.
  std::vector<u8> card(8192, 0);
  const u8 program[] = {
      0x78,                     // SEI
      0xA9, 0x02, 0x8D, 0x00, 0x10,   // CLR twice: port 0, the 6-button phase as it was
      0x8D, 0x00, 0x10,
      0xA2, 0x00,               // LDX #0
      0xAD, 0x00, 0x10,         // LDA $1000
      0x9D, 0x00, 0x20,         // STA $2000,X
      0xA9, 0x01, 0x8D, 0x00, 0x10,   // SEL rising: the next port
      0xA9, 0x00, 0x8D, 0x00, 0x10,
      0xE8, 0xE0, 0x05, 0xD0, 0xEB,   // INX, CPX #5, BNE read
      0x80, 0xDD,               // BRA start
  };
  std::copy(std::begin(program), std::end(program), card.begin());
  // The last two bytes of the 8 KB card are the reset vector, low byte first. They give $E000,
  // where the first bank appears after a reset, so execution begins at the first byte of the
  // program.
  card[0x1FFE] = 0x00;
  card[0x1FFF] = 0xE0;
  std::string dir = test_temp_dir();
  test_write_file(dir + "/first.pce", card);
  test_write_file(dir + "/second.pce", card);

  test_host.settings_exist = true;
  // Both options come from the store, so they have to travel through load and apply into the
  // emulated machine, and again when another card is opened.
  test_host.settings_ints["PCEngineMultiPad"] = 1;
  test_host.settings_ints["PCEngine6ButtonPad"] = 1;
  InputRecord pads = {};
  pads.pad[0] = 1;   // button 1
  pads.pad[1] = 2;   // button 2
  pads.pad[2] = 4;   // select
  pads.pad[3] = 8;   // run
  test_host.script.push_back(pads);
  struct Seen {
    s32 multitap, six_button;
    std::vector<u8> ports;
  };
  std::vector<Seen> seen;
  test_host.on_frame = [&](s32 frame) {
    // Frame 10 samples the first card and then asks for the second; frame 30 samples that one and
    // quits. The gaps give each card time to start and fill its five bytes.
    if (frame == 10 || frame == 30) {
      seen.push_back({frontend_option_get(10), frontend_option_get(11),
                      std::vector<u8>(pce_work_ram, pce_work_ram + 5)});
    }
    if (frame == 10) frontend_post_open(frontend_build_launch_record((dir + "/second.pce").c_str()));
    if (frame == 30) frontend_post_quit();
  };
  EXPECT_EQ(app_main((dir + "/first.pce").c_str()), 0);
  // Makes sure both samples were taken, as the loop below would accept fewer without complaint.
  ASSERT_EQ(seen.size(), 2u);
  // A pressed button reads as a 0 bit. An idle port gives 0xDF, so button 1 (bit 0) makes it 0xDE,
  // button 2 0xDD, select 0xDB and run 0xD7. Without the multitap setting the five reads could not
  // show five different pads.
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(i == 0 ? "after start-up" : "after a second open");
    EXPECT_EQ(seen[i].multitap, 1);
    EXPECT_EQ(seen[i].six_button, 1);
    // Five pads, each with its own button; the fifth has none pressed.
    EXPECT_EQ(seen[i].ports, (std::vector<u8>{0xDE, 0xDD, 0xDB, 0xD7, 0xDF}));
  }
  EXPECT_EQ(frontend_system_type, SYSTEM_PCE);
}
