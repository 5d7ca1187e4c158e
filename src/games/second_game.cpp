// The second game: frame logic, bombs and drawing.
#include "games/second_game.h"

#include "frontend/font.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/input.h"
#include "games/games.h"
#include "games/replay.h"

// Runs the second game on one shared object, second, whose pools hold the shots, enemies,
// fragments and ship. second_open must come first, as it allocates the replay buffer without which
// second_frame does nothing. A running frame may add an enemy, moves the pools one after another,
// sweeps them and then tests for hits. second_set_pads has to store the pad values in the player
// objects before the frame that should use them. Positions are in 1/32 pixel.
SecondState second;

namespace {

void sweep_all() {
  for (ObjectPool &pool : second.pool) games_pool_sweep(&pool);
}

void start_bomb() {
  second.bomb_timer = 1;
  second.bombs--;
}

void step_player() {
  ObjectPool &players = second.pool[SECOND_PLAYER];
  for (s32 i = 0; i < players.count; i++) {
    GameObject &p = players.object[i];
    // An exploding ship ignores the pad: state counts from 1 to 16 while the sprite goes from 19
    // to 27, then the ship is marked dead.
    if (p.state) {
      p.sprite = p.state / 2 + 19;
      p.state++;
      if (p.state > 16) p.dead = 1;
      continue;
    }
    u32 pad = (u32)p.info;
    s32 index = second.replay_index > REPLAY_LAST_INDEX ? REPLAY_LAST_INDEX : second.replay_index;
    // A marked frame of a loaded replay holds the ship where it is.
    if (second.replay[index] == 0) {
      if (pad & PAD_LEFT) p.x -= 32;
      if (pad & PAD_RIGHT) p.x += 32;
      if (pad & PAD_UP) p.y -= 32;
      if (pad & PAD_DOWN) p.y += 32;
    }
    if (p.x < SECOND_MIN_X) p.x = SECOND_MIN_X;
    if (p.x > SECOND_MAX_X) p.x = SECOND_MAX_X;
    if (p.y < SECOND_MIN_Y) p.y = SECOND_MIN_Y;
    if (p.y > SECOND_MAX_Y) p.y = SECOND_MAX_Y;
    p.sprite = SPRITE_PLAYER;
    // The timer test keeps a held button from spending another bomb while one is running. The
    // buttons work even on frames whose replay byte holds the ship.
    if ((pad & PAD_B1) && second.bomb_timer == 0 && second.bombs > 0) start_bomb();
    // The counter runs whether or not the button is held, so volleys keep to every fourth frame
    // and tapping cannot speed them up.
    p.aux = (p.aux + 1) % 4;
    if ((pad & PAD_B2) && p.aux == 0) games_fire_volley(&second.pool[SECOND_PLAYER_SHOTS], p.x, p.y);
  }
}

void step_player_shots() {
  ObjectPool &shots = second.pool[SECOND_PLAYER_SHOTS];
  for (s32 i = 0; i < shots.count; i++) {
    GameObject &s = shots.object[i];
    s.x += s.info;
    s.y += s.aux;
    if (s.x <= -256 || s.x >= 8448 || s.y <= -256 || s.y >= 7680) s.dead = 1;
  }
  games_animate_shots(&shots, SPRITE_PLAYER_SHOT);
}

void step_bomb() {
  if (second.bomb_timer == 0) return;
  ObjectPool &enemies = second.pool[SECOND_ENEMIES];
  for (s32 i = 0; i < enemies.count; i++) second.score += games_enemy_hit(&enemies.object[i], second.frames);
  ObjectPool &shots = second.pool[SECOND_ENEMY_SHOTS];
  for (s32 i = 0; i < shots.count; i++) shots.object[i].dead = 1;
  // The first four fragments spread over x 0 to 8191, the other four over the middle, 2048 to
  // 6143. Both cases draw four random numbers, and the order of the draws must stay as it is for a
  // game to repeat.
  for (s32 k = 0; k < 8; k++) {
    s32 dy = (s32)(second_random() * 192 / 65536) + 128;
    s32 dx = (s32)(second_random() * 64 / 65536) - 32;
    s32 y = (s32)(second_random() * 8192 / 65536) - 2560;
    u32 r4 = second_random();
    s32 x = k < 4 ? (s32)(r4 * 8192 / 65536) : (s32)(r4 * 4096 / 65536) + 2048;
    games_pool_add(&second.pool[SECOND_FRAGMENTS], x, y, dy, dx);
  }
  second.bomb_timer++;
  // start_bomb sets the timer to 1, so the effect runs for the values 1 to 30 and the step to 31
  // ends it.
  if (second.bomb_timer > SECOND_BOMB_FRAMES) second.bomb_timer = 0;
}

void step_fragments() {
  const ObjectPool &players = second.pool[SECOND_PLAYER];
  bool exploding = players.count > 0 && players.object[0].state != 0;
  ObjectPool &fragments = second.pool[SECOND_FRAGMENTS];
  for (s32 i = 0; i < fragments.count; i++) {
    GameObject &f = fragments.object[i];
    f.x += f.info;
    f.y += f.aux;
    f.sprite = (f.state / 4) % 8 + SPRITE_FRAGMENT - (exploding ? 8 : 0);
    s32 age = f.state++;
    if (age > SECOND_BOMB_FRAMES || f.y >= 7680) f.dead = 1;
  }
}

void step_enemies() {
  ObjectPool &enemies = second.pool[SECOND_ENEMIES];
  for (s32 i = 0; i < enemies.count; i++) {
    GameObject &e = enemies.object[i];
    if (e.state) {
      games_enemy_explode(&e, &second.pool[SECOND_ENEMY_SHOTS]);
    } else {
      e.y += 32;
      e.sprite = games_enemy_sprite(&e);
    }
    // New enemies are added at y 0. The move above takes an unhit one to 32 before this test, so
    // the top limit does not remove it.
    if (e.x <= 0 || e.x >= 7680 || e.y <= 0 || e.y >= 7680) e.dead = 1;
  }
}

void step_enemy_shots() {
  ObjectPool &shots = second.pool[SECOND_ENEMY_SHOTS];
  for (s32 i = 0; i < shots.count; i++) {
    GameObject &s = shots.object[i];
    s.x += s.info;
    s.y += s.aux;
    if (s.x <= 0 || s.x >= 8192 || s.y <= 0 || s.y >= 7680) s.dead = 1;
  }
  games_animate_shots(&shots, SPRITE_ENEMY_SHOT);
}

void collide() {
  ObjectPool &players = second.pool[SECOND_PLAYER];
  ObjectPool &enemy_shots = second.pool[SECOND_ENEMY_SHOTS];
  for (s32 i = 0; i < players.count; i++)
    for (s32 j = 0; j < enemy_shots.count; j++)
      if (games_near(&players.object[i], &enemy_shots.object[j], ENEMY_SHOT_HIT)) {
        if (players.object[i].state == 0) players.object[i].state = 1;
        enemy_shots.object[j].dead = 1;
        // Being hit sets off a remaining bomb without a button press; step_bomb first acts on it
        // in the next frame.
        if (second.bombs > 0) start_bomb();
      }
  ObjectPool &enemies = second.pool[SECOND_ENEMIES];
  ObjectPool &shots = second.pool[SECOND_PLAYER_SHOTS];
  for (s32 i = 0; i < enemies.count; i++) {
    GameObject &e = enemies.object[i];
    if (e.state) continue;
    for (s32 j = 0; j < shots.count; j++)
      if (games_near(&e, &shots.object[j], PLAYER_SHOT_HIT)) {
        second.score += games_enemy_hit(&e, second.frames);
        shots.object[j].dead = 1;
      }
  }
  sweep_all();
}

}  // namespace

