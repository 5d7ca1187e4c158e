#include "frontend/input.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/ops.h"
#include "fc/fc.h"
#include "games/games.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "sfc/sfc.h"

s32 netplay_role = NETPLAY_OFF;
NetplayEntry netplay_ring[NETPLAY_RING];
s32 netplay_fill = 0;
s32 netplay_delay = NETPLAY_DEFAULT_DELAY;
s32 netplay_reply_delay = NETPLAY_DEFAULT_DELAY;

void frontend_input(InputRecord *record) {
  switch (frontend_system_type) {
    case SYSTEM_GAMES: games_input(record); break;
    case SYSTEM_PCE: pce_input(record); break;
    case SYSTEM_FC: fc_input(record); break;
    case SYSTEM_GB: gb_input(record); break;
    case SYSTEM_SFC: sfc_input(record); break;
  }
}

void netplay_reset() {
  netplay_role = NETPLAY_OFF;
  mem_fill(netplay_ring, 0, sizeof netplay_ring);
  netplay_fill = 0;
  netplay_delay = NETPLAY_DEFAULT_DELAY;
  netplay_reply_delay = NETPLAY_DEFAULT_DELAY;
}

void netplay_snapshot_take(NetplaySnapshot *snapshot) {
  snapshot->role = netplay_role;
  mem_copy(snapshot->ring, netplay_ring, sizeof netplay_ring);
  snapshot->fill = netplay_fill;
  snapshot->delay = netplay_delay;
  snapshot->reply_delay = netplay_reply_delay;
}

void netplay_snapshot_put(const NetplaySnapshot *snapshot) {
  netplay_role = snapshot->role;
  mem_copy(netplay_ring, snapshot->ring, sizeof netplay_ring);
  netplay_fill = snapshot->fill;
  netplay_delay = snapshot->delay;
  netplay_reply_delay = snapshot->reply_delay;
}

static void send_message(const u8 *data, s32 length) {
  const LinkOps *ops = link_ops;
  if (ops) ops->send(data, length);
}

// The peer's frame input: appended at the first slot it has not filled yet.
// Only the peer's own pad type is taken, so a confused peer cannot write the
// local player's pad.
static void take_pad_message(const u8 *message) {
  bool linked = netplay_role == NETPLAY_PLAYER1 || netplay_role == NETPLAY_PLAYER2;
  if (!linked || message[0] != 3 - netplay_role) return;
  if (netplay_fill >= NETPLAY_RING) return;   // all slots filled: dropped
  NetplayEntry &entry = netplay_ring[netplay_fill];
  entry.flags |= message[1];
  u16 pad = (u16)(message[2] | (message[3] << 8));
  if (message[0] == NET_MSG_PAD1) entry.pad1 = pad;
  else entry.pad2 = pad;
  netplay_fill++;
}

static void take_start_message(const u8 *message) {
  s32 role = message[1];
  s32 delay = message[2];
  // Only the two player roles exist, and the delay must leave room for the
  // current frame's slot.
  if (role != NETPLAY_PLAYER1 && role != NETPLAY_PLAYER2) return;
  if (delay < 1 || delay >= NETPLAY_RING) return;
  netplay_role = role;
  netplay_delay = netplay_fill = delay;
  // Nothing of an earlier game may leak into this one.
  mem_fill(netplay_ring, 0, sizeof netplay_ring);
  frontend_post_hard_reset();
  if (role == NETPLAY_PLAYER2) {
    u8 reply[NET_START_LENGTH] = {NET_MSG_START, NETPLAY_PLAYER1, (u8)delay};
    send_message(reply, NET_START_LENGTH);
  }
}

s32 netplay_receive(s32 timeout_ms) {
  const LinkOps *ops = link_ops;
  if (!ops) return 0;
  u8 message[NET_RECEIVE_CAPACITY];
  s32 length = 0;
  s32 result = ops->receive(message, NET_RECEIVE_CAPACITY, &length, timeout_ms);
  if (result != 0) {
    netplay_role = NETPLAY_OFF;
    return result;
  }
  if (length <= 0 || length > NET_RECEIVE_CAPACITY) return 0;

  // Each type has exactly one length; anything else is dropped unread.
  switch (message[0]) {
    case NET_MSG_PAD1:
    case NET_MSG_PAD2:
      if (length == NET_PAD_LENGTH) take_pad_message(message);
      break;
    case NET_MSG_CONTROL:
      if (length == NET_CONTROL_LENGTH && message[1] == 1) {
        u8 start[NET_START_LENGTH] = {NET_MSG_START, NETPLAY_PLAYER2, (u8)netplay_reply_delay};
        send_message(start, NET_START_LENGTH);
      }
      break;
    case NET_MSG_START:
      if (length == NET_START_LENGTH) take_start_message(message);
      break;
    case NET_MSG_CLOSE:
      if (length == NET_CLOSE_LENGTH) netplay_role = NETPLAY_OFF;
      break;
    default: break;
  }
  return 0;
}

void netplay_send_pad(u32 flags, u32 pad) {
  if (!link_ops) {
    // The link was withdrawn under a running game: without it the ring would
    // never move again and the pads would freeze, so play on unlinked.
    netplay_role = NETPLAY_OFF;
    return;
  }
  u8 message[NET_PAD_LENGTH] = {(u8)netplay_role, (u8)flags, (u8)pad, (u8)(pad >> 8)};
  // The local input joins the slot of its frame. The peer's message for the same
  // frame may already be there, so the flags are combined, never overwritten.
  NetplayEntry &entry = netplay_ring[netplay_delay];
  entry.flags |= (u8)flags;
  if (netplay_role == NETPLAY_PLAYER1) entry.pad1 = (u16)pad;
  else entry.pad2 = (u16)pad;
  send_message(message, NET_PAD_LENGTH);

  if (netplay_fill <= 1) {
    netplay_receive(NETPLAY_PEER_TIMEOUT_MS);
    // The peer is gone or too slow: the game goes on unlinked.
    if (netplay_fill <= 1) netplay_role = NETPLAY_OFF;
  }
  netplay_receive(0);
  netplay_receive(0);

  mem_copy(netplay_ring, netplay_ring + 1, sizeof(NetplayEntry) * (NETPLAY_RING - 1));
  netplay_ring[NETPLAY_RING - 1] = NetplayEntry{};
  if (netplay_fill > 0) netplay_fill--;
}

void netplay_exchange_pads(const InputRecord *local, InputRecord *out) {
  if (netplay_role == NETPLAY_PLAYER1 || netplay_role == NETPLAY_PLAYER2) {
    const NetplayEntry &now = netplay_ring[0];
    *out = InputRecord{now.flags, {now.pad1, now.pad2, 0, 0}, 0};
    netplay_send_pad(local->flags, local->pad[0]);
  } else {
    *out = *local;
    netplay_receive(0);
  }
  // Either side's reset key reaches both machines on the same frame.
  if (out->flags & INPUT_RESET) frontend_post_soft_reset();
}
