// The SDL display back end: a memory surface that the frame writers fill
// through a FrameTarget at the depth the settings ask (8 bits through the
// colour cube palette, 15, 16, 24 or 32), copied into a streaming texture and
// scaled onto the window or the full screen.
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "frontend/font.h"
#include "frontend/frame.h"
#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "host/sdl/layout.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/ui/ui.h"

s32 sdl_full_screen = 0;

static SDL_Renderer *renderer = nullptr;
static SDL_Texture *texture = nullptr;
static s32 display_is_open = 0;
static DisplayChoice choice = {};
static DisplayLayout layout = {};
// While the menus or dialogs need more room than the window has, the window
// grows around them and the picture is shown centred in it.
static s32 grown = 0;
static s32 source_width = 256, source_height = 240;
static u8 *surface = nullptr;     // the frame writers' memory surface (kept between frames)
static u32 palette[256];          // 8 bits: surface index -> ARGB
static s32 picture_shown = 0;     // the texture holds a presented picture
static s32 presented_frames = 0;  // every present call (the test hooks count them)
static s32 holding = 0;
static u32 last_shown_ms = 0;     // when the window was last drawn

// Full screen keeps the desktop's mode: a borderless window covers the display
// and the full-screen-sized picture is scaled to it, keeping its 4:3 shape. This
// works with and without a window manager.
static s32 enter_full_screen() {
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl_window), &bounds) != 0) return -1;
  SDL_SetWindowBordered(sdl_window, SDL_FALSE);
  SDL_SetWindowResizable(sdl_window, SDL_FALSE);
  SDL_SetWindowPosition(sdl_window, bounds.x, bounds.y);
  SDL_SetWindowSize(sdl_window, bounds.w, bounds.h);
  SDL_RaiseWindow(sdl_window);
  return 0;
}

static void leave_full_screen() { SDL_SetWindowBordered(sdl_window, SDL_TRUE); }

static u32 texture_format() {
  switch (choice.depth) {
    case 15: return SDL_PIXELFORMAT_RGB555;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24;      // bytes blue, green, red: red at the top of the value
    default: return SDL_PIXELFORMAT_ARGB8888;   // 32 bits, and 8 bits after the palette look-up
  }
}

static void release_surface() {
  if (texture) SDL_DestroyTexture(texture);
  texture = nullptr;
  std::free(surface);
  surface = nullptr;
  picture_shown = 0;
}

static DisplayChoice current_choice() {
  DisplayChoice c;
  c.depth = settings_active[SLOT_DISPLAY_DEPTH];
  c.screen_size = settings_active[SLOT_DISPLAY_SCREEN_SIZE];
  c.stretch = settings_active[SLOT_DISPLAY_STRETCH] != 0;
  c.full_screen = settings_active[SLOT_DISPLAY_SCREEN_MODE] == 1;
  c.resolution = settings_active[SLOT_DISPLAY_RESOLUTION];
  c.window_width = settings_active[SLOT_WINDOW_WIDTH];
  c.window_height = settings_active[SLOT_WINDOW_HEIGHT];
  return c;
}

static s32 set_source_size(s32 width, s32 height) {
  grown = 0;   // the window gets its size from the layout below
  source_width = width;
  source_height = height;
  release_surface();
  // The screen size and stretch switch may change without a reopen.
  DisplayChoice now = current_choice();
  choice.screen_size = now.screen_size;
  choice.stretch = now.stretch;
  choice.window_width = now.window_width;
  choice.window_height = now.window_height;
  layout = display_layout(choice, width, height, 0);
  const FrameTarget &t = layout.target;
  surface = (u8 *)std::calloc((size_t)t.pitch * t.height, 1);
  if (!surface) return -1;
  texture = SDL_CreateTexture(renderer, texture_format(), SDL_TEXTUREACCESS_STREAMING, t.width, t.height);
  if (!texture) {
    std::fprintf(stderr, "vexo: cannot create the picture texture: %s\n", SDL_GetError());
    return -1;
  }
  SDL_RenderSetLogicalSize(renderer, layout.logical_width, layout.logical_height);
  if (!choice.full_screen) {
    SDL_SetWindowResizable(sdl_window, layout.resizable ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(sdl_window, layout.client_width, layout.client_height);
  }
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  return 0;
}

s32 host_display_open() {
  if (!sdl_window) return -1;
  if (display_is_open || renderer) host_display_close();
  choice = current_choice();
  if (!display_choice_valid(choice)) return -1;
  sdl_full_screen = choice.full_screen;
  if (sdl_full_screen && enter_full_screen() != 0) {
    std::fprintf(stderr, "vexo: cannot switch to full screen: %s\n", SDL_GetError());
    sdl_full_screen = 0;
    return -1;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, settings_active[SLOT_DISPLAY_USE_HALFTONE] ? "linear" : "nearest");
  u32 flags = settings_active[SLOT_DISPLAY_WAIT_VSYNC] ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer = SDL_CreateRenderer(sdl_window, -1, flags);
  if (!renderer) renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    std::fprintf(stderr, "vexo: cannot create a renderer: %s\n", SDL_GetError());
    return -1;
  }
  ui_attach_renderer(renderer);
  display_build_palette(palette, host_svexo_mode);
  display_is_open = 1;
  return set_source_size(source_width, source_height);
}

