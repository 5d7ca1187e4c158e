// The formation shooting game: frame logic, scoring and drawing.
#include "games/shooter.h"

#include "frontend/font.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/input.h"
#include "games/games.h"
#include "games/replay.h"

// Runs the formation game on one shared object, shoot, which shoot_open must set up first because
// shoot_frame returns at once without a replay buffer. A frame moves the ship, its shots, the
// formation and the enemy shots, sweeps the pools and then tests for hits. The ship follows the
// byte stored for the frame or, when that is 0, the pad value from shoot_set_pads, which is then
// recorded in the buffer. Live play and playback therefore share the same code, and the buffer's
// content decides between them.
ShootState shoot;

namespace {

struct FormationSlot {
  s32 type, x, y;   // column and row values; the position is 16 times them
};

// Neighbouring columns are 32 * 16 = 512 units apart, or 16 pixels at 32 units to a pixel. The
// formation starts between x 3072 and 6656.
constexpr FormationSlot formation[32] = {
    {4, 256, 32},  {4, 352, 32},
    {3, 224, 64},  {3, 256, 64},  {3, 288, 64},  {3, 320, 64},  {3, 352, 64},  {3, 384, 64},
    {2, 192, 96},  {2, 224, 96},  {2, 256, 96},  {2, 288, 96},  {2, 320, 96},  {2, 352, 96},
    {2, 384, 96},  {2, 416, 96},
    {1, 192, 128}, {1, 224, 128}, {1, 256, 128}, {1, 288, 128}, {1, 320, 128}, {1, 352, 128},
    {1, 384, 128}, {1, 416, 128},
    {1, 192, 160}, {1, 224, 160}, {1, 256, 160}, {1, 288, 160}, {1, 320, 160}, {1, 352, 160},
    {1, 384, 160}, {1, 416, 160},
};

void update_high_score() {
  if (!shoot.replay_flag && shoot.score > shoot.high_score) shoot.high_score = shoot.score;
}

void step_player() {
  ObjectPool &players = shoot.pool[SHOOT_PLAYER];
  for (s32 i = 0; i < players.count; i++) {
    GameObject &p = players.object[i];
    if (p.state) {
      p.sprite = p.state / 2 + 19;
      p.state++;
      if (p.state > 16) p.dead = 1;
      continue;
    }
    s32 index = shoot.replay_index > REPLAY_LAST_INDEX ? REPLAY_LAST_INDEX : shoot.replay_index;
    // A reference, so that the assignments below record the frame in the buffer.
    u8 &r = shoot.replay[index];
    if (r != REPLAY_UNRECORDED) {
      if (r == REPLAY_LEFT) p.x -= SHOOT_PLAYER_SPEED;
      else if (r == REPLAY_RIGHT) p.x += SHOOT_PLAYER_SPEED;
    } else {
      u32 pad = (u32)p.info;
      if (pad & PAD_LEFT) {
        r = REPLAY_LEFT;
        p.x -= SHOOT_PLAYER_SPEED;
      }
      if (pad & PAD_RIGHT) {
        // With both directions held, 1 | 2 gives 3, which is REPLAY_STILL, and the two moves
        // cancel, so playback matches.
        r |= REPLAY_RIGHT;
        p.x += SHOOT_PLAYER_SPEED;
      }
      // A still frame must not stay 0: playback would take it for unrecorded, and replay_save ends
      // the text at a group of three zero frames.
      if (r == REPLAY_UNRECORDED) r = REPLAY_STILL;
    }
    if (p.x < SHOOT_PLAYER_MIN_X) p.x = SHOOT_PLAYER_MIN_X;
    if (p.x > SHOOT_PLAYER_MAX_X) p.x = SHOOT_PLAYER_MAX_X;
    p.y = SHOOT_PLAYER_Y;
    p.sprite = SPRITE_PLAYER;
    p.aux = (p.aux + 1) % 4;
    if (p.aux == 0) games_fire_volley(&shoot.pool[SHOOT_PLAYER_SHOTS], p.x, p.y);
  }
}

void step_player_shots() {
  ObjectPool &shots = shoot.pool[SHOOT_PLAYER_SHOTS];
  for (s32 i = 0; i < shots.count; i++) {
    GameObject &s = shots.object[i];
    s.x += s.info;
    s.y += s.aux;
    // shoot_draw adds 30 more pixels to y than to x, so shots live on up to y -960, which is 30
    // pixels above 0.
    if (s.x <= 512 || s.x >= 9696 || s.y <= -960 || s.y >= 7680) s.dead = 1;
  }
  games_animate_shots(&shots, SPRITE_PLAYER_SHOT);
}

void step_enemies() {
  ObjectPool &enemies = shoot.pool[SHOOT_ENEMIES];
  shoot.formation_dy = 0;
  // With no live enemy these start values fail both limit tests, so the formation does not turn.
  s32 left = 10240, right = 0;
  for (s32 i = 0; i < enemies.count; i++) {
    const GameObject &e = enemies.object[i];
    if (e.state) continue;
    if (e.x < left) left = e.x;
    if (e.x > right) right = e.x;
  }
  // The direction flips before the move, so an edge enemy at 7680 goes to 7664 in this frame and
  // does not turn the formation again on the next. The drop of 256 units, or 8 pixels, lasts one
  // frame because formation_dy is cleared at the start of each step.
  if (left <= 2048 || right >= 7680) {
    shoot.formation_dx = -shoot.formation_dx;
    shoot.formation_dy = 256;
  }
  for (s32 i = 0; i < enemies.count; i++) {
    GameObject &e = enemies.object[i];
    if (e.state) {
      games_enemy_explode(&e, &shoot.pool[SHOOT_ENEMY_SHOTS]);
    } else {
      e.x += shoot.formation_dx;
      e.y += shoot.formation_dy;
      e.sprite = games_enemy_sprite(&e);
    }
    if (e.x <= 0 || e.x >= 10240 || e.y <= 0 || e.y >= 6400) e.dead = 1;
  }
}

void step_enemy_shots() {
  ObjectPool &shots = shoot.pool[SHOOT_ENEMY_SHOTS];
  for (s32 i = 0; i < shots.count; i++) {
    GameObject &s = shots.object[i];
    s.x += s.info;
    s.y += s.aux;
    // The side limits reverse a shot's sideways speed; only the lower limit ends it here.
    if (s.x <= 512 || s.x >= 9696) s.info = -s.info;
    if (s.y >= 6112) s.dead = 1;
  }
  games_animate_shots(&shots, SPRITE_ENEMY_SHOT);
}

void sweep_all() {
  for (ObjectPool &pool : shoot.pool) games_pool_sweep(&pool);
}

void collide() {
  ObjectPool &players = shoot.pool[SHOOT_PLAYER];
  ObjectPool &enemy_shots = shoot.pool[SHOOT_ENEMY_SHOTS];
  for (s32 i = 0; i < players.count; i++)
    for (s32 j = 0; j < enemy_shots.count; j++)
      if (games_near(&players.object[i], &enemy_shots.object[j], ENEMY_SHOT_HIT)) {
        if (players.object[i].state == 0) players.object[i].state = 1;
        enemy_shots.object[j].dead = 1;
      }
  sweep_all();
  ObjectPool &enemies = shoot.pool[SHOOT_ENEMIES];
  ObjectPool &shots = shoot.pool[SHOOT_PLAYER_SHOTS];
  for (s32 i = 0; i < enemies.count; i++) {
    GameObject &e = enemies.object[i];
    if (e.state) continue;
    for (s32 j = 0; j < shots.count; j++)
      if (games_near(&e, &shots.object[j], PLAYER_SHOT_HIT)) {
        shoot.score += games_enemy_hit(&e, shoot.frames);
        shots.object[j].dead = 1;
      }
  }
  sweep_all();
}

}  // namespace

