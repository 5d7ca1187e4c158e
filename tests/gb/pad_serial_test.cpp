// Joypad reading and the serial port: two linked copies of the machine (two
// processes joined by a packet socket pair) exchange a byte each way, and a
// scripted peer's hostile messages are dropped while the port keeps working.
#include <gtest/gtest.h>
#include <deque>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "gb_test_support.h"
#include "test_host.h"
#include "gb/gb.h"
#include "gb/cpu.h"
#include "gb/mem.h"
#include "gb/pad.h"
#include "frontend/input.h"
#include "frontend/ops.h"

using namespace gbtest;

namespace {
struct GbPad : ::testing::Test {
  void SetUp() override { test_host_reset(); }
  // The link is dropped before the close, so closing the machine cannot call into a test's
  // transport and the next test starts unlinked.
  void TearDown() override {
    frontend_set_link_ops(nullptr);
    gb_close();
  }
};

// The record starts zeroed and replaces the whole pad state, so buttons not named are released.
void press(u32 buttons) {
  InputRecord r{};
  r.pad[0] = buttons;
  gb_input(&r);
}
}  // namespace

TEST_F(GbPad, p1_reads_by_selection) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  // A held button reads as a cleared bit: Start clears bit 3, making the low nibble 7, and left
  // clears bit 1, making it $D.
  press(PAD_RUN | PAD_LEFT);
  gb_io_write(GB_REG_P1_FF00, 0x10);
  EXPECT_EQ(gb_io_read(GB_REG_P1_FF00), 0xE7);   // Start pressed
  gb_io_write(GB_REG_P1_FF00, 0x20);
  EXPECT_EQ(gb_io_read(GB_REG_P1_FF00), 0xDD);   // left pressed
  gb_io_write(GB_REG_P1_FF00, 0x00);
  EXPECT_EQ(gb_io_read(GB_REG_P1_FF00), 0xCF);
  gb_io_write(GB_REG_P1_FF00, 0x30);
  EXPECT_EQ(gb_io_read(GB_REG_P1_FF00), 0xFF);
}

TEST_F(GbPad, multiplayer_switches_player_on_each_release) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0, 0, 3), 7));   // border on: packets and two players
  gb_set_multiplayer(1);
  // With neither row selected the low nibble tells the player, $F for the first and $0 for the
  // second. The player moves on when $30 follows a selection, so this first $30 changes nothing,
  // and with two players the second release wraps round.
  gb_io_write(GB_REG_P1_FF00, 0x30);
  EXPECT_EQ(gb_io_read(GB_REG_P1_FF00), 0xFF);
  gb_io_write(GB_REG_P1_FF00, 0x10);
  gb_io_write(GB_REG_P1_FF00, 0x30);
  EXPECT_EQ(gb_io_read(GB_REG_P1_FF00), 0xF0);
  gb_io_write(GB_REG_P1_FF00, 0x10);
  gb_io_write(GB_REG_P1_FF00, 0x30);
  EXPECT_EQ(gb_io_read(GB_REG_P1_FF00), 0xFF);
}

TEST_F(GbPad, unlinked_transfer_reaches_the_hook_and_never_completes) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  std::string seen;
  // The hook is a plain function pointer, so the lambda cannot capture. A static pointer needs no
  // capture and lets it reach the local string.
  static std::string *sink;
  sink = &seen;
  gb_serial_unlinked_hook = [](u8 b) { sink->push_back((char)b); };
  gb_io_write(GB_REG_SB_FF01, 'P');
  gb_io_write(GB_REG_SC_FF02, 0x81);
  u8 flags = 0;
  // Each tick returns the interrupts it raised, so they are gathered with OR or an early one would
  // be lost.
  for (s32 i = 0; i < 100; i++) flags |= gb_tick();
  gb_serial_unlinked_hook = nullptr;
  EXPECT_EQ(seen, "P");
  // Bit 7 still set means the transfer is still running.
  EXPECT_EQ(gb_io_read(GB_REG_SC_FF02), 0x81);
  EXPECT_EQ(flags & GB_IRQ_SERIAL, 0);
}

// --- a scripted peer ---------------------------------------------------------