// The product wraps at 32 bits and the upper half of the new state is returned. From the starting
// value 0 the first state is 0x23CDC9FF and the first result 0x23CD, or 9165.
u32 second_random() {
  second.random = 0x23CDC9FFu - second.random * 0x53020053u;
  return second.random >> 16;
}

s32 second_open() {
  // The old buffer is freed before the state is cleared, because clearing loses the pointer.
  mem_free(&second.replay);
  second = SecondState{};
  second.replay = (u8 *)mem_alloc_zeroed(REPLAY_FRAMES);
  if (!second.replay) return -1;
  second_new_game();
  return 0;
}

void second_close() { mem_free(&second.replay); }

void second_new_game() {
  games_set_frame_size(256, 240);
  if (second.replay) mem_fill(second.replay, 0, REPLAY_FRAMES);
  for (ObjectPool &pool : second.pool) pool.count = 0;
  second.score = 0;
  second.replay_index = 0;
  second.frames = 0;
  second.scroll = 0;
  second.replay_flag = 0;
  second.random = 0;
  games_pool_add(&second.pool[SECOND_PLAYER], SECOND_PLAYER_X, SECOND_PLAYER_Y, 0, 0);
  second.bombs = SECOND_BOMBS;
  // A bomb still running from the last game would change this one's random
  // sequence, so a game would not repeat from its start.
  second.bomb_timer = 0;
}