s32 shoot_open() {
  // The high score has to survive the reset of the whole structure.
  s32 high = shoot.high_score;
  mem_free(&shoot.replay);
  shoot = ShootState{};
  shoot.high_score = high;
  shoot.replay = (u8 *)mem_alloc_zeroed(REPLAY_FRAMES);
  if (!shoot.replay) return -1;
  shoot_new_game();
  return 0;
}

void shoot_close() { mem_free(&shoot.replay); }

void shoot_new_game() {
  games_set_frame_size(320, 240);
  if (shoot.replay) mem_fill(shoot.replay, 0, REPLAY_FRAMES);
  for (ObjectPool &pool : shoot.pool) pool.count = 0;
  shoot.score = 0;
  shoot.replay_index = 0;
  shoot.frames = 0;
  shoot.scroll = 0;
  shoot.clear_counter = 0;
  shoot.clear_bonus = 0;
  shoot.replay_flag = 0;
  games_pool_add(&shoot.pool[SHOOT_PLAYER], SHOOT_PLAYER_X, SHOOT_PLAYER_Y, 0, 0);
  for (const FormationSlot &f : formation) games_pool_add(&shoot.pool[SHOOT_ENEMIES], f.x * 16, f.y * 16, 0, f.type);
  shoot.formation_dx = 16;
  shoot.formation_dy = 0;
}

