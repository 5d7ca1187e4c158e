// The built-in games system (type 0): the title program with its two entries,
// "SHOOTING" and "DISK", the frame writer shared by the title and both games,
// the state entries (a state file of this system is a replay) and option 5,
// the formation game's high score.
#include "games/games.h"

#include "frontend/font.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/settings.h"
#include "frontend/stream.h"
#include "games/games_shared.h"
#include "games/replay.h"
#include "games/second_game.h"
#include "games/shooter.h"

u8 *games_screen = nullptr;
s32 games_mode = GAMES_TITLE;

static s32 frame_width = 320, frame_height = 240;
static s32 title_cursor = 1;   // 1 = "SHOOTING", 2 = "DISK"
static s32 blink_counter = 0, blink_level = 0;
static u32 pads_now[2], pads_before[2];
static s32 skip_counter = 0;

// State snapshots: the command loop saves the running system into memory before
// it loads a state file, and loads that snapshot back when the file fails. A
// replay load always starts a new game, so loading the snapshot back would
// restart the running game as a replay; it is recognised (read from memory,
// nothing ran since it was written, and it holds what is running) and changes
// nothing instead.
static u32 run_ticks = 0;
static u32 saved_at_tick = 0;
static s32 saved_kind = REPLAY_NONE;

// 15-bit colours: red in bits 0-4, green 5-9, blue 10-14. Groups of four serve
// the font's 2-bit glyphs (base + value); 128-159 are the background bands,
// 160-169 the stars.
static const u16 games_palette[256] = {
    0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7C00, 0x7FFF, 0x0000, 0x0000, 0x7DE0, 0x7FFF,
    0x0000, 0x0000, 0x7F00, 0x7FFF, 0x0000, 0x0000, 0x7FE0, 0x7FFF, 0x0000, 0x0000, 0x3FE7, 0x7FFF,
    0x0000, 0x0000, 0x1FEF, 0x7FFF, 0x0000, 0x0000, 0x03F8, 0x7FFF, 0x0000, 0x0000, 0x03FF, 0x7FFF,
    0x0000, 0x0000, 0x031F, 0x7FFF, 0x0000, 0x0000, 0x001F, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF,
    0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF,
    0x0000, 0x0000, 0x7DEF, 0x7FFF,
    // 64
    0x0000, 0x0118, 0x01FF, 0x3FFF, 0x0000, 0x210F, 0x3DF7, 0x3EF7, 0x0000, 0x011F, 0x01FF, 0x031F,
    0x0000, 0x3C1F, 0x7C1F, 0x7DFF, 0x0000, 0x60E0, 0x7F0F, 0x7FFF, 0x0000, 0x3DE0, 0x7FEF, 0x7FFF,
    0x0000, 0x0DE7, 0x3FF8, 0x7FFF, 0x0000, 0x01F8, 0x3F1F, 0x7FFF, 0x0000, 0x6100, 0x7FE0, 0x7FFF,
    0x0000, 0x210F, 0x3DF7, 0x3EF7, 0x0000, 0x011F, 0x01FF, 0x031F, 0x0000, 0x3C1F, 0x7C1F, 0x7DFF,
    0x0000, 0x60E0, 0x7F0F, 0x7FFF, 0x0000, 0x3DE0, 0x7FEF, 0x7FFF, 0x0000, 0x0DE7, 0x3FF8, 0x7FFF,
    0x0000, 0x01F8, 0x3F1F, 0x7FFF,
    // 128
    0x7C00, 0x7800, 0x7400, 0x7000, 0x6C00, 0x6800, 0x6400, 0x6000, 0x5C00, 0x5800, 0x5400, 0x5000,
    0x4C00, 0x4800, 0x4400, 0x4000, 0x3C00, 0x3800, 0x3400, 0x3000, 0x2C00, 0x2800, 0x2400, 0x2000,
    0x1C00, 0x1800, 0x1400, 0x1000, 0x0C00, 0x0800, 0x0400, 0x0000,
    // 160
    0x631F, 0x621C, 0x6118, 0x6194, 0x6210, 0x628C, 0x6208, 0x6390, 0x63F8, 0x6318, 0x5400, 0x5000,
};