void host_display_close() {
  release_surface();
  ui_detach_renderer();
  if (renderer) SDL_DestroyRenderer(renderer);
  renderer = nullptr;
  display_is_open = 0;
  grown = 0;
  if (sdl_window) {
    if (sdl_full_screen) leave_full_screen();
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

static WindowBox own_box = {}, grown_box = {};   // while grown: the window's own box and the grown one

static WindowBox window_box() {
  WindowBox box = {};
  SDL_GetWindowPosition(sdl_window, &box.x, &box.y);
  SDL_GetWindowSize(sdl_window, &box.w, &box.h);
  return box;
}

static bool same_box(const WindowBox &a, const WindowBox &b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

static void place_window(const WindowBox &box, const WindowBox &from) {
  if (box.w != from.w || box.h != from.h) SDL_SetWindowSize(sdl_window, box.w, box.h);
  if (box.x != from.x || box.y != from.y) SDL_SetWindowPosition(sdl_window, box.x, box.y);
}

// After a frame: grow the window to the room its controls need, or give it its
// own box back once none shows. It only grows while they show, so a menu that
// closes does not shake the window. Full screen already has the whole screen.
static void fit_window_to_controls() {
  if (!sdl_window || sdl_full_screen) return;
  s32 need_w = 0, need_h = 0;
  ui_controls_room(&need_w, &need_h);
  if (need_w <= 0 || need_h <= 0) {
    if (grown) place_window(own_box, window_box());
    grown = 0;
    return;
  }
  WindowBox now = grown ? grown_box : window_box();
  if (need_w <= now.w && need_h <= now.h) return;
  SDL_Rect usable = {0, 0, 1 << 15, 1 << 15};
  SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(sdl_window), &usable);
  WindowBox box = controls_window_box(now, need_w, need_h, {usable.x, usable.y, usable.w, usable.h});
  if (same_box(box, now)) return;
  if (!grown) own_box = now;
  place_window(box, window_box());
  grown_box = box;
  grown = 1;
}

s32 sdl_display_window_grown() { return grown; }

static void show_texture() {
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (grown) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    WindowBox p = picture_box(own_box.w, own_box.h, w, h);
    SDL_Rect place = {p.x, p.y, p.w, p.h};
    SDL_RenderCopy(renderer, texture, nullptr, &place);
  } else {
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  }
  ui_render(renderer);   // the menus and dialogs over the picture, on the window only
  fit_window_to_controls();   // for the next frame
  SDL_RenderPresent(renderer);
  last_shown_ms = SDL_GetTicks();
}

s32 sdl_display_show_controls() {
  if (!display_is_open || !texture) return -1;
  show_texture();
  return 0;
}

// A renderer that lost its textures (a graphics device reset) gets a fresh
// surface and texture; the next drawn frame fills them again.
void sdl_display_restore() {
  if (!display_is_open) return;
  ui_attach_renderer(renderer);   // the controls' font texture is lost too
  set_source_size(source_width, source_height);
}

void sdl_display_redraw() {
  if (display_is_open && texture && picture_shown) show_texture();
}

static void upload(const u8 *pixels_in) {
  const FrameTarget &t = layout.target;
  if (choice.depth != 8) {
    SDL_UpdateTexture(texture, nullptr, pixels_in, t.pitch);
    return;
  }
  void *pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  for (s32 y = 0; y < t.height; y++) {
    const u8 *in = pixels_in + (s64)y * t.pitch;
    u32 *out = (u32 *)((u8 *)pixels + (s64)y * pitch);
    for (s32 x = 0; x < t.width; x++) out[x] = palette[in[x]];
  }
  SDL_UnlockTexture(texture);
}

void sdl_display_keep_drawn() {
  if (!display_is_open || !surface || !texture || holding || SDL_GetTicks() - last_shown_ms < 100) return;
  if (osd_message && osd_message_frames > 0) {
    // On a copy: the surface keeps the picture the next frame builds on.
    FrameTarget target = layout.target;
    std::vector<u8> copy(surface, surface + (size_t)target.pitch * target.height);
    target.pixels = copy.data();
    osd_draw_text(&target, 8, 8, osd_message, osd_colours);
    upload(copy.data());
  }
  show_texture();
}

// Test hook: keep the drawn picture on the window until the window is closed,
// so that an outside tool can photograph it.
static void hold_picture(s32 frame) {
  holding = 1;
  if (sdl_test.ready_file) {
    if (FILE *f = std::fopen(sdl_test.ready_file, "w")) {
      std::fprintf(f, "frame=%d width=%d height=%d\n", frame, layout.target.width, layout.target.height);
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
  s32 frame = presented_frames++;
  if (sdl_test.quit_after > 0 && presented_frames == sdl_test.quit_after) {
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
  if (!display_is_open || !surface || !texture || holding) return;

  FrameTarget target = layout.target;
  target.pixels = surface;
  if (host_svexo_mode) display_tint_masks(&target);   // the mode flips from frame to frame
  if (frontend_frame_out(&target) != 0) {
    host_skipped_frames++;
    return;
  }
  upload(surface);
  show_texture();
  picture_shown = 1;
  if (sdl_test.hold_after > 0 && presented_frames >= sdl_test.hold_after) hold_picture(frame);
}
