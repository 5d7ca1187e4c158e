/*
 * Works out surface, window, palette and sound sizes from its arguments alone, keeping no state.
 * The display back end checks a choice first, lays it out, then allocates its surface from the
 * resulting pitch and height. The window boxes matter later, while controls need extra room, and
 * the sound sizes all build on one samples-per-frame figure.
 */
#include "host/sdl/layout.h"

#include <algorithm>

s32 display_choice_valid(const DisplayChoice &c) {
  bool depth = c.depth == 8 || c.depth == 15 || c.depth == 16 || c.depth == 24 || c.depth == 32;
  bool resolution = c.resolution == 320 || c.resolution == 512 || c.resolution == 640 || c.resolution == 800;
  return depth && resolution ? 1 : 0;
}

// Expects a depth and resolution that display_choice_valid accepts; picture sizes are clamped to
// 1..2048 and an unknown screen size counts as 1.
DisplayLayout display_layout(const DisplayChoice &c, s32 source_width, s32 source_height, s32 svexo) {
  DisplayLayout l = {};
  if (source_width < 1) source_width = 1;
  if (source_height < 1) source_height = 1;
  if (source_width > 2048) source_width = 2048;
  if (source_height > 2048) source_height = 2048;
  s32 size = c.screen_size >= 1 && c.screen_size <= 3 ? c.screen_size : 1;
  s32 scale = size == 1 ? 1 : 2;
  s32 full_width = c.resolution, full_height = c.resolution * 3 / 4;

  FrameTarget &t = l.target;
  // Full screen without stretching writes the picture straight into a surface of
  // the full-screen size, and the frame writers centre it there.
  if (c.full_screen && !c.stretch) {
    t.width = full_width;
    t.height = full_height;
  } else {
    t.width = scale * source_width;
    t.height = scale * source_height;
  }
  l.bytes_per_pixel = c.depth == 8 ? 1 : c.depth <= 16 ? 2 : c.depth == 24 ? 3 : 4;
  // Rows are padded to a multiple of four bytes: 257 pixels at 24 bits take 771 bytes, so the
  // pitch is 772.
  t.pitch = (t.width * l.bytes_per_pixel + 3) & ~3;
  // 15-bit pixels fill two bytes as 16-bit ones do; the masks tell them apart.
  t.bits_per_pixel = c.depth == 15 ? 16 : c.depth;
  t.palette_base = c.depth == 8 ? PALETTE_CUBE_BASE : 0;
  switch (c.depth) {
    case 8: t.red_mask = t.green_mask = t.blue_mask = 0; break;
    case 15: t.red_mask = 0x7C00, t.green_mask = 0x03E0, t.blue_mask = 0x001F; break;
    case 16: t.red_mask = 0xF800, t.green_mask = 0x07E0, t.blue_mask = 0x001F; break;
    default: t.red_mask = 0xFF0000, t.green_mask = 0x00FF00, t.blue_mask = 0x0000FF; break;
  }
  if (svexo) display_tint_masks(&t);
  t.flags = size == 1 ? 0 : size == 2 ? FRAME_DOUBLE : FRAME_DOUBLE | FRAME_SCANLINES;

  if (c.full_screen) {
    l.logical_width = full_width;
    l.logical_height = full_height;
    l.client_width = full_width;
    l.client_height = full_height;
  } else if (c.stretch) {
    l.resizable = 1;
    l.client_width = c.window_width > 0 ? c.window_width : t.width;
    l.client_height = c.window_height > 0 ? c.window_height : t.height;
  } else {
    l.client_width = t.width;   // the client area is exactly the picture
    l.client_height = t.height;
  }
  return l;
}

void display_tint_masks(FrameTarget *t) {
  // Each call narrows further, so pass fresh masks: green 0x00FF00 becomes 0x003F00, and a second
  // call would leave 0x000F00. The zero masks of 8 bits stay zero; there the palette carries the
  // tint.
  t->green_mask &= t->green_mask >> 2;
  t->blue_mask &= t->blue_mask >> 1;
}

void display_build_palette(u32 palette[256], s32 svexo) {
  for (s32 i = 0; i < 256; i++) palette[i] = 0xFF000000u;
  for (s32 b = 0; b < 6; b++)
    for (s32 g = 0; g < 6; g++)
      for (s32 r = 0; r < 6; r++) {
        u32 red = (u32)r * 50, green = (u32)g * (svexo ? 15 : 50), blue = (u32)b * (svexo ? 25 : 50);
        palette[PALETTE_CUBE_BASE + r + 6 * g + 36 * b] = 0xFF000000u | red << 16 | green << 8 | blue;
      }
}

WindowBox controls_window_box(const WindowBox &own, s32 need_w, s32 need_h, const WindowBox &screen) {
  WindowBox box = own;
  // The outer max beats the screen limit, so a window already wider than the screen keeps its
  // width.
  box.w = std::max(own.w, std::min(std::max(own.w, need_w), screen.w));
  box.h = std::max(own.h, std::min(std::max(own.h, need_h), screen.h));
  // Only a box that grew moves: one that did not is where the player put it.
  if (box.w > own.w && box.x + box.w > screen.x + screen.w) box.x = std::max(screen.x, screen.x + screen.w - box.w);
  if (box.h > own.h && box.y + box.h > screen.y + screen.h) box.y = std::max(screen.y, screen.y + screen.h - box.h);
  return box;
}

WindowBox picture_box(s32 own_w, s32 own_h, s32 window_w, s32 window_h) {
  if (own_w < 1 || own_h < 1 || window_w < 1 || window_h < 1) return {0, 0, std::max(window_w, 0), std::max(window_h, 0)};
  // A 256x240 picture in a 600x500 window gets factor 2: 512x480, placed at 44,10.
  s32 scale = std::min(window_w / own_w, window_h / own_h);
  s32 w = own_w * scale, h = own_h * scale;
  if (scale < 1) {   // keep the shape, shrunk to the window
    bool wide = (s64)own_w * window_h >= (s64)own_h * window_w;
    w = wide ? window_w : (s32)((s64)own_w * window_h / own_h);
    h = wide ? (s32)((s64)own_h * window_w / own_w) : window_h;
  }
  return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

s32 sound_frame_samples(s32 rate) { return rate > 0 ? rate * 736 / 44100 : 0; }

u32 sound_queue_limit_bytes(s32 rate, s32 buffer_frames) {
  s32 s = sound_frame_samples(rate);
  // A sample pair is 4 bytes, so 12 * s is three frames: at 44100 with 10 frames, 29440 - 8832 =
  // 20608. Three frames or fewer give 0.
  s32 limit = s * buffer_frames * 4 - 12 * s;
  return limit > 0 ? (u32)limit : 0;
}

s32 sound_request_samples(s32 rate, s32 speed_percent) {
  if (speed_percent <= 0) speed_percent = 100;
  // Slower speeds ask for more: at 44100, 50 % takes 1472 pairs and 200 % takes 368.
  return sound_frame_samples(rate) * 100 / speed_percent;
}
