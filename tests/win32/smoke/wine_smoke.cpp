// Smoke tests of vexo.exe under Wine: it starts with and without a file, runs a
// few hundred frames through its DirectDraw / DirectSound and GDI / waveOut back
// ends, obeys menu commands, takes a skin, and quits with exit code 0 leaving
// its settings in the registry.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/types.h"
#include "support/test_host.h"

namespace {

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so a'b becomes 'a'\''b'. Empty text still yields '', which keeps its
// place as an argument.
std::string shell_quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, and run_with
// relies on that: a run that left no rc.txt keeps the exit code -1.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A text file the program wrote, its line ends as on Linux.
std::string read_text(const std::string &path) {
  // Each carriage return is dropped wherever it stands, so that the tests can search for patterns
  // that span lines with a plain \n.
  std::string text = read_file(path), out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Binary mode and the explicit length keep zero bytes and \r\n exactly as given, which the bitmap,
// the card image and the .reg text need. An existing file at the path is replaced.
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), (std::streamsize)bytes.size());
}

// mkdtemp replaces the X characters in place, so the template has to be a writable array and not a
// pointer to a literal. The check is an EXPECT because a fatal assertion cannot be used in a
// function that returns a value.
std::string fresh_folder() {
  char name[] = "/tmp/vexo-win32-test-XXXXXX";
  const char *made = mkdtemp(name);
  EXPECT_NE(made, nullptr);
  return made ? made : "/tmp";
}

// Wine sees the Linux root as drive Z:.
std::string windows_path(const std::string &path) {
  // Expects an absolute path: /tmp/a/b.nes becomes Z:\tmp\a\b.nes.
  std::string out = "Z:";
  for (char c : path) out += c == '/' ? '\\' : c;
  return out;
}

// A TCP port nothing on the machine listens on now: the runs that link take one
// each, as other test runs (other builds, other checkouts) may link at the same
// moment on the program's default port.
s32 free_port() {
  s32 s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof at;
  bool found = bind(s, (sockaddr *)&at, sizeof at) == 0 && getsockname(s, (sockaddr *)&at, &size) == 0;
  close(s);
  EXPECT_TRUE(found) << "no free TCP port";
  return found ? ntohs(at.sin_port) : 4649;
}

// The registry line that sets the link's port.
std::string port_value(s32 port) {
  char line[64];
  std::snprintf(line, sizeof line, "\"NetPortNumber\"=dword:%08x", port);
  return line;
}

// What one run left behind, gathered by run_with. An rc of -1 means that no exit code was
// recorded, so the usual check for 0 also catches a program that never got as far as quitting.
struct ProgramRun {
  int rc = -1;
  std::string out, registry, report, folder;
  // A plain substring search in the registry dump: name, type and value must be separated by
  // exactly four spaces, with the value written as the dump writes it (lower-case hex, single
  // backslashes).
  bool has(const std::string &registry_line) const { return registry.find(registry_line) != std::string::npos; }
  std::string all() const { return "output:\n" + out + "\nreport:\n" + report + "\nregistry:\n" + registry; }
};

// Registry values set before the run, as lines of a .reg file ("Name"=dword:... or "Name"="text").
struct RunOptions {
  std::string environment, values, also, keys, audio;
  std::string program = VEXO_WIN32_EXE;
  std::string prefix = VEXO_WINE_PREFIX;
  bool win98 = false;   // the prefix reports Windows 98
  std::string system_dll;   // put into the prefix's system folder for the run
};

ProgramRun run_with(const std::string &folder, const std::string &arguments, s32 frames, const RunOptions &o) {
  ProgramRun r;
  r.folder = folder;
  std::string reg_option;
  if (!o.values.empty()) {
    write_file(folder + "/settings.reg",
               "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\MirvandoleEmulator\\VEXO]\r\n" + o.values + "\r\n");
    reg_option = " --reg-file " + shell_quoted(windows_path(folder + "/settings.reg"));
  }
  std::string command = "env VEXO_TEST_NO_DIALOGS=1 VEXO_TEST_QUIT_AFTER=" + std::to_string(frames) +
                        " VEXO_TEST_REPORT=" + shell_quoted(windows_path(folder + "/report.txt")) + " " +
                        o.environment + " " + shell_quoted(VEXO_WINE_RUN) + " " + shell_quoted(o.prefix) + " " +
                        shell_quoted(folder) + reg_option + (o.also.empty() ? "" : " --also " + shell_quoted(o.also)) +
                        (o.keys.empty() ? "" : " --keys " + shell_quoted(o.keys)) +
                        (o.audio.empty() ? "" : " --audio " + shell_quoted(o.audio)) + (o.win98 ? " --win98" : "") +
                        (o.system_dll.empty() ? "" : " --system-dll " + shell_quoted(o.system_dll)) +
                        " -- " + shell_quoted(o.program) + " " + arguments +
                        " >" + shell_quoted(folder + "/wine-run.txt") + " 2>&1";
  std::system(command.c_str());
  std::string rc = read_file(folder + "/rc.txt");
  r.rc = rc.empty() ? -1 : std::atoi(rc.c_str());
  r.out = read_file(folder + "/out.txt") + read_file(folder + "/wine-run.txt");
  r.registry = read_file(folder + "/registry.txt");
  r.report = read_text(folder + "/report.txt");
  r.out += read_file(folder + "/also.txt");
  return r;
}

// Shorthand for the common runs, with the options as positional strings. The program, the prefix
// and the Windows version keep their defaults; a test that has to change those fills in RunOptions
// and calls run_with itself.
ProgramRun run_program(const std::string &folder, const std::string &arguments, s32 frames,
                       const std::string &environment = "", const std::string &values = "",
                       const std::string &also = "", const std::string &keys = "", const std::string &audio = "") {
  RunOptions o;
  o.environment = environment, o.values = values, o.also = also, o.keys = keys, o.audio = audio;
  return run_with(folder, arguments, frames, o);
}

// Each value in the dump has its type after four spaces, so the occurrences of that pattern give
// the number of values. An empty dump counts 0, which is what the uninstall test expects.
s32 count_values(const std::string &registry) {
  s32 n = 0;
  for (size_t at = registry.find("    REG_"); at != std::string::npos; at = registry.find("    REG_", at + 1)) n++;
  return n;
}

// Checks the tools before each test. A fatal failure in SetUp makes googletest skip the test body,
// so a machine without Wine reports the missing package and not a string of confusing mismatches.
class Win32Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v wine >/dev/null && command -v xvfb-run >/dev/null"), 0)
        << "Wine and xvfb-run are needed (apt-get install wine wine32:i386 xvfb)";
    // The path is fixed when the tests are compiled, so the program has to be built before they
    // run.
    ASSERT_TRUE(std::ifstream(VEXO_WIN32_EXE).good()) << "missing " << VEXO_WIN32_EXE;
  }
};

// Starts from an empty set of options, so the registry afterwards shows the defaults the program
// writes by itself when it quits.
TEST_F(Win32Program, built_in_games_run_and_quit_with_every_setting_in_the_registry) {
  ProgramRun r = run_program(fresh_folder(), "", 200);
  ASSERT_EQ(r.rc, 0) << r.all();
  // The number of settings the program saves. Later tests expect the same 212, so a setting added
  // or removed means changing the number in each of them.
  EXPECT_EQ(count_values(r.registry), 212) << r.all();
  EXPECT_TRUE(r.has("InputPlayer1Run    REG_DWORD    0x58")) << r.all();
  // 0xac44 is 44100. The value name has to be spelled as the program stores it.
  EXPECT_TRUE(r.has("SoundFrequnecy    REG_DWORD    0xac44")) << r.all();
  EXPECT_TRUE(r.has("NetIPAddress    REG_SZ    127.0.0.1")) << r.all();
  // The default back ends opened: DirectDraw and DirectSound.
  EXPECT_NE(r.report.find("display=1 sound=1"), std::string::npos) << r.all();
  // The report gives 0 here, where no file was named. The tests below expect 2 for a .nes image
  // and 1 for a .pce image, and 0 again when a file was refused.
  EXPECT_NE(r.report.find("system=0"), std::string::npos) << r.all();
  EXPECT_NE(r.report.find("client=256x240"), std::string::npos) << r.all();
  // Language 0: the Japanese bar (File, Settings, Help) and the popup's twelve entries.
  EXPECT_NE(r.report.find("menu=3 popup=12 first=ファイル(&F)"), std::string::npos) << r.all();
}

