// The window's menus, driven under a virtual X server with the mouse and keys
// as a player would: the labels of both languages render, the Disk System side
// items change the side the drive reads, state slots save and load, a sound
// recording started and stopped from the menu holds sound (and not the time a
// menu was open: the game waits meanwhile), and the file
// chooser opens a game. The program reports where it drew each control
// (VEXO_TEST_UI_LAYOUT) so the script knows where to point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/types.h"
#include "sdl/program_support.h"
#include "support/test_host.h"

namespace {

// Shell functions for the scripts: `at KIND KEY` waits for a control (a menu
// by its English label, anything else by its number) and prints a point on
// it; `bar MENU` opens a menu of the bar; `hover`, `pick` and `dclick` point,
// click and double-click; `closed` waits for the menus to close; `shut`
// closes them with Escape.
std::string script_prelude(const std::string &layout) {
  return "L=" + shell_quoted(layout) +
         "\n"
         "place() { if [ \"$1\" = menu ]; then grep -m1 \"^menu [0-9]* .* $2\\$\" \"$L\" 2>/dev/null;\n"
         "  else grep -m1 \"^$1 $2 \" \"$L\" 2>/dev/null; fi; }\n"
         // A popup may move in the frames after it appears (to fit the window):
         // the place counts once it stays.
         "at() { i=0; l=''; while [ $i -lt 200 ]; do\n"
         "  l=$(place \"$1\" \"$2\"); sleep 0.1; [ -n \"$l\" ] && [ \"$l\" = \"$(place \"$1\" \"$2\")\" ] && break;\n"
         "  i=$((i+1)); done\n"
         "  [ -n \"$l\" ] || { echo \"not shown: $1 $2\" >&2; cat \"$L\" >&2; return 1; }\n"
         "  set -- $l; echo \"$(( $3 + 8 )) $(( $4 + $6 / 2 ))\"; }\n"
         "hover() { p=$(at \"$1\" \"$2\") || exit 4; xdotool mousemove $p; sleep 0.4; }\n"
         "pick() { hover \"$1\" \"$2\"; xdotool click 1; sleep 0.3; }\n"
         "dclick() { hover \"$1\" \"$2\"; xdotool click --repeat 2 --delay 80 1; sleep 0.3; }\n"
         "closed() { i=0; while grep -q '^item' \"$L\" 2>/dev/null && [ $i -lt 100 ]; do\n"
         "  sleep 0.05; i=$((i+1)); done; }\n"
         "bar() { closed; xdotool mousemove 40 4; sleep 0.4; pick menu \"$1\"; }\n"
         "shut() { xdotool key Escape; closed; }\n"
         "wait_file() { i=0; while [ ! -s \"$1\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; }\n";
}

struct MenuRun {
  std::string folder, layout, out;
  int status = -1;
};

// Runs vexo on arguments with the settings file ini under a virtual X server;
// steps is the script that drives it, with $pid the program. The program is
// closed at the end (its settings are then saved).
void run_menus(const std::string &ini, const std::string &arguments, const std::string &steps, MenuRun *run,
               const std::string &audio_driver = "dummy") {
  run->folder = fresh_folder();
  run->layout = run->folder + "/layout.txt";
  run->out = run->folder + "/out.txt";
  ASSERT_EQ(std::system(("mkdir -p " + shell_quoted(run->folder + "/config/vexo")).c_str()), 0);
  write_file(run->folder + "/config/vexo/vexo.ini", std::vector<u8>(ini.begin(), ini.end()));
  std::string script = script_prelude(run->layout) + "env XDG_CONFIG_HOME=" + shell_quoted(run->folder + "/config") +
                       " ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=" + audio_driver +
                       " SDL_DISKAUDIOFILE=/dev/null VEXO_TEST_NO_DIALOGS=1 VEXO_TEST_UI_LAYOUT=\"$L\" " +
                       shell_quoted(VEXO_BINARY_PATH) + " " + arguments +
                       " & pid=$!\n"
                       "xdotool search --sync --name 'TG-16 Emulator|Shooting Game' >/dev/null; sleep 1\n" +
                       steps + "\nkill -TERM $pid; wait $pid\n";
  std::string command = "cd " + shell_quoted(run->folder) + " && timeout 120 " + xvfb_run() +
                        " -s '-screen 0 1024x768x24 -wr' sh -c " + shell_quoted(script) + " >" +
                        shell_quoted(run->out) + " 2>&1";
  run->status = exit_status(std::system(command.c_str()));
}

std::string copy_test_image(const std::string &relative, const std::string &folder, const std::string &name) {
  std::string from = test_data_path(relative);
  std::string bytes = read_file(from);
  EXPECT_FALSE(bytes.empty()) << "test data missing: " << from;
  write_file(folder + "/" + name, std::vector<u8>(bytes.begin(), bytes.end()));
  return folder + "/" + name;
}

// Lit pixels (neither the menu's dark background nor black) in a rectangle of a dump.
s32 lit_pixels(const WindowDump &dump, s32 x, s32 y, s32 w, s32 h) {
  s32 lit = 0;
  for (s32 j = y; j < y + h && j < dump.height; j++)
    for (s32 i = x; i < x + w && i < dump.width; i++) {
      u32 v = dump.pixels[(size_t)j * dump.width + i];
      s32 r = v >> 16 & 255, g = v >> 8 & 255, b = v & 255;
      lit += r + g + b > 400;
    }
  return lit;
}

struct Control {
  s32 x = 0, y = 0, w = 0, h = 0, checked = -1;
};

// The control of a kind and number as a saved layout reports it.
Control control(const std::string &layout, const std::string &kind, s32 id) {
  Control c;
  std::istringstream in(layout);
  std::string line;
  while (std::getline(in, line)) {
    char k[16];
    int n, x, y, w, h, checked;
    if (std::sscanf(line.c_str(), "%15s %d %d %d %d %d %d", k, &n, &x, &y, &w, &h, &checked) == 7 && kind == k &&
        n == id)
      return {x, y, w, h, checked};
  }
  return c;
}

TEST(SdlMenus, the_menu_bar_shows_its_labels_in_english_and_in_japanese) {
  MenuRun run;
  // English: the File menu is photographed, then Settings > Language > Japanese
  // switches the labels and the File menu is photographed again; the popup's
  // Language > English switches back.
  run_menus("Language=1\n", "",
            "bar File; cp \"$L\" english.txt; xwd -root -silent > english.xwd; shut\n"
            "bar Settings; hover menu Language; pick item 40046\n"
            "bar File; cp \"$L\" japanese.txt; xwd -root -silent > japanese.xwd; shut\n"
            "xdotool mousemove 100 120 click 3; hover menu Language; cp \"$L\" popup.txt; pick item 40047; closed\n",
            &run);
  ASSERT_EQ(run.status, 0) << read_file(run.out);
  WindowDump english, japanese;
  ASSERT_TRUE(read_window_dump(run.folder + "/english.xwd", &english));
  ASSERT_TRUE(read_window_dump(run.folder + "/japanese.xwd", &japanese));
  // Each item's label is drawn in both pictures, and the two differ there.
  for (s32 command : {40026, 40004, 40005}) {
    Control e = control(read_file(run.folder + "/english.txt"), "item", command);
    Control j = control(read_file(run.folder + "/japanese.txt"), "item", command);
    ASSERT_GT(e.w, 0) << command << "\n" << read_file(run.folder + "/english.txt");
    ASSERT_GT(j.w, 0) << command;
    EXPECT_GT(lit_pixels(english, e.x, e.y, e.w, e.h), 15) << command;
    EXPECT_GT(lit_pixels(japanese, j.x, j.y, j.w, j.h), 15) << command;
    s32 differing = 0;
    for (s32 y = e.y; y < e.y + e.h; y++)
      for (s32 x = e.x; x < e.x + e.w; x++)
        differing += english.pixels[(size_t)y * english.width + x] != japanese.pixels[(size_t)y * japanese.width + x];
    EXPECT_GT(differing, 30) << command << ": the Japanese label looks like the English one";
  }
  // The right-click popup has its own items (Settings, no Disk System) and
  // switched back to English, which was stored.
  std::string popup = read_file(run.folder + "/popup.txt");
  EXPECT_GT(control(popup, "item", 40041).w, 0) << popup;
  EXPECT_EQ(control(popup, "item", 40081).w, 0) << popup;
  EXPECT_NE(read_file(run.folder + "/config/vexo/vexo.ini").find("Language=1\n"), std::string::npos);
}

TEST(SdlMenus, choosing_a_disk_system_side_changes_the_side_the_drive_reads) {
  std::string folder = fresh_folder();
  // Two sides, each starting with the side header the drive splits the image at.
  std::vector<u8> image(16, 0);
  const char head[] = {'F', 'D', 'S', 0x1A, 2};
  std::copy(head, head + 5, image.begin());
  for (s32 side = 0; side < 2; side++) {
    std::string marker = "\x01*NINTENDO-HVC*";
    image.insert(image.end(), marker.begin(), marker.end());
    image.resize(image.size() + 2000, (u8)(0x40 + side));
  }
  write_file(folder + "/two.fds", image);
  MenuRun run;
  run_menus("Language=1\n", shell_quoted(folder + "/two.fds"),
            "bar File; hover menu 'Disk System'; cp \"$L\" before.txt; pick item 50201\n"
            "bar File; hover menu 'Disk System'; cp \"$L\" after.txt; xwd -root -silent > after.xwd;"
            " shut\n"
            "bar File; hover menu 'Disk System'; pick item 40084; closed; sleep 0.3; cp \"$L\" ejected.txt\n",
            &run);
  ASSERT_EQ(run.status, 0) << read_file(run.out);
  std::string before = read_file(run.folder + "/before.txt"), after = read_file(run.folder + "/after.txt");
  EXPECT_EQ(control(before, "item", 50200).checked, 1) << before;
  EXPECT_EQ(control(before, "item", 50201).checked, 0);
  EXPECT_EQ(control(before, "item", 50202).checked, -1) << "only two sides are listed";
  EXPECT_NE(before.find("drive 0 0 0 0 0 0 side"), std::string::npos) << before;
  EXPECT_EQ(control(after, "item", 50201).checked, 1) << after;
  EXPECT_EQ(control(after, "item", 50200).checked, 0);
  EXPECT_NE(after.find("drive 0 0 0 0 0 1 side"), std::string::npos) << after;
  EXPECT_NE(read_file(run.folder + "/ejected.txt").find("drive 0 0 0 0 0 -1 side"), std::string::npos)
      << read_file(run.folder + "/ejected.txt");
  // The check mark is drawn beside "Disk 1  Side B" and not beside "Disk 1  Side A".
  WindowDump dump;
  ASSERT_TRUE(read_window_dump(run.folder + "/after.xwd", &dump));
  Control a = control(after, "item", 50200), b = control(after, "item", 50201);
  EXPECT_GT(lit_pixels(dump, b.x + b.w - 24, b.y, 24, b.h), lit_pixels(dump, a.x + a.w - 24, a.y, 24, a.h) + 3);
}

TEST(SdlMenus, a_state_saved_to_slot_3_is_restored_by_loading_slot_3) {
  std::string folder = fresh_folder();
  std::string image = copy_test_image("nes/homebrew/thwaite.nes", folder, "game.nes");
  MenuRun run;
  // Paused, slot 3 is saved; the game runs on and is paused again for slot 4;
  // then slot 3 is loaded and saved again as slot 5, still paused.
  run_menus("Language=1\n", shell_quoted(image),
            "sleep 1; bar File; pick item 40074\n"
            "bar File; hover menu 'Save State'; pick item 40051; wait_file " + shell_quoted(folder + "/game.st3") + "\n"
            "bar File; pick item 40074; sleep 1.5; bar File; pick item 40074\n"
            "bar File; hover menu 'Save State'; pick item 40052; wait_file " + shell_quoted(folder + "/game.st4") + "\n"
            "bar File; hover menu 'Load State'; pick item 40058; closed; sleep 0.3\n"
            "bar File; hover menu 'Save State'; pick item 40053; wait_file " + shell_quoted(folder + "/game.st5") +
                "\n",
            &run);
  ASSERT_EQ(run.status, 0) << read_file(run.out);
  std::string three = read_file(folder + "/game.st3"), four = read_file(folder + "/game.st4");
  std::string five = read_file(folder + "/game.st5");
  ASSERT_GT(three.size(), 1000u) << read_file(run.out);
  ASSERT_EQ(four.size(), three.size());
  EXPECT_NE(four, three) << "the game ran on between the two saves";
  EXPECT_EQ(five, three) << "loading slot 3 put the machine back as it was saved";
}

TEST(SdlMenus, a_wav_recording_started_and_stopped_from_the_menu_holds_sound) {
  std::string folder = fresh_folder();
  std::string image = copy_test_image("pce/demos/beep.pce", folder, "beep.pce");
  MenuRun run;
  // The name is typed into the chooser, which adds the extension; the File
  // menu is then held open for a while before Stop. Return is pressed and
  // released while the program is stopped, so both reach it in one frame (as
  // on a busy machine): the press must still count.
  run_menus("Language=1\nMediaFilePath=" + folder + "\n", shell_quoted(image),
            "bar File; hover menu 'Record Sound'; pick item 40062; at name 0 >/dev/null || exit 4\n"
            "xdotool type rec; sleep 0.5; kill -STOP $pid; xdotool key Return; sleep 0.3; kill -CONT $pid; sleep 1\n"
            "bar File; sleep 4; hover menu 'Record Sound'; pick item 40061; sleep 0.5\n",
            &run, "disk");
  ASSERT_EQ(run.status, 0) << read_file(run.out);
  std::string wav = read_file(folder + "/rec.wav");
  ASSERT_GT(wav.size(), 44u + 44100) << read_file(run.out);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  u32 riff_size = (u8)wav[4] | (u8)wav[5] << 8 | (u8)wav[6] << 16 | (u32)(u8)wav[7] << 24;
  EXPECT_EQ(riff_size, wav.size() - 8) << "the header was completed when the recording stopped";
  EXPECT_GT(loud_samples(wav, 44), 1000) << "the beep is in the recording";
  // The game waited while the File menu was open for 4 s: the recording, about
  // a second and a half of running game, is shorter than that.
  u32 bytes_per_second = (u8)wav[28] | (u8)wav[29] << 8 | (u8)wav[30] << 16 | (u32)(u8)wav[31] << 24;
  ASSERT_GT(bytes_per_second, 0u);
  EXPECT_LT((double)(wav.size() - 44) / bytes_per_second, 3.5);
}

TEST(SdlMenus, the_file_chooser_lists_games_and_folders_and_opens_a_game) {
  std::string folder = fresh_folder(), games = folder + "/games";
  ASSERT_EQ(std::system(("mkdir -p " + shell_quoted(games + "/more")).c_str()), 0);
  copy_test_image("nes/homebrew/thwaite.nes", games, "thwaite.nes");
  write_file(games + "/notes.txt", {'h', 'i'});
  MenuRun run;
  // Open starts in the remembered folder, here named relative to the folder the
  // program runs in (both scratch folders are in /tmp); a double click opens
  // the game, whose own state slot then lands beside it.
  std::string relative = "../" + folder.substr(folder.rfind('/') + 1) + "/games";
  run_menus("Language=1\nOpenFilePath=" + relative + "\n", "",
            "bar File; pick item 40026; at file 1 >/dev/null || exit 4; cp \"$L\" chooser.txt\n"
            "dclick file 1; closed; sleep 1.5\n"
            "bar File; hover menu 'Save State'; pick item 40049; wait_file " + shell_quoted(games + "/thwaite.st1") +
                "\n",
            &run);
  ASSERT_EQ(run.status, 0) << read_file(run.out);
  std::string chooser = read_file(run.folder + "/chooser.txt");
  EXPECT_NE(chooser.find("folder 0 "), std::string::npos) << chooser;
  EXPECT_NE(chooser.find(" more\n"), std::string::npos) << chooser;
  EXPECT_NE(chooser.find(" thwaite.nes\n"), std::string::npos) << chooser;
  EXPECT_EQ(chooser.find("notes.txt"), std::string::npos) << "only the kinds of file the program opens";
  EXPECT_GT(read_file(games + "/thwaite.st1").size(), 1000u) << "the game was opened: " << read_file(run.out);
  EXPECT_NE(read_file(run.folder + "/config/vexo/vexo.ini").find("OpenFilePath=" + games + "\n"), std::string::npos);
}

}  // namespace