// 5-bit component -> colour-cube level: L plain, D0-D3 the four corners of a
// doubled pixel (an ordered dither).
static const u8 level_plain[32] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                   3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5};
static const u8 level_dither[4][32] = {
    {0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 2, 1, 2, 2, 2, 2, 3, 2, 3, 3, 3, 3, 4, 3, 4, 4, 4, 4, 5, 4, 5, 5},
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5},
    {0, 1, 0, 1, 0, 1, 1, 2, 1, 2, 1, 2, 2, 3, 2, 3, 2, 3, 3, 4, 3, 4, 3, 4, 4, 5, 4, 5, 4, 5, 5, 5},
    {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5},
};

void games_set_frame_size(s32 width, s32 height) {
  frame_width = width;
  frame_height = height;
}
s32 games_frame_width() { return frame_width; }
s32 games_frame_height() { return frame_height; }

// ---------------------------------------------------------------------------
// Title.

static void title_frame() {
  u32 pressed = pads_now[0] & ~pads_before[0];
  if (pressed & (PAD_SELECT | PAD_UP | PAD_DOWN)) title_cursor = title_cursor == 1 ? 2 : 1;
  if (pads_now[0] & PAD_RUN) {
    if (title_cursor == 1) {
      games_mode = GAMES_SHOOTING;
      shoot_new_game();
    } else {
      // "DISK" reopens the last request: a loaded Disk System image boots, else
      // the title comes back. The title stays until the reopen happens, so a
      // refused post leaves it running rather than an empty second game.
      frontend_post_open(nullptr);
    }
  }
  blink_counter++;
  if (blink_counter == 72) blink_counter = 0;
  else blink_level = (blink_counter < 36 ? blink_counter : 71 - blink_counter) / 6 + 3;
}

static void title_draw() {
  u8 *s = games_screen;
  const s32 pitch = GAMES_SCREEN_PITCH;
  mem_fill(s, 0, GAMES_SCREEN_BYTES);
  u8 lit = (u8)(blink_level * 4);
  font_draw_text8(s, 132, 144, pitch, "SHOOTING", title_cursor == 1 ? lit : 0);
  font_draw_text8(s, 148, 160, pitch, "DISK", title_cursor == 2 ? lit : 0);
  font_draw_text8(s, 80, 48, pitch, "High Score ", 0);
  font_draw_number8(s, 184, 48, pitch, shoot.high_score, 7, 0);
}

// ---------------------------------------------------------------------------
// Replays as state.

static u8 replay_body[REPLAY_FRAMES];

// Reads a replay from the open stream into replay_body; the kind read, or REPLAY_NONE.
static s32 read_replay(s32 available) {
  s32 kind = replay_read_magic();
  if (kind == REPLAY_NONE) return REPLAY_NONE;
  s32 magic_length = text_length(kind == REPLAY_SHOOT ? REPLAY_MAGIC_SHOOT : REPLAY_MAGIC_SECOND);
  if (available >= 0) available = available > magic_length ? available - magic_length : 0;
  replay_unpack(replay_body, available);
  return kind;
}

static void play_replay(s32 kind) {
  if (kind == REPLAY_SHOOT) {
    shoot_play_replay(replay_body);
    games_mode = GAMES_SHOOTING;
  } else {
    second_play_replay(replay_body);
    games_mode = GAMES_SECOND;
  }
}

// ---------------------------------------------------------------------------
// Entry points.

s32 games_open() {
  games_close();
  games_screen = (u8 *)mem_alloc_zeroed(GAMES_SCREEN_BYTES);
  if (!games_screen || shoot_open() != 0 || second_open() != 0) {
    games_close();
    return -1;
  }
  skip_counter = 0;
  saved_kind = REPLAY_NONE;
  games_mode = GAMES_TITLE;
  games_soft_reset();
  s32 size = stream_open(nullptr, 0);
  if (size > 0 && read_replay(size) == REPLAY_SHOOT) play_replay(REPLAY_SHOOT);
  stream_close();
  return 0;
}

void games_run() {
  while (frontend_running) {
    run_ticks++;
    switch (games_mode) {
      case GAMES_TITLE: title_frame(); break;
      case GAMES_SHOOTING: shoot_frame(); break;
      case GAMES_SECOND: second_frame(); break;
    }
    frontend_frame_done(frame_width, frame_height);
  }
}

void games_hard_reset() {
  title_cursor = 1;
  games_soft_reset();
}

void games_soft_reset() {
  if (games_mode == GAMES_SHOOTING) frontend_post_open(frontend_build_launch_record("4zent"));
  games_set_frame_size(256, 240);
  games_mode = GAMES_TITLE;
  blink_counter = blink_level = 0;
  pads_now[0] = pads_now[1] = pads_before[0] = pads_before[1] = 0;
}

