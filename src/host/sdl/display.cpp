// The SDL display back end: a memory surface that the frame writers fill
// through a FrameTarget at the depth the settings ask (8 bits through the
// colour cube palette, 15, 16, 24 or 32), copied into a streaming texture and
// scaled onto the window or the full screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/frame.h"
#include "frontend/host.h"
#include "frontend/settings.h"
#include "host/sdl/sdl_host.h"

s32 sdl_full_screen = 0;

static SDL_Renderer *renderer = nullptr;
static SDL_Texture *texture = nullptr;
static s32 display_is_open = 0;
static s32 depth = 32;            // 8, 15, 16, 24 or 32
static s32 scale = 1;             // 1 for screen size 1, else 2
static s32 screen_size = 1;       // 1 single, 2 double, 3 double with scanlines
static s32 stretch = 0;
static s32 full_width = 640, full_height = 480;
static s32 source_width = 256, source_height = 240;
static s32 surface_width = 0, surface_height = 0, surface_pitch = 0;
static u8 *surface = nullptr;
static u32 palette[256];          // 8 bits: surface index -> ARGB
static s32 picture_shown = 0;     // the texture holds a presented picture
static s32 presented_frames = 0;  // every present call (the test hooks count them)
static s32 holding = 0;

static s32 bytes_per_pixel() { return depth == 8 ? 1 : depth <= 16 ? 2 : depth == 24 ? 3 : 4; }

static u32 texture_format() {
  switch (depth) {
    case 15: return SDL_PIXELFORMAT_RGB555;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24;   // bytes blue, green, red: red in the top of the 24-bit value
    default: return SDL_PIXELFORMAT_ARGB8888;   // 32 bits, and 8 bits after the palette look-up
  }
}

// The 6x6x6 colour cube at indices 10..225, the rest black; built while the
// SVEXO mode is on, it is tinted as the frame masks are at other depths.
static void build_palette() {
  for (u32 &entry : palette) entry = 0xFF000000u;
  bool svexo = host_svexo_mode != 0;
  for (s32 b = 0; b < 6; b++)
    for (s32 g = 0; g < 6; g++)
      for (s32 r = 0; r < 6; r++) {
        u32 red = (u32)r * 50, green = (u32)g * (svexo ? 15 : 50), blue = (u32)b * (svexo ? 25 : 50);
        palette[PALETTE_CUBE_BASE + r + 6 * g + 36 * b] = 0xFF000000u | red << 16 | green << 8 | blue;
      }
}

static void release_surface() {
  if (texture) SDL_DestroyTexture(texture);
  texture = nullptr;
  std::free(surface);
  surface = nullptr;
  surface_width = surface_height = surface_pitch = 0;
  picture_shown = 0;
}

static s32 set_source_size(s32 width, s32 height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (width > 2048) width = 2048;
  if (height > 2048) height = 2048;
  source_width = width;
  source_height = height;
  release_surface();
  // Full screen without stretching writes the picture straight into a surface of
  // the full-screen size, and the frame writers centre it there.
  if (sdl_full_screen && !stretch) {
    surface_width = full_width;
    surface_height = full_height;
  } else {
    surface_width = scale * width;
    surface_height = scale * height;
  }
  surface_pitch = (surface_width * bytes_per_pixel() + 3) & ~3;
  surface = (u8 *)std::calloc((size_t)surface_pitch * surface_height, 1);
  if (!surface) return -1;
  texture = SDL_CreateTexture(renderer, texture_format(), SDL_TEXTUREACCESS_STREAMING, surface_width, surface_height);
  if (!texture) {
    std::fprintf(stderr, "vexo: cannot create the picture texture: %s\n", SDL_GetError());
    return -1;
  }
  if (sdl_full_screen) {
    SDL_RenderSetLogicalSize(renderer, full_width, full_height);
  } else {
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    if (stretch) {
      SDL_SetWindowResizable(sdl_window, SDL_TRUE);
      SDL_SetWindowSize(sdl_window, settings_active[SLOT_WINDOW_WIDTH], settings_active[SLOT_WINDOW_HEIGHT]);
    } else {
      // The client area is exactly the picture.
      SDL_SetWindowResizable(sdl_window, SDL_FALSE);
      SDL_SetWindowSize(sdl_window, surface_width, surface_height);
    }
  }
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  return 0;
}