void second_play_replay(const u8 *buffer) {
  // The new game clears both the buffer and the flag, so the copy and the flag have to follow it.
  second_new_game();
  if (second.replay) mem_copy(second.replay, buffer, REPLAY_FRAMES);
  second.replay_flag = 1;
}

void second_frame() {
  if (frontend_paused || !second.replay) return;
  if (second.pool[SECOND_ENEMIES].count) second.frames++;
  second.replay_index++;
  if (second.pool[SECOND_PLAYER].count == 0 && second.pool[SECOND_ENEMY_SHOTS].count == 0 &&
      second.pool[SECOND_FRAGMENTS].count == 0)
    games_soft_reset();
  // 2047 of the 65536 values lie above 0xF800, so an enemy appears about once in 32 frames.
  if (second_random() > 0xF800) {
    s32 type = (s32)(second_random() * 4 / 65536) + 1;
    s32 x = (s32)(second_random() * 8192 / 65536);
    games_pool_add(&second.pool[SECOND_ENEMIES], x, 0, 0, type);
  }
  sweep_all();
  step_player();
  step_player_shots();
  step_bomb();
  step_fragments();
  step_enemies();
  step_enemy_shots();
  sweep_all();
  collide();
  s32 old = second.scroll;
  second.scroll = (old > 0 ? old : 0) + 1;
  // After 321 comes 322 % 320 = 2, which continues the cycle because 321 and 1 are equal modulo
  // 320.
  if (old > 320) second.scroll = (old + 1) % 320;
}

void second_set_pads(u32 pad1, u32 pad2) {
  second.pool[SECOND_PLAYER].object[0].info = (s32)pad1;
  second.pool[SECOND_PLAYER].object[1].info = (s32)pad2;
}

void second_draw() {
  games_draw_backdrop(second.scroll);
  for (s32 k = 0; k < SECOND_POOLS; k++) {
    const ObjectPool &pool = second.pool[k];
    for (s32 i = 0; i < pool.count; i++) {
      const GameObject &o = pool.object[i];
      s32 px = o.x / 32, py = o.y / 32;
      // Skips what lies more than 15 pixels outside the 256 by 240 frame.
      if (px < -15 || px > 271 || py < -15 || py > 255) continue;
      games_draw_sprite(o.sprite, px + 24, py + 24);
      if (k == SECOND_ENEMIES && o.state) games_draw_multiplier(px + 24, py + 24 - o.state / 3, o.aux);
    }
  }
  u8 *s = games_screen;
  const s32 pitch = GAMES_SCREEN_PITCH;
  font_draw_text8(s, 112, 40, pitch, "Score ", 0);
  font_draw_number8(s, 168, 40, pitch, second.score, 7, 0);
  font_draw_text8(s, 256, 256, pitch, "Bx", 0);
  font_draw_number8(s, 272, 256, pitch, second.bombs, 1, 0);
}
