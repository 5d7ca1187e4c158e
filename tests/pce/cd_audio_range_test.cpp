// CD audio passages whose ends the drive reports at the edges of the frame
// range (a data track's negated start, a start of 2^31 - 1 or -2^31): the
// one-pass countdown and the play position stay countdown and position, and
// a repeated passage starts again at its end; Read Q gives the time into a
// passage whatever the distance from its start.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "cd_fake_drive.h"

namespace {

constexpr u8 AUDIO_START = 0xD8, AUDIO_END = 0xD9;

struct CdAudioRange : CdFixture {
  // AUDIO START at the start of track `from`, then AUDIO END at the start of track `to` in `mode`.
  void passage(u8 from, u8 to, u8 mode) {
    command({AUDIO_START, 0, bcd(from), 0, 0, 0});
    command({AUDIO_END, mode, bcd(to), 0, 0, 0});
  }
};

TEST_F(CdAudioRange, one_pass_countdown_of_a_passage_longer_than_any_count) {
  struct Case {
    s32 from, to;
    s32 mode, t1, position;
  } cases[] = {
      {-4650, INT_MAX, 2, INT_MAX, -4650},   // from a data track to the last frame: BSY stays set
      {150, INT_MIN, 0, 0, 0},               // an end before the start stops, whatever the distance
      {INT_MAX, INT_MIN, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from);
    disc.track_starts = {c.from, c.to};
    passage(1, 2, 2);
    const PceCdScalars *s = pce_cd_scalars();
    EXPECT_EQ(s->play_mode, c.mode);
    EXPECT_EQ(s->t1, c.t1);
    EXPECT_EQ(s->audio_position, c.position);
  }
}

TEST_F(CdAudioRange, repeat_at_the_last_frame_starts_again) {
  disc.track_starts = {INT_MAX};
  passage(1, 1, 1);
  ASSERT_EQ(pce_cd_scalars()->audio_position, INT_MAX);
  s32 plays = disc.count('p');
  ticks(1);
  EXPECT_EQ(disc.count('p'), plays + 1);
  EXPECT_EQ(pce_cd_scalars()->audio_position, INT_MAX);
}

TEST_F(CdAudioRange, read_q_time_into_a_passage_from_anywhere_in_the_range) {
  struct Case {
    s32 start, position;
    u8 minutes, seconds, frames;
  } cases[] = {
      {INT_MIN, 0, 0x38, 0x35, 0x23},         // not playing: still position - start, 2^31 frames
      {-10, INT_MAX, 0x38, 0x35, 0x32},       // 2^31 + 9 frames: 477218 minutes (38 of 90), 35 s, 32 frames
      {INT_MAX, INT_MIN, 0, 0, 0},            // a position before the start gives no time
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    // As a state file can leave them: the unit's own values with the passage's start and position.
    auto state = std::make_unique<PceCdState>();
    state->s = *pce_cd_scalars();
    state->s.audio_start = c.start;
    state->s.audio_position = c.position;
    state->s.audio_paused = 1;
    pce_cd_state_apply(state.get());
    command({0xDD, 0});
    u8 q[10];
    for (u8 &b : q) b = take();
    EXPECT_EQ(q[4], c.minutes);
    EXPECT_EQ(q[5], c.seconds);
    EXPECT_EQ(q[6], c.frames);
    ticks(2);
  }
}

}  // namespace