namespace {
std::deque<std::vector<u8>> peer_inbox;    // what the machine will receive
std::vector<std::vector<u8>> peer_outbox;  // what the machine sent

s32 script_send(const u8 *data, s32 length) {
  peer_outbox.emplace_back(data, data + length);
  return 0;
}
// Returning 0 with length 0 means nothing arrived, which is no error; a failing transport returns
// -1. The wait time is ignored, so the script never blocks.
s32 script_receive(u8 *buffer, s32 capacity, s32 *length, s32) {
  *length = 0;
  if (peer_inbox.empty()) return 0;
  std::vector<u8> m = peer_inbox.front();
  // The message leaves the queue before its size is checked, so an oversized one cannot block
  // those behind it.
  peer_inbox.pop_front();
  if ((s32)m.size() > capacity) return 0;   // the transport drops what does not fit
  std::copy(m.begin(), m.end(), buffer);
  *length = (s32)m.size();
  return 0;
}
const LinkOps script_ops = {script_send, script_receive};

// Six bytes: kind, data, then the stamp with its low byte first, so stamp 3 is sent as 03 00 00
// 00.
std::vector<u8> message(u8 kind, u8 data, u32 stamp) {
  return {kind, data, (u8)stamp, (u8)(stamp >> 8), (u8)(stamp >> 16), (u8)(stamp >> 24)};
}
}  // namespace

TEST_F(GbPad, hostile_messages_are_dropped_and_the_port_keeps_working) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  peer_inbox.clear();
  peer_outbox.clear();
  frontend_set_link_ops(&script_ops);
  gb_io_write(GB_REG_SB_FF01, 0x99);
  gb_io_write(GB_REG_SC_FF02, 0x80);   // armed, waiting for the other side's clock
  std::vector<u8> short_one = message(LINK_GB_TRANSFER, 0x11, 0);
  short_one.resize(5);
  std::vector<u8> long_one = message(LINK_GB_TRANSFER, 0x22, 0);
  long_one.push_back(0);
  std::vector<u8> huge(100, 1);
  // The sizes 5, 7 and 100 miss the required six bytes. The rest have the right size but an
  // extreme stamp, a reply to a transfer this side never started, or an unknown kind. Every data
  // byte differs from $99, so one that got through would show in SB.
  peer_inbox = {short_one, long_one, huge, message(LINK_GB_TRANSFER, 0x33, 0x7FFFFFFF),
                message(LINK_GB_REPLY, 0x44, 2217601), message(9, 0x55, 0), message(0, 0, 0)};
  u8 flags = 0;
  for (s32 i = 0; i < 20; i++) flags |= gb_tick();
  EXPECT_EQ(flags & GB_IRQ_SERIAL, 0);
  EXPECT_EQ(gb_io_read(GB_REG_SB_FF01), 0x99);
  EXPECT_TRUE(peer_outbox.empty());
  // A proper transfer still goes through: the reply carries our byte, theirs shifts in.
  peer_inbox.push_back(message(LINK_GB_TRANSFER, 0x42, 3));
  // The serial bit in flags is known to be clear here, so finding it set afterwards must come from
  // this transfer.
  for (s32 i = 0; i < 20; i++) flags |= gb_tick();
  EXPECT_EQ(flags & GB_IRQ_SERIAL, GB_IRQ_SERIAL);
  EXPECT_EQ(gb_io_read(GB_REG_SB_FF01), 0x42);
  EXPECT_EQ(gb_io_read(GB_REG_SC_FF02) & 0x80, 0);
  ASSERT_EQ(peer_outbox.size(), 1u);
  EXPECT_EQ(peer_outbox[0][0], LINK_GB_REPLY);
  EXPECT_EQ(peer_outbox[0][1], 0x99);
  EXPECT_EQ(peer_outbox[0].size(), 6u);
}