TEST_F(Win32Program, a_game_image_runs_and_a_menu_save_writes_its_state_slot) {
  std::string image = test_data_path("nes/homebrew/thwaite.nes");
  ASSERT_TRUE(std::ifstream(image).good()) << "test data missing: " << image;
  // The image is copied into a folder of its own and started from there, so the search below finds
  // only a state file made by this run.
  std::string folder = fresh_folder();
  write_file(folder + "/thwaite.nes", read_file(image));
  // Save State slot 2 at frame 100.
  ProgramRun r = run_program(folder, shell_quoted(windows_path(folder + "/thwaite.nes")), 300,
                      "VEXO_TEST_COMMANDS=100:40050");
  ASSERT_EQ(r.rc, 0) << r.all();
  EXPECT_NE(r.report.find("system=2"), std::string::npos) << r.all();
  std::string found = folder + "/found.txt";
  // The search goes through subfolders as well, so it does not depend on where the program puts
  // its states. An empty found.txt means no match; its own name does not fit the pattern, so it
  // cannot match itself.
  std::system(("find " + shell_quoted(folder) + " -name 'thwaite.st2' >" + shell_quoted(found)).c_str());
  EXPECT_FALSE(read_file(found).empty()) << "no state file thwaite.st2 under " << folder << "\n" << r.all();
}

// Chooses the other back ends through settings made before the start. The numbers in a .reg file
// are hexadecimal, so DisplayDepth 00000010 asks for 16 bits.
TEST_F(Win32Program, gdi_and_wave_out_show_a_bottom_up_double_size_picture) {
  ProgramRun r = run_program(fresh_folder(), "", 150, "",
                      "\"DisplayMethod\"=dword:00000000\r\n\"SoundMethod\"=dword:00000000\r\n"
                      "\"DisplayScreenSize\"=dword:00000002\r\n\"DisplayDepth\"=dword:00000010");
  ASSERT_EQ(r.rc, 0) << r.all();
  EXPECT_NE(r.report.find("display=0 sound=0"), std::string::npos) << r.all();
  // Twice the 256x240 of the default window in each direction.
  EXPECT_NE(r.report.find("client=512x480"), std::string::npos) << r.all();
  // FRAME_BOTTOM_UP | FRAME_DOUBLE at 16 bits.
  EXPECT_NE(r.report.find("target=512x480 bits=16 flags=3"), std::string::npos) << r.all();
  // The value given before the run is still there after the program has saved its settings, so it
  // was read at the start and not replaced by the default of 8.
  EXPECT_TRUE(r.has("DisplayDepth    REG_DWORD    0x10")) << r.all();
}

// The commands are sent as frame:command pairs, 20 frames apart and in the order of the comment
// below, and are judged by what the program saves when it quits.
TEST_F(Win32Program, menu_commands_edit_the_settings_that_are_saved) {
  // English, 2x with scanlines, sound off, frame skip 4.
  ProgramRun r = run_program(fresh_folder(), "", 200, "VEXO_TEST_COMMANDS=20:40047,40:40003,60:40029,80:40012");
  ASSERT_EQ(r.rc, 0) << r.all();
  EXPECT_TRUE(r.has("Language    REG_DWORD    0x1")) << r.all();
  // Size 3 has the same 512x480 client area as size 2 in the GDI test, so the registry value is
  // what shows that the scanline variant was chosen.
  EXPECT_TRUE(r.has("DisplayScreenSize    REG_DWORD    0x3")) << r.all();
  EXPECT_TRUE(r.has("SoundDeviceSwitch    REG_DWORD    0x0")) << r.all();
  // One command, 40012, has to change two settings: automatic frame skip goes off and the fixed
  // skip becomes 4.
  EXPECT_TRUE(r.has("DisplayAutoFrameSkip    REG_DWORD    0x0")) << r.all();
  EXPECT_TRUE(r.has("DisplayFrameSkip    REG_DWORD    0x4")) << r.all();
  EXPECT_NE(r.report.find("client=512x480"), std::string::npos) << r.all();
  // English chosen: the menus were loaded again in English.
  EXPECT_NE(r.report.find("menu=3 popup=12 first=&File"), std::string::npos) << r.all();
}

