/*
 * Exercises the shooting game in two ways. Some tests run the whole program on a scripted pad and
 * look at the game from a callback after each frame, so recording, saving, playback and settings
 * all take part. The others open the games without the program loop, rearrange the object pools,
 * frame count or pads by hand, call shoot_frame and read back what changed. Both ways work on the
 * global shoot, games_mode and frontend_command, so a test has to start from a fresh run or a new
 * game before its numbers mean anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "frontend/font.h"
#include "frontend/settings.h"
#include "games/games.h"
#include "games/games_shared.h"
#include "games/shooter.h"
#include "games_test_util.h"

namespace {

// What one run of the formation game came to.
struct GameResult {
  s32 final_score = -1;
  s32 final_index = -1;      // replay index of the game's last frame
  s32 player_gone_at = -1;   // replay index when the ship had exploded
  s32 clear_bonus = 0;
  s32 high_score_after = -1;
  bool scoring_ok = true;
  std::string scoring_error;
};

// Checks each frame's points against the rules: kills of one frame share the
// multiplier m = max(1, (600 - frames) / 60) and are worth 2^type x 50 x m;
// a clear adds max(20000, 80000 - 100 x frames) once.
struct ScoreWatch {
  // Score at the end of the previous watched frame; the difference to the current score is what
  // this frame earned.
  s32 last_score = 0;
  // Mode at the previous callback, kept so that frame() can recognise the one frame on which
  // shooting turns into the title.
  s32 last_mode = GAMES_TITLE;
  GameResult *result;
  // Replay index at which a save is posted. With the default -1 and an empty name no save happens,
  // since frame() needs both.
  s32 save_at_index = -1;
  std::string save_name;
  bool ended = false;

  void frame() {
    // The frame that drops back to the title is still checked, because it belongs to the game and
    // may have changed the score.
    if (games_mode == GAMES_SHOOTING || (last_mode == GAMES_SHOOTING && games_mode == GAMES_TITLE)) {
      s32 delta = shoot.score - last_score;
      // A counter of 1 marks the single frame on which the bonus was paid. It is taken out of the
      // difference so that only kill points remain for the check below.
      if (shoot.clear_counter == 1) {
        s32 bonus = 80000 - 100 * shoot.frames;
        if (bonus < 20000) bonus = 20000;
        if (shoot.clear_bonus != bonus) fail("clear bonus");
        result->clear_bonus = bonus;
        delta -= bonus;
      }
      // Integer division makes the multiplier fall in steps: frame 60 gives 540 / 60 = 9, frame 61
      // gives 539 / 60 = 8. From frame 541 on the quotient is 0 or negative and is raised to 1.
      s32 m = (600 - shoot.frames) / 60;
      if (m < 1) m = 1;
      // The cheapest kill is 2 x 50 x m = 100m and each higher type doubles it, so any sum of
      // kills is a multiple of 100m. The ceiling is all 32 enemies being type 4, worth 800m each,
      // in one frame.
      if (delta < 0 || delta % (100 * m) != 0 || delta > 32 * 800 * m) fail("kill points");
      last_score = shoot.score;
      // The test for a negative value keeps the first index at which the ship's pool was empty;
      // later frames leave it alone.
      if (result->player_gone_at < 0 && shoot.pool[SHOOT_PLAYER].count == 0) result->player_gone_at = shoot.replay_index;
      if (shoot.replay_index == save_at_index && !save_name.empty()) frontend_post_save_state(save_name.c_str());
    }
    // The end is handled over at least two callbacks. The first takes the score and index on the
    // frame of the change. A later one, once no command is pending, reads the high score and posts
    // the quit, so the reopening requested at the end of the game is already done by then.
    if (last_mode == GAMES_SHOOTING && games_mode == GAMES_TITLE && !ended) {
      ended = true;
      result->final_score = shoot.score;
      result->final_index = shoot.replay_index;
    } else if (ended && games_mode == GAMES_TITLE && frontend_command == 0) {
      result->high_score_after = frontend_option_get(OPT_HIGH_SCORE);
      frontend_post_quit();
    }
    last_mode = games_mode;
  }
  // Only the first failure is worded, since later ones often follow from it. It must run before
  // last_score is updated, or the message would show the same score twice.
  void fail(const char *what) {
    if (result->scoring_ok)
      result->scoring_error = std::string(what) + " at frame " + std::to_string(shoot.frames) + ", score " +
                              std::to_string(shoot.score) + " after " + std::to_string(last_score);
    result->scoring_ok = false;
  }
};

// A live game from the title: RUN, then the ship weaves left and right.
std::vector<InputRecord> weaving_script() {
  std::vector<InputRecord> s;
  hold(&s, 0, 5);
  hold(&s, PAD_RUN, 1);
  // Each round holds left 10 frames longer than the last, from 70 up to 180, against a fixed 140
  // to the right, so the ship's path differs from round to round. The script comes to 3486 frames
  // in all, and the rounds end with both directions held, which the game records as neither.
  for (s32 k = 0; k < 12; k++) {
    hold(&s, PAD_LEFT, 70 + 10 * k);
    hold(&s, 0, 15);
    hold(&s, PAD_RIGHT, 140);
    hold(&s, PAD_LEFT | PAD_RIGHT, 10);
  }
  return s;
}

// Runs one game to its end and returns what the watcher saw; an empty path starts at the title, a
// file name starts from that file. If the game does not end within 8000 frames, final_score keeps
// its -1 and the callers' checks fail on it.
GameResult play(const std::string &path, const std::vector<InputRecord> &script, s32 save_at_index = -1,
                const std::string &save_name = "") {
  GameResult result;
  ScoreWatch watch;
  // The watcher writes through this pointer and the callback holds the watcher by reference, so
  // both locals have to outlive run_program.
  watch.result = &result;
  watch.save_at_index = save_at_index;
  watch.save_name = save_name;
  run_program(path, script, 8000, [&](s32) { watch.frame(); });
  return result;
}

// Binary mode keeps the "\r\n" in the replay files as stored. A file that cannot be opened gives
// an empty string, which is why the caller checks the size before comparing.
std::string file_bytes(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The live game is recorded and saved once the ship has exploded; playing the
// file back gives the same game, frame for frame, whatever the pads do.
TEST(ShootingGame, replay_plays_back_to_the_same_score_and_saves_the_same_bytes) {
  const std::string recorded = games_temp_path("recorded.sta");
  const std::string again = games_temp_path("again.sta");
  // The save has to fall after the ship is gone and before the game ends. Earlier, the file would
  // lack moves the ship still had to make; later, nothing would be saved. The assertions below
  // hold the live game to that window.
  const s32 save_index = 300;
  GameResult live = play("", weaving_script(), save_index, recorded);
  ASSERT_TRUE(live.scoring_ok) << live.scoring_error;
  ASSERT_GT(live.final_score, 0);
  ASSERT_GT(live.player_gone_at, 0);
  ASSERT_LT(live.player_gone_at, save_index) << "the ship should be gone before the save";
  ASSERT_GT(live.final_index, save_index);
  EXPECT_EQ(live.high_score_after, live.final_score);
  const std::string bytes = file_bytes(recorded);
  // The first 34 bytes are the replay header, so a longer file also has something stored after it.
  ASSERT_GT(bytes.size(), 34u);
  EXPECT_EQ(bytes.compare(0, 34, REPLAY_MAGIC_SHOOT), 0);

  std::vector<InputRecord> pressing_left;
  hold(&pressing_left, PAD_LEFT, 1);
  // Run 0 leaves the pads alone and run 1 presses left. Both save to the same file, so its bytes
  // are compared inside the loop, before the next run overwrites them.
  for (s32 run = 0; run < 2; run++) {
    GameResult replay = play(recorded, run ? pressing_left : std::vector<InputRecord>{}, save_index, again);
    EXPECT_TRUE(replay.scoring_ok) << replay.scoring_error;
    EXPECT_EQ(replay.final_score, live.final_score);
    EXPECT_EQ(replay.final_index, live.final_index);
    EXPECT_EQ(replay.player_gone_at, live.player_gone_at);
    EXPECT_EQ(file_bytes(again), bytes) << "saving after playback gives the file back";
    // The 0 also shows that the live run's high score is not carried over into this run.
    EXPECT_EQ(replay.high_score_after, 0) << "a replay never raises the high score";
  }
}

TEST(ShootingGame, high_score_rises_and_survives_a_restart_through_the_settings) {
  GameResult first = play("", weaving_script());
  ASSERT_GT(first.final_score, 0);
  EXPECT_EQ(first.high_score_after, first.final_score);
  // The orderly exit stored it with the other settings.
  std::map<std::string, s32> stored_ints = test_host.settings_ints;
  // Both maps are copied because the restarts below write to test_host's own.
  std::map<std::string, std::string> stored_texts = test_host.settings_texts;
  ASSERT_EQ(stored_ints.count("VEXO4ZentHighScore"), 1u);
  EXPECT_EQ(stored_ints["VEXO4ZentHighScore"], first.final_score);

  // A restart: the games come up with nothing but what the settings store holds.
  auto restart = [&](s32 high) {
    // The score is captured by value, since the outer lambda's parameter is gone by the time this
    // one runs. The stored maps belong to the test and can be captured by reference.
    return [&, high] {
      // Clearing the option first means that a score seen on the title can only have come from the
      // settings.
      frontend_option_set(OPT_HIGH_SCORE, 0);
      test_host.settings_exist = true;
      test_host.settings_ints = stored_ints;
      test_host.settings_ints["VEXO4ZentHighScore"] = high;
      test_host.settings_texts = stored_texts;
    };
  };
  s32 seen_on_title = -1;
  // Three frames without input stay on the title; the callback leaves the value seen on the last
  // of them.
  run_program("", {}, 3, [&](s32) { seen_on_title = frontend_option_get(OPT_HIGH_SCORE); }, restart(first.final_score));
  EXPECT_EQ(seen_on_title, first.final_score);
  EXPECT_EQ(test_host.settings_ints["VEXO4ZentHighScore"], first.final_score);

  // The same game against a higher stored score leaves that score alone.
  GameResult again;
  // Built by hand because play() has no way to pass the restart step to run_program.
  ScoreWatch watch;
  watch.result = &again;
  run_program("", weaving_script(), 8000, [&](s32) { watch.frame(); }, restart(first.final_score * 10));
  EXPECT_EQ(again.final_score, first.final_score);
  EXPECT_EQ(again.high_score_after, first.final_score * 10);
  EXPECT_EQ(test_host.settings_ints["VEXO4ZentHighScore"], first.final_score * 10);
}

namespace {

// The games opened directly, one frame at a time.
class ShootingFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host is reset first and the launch record is filled in before the games are opened.
    // Setting the mode directly skips the title, and shoot_new_game then lays out the pools.
    test_host_reset();
    frontend_copy_launch_record(&current_launch, frontend_build_launch_record("4zent"));
    ASSERT_EQ(games_open(), 0);
    games_mode = GAMES_SHOOTING;
    shoot_new_game();
  }
  void TearDown() override { games_close(); }
  // Slot 0 of the ship's pool, returned without looking at the count; it describes a ship only
  // while that count is above 0.
  GameObject &player() { return shoot.pool[SHOOT_PLAYER].object[0]; }
};

}  // namespace

TEST_F(ShootingFrames, kill_points_shrink_with_time) {
  // The pairs sit on both sides of a step. Type 1 at frame 480 earns 100 x (120 / 60) = 200 and at
  // 481 only 100, because 119 / 60 is 1. Type 3 at frame 300 earns 8 x 50 x 5 = 2000.
  struct Case {
    s32 type, frames, points;
  } cases[] = {{1, 1, 900}, {1, 60, 900}, {1, 61, 800}, {1, 480, 200}, {1, 481, 100}, {1, 540, 100}, {1, 5000, 100},
               {2, 1, 1800}, {3, 300, 2000}, {4, 590, 800}, {4, 1, 7200}};
  for (const Case &c : cases) {
    GameObject e = {};
    e.info = c.type;
    // For a living enemy aux counts the hits taken. Starting two short makes the first hit
    // harmless and the second one the kill.
    e.aux = games_hits_needed[c.type] - 2;
    EXPECT_EQ(games_enemy_hit(&e, c.frames), 0) << "one hit short";
    EXPECT_EQ(games_enemy_hit(&e, c.frames), c.points) << "type " << c.type << " at frame " << c.frames;
    EXPECT_EQ(e.state, 1);
    EXPECT_EQ(games_enemy_hit(&e, c.frames), 0) << "an exploding enemy takes no more hits";
  }
}

TEST_F(ShootingFrames, clearing_adds_a_time_bonus_of_at_least_20000) {
  // 300 frames give 80000 - 30000 = 50000, while 700 would give 10000 and are lifted to 20000. The
  // bonus uses the count as set here; one more frame would make it 49900.
  for (s32 frames : {300, 700}) {
    shoot_new_game();
    shoot.pool[SHOOT_ENEMIES].count = 0;
    shoot.frames = frames;
    shoot.score = 1000;
    shoot_frame();
    EXPECT_EQ(shoot.clear_bonus, frames == 300 ? 50000 : 20000);
    EXPECT_EQ(shoot.score, 1000 + shoot.clear_bonus);
    shoot_frame();
    EXPECT_EQ(shoot.score, 1000 + shoot.clear_bonus) << "added once";
  }
  // "CLEAR" stays up for about 300 frames, then the title comes back.
  for (s32 i = 0; i < 299 && games_mode == GAMES_SHOOTING; i++) shoot_frame();
  // Two frames were spent on the bonus checks and 299 in the loop, so the game is still up after
  // 301 frames and closes on the next. Had it closed sooner, the loop would have stopped and this
  // check would fail.
  EXPECT_EQ(games_mode, GAMES_SHOOTING);
  shoot_frame();
  EXPECT_EQ(games_mode, GAMES_TITLE);
  EXPECT_EQ(frontend_command, CMD_OPEN) << "the end of the game reopens the games";
}

TEST_F(ShootingFrames, each_frame_records_left_right_or_neither) {
  struct Case {
    u32 pad;
    u8 recorded;
    s32 moved;
  } cases[] = {{PAD_LEFT, REPLAY_LEFT, -32}, {PAD_RIGHT, REPLAY_RIGHT, 32}, {PAD_LEFT | PAD_RIGHT, REPLAY_STILL, 0},
               {0, REPLAY_STILL, 0}, {PAD_UP | PAD_RUN | PAD_B1, REPLAY_STILL, 0}};
  for (const Case &c : cases) {
    // Read again for each case because the ship stays where the last one left it. A move is 32
    // units, which is one screen pixel.
    s32 x = player().x;
    shoot_set_pads(c.pad, 0);
    shoot_frame();
    EXPECT_EQ(shoot.replay[shoot.replay_index], c.recorded) << "pad " << c.pad;
    EXPECT_EQ(player().x - x, c.moved) << "pad " << c.pad;
    EXPECT_EQ(player().y, SHOOT_PLAYER_Y);
  }
  // The index moves on before a frame's move is stored, so the first frame lands in entry 1.
  EXPECT_EQ(shoot.replay[0], 0) << "index 0 is never recorded";
  // The ship stops at its limits.
  shoot_set_pads(PAD_LEFT, 0);
  // 200 frames ask for 6400 units of travel; the ship must end exactly on the limit.
  for (s32 i = 0; i < 200; i++) shoot_frame();
  EXPECT_EQ(player().x, SHOOT_PLAYER_MIN_X);
}

TEST_F(ShootingFrames, playback_ignores_the_pad_and_repeats_the_last_byte_past_the_buffer) {
  // Only the last byte says left, so the direction in which the ship moves tells which byte was
  // read.
  std::vector<u8> moves(REPLAY_FRAMES, REPLAY_RIGHT);
  moves[REPLAY_LAST_INDEX] = REPLAY_LEFT;
  shoot_play_replay(moves.data());
  shoot.pool[SHOOT_ENEMIES].count = 0;   // nothing to hit the ship
  shoot_set_pads(PAD_LEFT, 0);
  shoot_frame();
  EXPECT_EQ(player().x, SHOOT_PLAYER_X + 32);
  shoot.replay_index = 5000;
  s32 x = player().x;
  shoot_frame();
  EXPECT_EQ(player().x, x - 32);
  // Playback past the end must not write its own move into the buffer either.
  EXPECT_EQ(shoot.replay[REPLAY_LAST_INDEX], REPLAY_LEFT);
}

TEST_F(ShootingFrames, enemy_shots_bounce_at_the_sides_and_leave_only_at_the_bottom) {
  shoot.pool[SHOOT_ENEMIES].count = 0;
  player().x = SHOOT_PLAYER_MAX_X;   // out of the way
  // The last two arguments of the adds below become aux, the step down per frame, and info, the
  // step sideways. A shot at 530 moving by -20 lands on 510 and keeps that place; only its
  // sideways step changes sign.
  ObjectPool &shots = shoot.pool[SHOOT_ENEMY_SHOTS];
  games_pool_add(&shots, 530, 1000, 1, -20);    // crosses the left limit
  games_pool_add(&shots, 9690, 1000, 1, 20);    // crosses the right limit
  games_pool_add(&shots, 3000, 6100, 16, 0);    // reaches the bottom
  shoot_frame();
  ASSERT_EQ(shots.count, 2);
  for (s32 i = 0; i < 2; i++) {
    const GameObject &s = shots.object[i];
    // Each shot is recognised by its side of the screen, so the check does not depend on the order
    // left after the removal.
    bool left = s.x < 5000;
    EXPECT_EQ(s.x, left ? 510 : 9710);
    EXPECT_EQ(s.info, left ? 20 : -20);
  }
}

TEST_F(ShootingFrames, an_enemy_shot_destroys_the_ship_and_the_game_ends_when_the_shots_are_gone) {
  shoot.pool[SHOOT_ENEMIES].count = 0;
  games_pool_add(&shoot.pool[SHOOT_ENEMY_SHOTS], SHOOT_PLAYER_X + 40, SHOOT_PLAYER_Y - 40, 0, 0);
  // Falling one unit a frame from y 100, it is still near the top 18 frames later and keeps the
  // game going after the ship is gone.
  games_pool_add(&shoot.pool[SHOOT_ENEMY_SHOTS], 1000, 100, 1, 0);   // a slow one elsewhere
  shoot_set_pads(0, 0);
  shoot_frame();
  EXPECT_EQ(player().state, 1);
  for (s32 i = 0; i < 17; i++) shoot_frame();
  EXPECT_EQ(shoot.pool[SHOOT_PLAYER].count, 0) << "the ship explodes for 16 frames";
  EXPECT_EQ(games_mode, GAMES_SHOOTING) << "a shot is still in flight";
  shoot.pool[SHOOT_ENEMY_SHOTS].count = 0;
  shoot_frame();
  EXPECT_EQ(games_mode, GAMES_TITLE);
}

namespace {

// Whether a text in the 8x8 font stands at (x, y) of the games screen in the
// given colour base: every letter pixel holds base OR its 2-bit value.
bool text_at(s32 x, s32 y, const char *text, u8 base) {
  // Each font row packs eight pixels of two bits, the leftmost in the lowest bits. Pixels of value
  // 0 are skipped, so the background is not checked and a text of spaces would match anywhere.
  // Bases are multiples of 4, which leaves the low bits free: base 28 with value 3 is 31.
  for (s32 c = 0; text[c]; c++)
    for (s32 row = 0; row < 8; row++)
      for (s32 col = 0; col < 8; col++) {
        u32 value = (osd_font[(u8)text[c]][row] >> (2 * col)) & 3;
        if (value && games_screen[(y + row) * GAMES_SCREEN_PITCH + x + 8 * c + col] != (u8)(base | value)) return false;
      }
  return true;
}

}  // namespace

TEST_F(ShootingFrames, formation_sweeps_turns_at_the_edges_and_steps_down) {
  ObjectPool &enemies = shoot.pool[SHOOT_ENEMIES];
  ASSERT_EQ(enemies.count, 32);
  EXPECT_EQ(shoot.formation_dx, 16);
  // A copy, since the frames move the enemies in place.
  std::vector<GameObject> start(enemies.object, enemies.object + enemies.count);
  std::vector<s32> turns;
  for (s32 frame = 1; frame <= 200; frame++) {
    shoot.pool[SHOOT_PLAYER_SHOTS].count = 0;   // nothing reaches the formation
    // Taken before the frame, because a turn changes both. A turn is recognised by the step down
    // of 256 units, or 8 pixel rows.
    s32 dx = shoot.formation_dx, y = enemies.object[0].y;
    shoot_frame();
    if (enemies.object[0].y != y) {
      turns.push_back(frame);
      EXPECT_EQ(enemies.object[0].y - y, 256) << "frame " << frame;
      EXPECT_EQ(shoot.formation_dx, -dx) << "frame " << frame;
    }
  }
  // Right until the rightmost enemy (x 6656) reaches 7680 after 64 steps, then
  // left until the leftmost (x 3072) is back at 2048 128 steps later.
  EXPECT_EQ(turns, (std::vector<s32>{65, 193}));
  ASSERT_EQ(enemies.count, 32);
  // A turning frame also moves sideways, already in the new direction: frames 1-64 go right,
  // 65-192 left and 193-200 right. That is 56 steps of 16 to the left overall, or -896.
  for (s32 i = 0; i < 32; i++) {
    EXPECT_EQ(enemies.object[i].x, start[i].x + 64 * 16 - 128 * 16 + 8 * 16) << i;
    EXPECT_EQ(enemies.object[i].y, start[i].y + 2 * 256) << i;
  }
}

TEST_F(ShootingFrames, exploding_enemies_fire_their_bursts_twice_and_type_4_every_16_frames) {
  struct Case {
    s32 type;
    std::vector<s32> firing_frames;
    std::vector<std::pair<s32, s32>> burst;   // (dx, dy) of the shots
  };
  // Each pair is about 32 units long, so the shots fan out at nearly equal speed. The wider bursts
  // keep these five and add a pair on each side.
  const std::vector<std::pair<s32, s32>> five = {{0, 32}, {11, 30}, {20, 24}, {-11, 30}, {-20, 24}};
  std::vector<std::pair<s32, s32>> seven = five, nine;
  seven.insert(seven.end(), {{27, 16}, {-27, 16}});
  nine = seven;
  nine.insert(nine.end(), {{31, 11}, {-31, 11}});
  const Case cases[] = {{1, {2, 3}, five},
                        {2, {2, 3}, seven},
                        {3, {2, 3}, nine},
                        {4, {2, 3, 18, 19, 34, 35, 50, 51, 66, 67}, seven}};
  for (const Case &c : cases) {
    shoot_new_game();
    ObjectPool &enemies = shoot.pool[SHOOT_ENEMIES], &shots = shoot.pool[SHOOT_ENEMY_SHOTS];
    enemies.count = 0;
    GameObject *enemy = games_pool_add(&enemies, 2400, 1000, 3, c.type);
    ASSERT_NE(enemy, nullptr);
    enemy->state = 1;   // hit on the frame before
    std::vector<s32> firing;
    for (s32 frame = 1; frame <= 90; frame++) {
      shoot.pool[SHOOT_PLAYER_SHOTS].count = 0;
      // New shots are those past the old count, which works only while none leaves the pool. In 90
      // frames at 32 units a shot from about y 1000 gets to about 3880, well above the bottom.
      s32 before = shots.count;
      shoot_frame();
      if (frame == 79) {
        EXPECT_EQ(enemies.count, 1) << "type " << c.type;
      }
      if (shots.count == before) continue;
      firing.push_back(frame);
      std::vector<std::pair<s32, s32>> burst;
      for (s32 i = before; i < shots.count; i++) burst.push_back({shots.object[i].info, shots.object[i].aux});
      std::vector<std::pair<s32, s32>> want = c.burst;
      // Sorting both lists leaves the order in which a burst is fired out of the check.
      std::sort(burst.begin(), burst.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(burst, want) << "type " << c.type << " frame " << frame;
    }
    EXPECT_EQ(firing, c.firing_frames) << "type " << c.type;
    EXPECT_EQ(enemies.count, 0) << "an explosion lasts 80 frames";
  }
}

TEST_F(ShootingFrames, a_kill_shows_its_multiplier_beside_the_explosion) {
  ObjectPool &enemies = shoot.pool[SHOOT_ENEMIES];
  enemies.count = 0;
  games_pool_add(&enemies, 3200, 1600, games_hits_needed[1] - 1, 1);   // one hit from exploding
  games_pool_add(&shoot.pool[SHOOT_PLAYER_SHOTS], 3200, 1600, 0, 0);
  shoot.frames = 130;
  shoot_frame();   // frame 131: m = (600 - 131) / 60 = 7
  // A killed enemy stays in the pool as its explosion, and its aux changes from the hit count to
  // the multiplier to be shown.
  ASSERT_EQ(enemies.count, 1);
  EXPECT_EQ(enemies.object[0].state, 1);
  EXPECT_EQ(enemies.object[0].aux, 7);
  EXPECT_EQ(shoot.score, 2 * 50 * 7);
  shoot_draw();
  // "x7" over the explosion's top-left, colour base 4 x 7, rising a row every third frame.
  s32 px = enemies.object[0].x / 32, py = enemies.object[0].y / 32;
  EXPECT_TRUE(text_at(px + 24, py + 54, "x7", 28));
  for (s32 i = 0; i < 6; i++) shoot_frame();
  shoot_draw();
  // Seven frames after the kill the text has risen 7 / 3 = 2 rows. The old px and py still serve
  // because an exploding enemy no longer moves with the formation.
  EXPECT_TRUE(text_at(px + 24, py + 54 - 7 / 3, "x7", 28));
}

TEST_F(ShootingFrames, clear_and_replay_texts_show_when_they_apply) {
  shoot_frame();
  shoot_draw();
  EXPECT_FALSE(text_at(168, 144, "CLEAR", 36));
  EXPECT_FALSE(text_at(168, 152, "REPLAY", 40)) << "a game being recorded";
  // Played back: "REPLAY" while the next frame holds a recorded move.
  std::vector<u8> moves(REPLAY_FRAMES, REPLAY_STILL);
  shoot_play_replay(moves.data());
  shoot_frame();
  shoot_draw();
  EXPECT_TRUE(text_at(168, 152, "REPLAY", 40));
  // Drawing looks one entry ahead of the index, here past the end. No frame is run in between, so
  // the text has to vanish through the redraw alone.
  shoot.replay_index = REPLAY_FRAMES - 1;   // the byte after the buffer counts as 0
  shoot_draw();
  EXPECT_FALSE(text_at(168, 152, "REPLAY", 40));
  // Cleared at once: "CLEAR" and the bonus, 80000 - 100 x 0 frames.
  shoot_new_game();
  shoot.pool[SHOOT_ENEMIES].count = 0;
  shoot_frame();
  shoot_draw();
  EXPECT_TRUE(text_at(168, 144, "CLEAR", 36));
  EXPECT_TRUE(text_at(168, 160, "80000", 36));
}
