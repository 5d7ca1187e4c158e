/*
 * Drives the second game frame by frame without the title: an empty replay is loaded to enter it,
 * then each frame sets the pads and runs the logic. Tests put objects straight into the pools of
 * the shared game state and read the counts, positions and timers afterwards. Most go through
 * quiet_frame, which keeps random enemies out so that the counts are exact; the repeatability test
 * lets them appear.
 */
#include "games_fixture.h"

namespace {

class SecondGame : public GamesFixture {
 protected:
  void SetUp() override {
    GamesFixture::SetUp();
    std::string text = std::string(REPLAY_MAGIC_SECOND) + "\r\n0";
    stream_begin_memory_read(reinterpret_cast<const u8 *>(text.data()), (s32)text.size());
    ASSERT_EQ(games_state_load(), 0);
    stream_end_memory_read();
    ASSERT_EQ(games_mode, GAMES_SECOND);
  }
  GameObject &player() { return second.pool[SECOND_PLAYER].object[0]; }
  // Frames with no spawns: enemies appear when the generator draws above F800.
  void quiet_frame(u32 pad = 0) {
    second_set_pads(pad, 0);
    u32 saved = second.random;
    // The expression is the generator's next state, whose upper half is the draw. For a draw of
    // F801 to FFFF the state is raised by one, which lowers the next state by 53020053 and the
    // draw to ACFD at most, so one step is enough. Only the first draw of the frame is covered.
    if (0x23CDC9FFu - saved * 0x53020053u > 0xF800FFFFu) second.random = saved + 1;
    second_frame();
  }
};

}  // namespace

TEST_F(SecondGame, starts_with_three_bombs_and_its_own_random_sequence) {
  EXPECT_EQ(games_frame_width(), 256);
  EXPECT_EQ(second.bombs, SECOND_BOMBS);
  EXPECT_EQ(player().x, SECOND_PLAYER_X);
  EXPECT_EQ(player().y, SECOND_PLAYER_Y);
  // From state 0 the next state is 23CDC9FF, and its upper half is the draw.
  EXPECT_EQ(second_random(), 0x23CDu);
  second.random = 0;
  random_reset();
  s32 program_draw = random_below(100);
  second_new_game();
  EXPECT_EQ(second_random(), 0x23CDu) << "a new game restarts the sequence";
  random_reset();
  EXPECT_EQ(random_below(100), program_draw) << "the program-wide generator is not used";
}

TEST_F(SecondGame, moves_in_four_directions_within_its_limits_and_fires_with_button_2) {
  struct Case {
    u32 pad;
    s32 dx, dy;
  } cases[] = {{PAD_LEFT, -32, 0}, {PAD_RIGHT, 32, 0}, {PAD_UP, 0, -32}, {PAD_DOWN, 0, 32}, {PAD_UP | PAD_LEFT, -32, -32}};
  for (const Case &c : cases) {
    s32 x = player().x, y = player().y;
    quiet_frame(c.pad);
    EXPECT_EQ(player().x - x, c.dx);
    EXPECT_EQ(player().y - y, c.dy);
  }
  EXPECT_EQ(second.pool[SECOND_PLAYER_SHOTS].count, 0) << "no fire without button 2";
  for (s32 i = 0; i < 4; i++) quiet_frame(PAD_B2);
  EXPECT_EQ(second.pool[SECOND_PLAYER_SHOTS].count, 10);
  // 300 frames of 32 units are 9600, more than the 8192 units across a 256-pixel window, so the
  // player reaches both limits.
  for (s32 i = 0; i < 300; i++) quiet_frame(PAD_UP | PAD_RIGHT);
  EXPECT_EQ(player().x, SECOND_MAX_X);
  EXPECT_EQ(player().y, SECOND_MIN_Y);
}

TEST_F(SecondGame, a_bomb_hits_every_enemy_and_clears_the_shots_for_30_frames) {
  for (s32 type = 1; type <= 4; type++) games_pool_add(&second.pool[SECOND_ENEMIES], 1024 * type, 512, 0, type);
  games_pool_add(&second.pool[SECOND_ENEMY_SHOTS], 300, 3000, 8, 0);
  quiet_frame(PAD_B1);
  EXPECT_EQ(second.bombs, 2);
  EXPECT_EQ(second.pool[SECOND_ENEMY_SHOTS].count, 0);
  EXPECT_EQ(second.pool[SECOND_FRAGMENTS].count, 8);
  quiet_frame(PAD_B1);
  EXPECT_EQ(second.bombs, 2) << "button 1 during a bomb uses none";
  // With the two button frames before, these four make six frames of the bomb.
  for (s32 i = 0; i < 4; i++) quiet_frame();
  s32 exploding = 0;
  for (s32 i = 0; i < second.pool[SECOND_ENEMIES].count; i++) exploding += second.pool[SECOND_ENEMIES].object[i].state != 0;
  EXPECT_EQ(exploding, 4) << "six hits are enough for every type";
  EXPECT_GT(second.score, 0);
  // The bound of 40 makes a bomb that never ends fail the next check instead of hanging the test.
  for (s32 i = 0; i < 40 && second.bomb_timer; i++) quiet_frame();
  EXPECT_EQ(second.bomb_timer, 0);
  quiet_frame(PAD_B1);
  EXPECT_EQ(second.bombs, 1);
}