TEST_F(GbPad, failed_send_completes_the_transfer_with_ff) {
  ASSERT_TRUE(open_rom(Rom(0, 0, 0)));
  // Static because the frontend holds a pointer to it until TearDown, which runs after this
  // function has returned.
  static const LinkOps broken = {[](const u8 *, s32) -> s32 { return -1; },
                                 [](u8 *, s32, s32 *length, s32) -> s32 { *length = 0; return -1; }};
  frontend_set_link_ops(&broken);
  gb_io_write(GB_REG_SB_FF01, 0x12);
  gb_io_write(GB_REG_SC_FF02, 0x81);
  u8 flags = 0;
  for (s32 i = 0; i < 12; i++) flags |= gb_tick();
  EXPECT_EQ(flags & GB_IRQ_SERIAL, GB_IRQ_SERIAL);
  // The failed send ends the transfer instead of leaving the program waiting, and SB reads $FF in
  // place of a received byte.
  EXPECT_EQ(gb_io_read(GB_REG_SB_FF01), 0xFF);
}

// --- two linked copies -------------------------------------------------------

namespace {
// The ops take no context argument, so the socket is a global. After the fork each process has its
// own copy.
int link_fd = -1;
s32 socket_send(const u8 *data, s32 length) {
  return send(link_fd, data, (size_t)length, 0) == length ? 0 : -1;
}
s32 socket_receive(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms) {
  *length = 0;
  pollfd p{link_fd, POLLIN, 0};
  // A timeout and a failed poll both count as nothing received.
  if (poll(&p, 1, timeout_ms) <= 0) return 0;
  // Larger than a valid message on purpose: a packet socket cuts a packet to the buffer given, so
  // reading straight into the caller's would make an oversized one look like a good one.
  u8 big[256];
  ssize_t n = recv(link_fd, big, sizeof big, 0);
  if (n <= 0) return -1;
  if (n > capacity) return 0;
  std::copy(big, big + n, buffer);
  *length = (s32)n;
  return 0;
}
const LinkOps socket_ops = {socket_send, socket_receive};

// Sends `out` with the given SC, waits for the transfer to end, stores SB at $C000.
Rom exchange_rom(u8 out, u8 sc) {
  Rom rom(0, 0, 0);
  // The wait loop starts at $158: read SC, test bit 7, and jump back 6 while it is set. SB is read
  // only after that, when the received byte is in.
  rom.code(0x150, {0x3E, out, 0xE0, 0x01, 0x3E, sc, 0xE0, 0x02,
                   0xF0, 0x02, 0xCB, 0x7F, 0x20, 0xFA,
                   0xF0, 0x01, 0xEA, 0x00, 0xC0, 0x18, 0xFE});
  return rom;
}

// Runs one side for a few frames; the result byte at $C000.
u8 run_side(int fd, u8 out, u8 sc, s32 mode) {
  link_fd = fd;
  frontend_set_link_ops(&socket_ops);
  // The returned 0 marks failure, as neither side expects to receive 0.
  if (!open_rom(exchange_rom(out, sc), 0, sc == 0x81 ? "master.gb" : "slave.gb")) return 0;
  gb_serial_option_set(55, mode);
  // A zero at $C000 means no result yet, so both exchanged bytes must be non-zero. The limit of 30
  // frames ends the run if the link stalls.
  for (s32 f = 0; f < 30 && gb_page_table[0xC][0] == 0; f++) run_frames(1);
  u8 result = gb_page_table[0xC][0];
  gb_close();
  frontend_set_link_ops(nullptr);
  return result;
}
}  // namespace

TEST_F(GbPad, two_linked_copies_exchange_a_byte_each_way) {
  for (s32 mode = 0; mode < 2; mode++) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    // The fork comes before either side opens a machine, since the emulator's state is global and
    // each side needs its own.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each process closes the end it does not use; otherwise it would keep the other side's
      // socket open and hide a disconnect.
      close(fds[0]);
      u8 got = run_side(fds[1], 0xA5, 0x80, mode);
      // Leaves at once, so the child does not go on through the remaining tests; its verdict
      // travels in the exit status.
      _exit(got == 0x3C ? 0 : 1);
    }
    close(fds[1]);
    u8 got = run_side(fds[0], 0x3C, 0x81, mode);
    // Closed before waiting, so a child still reading sees the link end instead of holding up
    // waitpid.
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(got, 0xA5) << "mode " << mode;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "mode " << mode;
  }
}
