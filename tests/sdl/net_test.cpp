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

}  // namespace