TEST_F(SecondGame, a_hit_fires_a_bomb_while_bombs_are_left) {
  for (s32 bombs : {2, 0}) {
    second_new_game();
    // This has to follow second_new_game, which sets the count back to SECOND_BOMBS.
    second.bombs = bombs;
    games_pool_add(&second.pool[SECOND_ENEMY_SHOTS], SECOND_PLAYER_X + 20, SECOND_PLAYER_Y - 40, 0, 1);
    quiet_frame();
    EXPECT_EQ(player().state, 1);
    EXPECT_EQ(second.bombs, bombs > 0 ? bombs - 1 : 0);
    EXPECT_EQ(second.bomb_timer, bombs > 0 ? 1 : 0);
  }
}

TEST_F(SecondGame, a_new_game_stops_a_running_bomb) {
  quiet_frame(PAD_B1);
  ASSERT_NE(second.bomb_timer, 0);
  second_new_game();
  EXPECT_EQ(second.bomb_timer, 0);
  EXPECT_EQ(second.bombs, SECOND_BOMBS);
}

TEST_F(SecondGame, enemies_fall_and_those_at_the_left_edge_go_at_once) {
  games_pool_add(&second.pool[SECOND_ENEMIES], 0, 0, 0, 2);
  games_pool_add(&second.pool[SECOND_ENEMIES], 4000, 0, 0, 3);
  quiet_frame();
  // The enemy at x 0 is removed within the frame, and the other one moves up into object[0].
  ASSERT_EQ(second.pool[SECOND_ENEMIES].count, 1);
  EXPECT_EQ(second.pool[SECOND_ENEMIES].object[0].y, 32);
  EXPECT_EQ(second.pool[SECOND_ENEMIES].object[0].x, 4000);
}

TEST_F(SecondGame, ends_at_the_title_without_reopening) {
  second.pool[SECOND_PLAYER].count = 0;
  quiet_frame();
  EXPECT_EQ(games_mode, GAMES_TITLE);
  EXPECT_EQ(frontend_command, 0);
  EXPECT_EQ(games_frame_width(), 256);
}

// The same pads from a new game give the same game.
TEST_F(SecondGame, plays_the_same_from_its_start) {
  auto play = [&] {
    second_new_game();
    for (s32 i = 0; i < 1500 && second.pool[SECOND_PLAYER].count; i++) {
      // The pad goes right for 90 frames, then left for 90, and button 1 comes at frames 200, 600,
      // 1000 and 1400. No quiet_frame here, so enemies spawn from the game's own sequence.
      u32 pad = PAD_B2 | ((i / 90) % 2 ? PAD_LEFT : PAD_RIGHT) | (i % 400 == 200 ? (u32)PAD_B1 : 0u);
      second_set_pads(pad, 0);
      second_frame();
      draw();
    }
    // The generator's state is compared too, so runs that drew a different number of times differ
    // even with equal scores.
    return std::vector<s32>{second.score, second.replay_index, second.bombs, (s32)second.random,
                            second.pool[SECOND_ENEMIES].count};
  };
  std::vector<s32> first = play();
  EXPECT_GT(first[0], 0);
  EXPECT_EQ(play(), first);
}

// Objects at every limit of both games, exploding enemies with their labels
// pushed above the screen among them, draw inside games_screen (the sanitizer
// build checks the bounds).
TEST_F(SecondGame, objects_at_the_limits_draw_inside_the_screen) {
  // At 32 units to a pixel, 8191 and 7679 are the last units inside 256 x 240, and -256 is 8
  // pixels outside.
  const s32 xs[] = {-480, -256, 0, 1, 7679, 8191, 8447, 8680};
  const s32 ys[] = {-2560, -480, -256, 0, 1, 7679, 8160};
  for (s32 k = 0; k < SECOND_POOLS; k++)
    for (s32 x : xs)
      for (s32 y : ys) {
        GameObject *o = games_pool_add(&second.pool[k], x, y, 0, 4);
        o->sprite = 1 + (x + y + k) % (SPRITE_COUNT - 1);
        // The remainder takes the sign of the sum, so negative positions can give a negative
        // sprite: a remainder of -5 makes -4, which this moves up to SPRITE_COUNT - 5.
        if (o->sprite < 0) o->sprite += SPRITE_COUNT - 1;
        if (k == SECOND_ENEMIES) o->state = 80, o->aux = 9;
      }
  draw();
  // Switching the mode by hand is enough to draw the other game's pools; its window is 320 wide,
  // so x 10239 is the last unit inside.
  games_mode = GAMES_SHOOTING;
  for (s32 k = 0; k < SHOOT_POOLS; k++)
    for (s32 x : {1, 480, 9695, 10239})
      for (s32 y : {-959, 1, 6111, 7679}) {
        GameObject *o = games_pool_add(&shoot.pool[k], x, y, 0, 4);
        o->sprite = 1 + (x + y + k) % (SPRITE_COUNT - 1);
        if (k == SHOOT_ENEMIES) o->state = 81, o->aux = 9;
      }
  draw();
  SUCCEED();
}
