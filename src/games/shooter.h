// The formation shooting game: a ship on a fixed line that fires a fan of ten
// shots every fourth frame, a formation of 32 enemies that sweeps and steps
// down, points that shrink with time, a clear bonus, a high score, and a replay
// buffer that records each frame's left/right input and plays it back.
#pragma once
#include "frontend/types.h"
#include "games/games_shared.h"

enum { SHOOT_PLAYER_SHOTS = 0, SHOOT_ENEMY_SHOTS = 1, SHOOT_ENEMIES = 2, SHOOT_PLAYER = 3, SHOOT_POOLS = 4 };

// Replay bytes: what the ship did on that frame.
enum { REPLAY_UNRECORDED = 0, REPLAY_LEFT = 1, REPLAY_RIGHT = 2, REPLAY_STILL = 3 };

constexpr s32 SHOOT_PLAYER_X = 5120, SHOOT_PLAYER_Y = 5120;
constexpr s32 SHOOT_PLAYER_SPEED = 32;
constexpr s32 SHOOT_PLAYER_MIN_X = 512, SHOOT_PLAYER_MAX_X = 9184;

struct ShootState {
  ObjectPool pool[SHOOT_POOLS];
  s32 score;
  s32 high_score;
  s32 frames;          // counts while enemies remain
  s32 replay_index;    // frame number of the game, from 0
  s32 scroll;          // 0-321
  s32 clear_counter;
  s32 clear_bonus;
  s32 replay_flag;     // 1 when the buffer came from a file: the high score is left alone
  s32 formation_dx, formation_dy;
  u8 *replay;          // REPLAY_FRAMES bytes
};

extern ShootState shoot;

s32 shoot_open();                 // 0 / -1 (no memory)
void shoot_close();
void shoot_new_game();
void shoot_frame();
void shoot_draw();
void shoot_set_pads(u32 pad1, u32 pad2);
// Starts a new game that plays the given buffer back (the high score stays as it is).
void shoot_play_replay(const u8 *buffer);