void shoot_play_replay(const u8 *buffer) {
  // Must come before the copy and the flag, since it zeroes both. The given buffer must not be
  // shoot.replay itself for the same reason.
  shoot_new_game();
  if (shoot.replay) mem_copy(shoot.replay, buffer, REPLAY_FRAMES);
  shoot.replay_flag = 1;
}

void shoot_frame() {
  if (frontend_paused || !shoot.replay) return;
  update_high_score();
  if (shoot.pool[SHOOT_ENEMIES].count) shoot.frames++;
  // Raised before step_player, so the first frame of a new game works on byte 1.
  shoot.replay_index++;
  if (shoot.pool[SHOOT_PLAYER].count == 0) {
    if (shoot.pool[SHOOT_ENEMY_SHOTS].count == 0) games_soft_reset();
  } else if (shoot.pool[SHOOT_ENEMIES].count == 0 && shoot.pool[SHOOT_ENEMY_SHOTS].count == 0) {
    // The bonus is paid once, while the counter is still 0. shoot.frames stopped when the last
    // enemy left the pool, so waiting for the enemy shots to go costs no points.
    if (shoot.clear_counter == 0) {
      // 300 frames give 80000 - 30000 = 50000; from 600 frames on the bonus stays at 20000.
      shoot.clear_bonus = 80000 - 100 * shoot.frames;
      if (shoot.clear_bonus < 20000) shoot.clear_bonus = 20000;
      shoot.score += shoot.clear_bonus;
    }
    if (shoot.clear_counter > 300) games_soft_reset();
    shoot.clear_counter++;
  }
  step_player();
  step_player_shots();
  step_enemies();
  step_enemy_shots();
  sweep_all();
  collide();
  s32 old = shoot.scroll;
  shoot.scroll = (old > 0 ? old : 0) + 1;
  if (old > 320) shoot.scroll = (old + 1) % 320;
  // Points scored on the game's last frame count too.
  update_high_score();
}

void shoot_set_pads(u32 pad1, u32 pad2) {
  shoot.pool[SHOOT_PLAYER].object[0].info = (s32)pad1;
  shoot.pool[SHOOT_PLAYER].object[1].info = (s32)pad2;
}

void shoot_draw() {
  games_draw_backdrop(shoot.scroll);
  for (const ObjectPool &pool : shoot.pool)
    for (s32 i = 0; i < pool.count; i++) {
      const GameObject &o = pool.object[i];
      s32 px = o.x / 32, py = o.y / 32;
      games_draw_sprite(o.sprite, px + 24, py + 54);
      if (&pool == &shoot.pool[SHOOT_ENEMIES] && o.state) games_draw_multiplier(px + 24, py + 54 - o.state / 3, o.aux);
    }
  u8 *s = games_screen;
  const s32 pitch = GAMES_SCREEN_PITCH;
  font_draw_text8(s, 64, 40, pitch, "Score ", 0);
  font_draw_number8(s, 112, 40, pitch, shoot.score, 7, 0);
  font_draw_text8(s, 224, 40, pitch, "Time ", 0);
  font_draw_number8(s, 264, 40, pitch, shoot.frames / 60, 4, 0);
  font_draw_glyph8(s, 296, 40, pitch, '.', 0);
  // Hundredths of a second at 60 frames a second: 90 frames give 150, whose last two digits follow
  // the 1 printed for the seconds.
  font_draw_number8(s, 304, 40, pitch, shoot.frames * 10 / 6, 2, 0);
  if (shoot.clear_counter) {
    font_draw_text8(s, 168, 144, pitch, "CLEAR", 36);
    font_draw_number8(s, 168, 160, pitch, shoot.clear_bonus, 5, 36);
  }
  s32 next = shoot.replay_index + 1;
  // In live play the next byte is still 0, so the word shows during playback.
  if (next >= 0 && next < REPLAY_FRAMES && shoot.replay[next]) font_draw_text8(s, 168, 152, pitch, "REPLAY", 40);
}
