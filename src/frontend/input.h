// The per-frame InputRecord, the pad bits, and netplay: two linked copies see
// the same pads on the same frame, a fixed number of frames late. Called by the
// input layer once per frame and by every system's input entry but the Game Boy's.
#pragma once
#include "frontend/types.h"

enum : u32 { INPUT_RESET = 0x1 };

enum : u32 {
  PAD_B1 = 0x1, PAD_B2 = 0x2, PAD_SELECT = 0x4, PAD_RUN = 0x8,
  PAD_UP = 0x10, PAD_DOWN = 0x20, PAD_LEFT = 0x40, PAD_RIGHT = 0x80,
  PAD_B3 = 0x100, PAD_B4 = 0x200, PAD_B5 = 0x400, PAD_B6 = 0x800,
  PAD_L = 0x1000, PAD_R = 0x2000,
};

struct InputRecord {
  u32 flags;
  u32 pad[4];
  u32 reserved;
};

enum { NETPLAY_OFF = 0, NETPLAY_PLAYER1 = 1, NETPLAY_PLAYER2 = 2 };

// Netplay messages: the first byte is the type, and every type has one length.
enum : u8 {
  NET_MSG_CONTROL = 0x00,   // {0, 1}: hello, propose a game with the receiver as player 1
  NET_MSG_PAD1 = 0x01,      // {1, flags, pad low, pad high}: input of the peer whose role is 1
  NET_MSG_PAD2 = 0x02,      // {2, flags, pad low, pad high}: input of the peer whose role is 2
  NET_MSG_START = 0x10,     // {0x10, role, delay}: take this role and delay and start
  NET_MSG_CLOSE = 0xFF,     // {0xFF}: the peer disconnected
};
constexpr s32 NET_CONTROL_LENGTH = 2;
constexpr s32 NET_PAD_LENGTH = 4;
constexpr s32 NET_START_LENGTH = 3;
constexpr s32 NET_CLOSE_LENGTH = 1;
constexpr s32 NET_RECEIVE_CAPACITY = 8;   // longer messages are dropped by the link

constexpr s32 NETPLAY_RING = 256;
constexpr s32 NETPLAY_DEFAULT_DELAY = 5;
constexpr s32 NETPLAY_PEER_TIMEOUT_MS = 5000;

struct NetplayEntry {
  u16 flags;
  u16 pad1;
  u16 pad2;
};

extern s32 netplay_role;
extern NetplayEntry netplay_ring[NETPLAY_RING];   // slot 0 is the frame used now
extern s32 netplay_fill;                          // slots the peer has filled
extern s32 netplay_delay;
extern s32 netplay_reply_delay;

void frontend_input(InputRecord *record);
void netplay_exchange_pads(const InputRecord *local, InputRecord *out);
s32 netplay_receive(s32 timeout_ms);   // receives and applies at most one message
void netplay_send_pad(u32 flags, u32 pad);
void netplay_reset();                  // unlinked, empty ring, default delays

// The whole netplay state, so a test can run two peers in one process.
struct NetplaySnapshot {
  s32 role;
  NetplayEntry ring[NETPLAY_RING];
  s32 fill;
  s32 delay;
  s32 reply_delay;
};
void netplay_snapshot_take(NetplaySnapshot *snapshot);
void netplay_snapshot_put(const NetplaySnapshot *snapshot);