// A 320 x 240 24-bit skin with a 256 x 224 magenta box at (32, 8) and a green top row.
std::string skin_bitmap() {
  // A row takes 320 * 3 = 960 bytes. That is a multiple of 4, so the rows need no padding; another
  // width could need some, as BMP rows are aligned to 4 bytes.
  const s32 w = 320, h = 240, row = w * 3;
  // 54 is the 14-byte file header plus the 40-byte info header, which makes 54 + 960 * 240 =
  // 230454 bytes. Fields not set below stay zero, including the compression field, where zero
  // means uncompressed.
  std::string b(54 + (size_t)row * h, '\0');
  auto put32 = [&](size_t at, u32 v) {
    // BMP fields are little-endian: 320 (0x140) is stored as 40 01 00 00.
    for (s32 i = 0; i < 4; i++) b[at + i] = (char)(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, (u32)b.size());
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  // A positive height means that the rows are stored from the bottom up, which the pixel loop has
  // to follow.
  put32(22, h);
  // Planes and bits per pixel are 16-bit fields. Both values fit in the low byte, and the high
  // bytes are already zero.
  b[26] = 1, b[28] = 24;
  for (s32 y = 0; y < h; y++)
    for (s32 x = 0; x < w; x++) {
      // Turns a picture row into a file row: y = 0 lands in the last row, at offset 54 + 960 * 239
      // = 229494, and y = 239 in the first, at 54.
      size_t at = 54 + (size_t)row * (h - 1 - y) + 3 * x;
      u8 r = 90, g = 60, bl = 30;
      if (y == 0) r = 0, g = 255, bl = 0;
      // The upper bounds are exclusive, so the box covers columns 32 to 287 and rows 8 to 231. It
      // begins below the green row, so neither colour overwrites the other.
      if (x >= 32 && x < 32 + 256 && y >= 8 && y < 8 + 224) r = 255, g = 0, bl = 255;
      // A 24-bit BMP stores blue first, then green and red.
      b[at] = (char)bl, b[at + 1] = (char)g, b[at + 2] = (char)r;
    }
  return b;
}

// The skin is set as a saved setting before the start; the drop test further down reaches the same
// result while the program runs.
TEST_F(Win32Program, a_skin_frames_the_picture_in_its_magenta_box) {
  std::string folder = fresh_folder();
  write_file(folder + "/skin.bmp", skin_bitmap());
  std::string skin = windows_path(folder + "/skin.bmp");
  std::string escaped;
  // Backslashes in a quoted .reg string have to be doubled, so Z:\tmp is written Z:\\tmp. A single
  // one would be taken as an escape and the path would not arrive intact.
  for (char c : skin) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  ProgramRun r = run_program(folder, "", 100, "", "\"SkinFilePath\"=\"" + escaped + "\"");
  ASSERT_EQ(r.rc, 0) << r.all();
  // The box is reported as x, y, width and height, matching the magenta area that skin_bitmap
  // draws.
  EXPECT_NE(r.report.find("skin=1 box=32,8,256,224"), std::string::npos) << r.all();
  // The window takes the size of the whole skin, not the 256x240 of an unframed picture.
  EXPECT_NE(r.report.find("client=320x240"), std::string::npos) << r.all();
}

TEST_F(Win32Program, an_archive_without_its_library_and_a_refused_image_fall_back_to_the_games) {
  std::string folder = fresh_folder();
  // Only the first four bytes look like a zip archive. That is enough here, as the test expects
  // the program to stop at the library it cannot load.
  write_file(folder + "/games.zip", "PK\x03\x04 not really an archive");
  ProgramRun zip = run_program(folder, shell_quoted(windows_path(folder + "/games.zip")), 60, "",
                        "\"Language\"=dword:00000001");
  ASSERT_EQ(zip.rc, 0) << zip.all();
  EXPECT_NE(zip.out.find("LoadLibrary : UNZIP32.DLL"), std::string::npos) << zip.all();
  EXPECT_NE(zip.report.find("system=0"), std::string::npos) << zip.all();

  // An iNES header with no program banks is detected and refused: "Init Error".
  std::string folder2 = fresh_folder();
  // With 64 zero bytes the bank count in byte 4 is 0. Only the signature is filled in, so the file
  // is recognised as iNES and then refused for its contents.
  std::string header(64, '\0');
  header[0] = 'N', header[1] = 'E', header[2] = 'S', header[3] = 0x1A;
  write_file(folder2 + "/bad.nes", header);
  ProgramRun bad = run_program(folder2, shell_quoted(windows_path(folder2 + "/bad.nes")), 60);
  ASSERT_EQ(bad.rc, 0) << bad.all();
  EXPECT_NE(bad.report.find("system=0"), std::string::npos) << bad.all();
}

// vexo.exe and the named stand-in libraries copied into folder: the program
// finds a library beside itself when the system folder has none.
void copy_program(const std::string &folder, const std::vector<std::string> &libraries) {
  std::string copy = "cp " + shell_quoted(VEXO_WIN32_EXE);
  for (const std::string &l : libraries) copy += " " + shell_quoted(std::string(VEXO_WIN32_TEST_DLLS) + "/" + l);
  EXPECT_EQ(std::system((copy + " " + shell_quoted(folder)).c_str()), 0) << copy;
}

// The lines of a log that start with prefix, without it.
std::vector<std::string> log_lines(const std::string &log, const std::string &prefix) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

TEST_F(Win32Program, an_archive_member_unpacks_into_the_private_folder_of_a_temp_folder_with_a_blank) {
  std::string image = test_data_path("nes/homebrew/thwaite.nes");
  ASSERT_TRUE(std::ifstream(image).good()) << "test data missing: " << image;
  struct Case {
    const char *library, *extension;
    std::vector<std::string> switches;
    bool trace_has_command;   // a failure prints the command too
  } cases[] = {
      {"UNZIP32.DLL", ".zip", {"-x", "-j", "-n", "-qd", "--i"}, true},
      {"UNLHA32.DLL", ".lzh", {"e", "-+", "-n", "-jn", "-jsc", "-gm"}, false},
  };
  for (const Case &c : cases) {
    std::string folder = fresh_folder();
    copy_program(folder, {c.library});
    ASSERT_EQ(std::system(("mkdir " + shell_quoted(folder + "/my temp") + " " + shell_quoted(folder + "/my games")).c_str()), 0);
    // The stand-in's archives: the member's name on the first line, its bytes after it.
    std::string refused = folder + "/my games/refused" + c.extension, good = folder + "/my games/good" + c.extension;
    write_file(refused, "refused.nes\n" + read_file(image));
    write_file(good, "thwaite.nes\n" + read_file(image));
    const std::string temp = windows_path(folder + "/my temp");
    // Wine gives a program a TMP of its own: a batch file sets it first. The
    // archive on the command line is refused by the library; the one dropped at
    // frame 30 unpacks and runs.
    write_file(folder + "/run.bat", "@set TMP=" + temp + "\r\n@\"" + windows_path(folder + "/vexo.exe") + "\" \"" +
                                        windows_path(refused) + "\"\r\n");
    RunOptions o;
    o.program = "cmd";
    o.environment = "VEXO_TEST_ARCHIVE_LOG=" + shell_quoted(windows_path(folder + "/archive.txt")) +
                    " VEXO_TEST_DROP=" + shell_quoted("30:" + windows_path(good));
    ProgramRun r = run_with(folder, "/c " + shell_quoted(windows_path(folder + "/run.bat")), 120, o);
    std::string log = read_text(folder + "/archive.txt");
    ASSERT_EQ(r.rc, 0) << c.library << "\n" << r.all();
    EXPECT_NE(r.report.find("system=2"), std::string::npos) << c.library << "\n" << r.all() << "\narchive log:\n" << log;
    std::vector<std::string> commands = log_lines(log, "command "), words = log_lines(log, "word ");
    ASSERT_EQ(commands.size(), 2u) << log;
    // Every path of the command is one word: the archive, the private folder
    // inside TMP (ending in a backslash) and the member.
    const size_t n = c.switches.size() + 3;
    ASSERT_EQ(words.size(), 2 * n) << log;
    for (size_t k = 0; k < 2; k++) {
      const std::string *w = &words[k * n];
      std::string expected;
      for (size_t i = 0; i < c.switches.size(); i++) {
        EXPECT_EQ(w[i], c.switches[i]) << log;
        expected += c.switches[i] + " ";
      }
      const std::string &private_folder = w[n - 2];
      EXPECT_EQ(private_folder.compare(0, temp.size() + 1, temp + "\\"), 0) << private_folder;
      EXPECT_GT(private_folder.size(), temp.size() + 2) << private_folder;
      EXPECT_EQ(private_folder.back(), '\\') << private_folder;
      EXPECT_EQ(w[n - 1], k == 0 ? "refused.nes" : "thwaite.nes") << log;
      expected += "\"" + w[n - 3] + "\" \"" + private_folder + "\" \"" + w[n - 1] + "\"";
      EXPECT_EQ(commands[k], expected) << log;
    }
    // A failed unpacking prints the library's output, for UNZIP32 after the
    // command under the library's own name.
    const std::string output = "stand-in: refused.nes is damaged\n";
    EXPECT_NE(r.out.find(c.trace_has_command ? "unzip " + commands[0] + "\n" + output : output), std::string::npos)
        << r.all();
    EXPECT_EQ(r.out.find("unlha "), std::string::npos) << r.all();
    EXPECT_NE(r.out.find("stand-in: unpacked " + words[2 * n - 2] + "thwaite.nes"), std::string::npos) << r.all();
  }
}

// Runs the same command with both answers. The first run sets VEXO_TEST_NO_DIALOGS to 2, which
// replaces the preset 1 and answers Yes; the second keeps 1 and gets No.
TEST_F(Win32Program, uninstall_answered_yes_deletes_the_settings_at_exit) {
  ProgramRun r = run_program(fresh_folder(), "", 200, "VEXO_TEST_NO_DIALOGS=2 VEXO_TEST_COMMANDS=30:40075",
                             "\"Language\"=dword:00000001");
  ASSERT_EQ(r.rc, 0) << r.all();
  EXPECT_NE(r.out.find("Uninstall: OK?"), std::string::npos) << r.all();
  // No value may be left after exit: if the usual save on quitting still ran after the deletion,
  // the settings would be back.
  EXPECT_EQ(count_values(r.registry), 0) << r.all();
  // Answered No, nothing changes.
  ProgramRun no = run_program(fresh_folder(), "", 100, "VEXO_TEST_COMMANDS=30:40075", "\"Language\"=dword:00000001");
  ASSERT_EQ(no.rc, 0) << no.all();
  EXPECT_EQ(count_values(no.registry), 212) << no.all();
}

TEST_F(Win32Program, a_dropped_bitmap_becomes_the_skin_and_a_dropped_image_runs) {
  std::string folder = fresh_folder();
  // The upper-case extension is part of the test: a dropped file has to be recognised as a bitmap
  // whatever the case of its name.
  write_file(folder + "/frame.BMP", skin_bitmap());
  // The variable holds frame:path. The two are quoted together because the path contains
  // backslashes, which the shell would otherwise remove.
  ProgramRun r = run_program(folder, "", 120, "VEXO_TEST_DROP=" + shell_quoted("30:" + windows_path(folder + "/frame.BMP")));
  ASSERT_EQ(r.rc, 0) << r.all();
  EXPECT_NE(r.report.find("skin=1 box=32,8,256,224"), std::string::npos) << r.all();
  // Taking the skin must not disturb what is running, so the system number stays 0.
  EXPECT_NE(r.report.find("system=0"), std::string::npos) << r.all();
  // The registry dump shows single backslashes, so the path is compared without the doubling that
  // a .reg file needs.
  EXPECT_TRUE(r.has("SkinFilePath    REG_SZ    " + windows_path(folder + "/frame.BMP"))) << r.all();

  std::string image = test_data_path("nes/homebrew/thwaite.nes");
  ASSERT_TRUE(std::ifstream(image).good()) << "test data missing: " << image;
  std::string folder2 = fresh_folder();
  write_file(folder2 + "/game.nes", read_file(image));
  ProgramRun game =
      run_program(folder2, "", 150, "VEXO_TEST_DROP=" + shell_quoted("30:" + windows_path(folder2 + "/game.nes")));
  ASSERT_EQ(game.rc, 0) << game.all();
  EXPECT_NE(game.report.find("system=2"), std::string::npos) << game.all();
}

// Gives the link command first with no partner, then with a second copy running. No language is
// set, so the message is looked for in Japanese, the text of Language 0.
TEST_F(Win32Program, local_link_needs_a_second_copy_and_links_to_one) {
  ProgramRun alone = run_program(fresh_folder(), "", 100, "VEXO_TEST_COMMANDS=30:40072");
  ASSERT_EQ(alone.rc, 0) << alone.all();
  EXPECT_NE(alone.out.find("接続先のウィンドウが見つかりません"), std::string::npos) << alone.all();
  EXPECT_NE(alone.report.find("link=0"), std::string::npos) << alone.all();

  // A second copy runs first; this one connects to it at frame 30.
  std::string folder = fresh_folder();
  // The empty VEXO_TEST_COMMANDS overrides an inherited link command, so the second copy can only
  // be linked by the first. It runs for 400 frames against 200, to be there for the whole link,
  // and the timeout ends it if it hangs.
  std::string other = "VEXO_TEST_COMMANDS= VEXO_TEST_QUIT_AFTER=400 VEXO_TEST_READY=" +
                      shell_quoted(windows_path(folder + "/ready")) + " VEXO_TEST_REPORT=" +
                      shell_quoted(windows_path(folder + "/other.txt")) + " timeout 90 wine " + VEXO_WIN32_EXE;
  ProgramRun linked = run_program(folder, "", 200, "VEXO_TEST_COMMANDS=30:40072", "", other);
  ASSERT_EQ(linked.rc, 0) << linked.all();
  EXPECT_EQ(linked.out.find("接続先のウィンドウが見つかりません"), std::string::npos) << linked.all();
  EXPECT_NE(linked.report.find("link=1"), std::string::npos) << linked.all();
  // The second copy has a report file of its own; sharing report.txt would let one copy overwrite
  // the other's result.
  std::string other_report = read_file(folder + "/other.txt");
  EXPECT_NE(other_report.find("link=1"), std::string::npos) << "the other copy linked itself:\n" << other_report;
}

// Copy A waits; B links with it and quits; C links with A and vanishes; D (the
// program of the run) links with A last. Each copy plays its own pad
// (A 0a00, B 0b00, C 0c00, D 0d00) and reports the peer pads it saw while
// linked: every link a copy reports must carry pads both ways, so A must take
// each new caller although its old peer left or vanished.
TEST_F(Win32Program, local_link_takes_the_next_copy_after_its_peer_quit_or_vanished) {
  std::string folder = fresh_folder();
  auto at = [&](const std::string &name) { return shell_quoted(windows_path(folder + "/" + name)); };
  std::string wine = " timeout 60 wine " + shell_quoted(VEXO_WIN32_EXE);
  std::string script =
      "wait_for() { for i in $(seq 600); do [ -f \"$1\" ] && return 0; sleep 0.1; done; return 1; }\n"
      "cd " + shell_quoted(folder) + "\n"
      "env VEXO_TEST_COMMANDS= VEXO_TEST_QUIT_AFTER=0 VEXO_TEST_PAD=0x0a00 VEXO_TEST_READY=" + at("a-ready") +
      " VEXO_TEST_QUIT_WHEN=" + at("a-quit") + " VEXO_TEST_REPORT=" + at("a.txt") + wine + " >a-out.txt 2>&1 &\n"
      "a=$!\n"
      "wait_for a-ready\n"
      "env VEXO_TEST_COMMANDS=10:40072 VEXO_TEST_QUIT_AFTER=60 VEXO_TEST_PAD=0x0b00 VEXO_TEST_REPORT=" + at("b.txt") +
      wine + "\n"
      "env VEXO_TEST_COMMANDS=10:40072 VEXO_TEST_QUIT_AFTER=60 VEXO_TEST_PAD=0x0c00 VEXO_TEST_VANISH=1 "
      "VEXO_TEST_REPORT=" + at("c.txt") + wine + "\n"
      "touch ready\n"   // the run's own program, D, starts
      "wait_for report.txt\n"
      "touch a-quit\n"
      "wait $a\n";
  write_file(folder + "/copies.sh", script);
  ProgramRun d = run_program(folder, "", 60, "VEXO_TEST_COMMANDS=10:40072 VEXO_TEST_PAD=0x0d00", "",
                             "sh " + shell_quoted(folder + "/copies.sh"));
  ASSERT_EQ(d.rc, 0) << d.all();
  struct Copy {
    const char *report, *peer_pads;
  } copies[] = {{"b.txt", "peer pads=0a00\n"},
                {"c.txt", "peer pads=0a00\n"},
                {"report.txt", "peer pads=0a00\n"},
                {"a.txt", "peer pads=0b00,0c00,0d00\n"}};
  for (const Copy &c : copies) {
    std::string report = read_text(folder + "/" + c.report);
    EXPECT_NE(report.find("link=1"), std::string::npos) << c.report << ":\n" << report;
    EXPECT_NE(report.find(c.peer_pads), std::string::npos) << c.report << ":\n" << report << d.out;
  }
}

TEST_F(Win32Program, tcp_client_links_to_a_server_copy_on_the_same_machine) {
  // The other copy listens (File > Net > Server) from its frame 10; this one
  // starts once the port listens and connects as a client to 127.0.0.1 at its
  // frame 30. Both read the port from the registry.
  std::string folder = fresh_folder();
  s32 port = free_port();
  char listening[32];
  std::snprintf(listening, sizeof listening, ":%04X 00000000:0000 0A", port);
  std::string wait_for_listener = "timeout 90 wine " + shell_quoted(VEXO_WIN32_EXE) +
                                  " & p=$!\n"
                                  "for i in $(seq 600); do grep -q " + shell_quoted(listening) +
                                  " /proc/net/tcp && break; sleep 0.1; done\n"
                                  "touch " + shell_quoted(folder + "/ready") + "; wait $p\n";
  std::string server = "VEXO_TEST_COMMANDS=10:40066 VEXO_TEST_QUIT_AFTER=100 VEXO_TEST_REPORT=" +
                       shell_quoted(windows_path(folder + "/server.txt")) + " sh -c " + shell_quoted(wait_for_listener);
  ProgramRun client = run_program(folder, "", 400, "VEXO_TEST_COMMANDS=30:40067", port_value(port), server);
  ASSERT_EQ(client.rc, 0) << client.all();
  // Whichever copy quits first ends the link for the other: count the links made.
  EXPECT_NE(client.report.find("tcp=1"), std::string::npos) << client.all();
  std::string server_report = read_file(folder + "/server.txt");
  EXPECT_NE(server_report.find("tcp=1"), std::string::npos) << "the server linked:\n" << server_report << client.all();
  // The server shows the client's address before the link starts.
  EXPECT_NE(client.out.find("127.0.0.1"), std::string::npos) << client.all();
}

// Opens the sheet with command 40041 and closes it with OK without an edit. A control that is
// filled or read back wrongly shows up as a changed value.
TEST_F(Win32Program, the_settings_sheet_shows_every_page_and_ok_keeps_every_value) {
  struct Case {
    const char *language;
    const char *pages;
  } cases[] = {{"0", "settings sheet: 9 pages"}, {"1", "settings sheet: 7 pages"}};
  // The number of pages depends on the language, so both are tried. The language digit completes
  // the eight digits of the dword.
  for (const Case &c : cases) {
    ProgramRun r = run_program(fresh_folder(), "", 100, "VEXO_TEST_SHEET=1 VEXO_TEST_COMMANDS=20:40041",
                               std::string("\"Language\"=dword:0000000") + c.language);
    ASSERT_EQ(r.rc, 0) << r.all();
    EXPECT_NE(r.out.find(c.pages), std::string::npos) << r.all();
    EXPECT_NE(r.out.find("settings sheet closed: OK"), std::string::npos) << r.all();
    // Every control was filled and read back: the values come back unchanged.
    EXPECT_EQ(count_values(r.registry), 212) << r.all();
    // A sample across the pages, numbers in hex: 0x12c is 300 and 0xac44 is 44100.
    // InputPlayer2Button1 covers a key without a binding, which must stay 0 and not turn into some
    // key.
    const char *kept[] = {"InputPlayer1Run    REG_DWORD    0x58", "InputPlayer1Up    REG_DWORD    0x26",
                          "InputReset    REG_DWORD    0x52",      "SoundVolume    REG_DWORD    0x12c",
                          "DisplayMethod    REG_DWORD    0x1",    "DisplayDepth    REG_DWORD    0x8",
                          "SoundFrequnecy    REG_DWORD    0xac44", "PCEngineCPUSpeed    REG_DWORD    0x1bf8",
                          "GAMEBOYEmulationMode    REG_DWORD    0x3", "SaveFilePathDefault    REG_DWORD    0x1",
                          "NetIPAddress    REG_SZ    127.0.0.1",  "InputPlayer2Button1    REG_DWORD    0x0"};
    for (const char *line : kept) EXPECT_TRUE(r.has(line)) << line << "\n" << r.all();
  }
}

TEST_F(Win32Program, full_screen_fills_the_screen_and_windowed_comes_back) {
  // The depth is the hexadecimal text for the .reg file while target is in decimal: depth 20 is
  // 0x20, reported as bits=32.
  struct Case {
    const char *method, *depth, *target;
  } cases[] = {{"1", "8", "target=640x480 bits=8 flags=0"}, {"0", "20", "target=640x480 bits=32 flags=1"}};
  for (const Case &c : cases) {
    // depth[1] is the terminating zero for a one-digit text, so 8 gets one more 0 in front and
    // becomes 00000008, while 20 becomes 00000020.
    std::string values = std::string("\"DisplayScreenMode\"=dword:00000001\r\n\"DisplayMethod\"=dword:0000000") +
                         c.method + "\r\n\"DisplayDepth\"=dword:000000" + (c.depth[1] ? "" : "0") + c.depth;
    ProgramRun full = run_program(fresh_folder(), "", 100, "", values);
    ASSERT_EQ(full.rc, 0) << full.all();
    // Without stretching the writers fill the whole 640 x 480 screen surface.
    EXPECT_NE(full.report.find(c.target), std::string::npos) << full.all();
    EXPECT_NE(full.report.find(std::string("display=") + c.method), std::string::npos) << full.all();
    // Settings > Screen Size > Windowed at frame 50.
    ProgramRun back = run_program(fresh_folder(), "", 100, "VEXO_TEST_COMMANDS=50:40038", values);
    ASSERT_EQ(back.rc, 0) << back.all();
    // Back in a window the client area has the ordinary size again, and the mode saved at exit is
    // the windowed one, not the one the run started with.
    EXPECT_NE(back.report.find("client=256x240"), std::string::npos) << back.all();
    EXPECT_TRUE(back.has("DisplayScreenMode    REG_DWORD    0x0")) << back.all();
  }
}

TEST_F(Win32Program, keys_pressed_on_the_window_reach_the_hotkeys) {
  // Alt+Enter switches to full screen, then Q (InputQuit) ends the program long
  // before the 3000 frames the test hook would wait.
  std::string folder = fresh_folder();
  // The times go through files because date runs in the shell. They count whole seconds and
  // include starting Wine, so the limit below leaves plenty of room.
  std::string started = folder + "/started", ended = folder + "/ended";
  std::system(("date +%s >" + shell_quoted(started)).c_str());
  ProgramRun r = run_program(folder, "", 3000, "", "", "", "4 alt+Return q");
  std::system(("date +%s >" + shell_quoted(ended)).c_str());
  ASSERT_EQ(r.rc, 0) << r.all();
  s32 seconds = std::atoi(read_file(ended).c_str()) - std::atoi(read_file(started).c_str());
  // At 60 frames a second, 3000 frames would take 50 seconds. An end within 30 therefore points to
  // the key and not to the frame limit.
  EXPECT_LT(seconds, 30) << "Q did not quit the program\n" << r.all();
  // Shows that Alt+Enter arrived too; the exit time alone would only prove Q.
  EXPECT_TRUE(r.has("DisplayScreenMode    REG_DWORD    0x1")) << r.all();
  EXPECT_EQ(count_values(r.registry), 212) << r.all();
}

// The samples louder than a whisper. Wine's sound driver passes waveOut's 16-bit
// stream through and mixes DirectSound into 32-bit floats: both readings are
// counted, and silence is silent in either.
s32 loud_samples(const std::string &stream) {
  // The format of the capture is not known here, so each group of four bytes is read both ways, as
  // one float and as two 16-bit samples. The reading with more loud samples is taken.
  s32 loud_float = 0, loud_16 = 0;
  // The condition i + 4 <= size leaves out an incomplete group at the end and makes an empty
  // stream count 0.
  for (size_t i = 0; i + 4 <= stream.size(); i += 4) {
    float v;
    // Copying the bytes avoids reading a float through a char pointer that may not be aligned for
    // it.
    std::memcpy(&v, stream.data() + i, 4);
    // The upper limit rejects the huge values that 16-bit data can give when read as floats. A NaN
    // fails both comparisons and is not counted.
    loud_float += std::fabs(v) > 0.02f && std::fabs(v) <= 2.0f;
    // Little-endian pairs. The u8 casts stop a negative char from spreading its sign into the high
    // byte: E9 03 gives 0x03E9, or 1001, just loud enough to count.
    s16 a = (s16)((u8)stream[i] | (u8)stream[i + 1] << 8), b = (s16)((u8)stream[i + 2] | (u8)stream[i + 3] << 8);
    // Each group can add 2 here but only 1 to the float count, so the result depends on the
    // format. It suits a coarse lower limit or a test for zero, not an exact comparison.
    loud_16 += (a > 1000 || a < -1000) + (b > 1000 || b < -1000);
  }
  return loud_float > loud_16 ? loud_float : loud_16;
}

// Plays the same beep in three set-ups and counts the loud samples captured. The sound-off case
// gives the other two their meaning: it shows that the count does not come from noise in the
// capture.
TEST_F(Win32Program, a_game_is_heard_through_both_sound_back_ends_and_not_when_sound_is_off) {
  std::string image = test_data_path("pce/demos/beep.pce");
  ASSERT_TRUE(std::ifstream(image).good()) << "test data missing: " << image;
  struct Case {
    const char *what, *values;
    bool heard;
  } cases[] = {
      {"DirectSound", "\"SoundMethod\"=dword:00000001", true},
      {"waveOut", "\"SoundMethod\"=dword:00000000", true},
      {"sound off", "\"SoundDeviceSwitch\"=dword:00000000", false},
  };
  for (const Case &c : cases) {
    std::string folder = fresh_folder();
    // A folder for each case keeps one capture from being read as the result of the next.
    write_file(folder + "/beep.pce", read_file(image));
    ProgramRun r = run_program(folder, shell_quoted(windows_path(folder + "/beep.pce")), 120, "", c.values, "", "",
                               folder + "/audio.raw");
    ASSERT_EQ(r.rc, 0) << c.what << "\n" << r.all();
    EXPECT_NE(r.report.find("system=1"), std::string::npos) << c.what << "\n" << r.all();
    s32 loud = loud_samples(read_file(folder + "/audio.raw"));
    if (c.heard) EXPECT_GT(loud, 20000) << c.what << ": the beep should be heard";
    else EXPECT_EQ(loud, 0) << c.what << ": nothing should be heard";
  }
}

// The pixels of a 32-bit bottom-up BMP as 0xRRGGBB, top row first.
bool read_bmp32(const std::string &path, s32 *width, s32 *height, std::vector<u32> *pixels) {
  // Returns false without touching the outputs when the file is missing, too short or of another
  // format, because width, height and pixels are written only after the checks.
  std::string d = read_file(path);
  // The size is tested first: the 54 header bytes must exist before the fields up to offset 29 are
  // read.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
  auto le32 = [&](size_t at) {
    // Each byte becomes unsigned before it is widened; a char of 0xFF would otherwise extend to
    // 0xFFFFFFFF and spoil the bytes above it.
    return (u32)(u8)d[at] | (u32)(u8)d[at + 1] << 8 | (u32)(u8)d[at + 2] << 16 | (u32)(u8)d[at + 3] << 24;
  };
  u32 offset = le32(10), w = le32(18), h = le32(22), bits = (u8)d[28] | (u8)d[29] << 8;
  // A top-down bitmap stores a negative height, which reads as a huge unsigned number and is
  // refused by the 4096 limit. The size_t cast makes the product wider than 32 bits on a 64-bit
  // build before it is compared with the file size.
  if (bits != 32 || w == 0 || h == 0 || w > 4096 || h > 4096 || offset + (size_t)w * h * 4 > d.size()) return false;
  *width = (s32)w, *height = (s32)h;
  pixels->assign((size_t)w * h, 0);
  // Picture row 0 is the last row in the file: with h = 240, y = 0 reads file row 239. Pixels of 4
  // bytes need no row padding, and the mask drops the fourth byte, which is not part of the
  // colour.
  for (u32 y = 0; y < h; y++)
    for (u32 x = 0; x < w; x++) (*pixels)[(size_t)y * w + x] = le32(offset + ((size_t)(h - 1 - y) * w + x) * 4) & 0xFFFFFF;
  return true;
}

// The headless program draws the reference picture, and the window's capture must match it pixel
// for pixel. The frame numbers differ, 100 against 120, which works only because this picture does
// not move.
TEST_F(Win32Program, the_window_shows_exactly_the_picture_the_core_drew) {
  std::string image = test_data_path("pce/demos/HelloWorld.pce");
  ASSERT_TRUE(std::ifstream(image).good()) << "test data missing: " << image;
  std::string reference = fresh_folder() + "/reference.bmp";
  std::string headless = shell_quoted(VEXO_HEADLESS_PATH) + " --frames 100 --depth 32 --screenshot " +
                         shell_quoted(reference) + " " + shell_quoted(image) + " >/dev/null";
  // Stops here if the reference was not made, as nothing below could be compared.
  ASSERT_EQ(std::system(headless.c_str()), 0);
  s32 rw = 0, rh = 0;
  std::vector<u32> expected;
  ASSERT_TRUE(read_bmp32(reference, &rw, &rh, &expected));
  // The program still shows its still picture at frame 120, through either back end.
  for (const char *method : {"1", "0"}) {
    std::string folder = fresh_folder();
    // DisplayDepth 0x20 is 32 bits, the depth of the reference. A lower depth would round the
    // colours and make the exact comparison fail.
    ProgramRun r = run_program(folder, shell_quoted(image), 120,
                               "VEXO_TEST_CAPTURE=" + shell_quoted(windows_path(folder + "/screen.bmp")),
                               std::string("\"DisplayMethod\"=dword:0000000") + method +
                                   "\r\n\"DisplayDepth\"=dword:00000020");
    ASSERT_EQ(r.rc, 0) << r.all();
    s32 w = 0, h = 0;
    std::vector<u32> shown;
    ASSERT_TRUE(read_bmp32(folder + "/screen.bmp", &w, &h, &shown)) << "DisplayMethod " << method << "\n" << r.all();
    // The sizes have to be asserted before the loop, which indexes expected by the length of
    // shown. Equal width and height guarantee that both vectors are equally long.
    ASSERT_EQ(w, rw) << method;
    ASSERT_EQ(h, rh) << method;
    s32 different = 0;
    for (size_t i = 0; i < shown.size(); i++) different += shown[i] != expected[i];
    EXPECT_EQ(different, 0) << "DisplayMethod " << method << ": pixels that differ from the core's picture";
  }
}

// Works through real key presses, whereas the script tests further down set the controls directly.
TEST_F(Win32Program, keys_pressed_in_the_settings_sheet_bind_the_focused_boxes) {
  // The sheet opens on the Input page in player 1's Up box. B binds Up and the
  // focus moves on to Down, where DEL clears the binding, then to Left, likewise.
  ProgramRun r = run_program(fresh_folder(), "", 60, "VEXO_TEST_SHEET=3 VEXO_TEST_COMMANDS=20:40041", "", "",
                             "5 b Delete Delete");
  ASSERT_EQ(r.rc, 0) << r.all();
  EXPECT_NE(r.out.find("settings sheet closed: OK"), std::string::npos) << r.all();
  // 0x42 is the code for B, and 0 stands for no binding. Right keeps its 0x27, which shows that
  // the focus did not run one box too far.
  EXPECT_TRUE(r.has("InputPlayer1Up    REG_DWORD    0x42")) << r.all();
  EXPECT_TRUE(r.has("InputPlayer1Down    REG_DWORD    0x0")) << r.all();
  EXPECT_TRUE(r.has("InputPlayer1Left    REG_DWORD    0x0")) << r.all();
  EXPECT_TRUE(r.has("InputPlayer1Right    REG_DWORD    0x27")) << r.all();
}

}  // namespace

