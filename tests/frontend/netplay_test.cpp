// Netplay between two in-process peers over a queued fake link: the handshake,
// identical delayed input on both sides, resets on the same frame, the time-out,
// and messages of the wrong length or kind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/input.h"
#include "frontend/ops.h"
#include "support/test_host.h"

namespace {

using Message = std::vector<u8>;

// Peer A is side 0 of the test host's loopback link, peer B side 1.
auto &inbox = test_link_inbox;
auto &waited_ms = test_link_waited_ms;
auto &broken = test_link_broken;
const LinkOps &link_a = test_link_ops[0];
const LinkOps &link_b = test_link_ops[1];

struct Peer {
  NetplaySnapshot state;
  const LinkOps *ops;
  std::vector<InputRecord> linked_out;   // outputs of the frames that began linked
  std::vector<s32> linked_commands;      // command posted on each of those frames
  s32 commands_before_link = 0;
  s32 last_command = 0;
};

struct NetplayTest : ::testing::Test {
  Peer a, b;
  void SetUp() override {
    test_host_reset();
    a = Peer{};
    b = Peer{};
    netplay_snapshot_take(&a.state);
    netplay_snapshot_take(&b.state);
    a.ops = &link_a;
    b.ops = &link_b;
  }
  void TearDown() override {
    frontend_set_link_ops(nullptr);
    netplay_reset();
  }

  // One frame of one peer: its netplay state and link are swapped in around the call.
  InputRecord frame(Peer &peer, u32 flags, u32 pad) {
    netplay_snapshot_put(&peer.state);
    frontend_set_link_ops(peer.ops);
    frontend_command = 0;
    bool linked = netplay_role != NETPLAY_OFF;
    InputRecord local = {flags, {pad, 0x3FFF, 0x1111, 0x2222}, 0};
    InputRecord out;
    netplay_exchange_pads(&local, &out);
    peer.last_command = frontend_command;
    if (linked) {
      peer.linked_out.push_back(out);
      peer.linked_commands.push_back(frontend_command);
    } else if (frontend_command) {
      peer.commands_before_link = frontend_command;
    }
    netplay_snapshot_take(&peer.state);
    return out;
  }

  // The local link's connection: a hello to the connecting side itself, {0, 2} to the peer.
  void connect() {
    inbox[0].push_back({0, 1});
    inbox[1].push_back({0, 2});
    auto linked = [&] { return a.state.role != NETPLAY_OFF && b.state.role != NETPLAY_OFF; };
    for (s32 i = 0; i < 10 && !linked(); i++) {
      frame(a, 0, 0);
      if (!linked()) frame(b, 0, 0);
    }
    ASSERT_EQ(a.state.role, NETPLAY_PLAYER1);
    ASSERT_EQ(b.state.role, NETPLAY_PLAYER2);
  }

