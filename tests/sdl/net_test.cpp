// The real vexo program's links: VEXO_LINK at start-up with the stored
// settings in force, and the File > Net commands driven with the mouse under a
// virtual X server (the question before a server waits, and what the window
// shows while a link waits for its peer).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frontend/font.h"
#include "frontend/frame.h"
#include "frontend/types.h"
#include "sdl/program_support.h"

namespace {

// A loopback TCP socket bound to address, port 0 picks a free one; listening when asked.
s32 tcp_socket(const char *address, s32 *port, bool listening) {
  s32 s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons((u16)*port);
  inet_pton(AF_INET, address, &at.sin_addr);
  int reuse = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  EXPECT_EQ(bind(s, (sockaddr *)&at, sizeof at), 0);
  if (listening) {
    EXPECT_EQ(listen(s, 4), 0);
  }
  socklen_t size = sizeof at;
  getsockname(s, (sockaddr *)&at, &size);
  *port = ntohs(at.sin_port);
  return s;
}

s32 free_port() {
  s32 port = 0;
  close(tcp_socket("127.0.0.1", &port, false));
  return port;
}

// Connects to 127.0.0.1:port, trying until a listener is there or until done is set.
void connect_when_listening(s32 port, const std::atomic<bool> *done, std::atomic<bool> *connected) {
  while (!*done) {
    s32 s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons((u16)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr *)&to, sizeof to) == 0) {
      *connected = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      close(s);
      return;
    }
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string with_settings(const std::string &folder, const std::string &ini) {
  EXPECT_EQ(std::system(("mkdir -p " + shell_quoted(folder + "/config/vexo")).c_str()), 0);
  write_file(folder + "/config/vexo/vexo.ini", std::vector<u8>(ini.begin(), ini.end()));
  return "env XDG_CONFIG_HOME=" + shell_quoted(folder + "/config") + " ASAN_OPTIONS=detect_leaks=0";
}

// VEXO_LINK starts its link with the stored port, address and language: a
// server listens on NetPortNumber, a client connects to NetIPAddress there,
// and both say so in English under Language=1.
TEST(SdlNet, link_from_the_environment_uses_the_stored_settings) {
  for (const char *mode : {"server", "client"}) {
    SCOPED_TRACE(mode);
    bool server = std::string(mode) == "server";
    std::string folder = fresh_folder();
    s32 port = free_port();
    // The client's peer listens on another loopback address than the default one.
    s32 peer = server ? -1 : tcp_socket("127.0.0.2", &port, true);
    std::string env = with_settings(folder, "Language=1\nNetPortNumber=" + std::to_string(port) +
                                                "\nNetIPAddress=127.0.0.2\n");
    std::atomic<bool> done{false}, connected{false};
    std::thread client;
    if (server) client = std::thread(connect_when_listening, port, &done, &connected);
    std::string command = "cd " + shell_quoted(folder) + " && " + env + " VEXO_LINK=" + mode +
                          " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VEXO_TEST_NO_DIALOGS=1"
                          " VEXO_TEST_QUIT_AFTER=30 timeout 60 " +
                          shell_quoted(VEXO_BINARY_PATH) + " >" + shell_quoted(folder + "/out.txt") + " 2>&1";
    int status = exit_status(std::system(command.c_str()));
    done = true;
    if (client.joinable()) client.join();
    if (peer >= 0) close(peer);
    std::string out = read_file(folder + "/out.txt");
    EXPECT_EQ(status, 0) << out;
    if (server) {
      EXPECT_TRUE(connected) << "nothing listened on NetPortNumber " << port << "\n" << out;
    }
    EXPECT_NE(out.find("connection: connection established"), std::string::npos) << out;
  }
}

// Runs vexo on the built-in games at 1x under a virtual X server with the
// settings file ini; steps drive it, with `choose KIND ID` picking a Net item
// of the right-click popup. Message boxes are answered by dialogs (1: No or
// Cancel, 2: Yes or OK). Local sockets go to the run's own folder.
std::string run_net_window(const std::string &ini, s32 dialogs, const std::string &steps) {
  std::string folder = fresh_folder(), layout = folder + "/layout.txt";
  std::string env = with_settings(folder, "DisplayScreenSize=1\n" + ini);
  std::string script =
      "L=" + shell_quoted(layout) +
      "\n"
      "at() { i=0; l=''; while [ $i -lt 100 ]; do l=$(grep -m1 \"$1\" \"$L\" 2>/dev/null); [ -n \"$l\" ] && break;\n"
      "  sleep 0.1; i=$((i+1)); done; [ -n \"$l\" ] || { echo \"not shown: $1\"; exit 4; }\n"
      "  set -- $l; echo \"$(( $3 + 8 )) $(( $4 + $6 / 2 ))\"; }\n"
      "choose() { xdotool mousemove 100 120 click 3; sleep 0.4; xdotool mousemove $(at '^menu [0-9]* .* Communication$');\n"
      "  sleep 0.4; xdotool mousemove $(at \"^item $1 \"); sleep 0.3; xdotool click 1 mousemove 120 200; }\n"
      // Waits (at most 10 s) until the shell test $@ holds: the link has started.
      "started() { i=0; while [ $i -lt 100 ]; do \"$@\" && return; sleep 0.1; i=$((i+1)); done; echo \"not started: $*\"; }\n"
      "listening() { grep -q \":$(printf %04X $1) 00000000:0000 0A\" /proc/net/tcp; }\n"
      "local_socket() { ls vexo-link-* >/dev/null 2>&1; }\n" +
      env + " XDG_RUNTIME_DIR=" + shell_quoted(folder) + " SDL_AUDIODRIVER=dummy VEXO_TEST_NO_DIALOGS=" +
      std::to_string(dialogs) + " VEXO_TEST_UI_LAYOUT=\"$L\" " + shell_quoted(VEXO_BINARY_PATH) +
      " & pid=$!\n"
      "xdotool search --sync --name 'TG-16 Emulator|Shooting Game' >/dev/null; sleep 1\n" +
      steps + "\nkill -TERM $pid; wait $pid\n";
  std::string command = "cd " + shell_quoted(folder) + " && timeout 120 " + xvfb_run() +
                        " -s '-screen 0 1024x768x24 -wr' sh -c " + shell_quoted(script) + " >" +
                        shell_quoted(folder + "/out.txt") + " 2>&1";
  EXPECT_EQ(exit_status(std::system(command.c_str())), 0) << read_file(folder + "/out.txt");
  return folder;
}

// The message line as the core draws it at 1x, compared with the top left of a
// window dump: every pixel of the letters must show.
void expect_message_line(const std::string &dump_file, const char *text) {
  WindowDump dump;
  ASSERT_TRUE(read_window_dump(dump_file, &dump)) << dump_file;
  const u32 blank = 0x123456;
  std::vector<u32> pixels(256 * 24, blank);
  FrameTarget t = {pixels.data(), 256, 24, 256 * 4, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0};
  osd_draw_text(&t, 8, 8, text, osd_colours);
  s32 letters = 0, wrong = 0;
  for (s32 y = 0; y < 24; y++)
    for (s32 x = 0; x < 256; x++) {
      u32 expected = pixels[(size_t)y * 256 + x];
      if (expected == blank) continue;
      letters++;
      u32 shown = dump.pixels[(size_t)y * dump.width + x];
      for (s32 shift = 0; shift < 24; shift += 8) {
        s32 d = (s32)(shown >> shift & 255) - (s32)(expected >> shift & 255);
        if (d < -8 || d > 8) {
          wrong++;
          break;
        }
      }
    }
  EXPECT_GT(letters, 100);
  EXPECT_EQ(wrong, 0) << "\"" << text << "\" is not on the window's message line";
}

// Net > Server asks before it waits, in either language. Declined, nothing
// listens and no failure is reported; confirmed, the window shows that it
// waits (and keeps being drawn) until the client connects.
TEST(SdlNet, server_asks_first_and_the_window_shows_the_wait) {
  s32 port = free_port();
  std::string declined = run_net_window("Language=1\nNetPortNumber=" + std::to_string(port) + "\n", 1,
                                        "choose 40066; sleep 1\n"
                                        "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) +
                                            "' 2>/dev/null && echo LISTENING\n");
  std::string out = read_file(declined + "/out.txt");
  EXPECT_NE(out.find("connection: Press OK to wait for a client to connect"), std::string::npos) << out;
  EXPECT_EQ(out.find("LISTENING"), std::string::npos) << out;
  EXPECT_EQ(out.find("No link was made"), std::string::npos) << out;

  std::string confirmed = run_net_window("Language=0\nNetPortNumber=" + std::to_string(port) + "\n", 2,
                                         "choose 40066; started listening " + std::to_string(port) +
                                             "; sleep 1; xwd -root -silent > waiting.xwd\n"
                                         "bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) +
                                             "; sleep 0.5' && echo CONNECTED; sleep 0.5\n");
  out = read_file(confirmed + "/out.txt");
  EXPECT_NE(out.find("通信: OK を押すと、クライアントからの接続待ち状態になります"), std::string::npos) << out;
  EXPECT_NE(out.find("CONNECTED"), std::string::npos) << out;
  EXPECT_NE(out.find("通信: 接続に成功しました"), std::string::npos) << out;
  expect_message_line(confirmed + "/waiting.xwd", "Waiting for client");
}

// Net > Local with no other copy running waits for one, and says so in the window.
TEST(SdlNet, local_link_waiting_for_its_peer_says_so_in_the_window) {
  std::string folder = run_net_window("Language=0\n", 1, "choose 40072; started local_socket; sleep 0.3; xwd -root -silent > local.xwd\n");
  std::string out = read_file(folder + "/out.txt");
  EXPECT_EQ(out.find("接続しました"), std::string::npos) << out;
  expect_message_line(folder + "/local.xwd", "Waiting for peer");
}

}  // namespace
