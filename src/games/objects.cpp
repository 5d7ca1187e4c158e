// Object pools, sprite and star tables, the shot patterns and the drawing that
// the formation game and the second game share.
#include "games/games_shared.h"

#include "frontend/font.h"
#include "frontend/helpers.h"

// Keeps game objects in fixed-size pools and draws them into games_screen, which must be allocated
// before any drawing call. An enemy's life runs through its state field: games_enemy_hit counts
// hits and sets it to 1, games_enemy_explode then ages it and fires bursts into the shot pool, and
// games_pool_sweep removes it once it is marked dead. The backdrop must be drawn before the
// sprites because it overwrites whole rows.
const s32 games_hits_needed[5] = {4, 4, 5, 6, 6};   // index 0 unused (treated as type 1)

// The returned pointer names a slot, not a lasting object: a later sweep may move another object
// into it.
GameObject *games_pool_add(ObjectPool *pool, s32 x, s32 y, s32 aux, s32 info) {
  if (pool->count >= POOL_CAPACITY) return nullptr;
  GameObject *o = &pool->object[pool->count++];
  *o = GameObject{};
  o->x = x;
  o->y = y;
  o->aux = aux;
  o->info = info;
  return o;
}

void games_pool_sweep(ObjectPool *pool) {
  s32 i = 0;
  while (i < pool->count) {
    if (pool->object[i].dead) {
      // The index stays put so that the object moved in is tested too; pool order is not
      // preserved.
      pool->object[i] = pool->object[pool->count - 1];
      pool->count--;
    } else {
      i++;
    }
  }
}

namespace {

struct Velocity {
  s32 dx, dy;
};

// Each direction is about 64 units long, or 2 pixels per step, so the fan spreads evenly.
constexpr Velocity volley[10] = {{0, -64},  {22, -60}, {41, -49}, {-22, -60}, {-41, -49},
                                 {0, 64},   {22, 60},  {41, 49},  {-22, 60},  {-41, 49}};

// Type 1 fires the first five, types 2 and 4 the first seven, type 3 all nine.
constexpr Velocity burst[9] = {{0, 32},  {11, 30},  {20, 24}, {-11, 30}, {-20, 24},
                               {27, 16}, {-27, 16}, {31, 11}, {-31, 11}};
constexpr s32 burst_size[5] = {5, 5, 7, 9, 7};

struct SpriteShape {
  u8 glyph;
  u8 quad;          // 1 = glyphs g, g+1, g+16, g+17 as a 16 x 16 block
  u8 colour_base;
};

// Indexed directly by sprite number, so the row order must match the SPRITE_ values. The four
// enemy types share glyphs and differ only in palette base.
constexpr SpriteShape sprites[SPRITE_COUNT] = {
    {0, 0, 0},                                             // hidden
    {128, 1, 68},                                          // player
    {136, 0, 72},  {137, 0, 72},  {138, 0, 72},            // player shot
    {130, 1, 80},  {132, 1, 80},  {134, 1, 80},            // enemy type 1
    {130, 1, 84},  {132, 1, 84},  {134, 1, 84},            // enemy type 2
    {130, 1, 88},  {132, 1, 88},  {134, 1, 88},            // enemy type 3
    {130, 1, 92},  {132, 1, 92},  {134, 1, 92},            // enemy type 4
    {136, 0, 76},  {137, 0, 76},  {138, 0, 76},            // enemy shot
    {160, 1, 64},  {162, 1, 64},  {164, 1, 64},  {166, 1, 64},   // explosion
    {168, 1, 64},  {170, 1, 64},  {172, 1, 64},  {174, 1, 64},
    {160, 1, 96},  {162, 1, 96},  {164, 1, 96},  {166, 1, 96},   // bomb fragment
    {168, 1, 96},  {170, 1, 96},  {172, 1, 96},  {174, 1, 96},
};

// Ten stars on an 80 x 80 tile; colour = palette 160 + star.
constexpr s32 star_x[10] = {7, 26, 48, 5, 76, 17, 56, 24, 32, 54};
constexpr s32 star_y[10] = {43, 2, 31, 14, 56, 39, 78, 61, 33, 99};
// In half rows per scroll step: speed 1 moves a star one row every two steps, speed 4 two rows per
// step.
constexpr s32 star_speed[10] = {1, 1, 1, 1, 2, 2, 2, 3, 3, 4};

// Keeps table lookups in range; a zeroed info field counts as type 1.
s32 clamp_type(s32 type) { return type < 1 ? 1 : type > 4 ? 4 : type; }

}  // namespace

void games_fire_volley(ObjectPool *shots, s32 x, s32 y) {
  // Shots store dy in aux and dx in info, hence the swapped order. When the pool fills up, the
  // remaining shots are dropped.
  for (const Velocity &v : volley) games_pool_add(shots, x, y, v.dy, v.dx);
}

void games_fire_burst(ObjectPool *shots, s32 type, s32 x, s32 y) {
  s32 n = burst_size[clamp_type(type)];
  for (s32 i = 0; i < n; i++) games_pool_add(shots, x, y, burst[i].dy, burst[i].dx);
}