namespace {

// An 8 KB card image whose program resets the CD-ROM^2 unit (which maps its
// RAM and opens the drive) and then waits.
std::string cd_card_image() {
  // Unused bytes are 0xFF. The program goes to the start of the image and the two-byte reset
  // address into the last two bytes, 0x1FFE and 0x1FFF, low byte first; the length stays 8192.
  std::string image(8192, '\xFF');
  const unsigned char program[] = {0x78, 0xA9, 0x02, 0x8D, 0x04, 0x18, 0x9C, 0x04, 0x18, 0x80, 0xFE};
  image.replace(0, sizeof program, (const char *)program, sizeof program);
  image[0x1FFE] = 0x00, image[0x1FFF] = (char)0xE0;   // reset at $E000
  return image;
}

// The byte at position i of sector lba, which the disc served by the test library has to match.
// Since i * 3 repeats every 256 bytes, i >> 8 tells the blocks of a sector apart. Sector 16 begins
// 112, 115, 118 (70 73 76) and ends at i = 2047 with 6260 mod 256 = 116 (74).
u8 disc_byte(s32 lba, s32 i) { return (u8)(lba * 7 + i * 3 + (i >> 8)); }

// Where vexo.exe finds the stand-in ASPI library, if anywhere.
enum class Library { none, beside, system };

// vexo.exe copied into folder runs the card image there in the Windows 98 prefix.
ProgramRun run_card_on_windows_98(const std::string &folder, Library library, const std::string &environment,
                                  const std::string &values = "") {
  const std::string dll = std::string(VEXO_WIN32_TEST_DLLS) + "/WNASPI32.DLL";
  copy_program(folder, library == Library::beside ? std::vector<std::string>{"WNASPI32.DLL"} : std::vector<std::string>{});
  write_file(folder + "/card.pce", cd_card_image());
  RunOptions o;
  o.program = folder + "/vexo.exe";
  o.prefix = std::string(VEXO_WINE_PREFIX) + "-win98";
  o.win98 = true;
  if (library == Library::system) o.system_dll = dll;
  o.environment = "VEXO_TEST_CD_READ=16 VEXO_TEST_ASPI_LOG=" + shell_quoted(windows_path(folder + "/aspi.txt")) + " " +
                  environment;
  o.values = values;
  return run_with(folder, shell_quoted(windows_path(folder + "/card.pce")), 60, o);
}

// The report's line for sector 16 read through the drive layer.
std::string sector_16_read() {
  char line[64];
  std::snprintf(line, sizeof line, "cd read=0 bytes=%02x%02x%02x%02x%02x%02x%02x%02x..%02x", disc_byte(16, 0),
                disc_byte(16, 1), disc_byte(16, 2), disc_byte(16, 3), disc_byte(16, 4), disc_byte(16, 5),
                disc_byte(16, 6), disc_byte(16, 7), disc_byte(16, 2047));
  return line;
}

TEST_F(Win32Program, windows_98_reaches_the_drive_through_the_aspi_library_wherever_it_is_found) {
  struct Case {
    Library library;
    const char *environment;
  } cases[] = {
      // Beside the program, completing on another thread; the sector read after
      // a disc change answers a unit attention first.
      {Library::beside, "VEXO_TEST_ASPI_CHANGE=28"},
      // In the system folder, every request completing inside the send call.
      {Library::system, "VEXO_TEST_ASPI_AT_ONCE=1"},
  };
  for (const Case &c : cases) {
    std::string folder = fresh_folder();
    ProgramRun r = run_card_on_windows_98(folder, c.library, c.environment);
    std::string log = read_text(folder + "/aspi.txt");
    ASSERT_EQ(r.rc, 0) << c.environment << "\n" << r.all();
    EXPECT_NE(r.report.find("system=1"), std::string::npos) << r.all();
    // Every request kept the interface's rules, one at a time.
    EXPECT_EQ(log.find("bad"), std::string::npos) << c.environment << "\n" << log;
    EXPECT_EQ(log.find("while pending"), std::string::npos) << c.environment << "\n" << log;
    // The CD Drive menu lists the drive by its identification, adapter and
    // target; the disk at target 1 is no CD-ROM drive. The unit attention of the
    // drive's first command was answered by sending it again.
    EXPECT_NE(r.report.find("cd drives=1 item=VEXOTESTStand-in CD-ROM 1.00 (0:3)\n"), std::string::npos)
        << c.environment << "\n" << r.all() << "\nASPI log:\n" << log;
    EXPECT_NE(log.find("3 12 attention\n3 12 done\n"), std::string::npos) << log;
    // The card's information lists the disc's tracks from its table of
    // contents: track 2, with its pre-emphasis and copy bits, is audio.
    EXPECT_NE(r.report.find("CD-ROM^2\n Track 1  : Binary  0:2:0  Sector 150  Sector\n"
                            " Track 2  : Audio  0:18:0  Sector 1350  Sector\n"
                            " Track 3  : Audio  0:34:0  Sector 2550  Sector\n"),
              std::string::npos)
        << c.environment << "\n" << r.all() << "\nASPI log:\n" << log;
    // A sector read returns the disc's bytes.
    EXPECT_NE(r.report.find(sector_16_read()), std::string::npos) << c.environment << "\n" << r.all();
    if (c.library == Library::beside) {
      EXPECT_NE(log.find("3 28 attention\n3 28 done\n"), std::string::npos) << log;
    }
    EXPECT_EQ(r.out.find("WNASPI32.DLL"), std::string::npos) << r.all();
  }
}

TEST_F(Win32Program, windows_98_sends_nothing_while_a_timed_out_request_is_pending) {
  // The sector read completes only after the program stopped waiting for it:
  // the read fails and leaves the caller's buffer alone, and the table of
  // contents and the pause at exit are not sent while the read is pending.
  std::string folder = fresh_folder();
  ProgramRun r = run_card_on_windows_98(folder, Library::beside, "VEXO_TEST_ASPI_LATE=28");
  std::string log = read_text(folder + "/aspi.txt");
  ASSERT_EQ(r.rc, 0) << r.all();
  EXPECT_NE(r.report.find("cd read=-1 bytes=eeeeeeeeeeeeeeee..ee"), std::string::npos) << r.all() << "\n" << log;
  EXPECT_NE(log.find("3 28 late\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("while pending"), std::string::npos) << log;
  EXPECT_EQ(log.find("bad"), std::string::npos) << log;
}

TEST_F(Win32Program, windows_98_without_the_library_or_its_adapters_runs_on_without_a_drive) {
  struct Case {
    bool library;
    const char *environment, *message;
  } cases[] = {{false, "", "Error: LoadLibrary : WNASPI32.DLL"}, {true, "VEXO_TEST_ASPI_ADAPTERS=0", nullptr}};
  for (const Case &c : cases) {
    ProgramRun r = run_card_on_windows_98(fresh_folder(), c.library ? Library::beside : Library::none, c.environment,
                                          "\"Language\"=dword:00000001");
    ASSERT_EQ(r.rc, 0) << r.all();
    if (c.message) EXPECT_NE(r.out.find(c.message), std::string::npos) << r.all();
    else EXPECT_EQ(r.out.find("WNASPI32"), std::string::npos) << r.all();
    EXPECT_NE(r.report.find("system=1"), std::string::npos) << r.all();
    EXPECT_NE(r.report.find("cd drives=0 item=\n"), std::string::npos) << r.all();
    EXPECT_NE(r.report.find("cd read=0 bytes=eeeeeeeeeeeeeeee..ee"), std::string::npos) << r.all();
    EXPECT_EQ(r.report.find("Binary"), std::string::npos) << r.all();
  }
}

}  // namespace

namespace {

// The settings sheet worked through its controls by a script (pages in the
// Language 0 order: Files 0, Display 1, Sound 2, Input 3, ..., SNES 8).
ProgramRun run_sheet(const std::string &script, const std::string &values = "", const std::string &commands = "20:40041",
                     s32 frames = 100) {
  // The default command opens the sheet at frame 20. A script is a list of steps separated by
  // commas, carried out in order, and its last step says how the sheet is closed. Control numbers
  // in it are the program's own and must change with its dialogs.
  return run_program(fresh_folder(), "", frames,
                     "VEXO_TEST_COMMANDS=" + commands + " VEXO_TEST_SHEET_SCRIPT=" + shell_quoted(script), values);
}

// The selector counts from 0, so select:1073:2 means player 3. Opening page 6 and coming back must
// not reset the selector or write the shown keys to another player.
TEST_F(Win32Program, the_input_page_edits_the_player_its_selector_shows_after_other_pages_opened) {
  // Player 3 chosen, a page opened for the first time, back to Input.
  ProgramRun r = run_sheet("page:3,select:1073:2,text:1018:B,page:6,wait,page:3,wait,wait,ok");
  ASSERT_EQ(r.rc, 0) << r.all();
  ASSERT_NE(r.out.find("settings sheet closed: OK"), std::string::npos) << r.all();
  EXPECT_TRUE(r.has("InputPlayer3Up    REG_DWORD    0x42")) << r.all();
  // If the edit or the boxes' contents went to the wrong player, these keys of player 1 would
  // change.
  const char *kept[] = {"InputPlayer1Up    REG_DWORD    0x26", "InputPlayer1Down    REG_DWORD    0x28",
                        "InputPlayer1Left    REG_DWORD    0x25", "InputPlayer1Run    REG_DWORD    0x58"};
  for (const char *line : kept) EXPECT_TRUE(r.has(line)) << line << "\n" << r.all();
}

TEST_F(Win32Program, every_kind_of_sheet_row_is_kept_by_ok_and_dropped_by_cancel_escape_or_close) {
  // A text, a number, a radio button, a trackbar, the player combo box with a
  // player key box, a hotkey box and a check box, each changed through its control.
  const std::string edits =
      "page:0,text:1012:10.0.0.2,page:1,text:1006:7,page:2,click:1049,track:1122:500,"
      "page:3,select:1073:1,text:1018:B,text:1020:F5,page:8,check:1092:0,wait,";
  const char *changed[] = {"NetIPAddress    REG_SZ    10.0.0.2",         "DisplayFrameSkip    REG_DWORD    0x7",
                           "SoundFrequnecy    REG_DWORD    0x5622",      "SoundVolume    REG_DWORD    0x1f4",
                           "InputPlayer2Up    REG_DWORD    0x42",        "InputReset    REG_DWORD    0x74",
                           "SUPERFAMICOMUseMosaic    REG_DWORD    0x0"};
  struct Case {
    const char *close;
    bool kept;
  } cases[] = {{"ok", true}, {"cancel", false}, {"escape", false}, {"close", false}};
  for (const Case &c : cases) {
    ProgramRun r = run_sheet(edits + c.close);
    ASSERT_EQ(r.rc, 0) << c.close << "\n" << r.all();
    EXPECT_NE(r.out.find(c.kept ? "settings sheet closed: OK" : "settings sheet closed: Cancel"), std::string::npos)
        << r.all();
    EXPECT_EQ(count_values(r.registry), 212) << r.all();
    for (const char *line : changed) EXPECT_EQ(r.has(line), c.kept) << c.close << ": " << line << "\n" << r.all();
    if (!c.kept) {
      EXPECT_TRUE(r.has("SoundVolume    REG_DWORD    0x12c")) << r.all();
      EXPECT_TRUE(r.has("NetIPAddress    REG_SZ    127.0.0.1")) << r.all();
    }
  }
}

// 320 x 240 full screen through DirectDraw.
const char small_full_screen[] =
    "\"DisplayScreenMode\"=dword:00000001\r\n\"DisplayResolution\"=dword:00000140\r\n\"DisplayMethod\"=dword:00000001";

// DisplayResolution 0x140 is 320, too small a screen for the sheet. The program is expected to
// leave full screen while the sheet is open and return to it afterwards, even when the command
// arrives in the middle of a sound wait.
TEST_F(Win32Program, a_small_full_screen_is_windowed_around_the_sheet_sent_during_a_sound_wait) {
  struct Case {
    const char *close;
    const char *volume;
  } cases[] = {{"cancel", "SoundVolume    REG_DWORD    0x12c"}, {"ok", "SoundVolume    REG_DWORD    0x1f4"}};
  for (const Case &c : cases) {
    ProgramRun r = run_sheet(std::string("page:2,track:1122:500,page:3,wait,") + c.close, small_full_screen, "20:40041s");
    ASSERT_EQ(r.rc, 0) << r.all();
    // Makes sure that the command really arrived during the wait. Otherwise the checks below would
    // pass for an ordinary command and prove nothing about this one.
    ASSERT_NE(r.out.find("command 40041 in a sound wait"), std::string::npos) << r.all();
    EXPECT_NE(r.out.find("settings sheet open: full screen 0"), std::string::npos) << c.close << "\n" << r.all();
    // Cancel leaves everything as it was, OK applies the edit; full screen either way.
    EXPECT_TRUE(r.has(c.volume)) << c.close << "\n" << r.all();
    // The saved mode and the 320x240 target together show that the window was only temporary.
    EXPECT_TRUE(r.has("DisplayScreenMode    REG_DWORD    0x1")) << c.close << "\n" << r.all();
    EXPECT_NE(r.report.find("target=320x240"), std::string::npos) << c.close << "\n" << r.all();
  }
}

TEST_F(Win32Program, a_small_full_screen_is_windowed_around_a_file_dialog_sent_during_a_sound_or_link_wait) {
  ProgramRun sound = run_program(fresh_folder(), "", 100, "VEXO_TEST_COMMANDS=20:40026s", small_full_screen);
  ASSERT_EQ(sound.rc, 0) << sound.all();
  ASSERT_NE(sound.out.find("command 40026 in a sound wait"), std::string::npos) << sound.all();
  EXPECT_NE(sound.out.find("file dialog: full screen 0"), std::string::npos) << sound.all();
  EXPECT_TRUE(sound.has("DisplayScreenMode    REG_DWORD    0x1")) << sound.all();
  EXPECT_NE(sound.report.find("target=320x240"), std::string::npos) << sound.all();

  // The Server command waits for a client, pumping the window's messages:
  // Save WAV arrives meanwhile.
  ProgramRun link = run_program(fresh_folder(), "", 100, "VEXO_TEST_COMMANDS=10:40062l,10:40066",
                                std::string(small_full_screen) + "\r\n" + port_value(free_port()));
  ASSERT_EQ(link.rc, 0) << link.all();
  ASSERT_NE(link.out.find("command 40062 in a link wait"), std::string::npos) << link.all();
  EXPECT_NE(link.out.find("file dialog: full screen 0"), std::string::npos) << link.all();
  EXPECT_TRUE(link.has("DisplayScreenMode    REG_DWORD    0x1")) << link.all();
}

TEST_F(Win32Program, the_folder_browser_opens_at_the_folder_in_its_edit_box) {
  // (Wine's folder browser shows the drives of the prefix, not the Linux root Z:.)
  const std::string start = "C:\\windows\\system32";
  // The steps clear check box 1090, type the folder into box 1007 and press button 1080, which
  // opens the browser. The wait gives it time before OK closes the sheet.
  ProgramRun r = run_sheet("page:0,check:1090:0,text:1007:" + start + ",click:1080,wait,ok");
  ASSERT_EQ(r.rc, 0) << r.all();
  // The newline at the end makes the match cover the whole path, so a folder below system32 would
  // not pass.
  EXPECT_NE(r.out.find("folder browser selection: " + start + "\n"), std::string::npos) << r.all();
  EXPECT_TRUE(r.has("SaveFilePath    REG_SZ    " + start + "\n")) << r.all();
}

TEST_F(Win32Program, every_text_of_every_sheet_page_fits_its_control_in_both_languages) {
  struct Case {
    const char *language;
    s32 pages;
  } cases[] = {{"0", 9}, {"1", 7}};
  for (const Case &c : cases) {
    std::string script;
    for (s32 p = 0; p < c.pages; p++) script += "page:" + std::to_string(p) + ",fit,";
    ProgramRun r = run_sheet(script + "ok", std::string("\"Language\"=dword:0000000") + c.language, "20:40041", 200);
    ASSERT_EQ(r.rc, 0) << r.all();
    EXPECT_EQ(log_lines(r.out, "fit: 0 cut, 0 overlapping").size(), (size_t)c.pages) << "Language " << c.language
                                                                                      << "\n" << r.all();
    EXPECT_EQ(r.out.find("cut "), std::string::npos) << "Language " << c.language << "\n" << r.all();
  }
}

// Lists the labels of two pages in each language. The page numbers differ because the Japanese
// sheet has one more page in front of Display.
TEST_F(Win32Program, the_sheet_labels_its_controls_in_the_chosen_language) {
  struct Case {
    const char *language, *method, *volume;
  } cases[] = {{"0", "描画方式", "音量"}, {"1", "Method", "Volume"}};
  for (const Case &c : cases) {
    // Display and Sound are pages 1 and 2 in Japanese, 0 and 1 in English.
    std::string first = c.language[0] == '0' ? "1" : "0", second = c.language[0] == '0' ? "2" : "1";
    ProgramRun r = run_sheet("page:" + first + ",labels,page:" + second + ",labels,ok",
                             std::string("\"Language\"=dword:0000000") + c.language);
    ASSERT_EQ(r.rc, 0) << r.all();
    // The colon before and the newline after pin down the complete label, so a longer text that
    // merely contains the word does not count.
    EXPECT_NE(r.out.find(std::string(": ") + c.method + "\n"), std::string::npos) << r.all();
    EXPECT_NE(r.out.find(std::string(": ") + c.volume + "\n"), std::string::npos) << r.all();
  }
}

}  // namespace