s32 host_display_open() {
  if (!sdl_window) return -1;
  s32 wanted_depth = settings_active[SLOT_DISPLAY_DEPTH];
  s32 resolution = settings_active[SLOT_DISPLAY_RESOLUTION];
  if (wanted_depth != 8 && wanted_depth != 15 && wanted_depth != 16 && wanted_depth != 24 && wanted_depth != 32)
    return -1;
  if (resolution != 320 && resolution != 512 && resolution != 640 && resolution != 800) return -1;
  depth = wanted_depth;
  full_width = resolution;
  full_height = resolution * 3 / 4;
  screen_size = settings_active[SLOT_DISPLAY_SCREEN_SIZE];
  if (screen_size < 1 || screen_size > 3) screen_size = 1;
  scale = screen_size == 1 ? 1 : 2;
  stretch = settings_active[SLOT_DISPLAY_STRETCH] != 0;
  sdl_full_screen = settings_active[SLOT_DISPLAY_SCREEN_MODE] == 1;

  // The desktop keeps its mode: full screen scales the full-screen-sized picture
  // to the screen, keeping its 4:3 shape.
  if (SDL_SetWindowFullscreen(sdl_window, sdl_full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::fprintf(stderr, "vexo: cannot switch the screen mode: %s\n", SDL_GetError());
    sdl_full_screen = 0;
    return -1;
  }
  if (!sdl_full_screen) {
    SDL_SetWindowResizable(sdl_window, SDL_FALSE);
    SDL_SetWindowSize(sdl_window, settings_active[SLOT_WINDOW_WIDTH], settings_active[SLOT_WINDOW_HEIGHT]);
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, settings_active[SLOT_DISPLAY_USE_HALFTONE] ? "linear" : "nearest");
  u32 flags = settings_active[SLOT_DISPLAY_WAIT_VSYNC] ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer = SDL_CreateRenderer(sdl_window, -1, flags);
  if (!renderer) renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    std::fprintf(stderr, "vexo: cannot create a renderer: %s\n", SDL_GetError());
    return -1;
  }
  build_palette();
  display_is_open = 1;
  if (set_source_size(source_width, source_height) != 0) return -1;
  return 0;
}

void host_display_close() {
  release_surface();
  if (renderer) SDL_DestroyRenderer(renderer);
  renderer = nullptr;
  display_is_open = 0;
  if (sdl_window) {
    if (sdl_full_screen) SDL_SetWindowFullscreen(sdl_window, 0);
    SDL_SetWindowResizable(sdl_window, SDL_FALSE);
  }
  sdl_full_screen = 0;
}

void host_display_resize(s32 width, s32 height) {
  if (display_is_open) set_source_size(width, height);
  else {
    source_width = width;
    source_height = height;
  }
}

static void show_texture() {
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

void sdl_display_redraw() {
  if (display_is_open && texture && picture_shown) show_texture();
}

static void upload() {
  if (depth != 8) {
    SDL_UpdateTexture(texture, nullptr, surface, surface_pitch);
    return;
  }
  void *pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  for (s32 y = 0; y < surface_height; y++) {
    const u8 *in = surface + (s64)y * surface_pitch;
    u32 *out = (u32 *)((u8 *)pixels + (s64)y * pitch);
    for (s32 x = 0; x < surface_width; x++) out[x] = palette[in[x]];
  }
  SDL_UnlockTexture(texture);
}

// Test hook: keep the drawn picture on the window until the window is closed,
// so that an outside tool can photograph it.
static void hold_picture(s32 frame) {
  holding = 1;
  if (sdl_test.ready_file) {
    if (FILE *f = std::fopen(sdl_test.ready_file, "w")) {
      std::fprintf(f, "frame=%d width=%d height=%d\n", frame, surface_width, surface_height);
      std::fclose(f);
    }
  }
  u32 last = SDL_GetTicks();
  while (!sdl_quit_requested()) {
    host_pump_messages();
    if (SDL_GetTicks() - last >= 100) {
      show_texture();
      last = SDL_GetTicks();
    }
    SDL_Delay(5);
  }
  host_pump_messages();
}

void host_present() {
  sdl_run_deferred();
  s32 frame = presented_frames++;
  if (sdl_test.quit_after > 0 && presented_frames == sdl_test.quit_after) {
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
  if (!display_is_open || !surface || !texture || holding) return;

  FrameTarget target;
  target.pixels = surface;
  target.width = surface_width;
  target.height = surface_height;
  target.pitch = surface_pitch;
  target.bits_per_pixel = depth == 15 ? 16 : depth;
  target.palette_base = depth == 8 ? PALETTE_CUBE_BASE : 0;
  switch (depth) {
    case 8: target.red_mask = target.green_mask = target.blue_mask = 0; break;
    case 15: target.red_mask = 0x7C00, target.green_mask = 0x03E0, target.blue_mask = 0x001F; break;
    case 16: target.red_mask = 0xF800, target.green_mask = 0x07E0, target.blue_mask = 0x001F; break;
    default: target.red_mask = 0xFF0000, target.green_mask = 0x00FF00, target.blue_mask = 0x0000FF; break;
  }
  if (host_svexo_mode) {
    target.green_mask &= target.green_mask >> 2;
    target.blue_mask &= target.blue_mask >> 1;
  }
  target.flags = screen_size == 1 ? 0 : screen_size == 2 ? FRAME_DOUBLE : FRAME_DOUBLE | FRAME_SCANLINES;

  if (frontend_frame_out(&target) != 0) {
    host_skipped_frames++;
    return;
  }
  upload();
  show_texture();
  picture_shown = 1;
  if (sdl_test.hold_after > 0 && presented_frames >= sdl_test.hold_after) hold_picture(frame);
}