void games_animate_shots(ObjectPool *shots, s32 first_sprite) {
  if (shots->count == 0) return;
  s32 sprite = shots->object[0].sprite;
  // The others copy the sprite before the first shot advances, so they trail it by one frame. A
  // new first shot with sprite 0 hides them all once, then starts at first_sprite.
  for (s32 i = 0; i < shots->count; i++) shots->object[i].sprite = sprite;
  s32 step = sprite - first_sprite;
  shots->object[0].sprite = (step == 0 || step == 1) ? sprite + 1 : first_sprite;
}

void games_enemy_explode(GameObject *e, ObjectPool *enemy_shots) {
  s32 type = clamp_type(e->info);
  s32 period = type == 4 ? 8 : 40;
  // Halving makes two successive states match: types 1-3 fire at states 2 and 3 only, while type 4
  // fires ten bursts, at 2, 3, 18, 19 and so on up to 67.
  if ((e->state / 2) % period == 1) games_fire_burst(enemy_shots, type, e->x, e->y);
  e->state++;
  if (e->state > 80) e->dead = 1;
  s32 sprite = (e->state / 2) % (type == 4 ? 8 : 100) + 19;
  e->sprite = sprite > 27 ? SPRITE_HIDDEN : sprite;
}

// Subtracting 4 rather than 5 gives the step to the next frame: type 2 goes 8, 9, 10, then back to
// 8.
s32 games_enemy_sprite(const GameObject *e) {
  // The remainder truncates toward zero, so a fresh enemy (sprite 0) shows
  // 3 x type + 1 for one frame before its own three frames start cycling.
  return 3 * clamp_type(e->info) + ((e->sprite - 4) % 3) + 2;
}

s32 games_enemy_hit(GameObject *e, s32 frames) {
  if (e->state) return 0;
  s32 type = clamp_type(e->info);
  e->aux++;
  if (e->aux < games_hits_needed[type]) return 0;
  // Quick kills pay more: type 3 killed at frame 125 gets 475 / 60 = 7, scoring 8 * 7 * 50 = 2800.
  s32 m = (600 - frames) / 60;
  if (m < 1) m = 1;
  e->state = 1;
  // From here aux holds the multiplier instead of the hit count; the state test above keeps later
  // hits from changing it.
  e->aux = m;
  return (1 << type) * m * 50;
}

bool games_near(const GameObject *a, const GameObject *b, s32 distance) {
  s32 dx = a->x - b->x, dy = a->y - b->y;
  // A square box with strict bounds: at distance 256, objects exactly 8 pixels apart on either
  // axis miss.
  return dx > -distance && dx < distance && dy > -distance && dy < distance;
}

void games_draw_glyph(s32 x, s32 y, s32 character, s32 colour_base) {
  if (x < 0 || y < 0 || x > GAMES_SCREEN_PITCH - 8 || y > GAMES_SCREEN_PITCH - 8) return;
  font_draw_glyph8(games_screen, x, y, GAMES_SCREEN_PITCH, (u8)character, (u8)colour_base);
}

void games_draw_backdrop(s32 scroll) {
  // Bands start every 7.5 rows, rounded down, but are 8 rows tall, so they overlap and leave no
  // gaps across rows 32-271.
  for (s32 k = 0; k < 32; k++)
    mem_fill(games_screen + (240 * k / 32 + GAMES_WINDOW_ORIGIN) * GAMES_SCREEN_PITCH, (u8)(128 + k),
             8 * GAMES_SCREEN_PITCH);
  for (s32 i = 0; i < 10; i++) {
    s32 row = (star_y[i] + scroll * star_speed[i] / 2) % 80;
    // A negative scroll can give a negative remainder, which would put the star above its tile.
    if (row < 0) row += 80;
    for (s32 band = 0; band < 3; band++) {
      u8 *line = games_screen + (row + 32 + 80 * band) * GAMES_SCREEN_PITCH;
      line[2 * star_x[i] + 32] = (u8)(160 + i);
      line[2 * star_x[i] + 192] = (u8)(160 + i);
    }
  }
}

void games_draw_sprite(s32 sprite, s32 x, s32 y) {
  if (sprite <= SPRITE_HIDDEN || sprite >= SPRITE_COUNT) return;
  const SpriteShape &s = sprites[sprite];
  if (!s.quad) {
    games_draw_glyph(x + 4, y + 4, s.glyph, s.colour_base);
    return;
  }
  // Quarters are clipped separately, so a sprite crossing the screen edge can be partly drawn.
  games_draw_glyph(x, y, s.glyph, s.colour_base);
  games_draw_glyph(x + 8, y, s.glyph + 1, s.colour_base);
  games_draw_glyph(x, y + 8, s.glyph + 16, s.colour_base);
  games_draw_glyph(x + 8, y + 8, s.glyph + 17, s.colour_base);
}

void games_draw_multiplier(s32 x, s32 y, s32 multiplier) {
  // Multiplier 3 uses palette entries 12-15 and character 51, the digit "3".
  u8 base = (u8)(4 * multiplier);
  games_draw_glyph(x, y, 'x', base);
  games_draw_glyph(x + 8, y, 48 + multiplier, base);
}
