// A synthetic CD drive for the CD-ROM^2 tests: a CdDriveOps table over an
// in-memory disc (sector bytes derived from the LBA), a table of contents,
// and a record of every call the unit made.
#pragma once
#include <cstring>
#include <vector>

#include "frontend/ops.h"
#include "pce/cd/cd.h"
#include "pce/memory.h"
#include "pce_fixture.h"

struct FakeCall {
  char op;   // 'i' init, 'f' finalize, 'r' read, 'p' play, 's' stop, 'u' resume
  s32 a, b, c;
};

struct FakeDisc {
  bool present = true;            // false: a drive layer with no drive open
  s32 sectors = 64;               // data sectors 0..sectors-1; reads past them fail
  std::vector<s32> track_starts = {150, 4650, 9000};   // frames, negated for a data track
  s32 lead_out = 20000;
  std::vector<FakeCall> calls;

  static u8 byte_of(s32 lba, s32 i) { return (u8)(lba * 7 + i * 3 + (i >> 8)); }
  s32 count(char op) const {
    s32 n = 0;
    for (const FakeCall &c : calls) n += c.op == op;
    return n;
  }
  const FakeCall *last(char op) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->op == op) return &*it;
    return nullptr;
  }
};

inline FakeDisc *fake_disc;

inline s32 fake_init() {
  fake_disc->calls.push_back({'i', 0, 0, 0});
  return fake_disc->present ? 0 : -1;
}
inline void fake_finalize() { fake_disc->calls.push_back({'f', 0, 0, 0}); }
inline s32 fake_read_sector(u8 *buffer, s32 lba) {
  fake_disc->calls.push_back({'r', lba, 0, 0});
  if (!fake_disc->present) return 0;
  if (lba < 0 || lba >= fake_disc->sectors) {
    std::memset(buffer, 0xEE, 100);   // a failing drive may leave part of a transfer behind
    return -1;
  }
  for (s32 i = 0; i < 2048; i++) buffer[i] = FakeDisc::byte_of(lba, i);
  return 0;
}
inline s32 fake_disc_length() { return fake_disc->present ? fake_disc->lead_out : 0; }
inline s32 fake_track_start(s32 track) {
  if (!fake_disc->present || track <= 0 || track >= 100) return 0;
  s32 n = (s32)fake_disc->track_starts.size();
  if (track <= n) return fake_disc->track_starts[track - 1];
  return track == n + 1 ? fake_disc->lead_out : 0;
}
inline s32 fake_track_count() { return fake_disc->present ? (s32)fake_disc->track_starts.size() : 0; }
inline void fake_play(s32 start, s32 end, s32 mode) { fake_disc->calls.push_back({'p', start, end, mode}); }
inline void fake_stop() { fake_disc->calls.push_back({'s', 0, 0, 0}); }
inline void fake_resume() { fake_disc->calls.push_back({'u', 0, 0, 0}); }

inline const CdDriveOps fake_drive_ops = {fake_init, fake_finalize, fake_read_sector, fake_disc_length,
                                          fake_track_start, fake_track_count, fake_play, fake_stop, fake_resume};

// A machine with a one-bank card and the fake drive published (unless told not to).
struct CdFixture : PceFixture {
  FakeDisc disc;
  bool publish = true;
  void SetUp() override {
    PceFixture::SetUp();
    fake_disc = &disc;
    frontend_set_cd_drive_ops(publish ? &fake_drive_ops : nullptr);
    ASSERT_EQ(open_image(TinyRom().bank), 0);
  }
  void TearDown() override {
    PceFixture::TearDown();
    frontend_set_cd_drive_ops(nullptr);
    fake_disc = nullptr;
  }

  static u8 status() { return pce_cd_read(PCE_CD_STATUS_1800); }
  static void write(u32 reg, u8 value) { pce_cd_write(reg, value); }
  // One ACK pulse; the ready-interrupt enable stays set.
  static void ack() {
    write(PCE_CD_CONTROL_1802, 0xC0);
    write(PCE_CD_CONTROL_1802, 0x40);
  }
  // Selects the drive and hands it the command bytes through the handshake.
  static void command(std::initializer_list<u8> bytes) {
    write(PCE_CD_STATUS_1800, 0x81);
    for (u8 b : bytes) {
      write(PCE_CD_DATA_1801, b);
      ack();
    }
  }
  // A byte of the data, status or message phase through $1801 and ACK.
  static u8 take() {
    u8 value = pce_cd_read(PCE_CD_DATA_1801);
    ack();
    return value;
  }
  // n ticks of 1/75 s (419.2 half-lines each).
  static void ticks(s32 n) {
    for (s32 i = 0; i < n * 420; i++) pce_cd_tick();
  }
  static u8 bcd(s32 v) { return (u8)((v / 10) * 16 + v % 10); }
};