void games_close() {
  shoot_close();
  second_close();
  mem_free(&games_screen);
}

s32 games_state_load() {
  s32 kind = read_replay(replay_bytes_left());
  // Neither magic text: the running game goes on and the load is reported as failed.
  if (kind == REPLAY_NONE) return -1;
  s32 running_kind = games_mode == GAMES_SECOND ? REPLAY_SECOND : REPLAY_SHOOT;
  const u8 *running = running_kind == REPLAY_SHOOT ? shoot.replay : second.replay;
  bool from_snapshot = !file_is_open() && saved_kind != REPLAY_NONE && saved_at_tick == run_ticks;
  if (from_snapshot && kind == running_kind && running) {
    bool same = true;
    for (s32 i = 0; i < REPLAY_FRAMES && same; i++) same = replay_body[i] == running[i];
    if (same) return 0;   // the snapshot of what runs: leave it running
  }
  play_replay(kind);
  return 0;
}

s32 games_state_save() {
  bool second_game = games_mode == GAMES_SECOND;
  const u8 *buffer = second_game ? second.replay : shoot.replay;
  if (!buffer) return -1;
  saved_kind = second_game ? REPLAY_SECOND : REPLAY_SHOOT;
  saved_at_tick = run_ticks;
  return replay_save(second_game ? REPLAY_MAGIC_SECOND : REPLAY_MAGIC_SHOOT, buffer);
}

void games_input(InputRecord *record) {
  InputRecord out;
  netplay_exchange_pads(record, &out);
  switch (games_mode) {
    case GAMES_TITLE:
      pads_before[0] = pads_now[0];
      pads_before[1] = pads_now[1];
      pads_now[0] = out.pad[0];
      pads_now[1] = out.pad[1];
      break;
    case GAMES_SHOOTING: shoot_set_pads(out.pad[0], out.pad[1]); break;
    case GAMES_SECOND: second_set_pads(out.pad[0], out.pad[1]); break;
  }
}

s32 games_option_get(s32 option) { return option == OPT_HIGH_SCORE ? shoot.high_score : 0; }

s32 games_option_set(s32 option, s32 value) {
  if (option == OPT_HIGH_SCORE) shoot.high_score = value < 0 ? 0 : value;
  return 0;
}

s32 games_sound_mix(SampleRecord *record) {
  if (record && record->samples && record->count > 0) mem_fill(record->samples, 0, (size_t)record->count * 4);
  return -1;
}

char *games_info_text(char *buffer) {
  text_copy(buffer, "No File");
  return buffer;
}

// ---------------------------------------------------------------------------
// Frame writer.

