// The second game: a free-moving vertical shooter. The ship moves in four
// directions and fires while button 2 is held; enemies appear at random along
// the top and fall; three bombs hit every enemy and clear the enemy shots for
// 30 frames. Its random generator is its own, so a game repeats from its start.
#pragma once
#include "frontend/types.h"
#include "games/games_shared.h"

enum { SECOND_PLAYER_SHOTS = 0, SECOND_ENEMY_SHOTS = 1, SECOND_ENEMIES = 2, SECOND_FRAGMENTS = 3,
       SECOND_PLAYER = 4, SECOND_POOLS = 5 };

constexpr s32 SECOND_PLAYER_X = 4096, SECOND_PLAYER_Y = 5120;
constexpr s32 SECOND_MIN_X = 512, SECOND_MAX_X = 7168, SECOND_MIN_Y = 512, SECOND_MAX_Y = 6656;
constexpr s32 SECOND_BOMBS = 3;
constexpr s32 SECOND_BOMB_FRAMES = 30;

struct SecondState {
  ObjectPool pool[SECOND_POOLS];
  s32 score;
  s32 frames;          // counts while enemies remain
  s32 replay_index;
  s32 scroll;
  s32 bombs;
  s32 bomb_timer;      // 0 = none, 1-30 = running
  u32 random;
  s32 replay_flag;
  u8 *replay;          // REPLAY_FRAMES bytes
};

extern SecondState second;

s32 second_open();   // 0 / -1 (no memory)
void second_close();
void second_new_game();
void second_frame();
void second_draw();
void second_set_pads(u32 pad1, u32 pad2);
u32 second_random();   // 0..65535
void second_play_replay(const u8 *buffer);
