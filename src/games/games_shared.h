// What the title program and the two built-in games share: the 400 x 400
// indexed screen with its 32-pixel margin, the object pools, the sprite and
// star tables, the volley and burst tables, and the drawing of all of them.
#pragma once
#include "frontend/types.h"

constexpr s32 GAMES_SCREEN_PITCH = 400;                 // games_screen is 400 x 400 bytes
constexpr s32 GAMES_SCREEN_BYTES = 400 * 400;
constexpr s32 GAMES_WINDOW_ORIGIN = 32;                 // visible window starts at (32, 32)

enum { GAMES_TITLE = 0, GAMES_SHOOTING = 1, GAMES_SECOND = 2 };

extern u8 *games_screen;
extern s32 games_mode;
void games_set_frame_size(s32 width, s32 height);
s32 games_frame_width();
s32 games_frame_height();

// One object of a pool; field use depends on the pool's kind. Positions and
// speeds are in 1/32 pixel.
struct GameObject {
  s32 state;    // 0 alive; from 1, frames since it was hit / began to explode
  s32 aux;      // shots: dy; enemies: hits taken, then the kill multiplier; player: fire counter
  s32 info;     // shots: dx; enemies: type 1-4; player: pad word
  s32 x, y;
  s32 dead;     // 1 = removed at the next removal pass
  s32 sprite;   // number in the sprite table
};

constexpr s32 POOL_CAPACITY = 398;

struct ObjectPool {
  s32 count;
  GameObject object[POOL_CAPACITY];
};

// Adds an object with everything but the given fields 0; null when the pool is full.
GameObject *games_pool_add(ObjectPool *pool, s32 x, s32 y, s32 aux, s32 info);
// Replaces every object marked dead by the pool's last one (examined in turn).
void games_pool_sweep(ObjectPool *pool);

// Sprite numbers.
enum {
  SPRITE_HIDDEN = 0,
  SPRITE_PLAYER = 1,
  SPRITE_PLAYER_SHOT = 2,     // 2, 3, 4
  SPRITE_ENEMY = 5,           // 5-16: three frames for each of the four types
  SPRITE_ENEMY_SHOT = 17,     // 17, 18, 19
  SPRITE_EXPLOSION = 20,      // 20-27
  SPRITE_FRAGMENT = 28,       // 28-35
  SPRITE_COUNT = 36,
};

constexpr s32 PLAYER_SHOT_HIT = 256;   // both |dx| and |dy| below this: a player shot hits an enemy
constexpr s32 ENEMY_SHOT_HIT = 64;     // ... an enemy shot hits the player
extern const s32 games_hits_needed[5];  // by enemy type 1-4

// The ten-shot fan of the player, added at (x, y) into the player-shot pool.
void games_fire_volley(ObjectPool *shots, s32 x, s32 y);
// The burst of an exploding enemy of the given type, added at (x, y).
void games_fire_burst(ObjectPool *shots, s32 type, s32 x, s32 y);
// Every shot takes the first shot's sprite; the first one advances first -> first+1 -> first+2 -> first.
void games_animate_shots(ObjectPool *shots, s32 first_sprite);
// One frame of an exploding enemy: its bursts, its age, its sprite; marks it dead when done.
void games_enemy_explode(GameObject *enemy, ObjectPool *enemy_shots);
// The next animation frame of a living enemy.
s32 games_enemy_sprite(const GameObject *enemy);
// A player shot or bomb hits an enemy; returns the points scored (0 unless it starts to explode).
s32 games_enemy_hit(GameObject *enemy, s32 frames);
bool games_near(const GameObject *a, const GameObject *b, s32 distance);

// Drawing into games_screen.
void games_draw_backdrop(s32 scroll);   // the blue bands and the scrolling stars
// A sprite whose 16 x 16 block has its top-left corner at (x, y); a single glyph sits at (x + 4, y + 4).
void games_draw_sprite(s32 sprite, s32 x, s32 y);
// The "x" and the multiplier digit of an exploding enemy.
void games_draw_multiplier(s32 x, s32 y, s32 multiplier);
// A glyph, clipped: drawn only when it lies wholly inside games_screen.
void games_draw_glyph(s32 x, s32 y, s32 character, s32 colour_base);