namespace {

struct Window {
  s32 src_x, src_y;     // first visible pixel of the window in games_screen
  s32 dst_x, dst_y;     // where it lands, in picture pixels of the surface
  s32 width, height;    // copied size
};

Window place_window(const FrameTarget *t, s32 scale) {
  s32 dw = t->width / scale, dh = t->height / scale;
  Window w;
  w.width = frame_width < dw ? frame_width : dw;
  w.height = frame_height < dh ? frame_height : dh;
  w.src_x = GAMES_WINDOW_ORIGIN + (frame_width > dw ? (frame_width - dw) / 2 : 0);
  w.src_y = GAMES_WINDOW_ORIGIN + (frame_height > dh ? (frame_height - dh) / 2 : 0);
  w.dst_x = dw > frame_width ? (dw - frame_width) / 2 : 0;
  w.dst_y = dh > frame_height ? (dh - frame_height) / 2 : 0;
  return w;
}

template <typename Pixel>
void put(u8 *row, s32 x, u32 value) {
  if constexpr (sizeof(Pixel) == 3) {
    u8 *p = row + 3 * x;
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
    p[2] = (u8)(value >> 16);
  } else {
    ((Pixel *)row)[x] = (Pixel)value;
  }
}

struct Pixel24 {
  u8 b[3];
};

// One colour per palette entry (16, 24 and 32 bits, and 8 bits without doubling).
template <typename Pixel>
void copy_plain(const FrameTarget *t, const Window &w, const u32 *colour) {
  bool doubled = (t->flags & FRAME_DOUBLE) != 0;
  bool scanlines = doubled && (t->flags & FRAME_SCANLINES);
  for (s32 j = 0; j < w.height; j++) {
    const u8 *src = games_screen + (w.src_y + j) * GAMES_SCREEN_PITCH + w.src_x;
    if (!doubled) {
      u8 *row = frame_row(t, w.dst_y + j);
      for (s32 i = 0; i < w.width; i++) put<Pixel>(row, w.dst_x + i, colour[src[i]]);
      continue;
    }
    u8 *top = frame_row(t, 2 * (w.dst_y + j));
    u8 *bottom = scanlines ? nullptr : frame_row(t, 2 * (w.dst_y + j) + 1);
    for (s32 i = 0; i < w.width; i++) {
      u32 c = colour[src[i]];
      s32 x = 2 * (w.dst_x + i);
      put<Pixel>(top, x, c);
      put<Pixel>(top, x + 1, c);
      if (bottom) {
        put<Pixel>(bottom, x, c);
        put<Pixel>(bottom, x + 1, c);
      }
    }
  }
}

// 8 bits doubled: each 2 x 2 block dithers with its own level table per corner.
void copy_dithered(const FrameTarget *t, const Window &w, const u8 corner[4][256]) {
  bool scanlines = (t->flags & FRAME_SCANLINES) != 0;
  for (s32 j = 0; j < w.height; j++) {
    const u8 *src = games_screen + (w.src_y + j) * GAMES_SCREEN_PITCH + w.src_x;
    u8 *top = frame_row(t, 2 * (w.dst_y + j)) + 2 * w.dst_x;
    u8 *bottom = scanlines ? nullptr : frame_row(t, 2 * (w.dst_y + j) + 1) + 2 * w.dst_x;
    for (s32 i = 0; i < w.width; i++) {
      u8 v = src[i];
      top[2 * i] = corner[2][v];
      top[2 * i + 1] = corner[3][v];
      if (bottom) {
        bottom[2 * i] = corner[0][v];
        bottom[2 * i + 1] = corner[1][v];
      }
    }
  }
}

u8 cube_index(const FrameTarget *t, const u8 *level, u16 colour) {
  return (u8)(t->palette_base + level[colour & 31] + 6 * level[(colour >> 5) & 31] + 36 * level[(colour >> 10) & 31]);
}

}  // namespace

s32 games_frame_out(FrameTarget *target) {
  if (target->flags & FRAME_QUERY) return skip_counter < frontend_frame_skip ? -1 : 0;
  if (skip_counter < frontend_frame_skip) {
    skip_counter++;
    return -1;
  }
  skip_counter = 0;
  if (!target->pixels || target->width <= 0 || target->height <= 0) return -1;
  if (!games_screen) {
    // Not open (before the first open, or after a failed one): a black picture.
    s32 bytes = target->bits_per_pixel / 8;
    u8 black = target->bits_per_pixel == 8 ? (u8)target->palette_base : 0;
    for (s32 y = 0; y < target->height; y++) mem_fill(frame_row(target, y), black, (size_t)target->width * bytes);
    return 0;
  }

  switch (games_mode) {
    case GAMES_TITLE: title_draw(); break;
    case GAMES_SHOOTING: shoot_draw(); break;
    case GAMES_SECOND: second_draw(); break;
  }

  bool doubled = (target->flags & FRAME_DOUBLE) != 0;
  Window w = place_window(target, doubled ? 2 : 1);
  if (w.width <= 0 || w.height <= 0) return 0;
  if (target->bits_per_pixel == 8) {
    if (doubled) {
      static u8 corner[4][256];
      for (s32 k = 0; k < 4; k++)
        for (s32 i = 0; i < 256; i++) corner[k][i] = cube_index(target, level_dither[k], games_palette[i]);
      copy_dithered(target, w, corner);
    } else {
      u32 colour[256];
      for (s32 i = 0; i < 256; i++) colour[i] = cube_index(target, level_plain, games_palette[i]);
      copy_plain<u8>(target, w, colour);
    }
    return 0;
  }
  u32 colour[256];
  for (s32 i = 0; i < 256; i++) {
    u16 c = games_palette[i];
    colour[i] = frame_pack_rgb5(target, c & 31, (c >> 5) & 31, (c >> 10) & 31);
  }
  switch (target->bits_per_pixel) {
    case 16: copy_plain<u16>(target, w, colour); break;
    case 24: copy_plain<Pixel24>(target, w, colour); break;
    case 32: copy_plain<u32>(target, w, colour); break;
    default: return -1;
  }
  return 0;
}
