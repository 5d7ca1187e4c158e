// The Linux link transport run in one process: two link states, selected in
// turn, talk over real loopback TCP and over Unix datagram sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "frontend/input.h"
#include "frontend/ops.h"
#include "host/posix/link.h"
#include "test_host.h"

namespace {

// The link functions, including those behind link_ops, act on the side selected last. A test must
// therefore select a side before each step it takes on that side's behalf.
PosixLink side_a, side_b;

struct LinkPosix : ::testing::Test {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array. Each
  // test gets a folder of its own for the local sockets.
  char folder[64] = "/tmp/vexo-link-test-XXXXXX";
  PosixLink *saved = nullptr;
  void SetUp() override {
    test_host_reset();
    test_host.tick_step_ms = 1;
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Selecting returns the state that was selected before, which TearDown puts back so that other
    // tests find it unchanged.
    saved = posix_link_select(&side_a);
    posix_link_init();
    posix_link_select(&side_b);
    posix_link_init();
    netplay_reset();
  }
  void TearDown() override {
    posix_link_select(&side_a);
    posix_link_shutdown();
    posix_link_select(&side_b);
    posix_link_shutdown();
    posix_link_select(saved);
    frontend_set_link_ops(nullptr);
    netplay_reset();
    // rmdir removes only an empty folder, so it comes after both sides have been shut down.
    rmdir(folder);
  }
  // Receives on the selected side, retrying a few times for the kernel to deliver.
  static std::string receive(s32 *result = nullptr) {
    u8 buffer[LINK_MESSAGE_MAX];
    s32 length = 0, r = 0;
    // Ends at the first message, at a nonzero result such as a broken link, or after 200 tries, so
    // a lost message makes a test fail rather than hang.
    for (s32 i = 0; i < 200 && length == 0 && r == 0; i++) r = link_ops->receive(buffer, sizeof buffer, &length, 5);
    if (result) *result = r;
    // Built from the length, because messages contain zero bytes. The string is empty if nothing
    // arrived.
    return std::string((const char *)buffer, (size_t)length);
  }
  // Connects a plain TCP socket to side A's listener and accepts it there.
  static s32 raw_client_of_a() {
    // Side A is still selected on return, and the caller has to close the socket it gets.
    posix_link_select(&side_a);
    s32 port = 0;
    // Port 0 lets the kernel pick a free port, which comes back in port. EXPECT is used because
    // ASSERT does not compile in a function that returns a value.
    EXPECT_EQ(posix_link_tcp_listen(0, &port), 0);
    s32 s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons((u16)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connection in the listener's backlog, so connect returns before A
    // accepts and a single thread can play both ends.
    EXPECT_EQ(connect(s, (sockaddr *)&to, sizeof to), 0);
    EXPECT_EQ(posix_link_tcp_accept(2000), 0);
    return s;
  }
};

TEST_F(LinkPosix, tcp_pair_exchanges_messages_both_ways) {
  posix_link_select(&side_a);
  s32 port = 0;
  ASSERT_EQ(posix_link_tcp_listen(0, &port), 0);
  posix_link_select(&side_b);
  ASSERT_EQ(posix_link_tcp_connect("127.0.0.1", port), 0);
  posix_link_select(&side_a);
  ASSERT_EQ(posix_link_tcp_accept(2000), 0);
  // The server shows the peer's address before the link starts.
  ASSERT_FALSE(test_host.message_boxes.empty());
  EXPECT_NE(test_host.message_boxes[test_host.message_boxes.size() - 2].find("127.0.0.1"), std::string::npos);
  ASSERT_NE(link_ops, nullptr);

  const u8 six[6] = {1, 2, 3, 4, 5, 6};
  // The largest message allowed, filled with a pattern so that lost or shifted bytes show up.
  // Sending it straight after the short one checks that message borders survive TCP, which is a
  // plain byte stream.
  u8 big[LINK_MESSAGE_MAX];
  for (s32 i = 0; i < LINK_MESSAGE_MAX; i++) big[i] = (u8)(i * 7);
  EXPECT_EQ(link_ops->send(six, 6), 0);
  EXPECT_EQ(link_ops->send(big, LINK_MESSAGE_MAX), 0);
  posix_link_select(&side_b);
  EXPECT_EQ(receive(), std::string((const char *)six, 6));
  EXPECT_EQ(receive(), std::string((const char *)big, LINK_MESSAGE_MAX));
  const u8 reply[3] = {0x10, 1, 5};
  EXPECT_EQ(link_ops->send(reply, 3), 0);
  posix_link_select(&side_a);
  EXPECT_EQ(receive(), std::string((const char *)reply, 3));

  // The peer going away is reported as a broken link, and the link withdraws.
  const LinkOps *ops = link_ops;
  posix_link_select(&side_b);
  posix_link_disconnect();
  posix_link_select(&side_a);
  // Installs the ops again, so that the null expected at the end can only come from the failed
  // receive on A.
  frontend_set_link_ops(ops);
  s32 result = 0;
  u8 buffer[8];
  s32 length = 0;
  // Calls through the saved pointer, because link_ops turns null as soon as the break is noticed.
  for (s32 i = 0; i < 200 && result == 0; i++) result = ops->receive(buffer, sizeof buffer, &length, 5);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(link_ops, nullptr);
}

TEST_F(LinkPosix, tcp_hostile_frames_close_the_link) {
  // A frame is a four-byte big-endian length followed by the data. The second case announces
  // 0x0409 = 1033 bytes; the third announces 4 but delivers 2 before the end. The strings are
  // built with explicit lengths because the literals contain zeros.
  struct Case {
    const char *name;
    std::string bytes;
    bool close_after;
  };
  const Case cases[] = {
      {"length 0", std::string("\0\0\0\0", 4), false},
      {"length over the largest message", std::string("\0\0\x04\x09", 4) + std::string(8, 'x'), false},
      {"frame cut by the peer closing", std::string("\0\0\0\x04\x01\x02", 6), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case closed the link, so every case listens and connects afresh.
    s32 s = raw_client_of_a();
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, c.bytes.data(), c.bytes.size(), 0), (ssize_t)c.bytes.size());
    if (c.close_after) close(s);
    const LinkOps *ops = link_ops;
    ASSERT_NE(ops, nullptr);
    u8 buffer[LINK_MESSAGE_MAX];
    s32 length = 0, result = 0;
    for (s32 i = 0; i < 200 && result == 0; i++) result = ops->receive(buffer, sizeof buffer, &length, 5);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(link_ops, nullptr);
    // The third case has already closed its socket above.
    if (!c.close_after) close(s);
  }
}

TEST_F(LinkPosix, tcp_receive_time_out_is_bounded_and_a_cut_frame_waits) {
  s32 s = raw_client_of_a();
  ASSERT_GE(s, 0);
  // Half a frame: nothing to hand out yet, the link stays.
  ASSERT_EQ(send(s, "\0\0\0\x03\x10", 5, 0), 5);
  u8 buffer[16];
  // Starts at -1 so that the 0 checked below proves that receive sets it even when there is no
  // message.
  s32 length = -1;
  EXPECT_EQ(link_ops->receive(buffer, sizeof buffer, &length, 0), 0);
  EXPECT_EQ(length, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_ops->receive(buffer, sizeof buffer, &length, 100), 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(length, 0);
  // The limit is far above the requested wait, so a busy machine does not fail the test while an
  // endless wait still does.
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  // The rest arrives: the message is whole.
  ASSERT_EQ(send(s, "\x02\x05", 2, 0), 2);
  // The byte 0x10 from the first half was kept across two calls that returned nothing, and is now
  // joined with 02 05.
  EXPECT_EQ(receive(), std::string("\x10\x02\x05", 3));
  close(s);
}

TEST_F(LinkPosix, local_pair_exchanges_messages_and_drops_foreign_datagrams) {
  posix_link_select(&side_b);
  // B has to be open before A connects, because A looks for another copy in the shared folder.
  ASSERT_EQ(posix_link_local_open(folder), 0);
  posix_link_select(&side_a);
  ASSERT_EQ(posix_link_local_open(folder), 0);
  ASSERT_EQ(posix_link_local_connect(), 0);
  ASSERT_NE(link_ops, nullptr);
  // A's own hello comes first.
  EXPECT_EQ(receive(), std::string("\0\1", 2));
  const u8 six[6] = {0xAA, 1, 2, 3, 4, 0x55};
  EXPECT_EQ(link_ops->send(six, 6), 0);

  // Foreign datagrams at B: the wrong size, or a length beyond 7.
  s32 s = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un to = {};
  to.sun_family = AF_UNIX;
  std::snprintf(to.sun_path, sizeof to.sun_path, "%s", side_b.local_path);
  // A local datagram is always eight bytes: a length, then up to seven bytes of data. The first
  // array has only five bytes, and the second claims eight bytes of data where seven fit.
  const u8 short_one[5] = {1, 9, 9, 9, 9};
  const u8 too_long[8] = {8, 1, 2, 3, 4, 5, 6, 7};
  sendto(s, short_one, 5, 0, (sockaddr *)&to, sizeof to);
  sendto(s, too_long, 8, 0, (sockaddr *)&to, sizeof to);
  close(s);

  posix_link_select(&side_b);
  EXPECT_EQ(receive(), std::string("\0\2", 2));   // the peer's hello
  EXPECT_EQ(receive(), std::string((const char *)six, 6));
  u8 buffer[8];
  s32 length = -1;
  // The foreign datagrams were sent after the two messages already read, so an empty result here
  // shows that both were dropped.
  EXPECT_EQ(link_ops->receive(buffer, sizeof buffer, &length, 20), 0);
  EXPECT_EQ(length, 0);
  // B linked itself to A on hearing from it: its reply reaches A.
  EXPECT_STREQ(side_b.peer_path, side_a.local_path);
  // B never called connect itself, so this reply depends on the peer path it learned from A.
  const u8 pad[4] = {2, 0, 0x10, 0};
  EXPECT_EQ(link_ops->send(pad, 4), 0);
  posix_link_select(&side_a);
  EXPECT_EQ(receive(), std::string((const char *)pad, 4));
  // A message over 7 bytes cannot travel locally.
  const u8 eight[8] = {};
  // Send still reports 0: the message is dropped without counting as a broken link, and B must see
  // nothing.
  EXPECT_EQ(link_ops->send(eight, 8), 0);
  posix_link_select(&side_b);
  EXPECT_EQ(link_ops->receive(buffer, sizeof buffer, &length, 20), 0);
  EXPECT_EQ(length, 0);
}

TEST_F(LinkPosix, local_connect_without_another_copy_fails_with_a_message) {
  posix_link_select(&side_a);
  ASSERT_EQ(posix_link_local_open(folder), 0);
  // A's own socket is the only one in the folder and must not be taken for a peer.
  EXPECT_EQ(posix_link_local_connect(), -1);
  EXPECT_EQ(link_ops, nullptr);
  ASSERT_EQ(test_host.message_boxes.size(), 1u);
}

TEST_F(LinkPosix, local_queue_drops_messages_beyond_its_bound) {
  posix_link_select(&side_b);
  ASSERT_EQ(posix_link_local_open(folder), 0);
  posix_link_select(&side_a);
  ASSERT_EQ(posix_link_local_open(folder), 0);
  ASSERT_EQ(posix_link_local_connect(), 0);
  for (s32 i = 0; i < LINK_LOCAL_QUEUE + 200; i++) {
    const u8 m[2] = {(u8)i, (u8)(i >> 8)};
    link_ops->send(m, 2);
    // The kernel holds only a limited number of datagrams for a Unix socket. B therefore moves
    // them to its own queue every eight sends; otherwise messages would be held up in the kernel
    // and the queue might never reach its bound.
    if (i % 8 == 0) {
      posix_link_select(&side_b);
      posix_link_pump();
      posix_link_select(&side_a);
    }
  }
  posix_link_select(&side_b);
  posix_link_pump();
  // 200 more messages were sent than fit, yet the count stops exactly at the bound.
  EXPECT_EQ(side_b.queue.count, LINK_LOCAL_QUEUE);
}

TEST_F(LinkPosix, netplay_handshake_over_the_local_link_starts_both_players) {
  // The netplay state is global as well, so each player's copy is kept in a snapshot, and both
  // begin from the same reset state.
  NetplaySnapshot net_a, net_b;
  netplay_reset();
  netplay_snapshot_take(&net_a);
  netplay_snapshot_take(&net_b);
  posix_link_select(&side_b);
  ASSERT_EQ(posix_link_local_open(folder), 0);
  posix_link_select(&side_a);
  ASSERT_EQ(posix_link_local_open(folder), 0);
  ASSERT_EQ(posix_link_local_connect(), 0);
  // Plays one side for a while: its link and its netplay state must be put in place together, and
  // the state is saved afterwards so the other side cannot overwrite it.
  auto step = [](PosixLink *side, NetplaySnapshot *net) {
    posix_link_select(side);
    netplay_snapshot_put(net);
    for (s32 i = 0; i < 20; i++) netplay_receive(5);
    netplay_snapshot_take(net);
  };
  // The sides take turns because each may need an answer from the other. The loop stops once both
  // have a role, and four rounds keep a failed handshake from running forever.
  for (s32 round = 0; round < 4 && (net_a.role == NETPLAY_OFF || net_b.role == NETPLAY_OFF); round++) {
    step(&side_a, &net_a);
    step(&side_b, &net_b);
  }
  // The side that connected becomes player 1, in line with the hello messages: 1 for A itself and
  // 2 for B.
  EXPECT_EQ(net_a.role, NETPLAY_PLAYER1);
  EXPECT_EQ(net_b.role, NETPLAY_PLAYER2);
  EXPECT_EQ(net_a.delay, 5);
  EXPECT_EQ(net_b.delay, 5);
}

TEST_F(LinkPosix, a_peer_that_names_the_socket_folder_differently_is_still_heard) {
  // B's runtime folder ends in a slash: its socket's own name is not the one A's scan found.
  posix_link_select(&side_b);
  ASSERT_EQ(posix_link_local_open((std::string(folder) + "/").c_str()), 0);
  posix_link_select(&side_a);
  ASSERT_EQ(posix_link_local_open(folder), 0);
  ASSERT_EQ(posix_link_local_connect(), 0);
  ASSERT_STRNE(side_a.peer_path, side_b.local_path);
  posix_link_select(&side_b);
  EXPECT_EQ(receive(), std::string("\0\2", 2));
  const u8 pad[4] = {2, 0, 0x10, 0};
  EXPECT_EQ(link_ops->send(pad, 4), 0);
  posix_link_select(&side_a);
  EXPECT_EQ(receive(), std::string("\0\1", 2));   // A's own hello
  EXPECT_EQ(receive(), std::string((const char *)pad, 4));
}

// One copy of the program in a process of its own: it opens its local socket
// in folder, connects to another copy when asked (else waits to be found), and
// plays linked frames with its own pad until the peer's pad reaches it. 0 when
// it did within the time. It then plays on a few frames, so the peer sees its
// pad too, and leaves normally (the shutdown tells the peer) or, with crash,
// without a word.
int linked_copy(const char *folder, bool connect, u16 own_pad, u16 peer_pad, bool crash) {
  test_host_reset();
  test_host.tick_step_ms = 1;
  posix_link_select(&side_a);
  posix_link_init();
  netplay_reset();
  if (posix_link_local_open(folder) != 0) return 2;
  if (connect && posix_link_local_connect() != 0) return 3;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  int result = 1, frames_after = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (netplay_role == NETPLAY_OFF) {
      if (result == 0) break;   // the peer left after the exchange
      posix_link_pump();        // as the window's event loop does
      netplay_receive(5);
      continue;
    }
    s32 peer = netplay_role == NETPLAY_PLAYER1 ? 1 : 0;
    InputRecord local = {0, {own_pad, 0, 0, 0}, 0}, out = {};
    netplay_exchange_pads(&local, &out);
    if (out.pad[peer] == peer_pad) result = 0;
    if (result == 0 && ++frames_after > 30) break;
  }
  if (crash) _exit(result);
  posix_link_shutdown();
  return result;
}

pid_t start_copy(const char *folder, bool connect, u16 own_pad, u16 peer_pad, bool crash = false) {
  pid_t pid = fork();
  if (pid == 0) _exit(linked_copy(folder, connect, own_pad, peer_pad, crash));
  return pid;
}

int copy_status(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Copies A and B link; B leaves; C links with A. The link C reports must be
// one that carries pads both ways, whether B said goodbye or vanished.
TEST_F(LinkPosix, a_third_copy_links_with_the_copy_whose_peer_left) {
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "the peer vanished" : "the peer quit");
    char copies[64] = "/tmp/vexo-link-copies-XXXXXX";
    ASSERT_NE(mkdtemp(copies), nullptr);
    pid_t a = start_copy(copies, false, 0x00A0, 0x00C0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // A's socket is bound
    pid_t b = start_copy(copies, true, 0x00B0, 0x00A0, crash);
    EXPECT_EQ(copy_status(b), 0) << "A and B did not link";
    pid_t c = start_copy(copies, true, 0x00C0, 0x00A0);
    EXPECT_EQ(copy_status(c), 0) << "C does not get A's pad";
    EXPECT_EQ(copy_status(a), 0) << "A does not get C's pad";
    std::system((std::string("rm -rf ") + copies).c_str());
  }
}

}  // namespace