  // Linked frame k: what each side's player presses.
  static u32 pad_a(s32 k) { return (u32)(k * 7 + 1) & 0x3FFF; }
  static u32 pad_b(s32 k) { return (u32)(k * 13 + 5) & 0x3FFF; }
};

TEST_F(NetplayTest, unlinked_output_is_the_input_and_the_reset_key_resets) {
  frontend_set_link_ops(nullptr);
  InputRecord local = {INPUT_RESET, {1, 2, 3, 4}, 0}, out;
  netplay_exchange_pads(&local, &out);
  EXPECT_EQ(std::memcmp(&local, &out, sizeof out), 0);
  EXPECT_EQ(frontend_command, CMD_SOFT_RESET);
}

TEST_F(NetplayTest, handshake_makes_the_connecting_side_player_1_and_hard_resets_both) {
  connect();
  EXPECT_EQ(a.state.delay, 5);
  EXPECT_EQ(b.state.delay, 5);
  EXPECT_EQ(a.commands_before_link, CMD_HARD_RESET);
  EXPECT_EQ(b.commands_before_link, CMD_HARD_RESET);
}

// Both sides see the same pads on every frame, five frames after they were
// pressed, whichever side runs ahead.
TEST_F(NetplayTest, both_peers_see_identical_delayed_input_every_frame) {
  for (s32 lead : {0, 1, 3, -1, -3}) {
    SetUp();
    connect();
    s32 frames = 60, done_a = 0, done_b = 0;
    auto run_a = [&] { frame(a, 0, pad_a(done_a)), done_a++; };
    auto run_b = [&] { frame(b, 0, pad_b(done_b)), done_b++; };
    for (s32 i = 0; i < lead; i++) run_a();
    for (s32 i = 0; i < -lead; i++) run_b();
    while (done_a < frames || done_b < frames) {
      if (done_a < frames) run_a();
      if (done_b < frames) run_b();
    }
    ASSERT_EQ(a.state.role, NETPLAY_PLAYER1) << "lead " << lead;
    ASSERT_EQ(b.state.role, NETPLAY_PLAYER2) << "lead " << lead;
    for (s32 k = 0; k < frames; k++) {
      const InputRecord &oa = a.linked_out[k], &ob = b.linked_out[k];
      ASSERT_EQ(std::memcmp(&oa, &ob, sizeof oa), 0) << "frame " << k << " lead " << lead;
      u32 want1 = k < 5 ? 0 : pad_a(k - 5), want2 = k < 5 ? 0 : pad_b(k - 5);
      EXPECT_EQ(oa.pad[0], want1) << "frame " << k;
      EXPECT_EQ(oa.pad[1], want2) << "frame " << k;
      EXPECT_EQ(oa.pad[2] | oa.pad[3] | oa.flags | oa.reserved, 0u) << "players 3 and 4 are never linked";
    }
  }
}

TEST_F(NetplayTest, a_reset_key_lands_on_the_same_frame_on_both_sides) {
  struct Case {
    s32 lead;           // frames peer A runs ahead (negative: B ahead)
    bool a_presses;
  } cases[] = {{0, true}, {0, false}, {1, true}, {1, false}, {-1, true}, {-1, false}, {2, false}, {-2, true}, {-2, false}, {-3, false}};
  for (const Case &c : cases) {
    SetUp();
    connect();
    s32 frames = 30, press = 10, done_a = 0, done_b = 0;
    // The other side presses nothing, so its own flags of that frame are 0
    // and must not wipe out the peer's.
    auto run_a = [&] { frame(a, c.a_presses && done_a == press ? (u32)INPUT_RESET : 0u, 0), done_a++; };
    auto run_b = [&] { frame(b, !c.a_presses && done_b == press ? (u32)INPUT_RESET : 0u, 0), done_b++; };
    for (s32 i = 0; i < c.lead; i++) run_a();
    for (s32 i = 0; i < -c.lead; i++) run_b();
    while (done_a < frames || done_b < frames) {
      if (done_a < frames) run_a();
      if (done_b < frames) run_b();
    }
    for (s32 k = 0; k < frames; k++) {
      s32 want = k == press + 5 ? CMD_SOFT_RESET : 0;
      EXPECT_EQ(a.linked_commands[k], want) << "A frame " << k << " lead " << c.lead;
      EXPECT_EQ(b.linked_commands[k], want) << "B frame " << k << " lead " << c.lead;
      EXPECT_EQ(a.linked_out[k].flags, want ? (u32)INPUT_RESET : 0u);
    }
  }
}

TEST_F(NetplayTest, a_silent_peer_turns_netplay_off_after_the_time_out) {
  connect();
  // B stops; A plays on through its delay, then waits once and gives up.
  s32 k = 0;
  for (; k < 20 && a.state.role != NETPLAY_OFF; k++) frame(a, 0, pad_a(k));
  EXPECT_EQ(a.state.role, NETPLAY_OFF);
  EXPECT_EQ(waited_ms[0], 5000 + 0) << "one wait of the peer time-out";
  EXPECT_LE(k, 5);
  InputRecord out = frame(a, 0, 0x123);
  EXPECT_EQ(out.pad[0], 0x123u) << "the game goes on with local input";
}

TEST_F(NetplayTest, a_broken_link_or_a_close_message_turns_netplay_off) {
  connect();
  netplay_snapshot_put(&a.state);
  frontend_set_link_ops(&link_a);
  inbox[0].push_back({0xFF});
  EXPECT_EQ(netplay_receive(0), 0);
  EXPECT_EQ(netplay_role, NETPLAY_OFF);

  netplay_snapshot_put(&b.state);
  frontend_set_link_ops(&link_b);
  broken[1] = true;
  EXPECT_EQ(netplay_receive(0), -1);
  EXPECT_EQ(netplay_role, NETPLAY_OFF);
}

TEST_F(NetplayTest, a_withdrawn_link_ends_the_linked_game_instead_of_freezing_the_pads) {
  connect();
  a.ops = nullptr;
  frame(a, 0, 0x11);
  EXPECT_EQ(a.state.role, NETPLAY_OFF);
  EXPECT_EQ(frame(a, 0, 0x22).pad[0], 0x22u);
}

TEST_F(NetplayTest, messages_of_the_wrong_length_or_kind_are_dropped_without_harm) {
  connect();
  frame(a, 0, 1);
  frame(b, 0, 2);
  const Message bad[] = {
      {},                                   // empty
      {2, 0, 0},                            // short pad
      {2, 1, 2, 3, 4},                      // long pad
      {2, 1, 2, 3, 4, 5, 6, 7, 8},          // longer than the receive buffer
      {1, 1, 0xFF, 0x3F},                   // the local player's own pad type
      {0x10, 3, 5},                         // no such role
      {0x10, 0, 5},                         // role off
      {0x10, 2, 0},                         // no delay
      {0x10, 2},                            // short start
      {0x10, 2, 5, 0},                      // long start
      {0xFF, 0},                            // long close
      {0, 1, 0},                            // long hello (would send a start)
      {3, 1, 2, 3},  {0x0F}, {0x11, 1, 2}, {0xFE, 1, 1, 1},   // unknown types
  };
  netplay_snapshot_put(&a.state);
  frontend_set_link_ops(&link_a);
  NetplaySnapshot before;
  netplay_snapshot_take(&before);
  size_t sent_before = inbox[1].size();
  for (const Message &message : bad) {
    inbox[0].clear();
    inbox[0].push_back(message);
    frontend_command = 0;
    EXPECT_EQ(netplay_receive(0), 0);
    NetplaySnapshot after;
    netplay_snapshot_take(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "message of " << message.size() << " bytes";
    EXPECT_EQ(frontend_command, 0);
  }
  EXPECT_EQ(inbox[1].size(), sent_before) << "nothing answered";
}

TEST_F(NetplayTest, a_full_ring_drops_further_peer_input) {
  connect();
  netplay_snapshot_put(&a.state);
  frontend_set_link_ops(&link_a);
  inbox[0].clear();
  for (s32 i = 0; i < 300; i++) inbox[0].push_back({2, 0, (u8)i, 0});
  for (s32 i = 0; i < 300; i++) netplay_receive(0);
  EXPECT_EQ(netplay_fill, NETPLAY_RING);
  EXPECT_EQ(netplay_ring[NETPLAY_RING - 1].pad2, (u16)(NETPLAY_RING - 1 - 5));
}

TEST_F(NetplayTest, a_new_game_starts_from_a_clear_ring) {
  connect();
  for (s32 k = 0; k < 8; k++) {
    frame(a, 1, 0x2AAA);
    frame(b, 1, 0x1555);
  }
  // B proposes a new game (a start message as from a new hello).
  netplay_snapshot_put(&a.state);
  frontend_set_link_ops(&link_a);
  inbox[0].clear();
  inbox[0].push_back({0x10, 1, 3});
  netplay_receive(0);
  EXPECT_EQ(netplay_delay, 3);
  EXPECT_EQ(netplay_fill, 3);
  for (s32 i = 0; i < NETPLAY_RING; i++) {
    ASSERT_EQ(netplay_ring[i].flags | netplay_ring[i].pad1 | netplay_ring[i].pad2, 0) << "slot " << i;
  }
}

}  // namespace
