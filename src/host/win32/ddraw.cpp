// The DirectDraw back end: DDRAW.DLL loaded at run time from the system folder;
// exclusive full screen with a flipped back buffer, or a windowed primary
// surface with a clipper; an off-screen source surface that the frame writers
// fill through a FrameTarget, blitted to the screen.
#include <windows.h>
#include <ddraw.h>

#include <cstring>

#include "frontend/frame.h"
#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "host/win32/win32_host.h"

typedef HRESULT(WINAPI *DirectDrawCreateFn)(GUID *, LPDIRECTDRAW *, IUnknown *);

// Loaded by the first ddraw_open and kept through ddraw_close, so later opens reuse it. It is null
// whenever ddraw_create could not be found.
static HMODULE ddraw_library = nullptr;
static DirectDrawCreateFn ddraw_create = nullptr;
static IDirectDraw *dd = nullptr;
static IDirectDrawSurface *primary = nullptr;
static IDirectDrawSurface *back_buffer = nullptr;   // full screen: attached to the primary
static IDirectDrawSurface *source = nullptr;        // what the frame writers fill
// Nonzero while source merely borrows back_buffer. It must then be dropped without a Release,
// which would take a reference that source does not own.
static s32 source_is_back_buffer = 0;
static IDirectDrawClipper *clipper = nullptr;
static IDirectDrawPalette *dd_palette = nullptr;
static HPALETTE window_palette = nullptr;
static s32 dd_full = 0;
static s32 dd_resolution = 640;
static s32 dd_width = 256, dd_height = 240;   // source picture size
// The size asked for when source was set up, which copy_to_screen uses as its default source
// rectangle.
static s32 surface_width = 0, surface_height = 0;
static s32 dd_mode_set = 0;
static DDPIXELFORMAT format = {};

// Null is skipped and the pointer is cleared afterwards, so ddraw_close can run after a
// half-finished open or twice in a row.
static void release(IUnknown **p) {
  if (*p) (*p)->Release();
  *p = nullptr;
}
#define RELEASE(p) release((IUnknown **)&(p))

static u32 size_flags() {
  switch (settings_active[SLOT_DISPLAY_SCREEN_SIZE]) {
    case 2: return FRAME_DOUBLE;
    case 3: return FRAME_DOUBLE | FRAME_SCANLINES;
  }
  return 0;
}

// Null rectangles mean the whole surface. In a window the clipper attached to primary keeps the
// black inside the window's visible area.
static void fill(IDirectDrawSurface *s) {
  if (!s) return;
  DDBLTFX fx = {};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0;
  s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void ddraw_clear() {
  fill(primary);
  if (source && source != primary) fill(source);
  // The fill of primary has also painted over the skin around the picture, so the window is asked
  // to repaint it.
  if (skin_active) InvalidateRect(host_main_window, nullptr, FALSE);
}

static IDirectDrawSurface *create_offscreen(s32 w, s32 h, bool system_memory) {
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (system_memory ? DDSCAPS_SYSTEMMEMORY : 0);
  // A zero or negative size becomes 1, because DirectDraw does not create an empty surface. Null
  // is returned only after the retry has failed too.
  d.dwWidth = (DWORD)(w > 0 ? w : 1);
  d.dwHeight = (DWORD)(h > 0 ? h : 1);
  IDirectDrawSurface *s = nullptr;
  if (FAILED(dd->CreateSurface(&d, &s, nullptr))) {
    // Video memory may be short: system memory always works.
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    if (FAILED(dd->CreateSurface(&d, &s, nullptr))) return nullptr;
  }
  return s;
}

void ddraw_set_source_size(s32 width, s32 height) {
  dd_width = width;
  dd_height = height;
  if (!dd) return;
  // The old surface goes before a new one is made, which frees its video memory for the next
  // request. A borrowed back buffer is only forgotten.
  if (!source_is_back_buffer) RELEASE(source);
  source = nullptr;
  source_is_back_buffer = 0;
  s32 c = display_scale();
  bool stretch = settings_active[SLOT_DISPLAY_STRETCH] != 0;
  // Must run before skin_box is read below, since the box depends on the new picture size.
  if (skin_active) skin_place_screen(width, height);
  if (dd_full) {
    if (stretch) {
      // The surface holds just the scaled picture, and copy_to_screen stretches it. At scale 2 a
      // 256 x 240 picture needs 512 x 480.
      source = create_offscreen(c * width, c * height, false);
      surface_width = c * width, surface_height = c * height;
    } else {
      // The picture is written straight into the back buffer, centred by the writers.
      source = back_buffer;
      source_is_back_buffer = 1;
      // Modes are taken as 4:3, so a width of 640 gives 480 lines.
      surface_width = dd_resolution, surface_height = dd_resolution * 3 / 4;
    }
  } else {
    s32 w = c * width, h = c * height;
    // Without stretching the surface is as large as the skin's box, so the copy to the screen is
    // one to one.
    if (skin_active && !stretch) w = skin_box.width, h = skin_box.height;
    source = create_offscreen(w, h, settings_active[SLOT_DISPLAY_USE_SYSTEM_MEMORY] != 0);
    surface_width = w, surface_height = h;
    if (!skin_active) {
      if (stretch) {
        display_set_window_style(1);
        SetWindowPos(host_main_window, nullptr, 0, 0, settings_active[SLOT_WINDOW_WIDTH],
                     settings_active[SLOT_WINDOW_HEIGHT], SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        display_set_window_style(0);
        display_size_client(c * width, c * height);
      }
    }
  }
  // A new surface has undefined contents, and the screen may still show a picture of the old size.
  // Both are blacked before the next frame.
  ddraw_clear();
}

static s32 build_palette() {
  PALETTEENTRY entries[256];
  HDC dc = GetDC(nullptr);
  // Entries outside the colour cube keep the system's own colours, so the rest of the desktop
  // changes as little as possible.
  UINT got = GetSystemPaletteEntries(dc, 0, 256, entries);
  ReleaseDC(nullptr, dc);
  if (got == 0) {
    // A truecolour desktop has no system palette: start from black.
    for (PALETTEENTRY &e : entries) e = {0, 0, 0, 0};
  }
  // Smaller steps darken green and blue in this mode: their top levels are 75 and 125 instead of
  // 250. The palette thus carries the tint that ddraw_present applies through masks at other
  // depths.
  s32 gm = host_svexo_mode ? 15 : 50, bm = host_svexo_mode ? 25 : 50;
  for (s32 i = 0; i < 216; i++) {
    // Red changes fastest, then green, then blue. With steps of 50, i = 100 gives levels 4, 4, 2,
    // so entry 110 is (200, 200, 100).
    s32 r = i % 6, g = i / 6 % 6, b = i / 36;
    entries[10 + i] = {(BYTE)(r * 50), (BYTE)(g * gm), (BYTE)(b * bm), PC_NOCOLLAPSE};
  }
  // Exclusive mode owns the hardware palette and attaches one to primary. A window shares it with
  // other programs and has to go through a GDI palette.
  if (dd_full) {
    if (FAILED(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &dd_palette, nullptr))) return -1;
    if (FAILED(primary->SetPalette(dd_palette))) return -1;
    return 0;
  }
  // Laid out like LOGPALETTE, which declares room for one entry only. 0x300 is the version Windows
  // expects there.
  struct {
    WORD version, count;
    PALETTEENTRY e[256];
  } log = {0x300, 256, {}};
  std::memcpy(log.e, entries, sizeof entries);
  window_palette = CreatePalette((LOGPALETTE *)&log);
  if (!window_palette) return -1;
  HDC wdc = GetDC(host_main_window);
  SelectPalette(wdc, window_palette, FALSE);
  RealizePalette(wdc);
  ReleaseDC(host_main_window, wdc);
  return 0;
}

// A failure returns -1 at once and leaves what was made so far in the static pointers. ddraw_close
// must follow to release it and to put the mode and window back.
s32 ddraw_open() {
  if (!ddraw_library) {
    ddraw_library = win32_load_library("DDRAW.DLL");
    ddraw_create = ddraw_library ? (DirectDrawCreateFn)(void *)GetProcAddress(ddraw_library, "DirectDrawCreate")
                                 : nullptr;
    if (!ddraw_create) {
      win32_error_box("GetProcAddress : DirectDrawCreate", "関数 DirectDrawCreate が見つかりません");
      if (ddraw_library) FreeLibrary(ddraw_library);
      // Cleared so that the next open tries the load again instead of calling a null ddraw_create.
      ddraw_library = nullptr;
      return -1;
    }
  }
  dd_full = settings_active[SLOT_DISPLAY_SCREEN_MODE] == 1;
  dd_resolution = settings_active[SLOT_DISPLAY_RESOLUTION];
  s32 depth = settings_active[SLOT_DISPLAY_DEPTH];
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  if (dd_full) {
    display_full_screen = 1;
    display_menu_revealed = 0;
    display_set_window_style(2);
    SetWindowPos(host_main_window, HWND_TOP, 0, 0, dd_resolution, dd_resolution * 3 / 4, SWP_NOACTIVATE);
    if (FAILED(ddraw_create(nullptr, &dd, nullptr))) return -1;
    if (FAILED(dd->SetCooperativeLevel(host_main_window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) return -1;
    // Depth 15 is requested as 16 bits per pixel. The writers still get the right layout, because
    // ddraw_present takes the masks from the locked surface.
    if (FAILED(dd->SetDisplayMode((DWORD)dd_resolution, (DWORD)(dd_resolution * 3 / 4), (DWORD)(depth == 15 ? 16 : depth))))
      return -1;
    // Set only after the mode change succeeded, so ddraw_close restores the desktop mode only when
    // there is something to restore.
    dd_mode_set = 1;
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.dwBackBufferCount = 1;
    if (FAILED(dd->CreateSurface(&d, &primary, nullptr))) return -1;
    DDSCAPS caps = {DDSCAPS_BACKBUFFER};
    if (FAILED(primary->GetAttachedSurface(&caps, &back_buffer))) return -1;
  } else {
    display_full_screen = 0;
    display_set_window_style(0);
    SetWindowPos(host_main_window, nullptr, 0, 0, settings_active[SLOT_WINDOW_WIDTH],
                 settings_active[SLOT_WINDOW_HEIGHT], SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Comes before ddraw_set_source_size, which chooses the surface and window size by
    // skin_active.
    skin_load();
    if (FAILED(ddraw_create(nullptr, &dd, nullptr))) return -1;
    if (FAILED(dd->SetCooperativeLevel(host_main_window, DDSCL_NORMAL))) return -1;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (FAILED(dd->CreateSurface(&d, &primary, nullptr))) return -1;
    if (FAILED(dd->CreateClipper(0, &clipper, nullptr))) return -1;
    // The clipper follows the window, so blits to the shared desktop surface do not cover windows
    // lying on top.
    if (FAILED(clipper->SetHWnd(0, host_main_window)) || FAILED(primary->SetClipper(clipper))) return -1;
  }
  format = {};
  format.dwSize = sizeof format;
  if (FAILED(primary->GetPixelFormat(&format))) return -1;
  if (format.dwRGBBitCount == 8 && build_palette() != 0) return -1;
  ddraw_set_source_size(256, 240);
  // ddraw_set_source_size returns nothing, so a failed surface shows up only as a null source.
  if (!source) return -1;
  RedrawWindow(host_main_window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
  return 0;
}

void ddraw_close() {
  // Surfaces, palette and clipper are released before dd, the object that created them, and dd is
  // still needed to restore the mode.
  if (!source_is_back_buffer) RELEASE(source);
  source = nullptr;
  source_is_back_buffer = 0;
  RELEASE(dd_palette);
  RELEASE(clipper);
  back_buffer = nullptr;   // released with the primary it is attached to
  RELEASE(primary);
  if (dd) {
    if (dd_mode_set) dd->RestoreDisplayMode();
    if (dd_full) dd->SetCooperativeLevel(host_main_window, DDSCL_NORMAL);
  }
  RELEASE(dd);
  dd_mode_set = 0;
  if (window_palette) DeleteObject(window_palette);
  window_palette = nullptr;
  skin_release();
  // dd_full tells which clean-up is due, so it is cleared only after this last use.
  if (dd_full) host_window_restore();
  dd_full = 0;
  display_full_screen = 0;
  display_menu_revealed = 0;
  display_set_window_style(0);
}

void ddraw_menu_show() {
  display_menu_revealed = 1;
  if (host_main_window) DrawMenuBar(host_main_window);
}

// No redraw is needed: the next copy_to_screen starts at row 0 again and paints over the bar.
void ddraw_menu_hide() { display_menu_revealed = 0; }

static bool restore_lost() {
  IDirectDrawSurface *s = dd_full ? primary : source;
  if (!s || FAILED(s->Restore())) return false;
  // Restoring a full-screen primary brings its attached back buffer along, so only a separate
  // source needs its own call. Restore returns memory, not pixels, hence the clear that follows.
  if (source && source != s && !source_is_back_buffer) source->Restore();
  ddraw_clear();
  return true;
}

static HRESULT copy_to_screen() {
  RECT client;
  GetClientRect(host_main_window, &client);
  s32 c = display_scale();
  bool stretch = settings_active[SLOT_DISPLAY_STRETCH] != 0;
  s32 menu = display_menu_revealed ? display_menu_height() : 0;
  if (dd_full) {
    if (stretch) {
      // The whole picture is squeezed into the rows below the menu bar, so nothing is cut off.
      RECT to = {0, menu, dd_resolution, dd_resolution * 3 / 4};
      return primary->Blt(&to, source, nullptr, DDBLT_WAIT, nullptr);
    }
    // Here the bottom rows are dropped instead. With 480 lines and a 20-line menu, rows 0 to 459
    // land at 20 to 479.
    RECT from = {0, 0, dd_resolution, dd_resolution * 3 / 4 - menu};
    // BltFast does not work on a surface with a clipper. Only the windowed branch attaches one, so
    // it can be used here.
    return primary->BltFast(0, (DWORD)menu, back_buffer, &from, DDBLTFAST_WAIT | DDBLTFAST_NOCOLORKEY);
  }
  // In a window primary is the whole desktop, so client positions have to be turned into screen
  // positions.
  POINT origin = {0, 0};
  ClientToScreen(host_main_window, &origin);
  RECT to, from = {0, 0, surface_width, surface_height};
  if (skin_active) {
    to = {origin.x + skin_box.left, origin.y + skin_box.top, origin.x + skin_box.left + skin_box.width,
          origin.y + skin_box.top + skin_box.height};
    if (stretch) from = {0, 0, c * dd_width, c * dd_height};
  } else if (stretch) {
    to = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  } else {
    to = {origin.x, origin.y, origin.x + c * dd_width, origin.y + c * dd_height};
    from = {0, 0, c * dd_width, c * dd_height};
  }
  return primary->Blt(&to, source, &from, DDBLT_WAIT, nullptr);
}

s32 ddraw_present() {
  if (!dd || !source || !primary) return -1;
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  // The writers need a plain memory pointer, which stays valid only until Unlock. A lost surface
  // is restored and locked once more, then the frame is given up.
  HRESULT r = source->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, nullptr);
  if (r == DDERR_SURFACELOST) {
    if (!restore_lost()) return -1;
    r = source->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, nullptr);
  }
  if (FAILED(r)) return -1;
  FrameTarget t = {};
  t.pixels = d.lpSurface;
  t.width = (s32)d.dwWidth;
  t.height = (s32)d.dwHeight;
  t.pitch = (s32)d.lPitch;
  t.bits_per_pixel = (s32)d.ddpfPixelFormat.dwRGBBitCount;
  t.palette_base = PALETTE_CUBE_BASE;
  t.red_mask = d.ddpfPixelFormat.dwRBitMask;
  t.green_mask = d.ddpfPixelFormat.dwGBitMask;
  t.blue_mask = d.ddpfPixelFormat.dwBBitMask;
  // At 8 bits the colours come from the palette, which build_palette has already tinted.
  if (host_svexo_mode && t.bits_per_pixel != 8) {
    t.green_mask &= t.green_mask >> 2;
    t.blue_mask &= t.blue_mask >> 1;
  }
  t.flags = size_flags();
  s32 skipped = frontend_frame_out(&t);
  // Must come before any blit, since a locked surface cannot be copied, and before the early
  // return for a skipped frame.
  source->Unlock(nullptr);
  present_facts.width = t.width;
  present_facts.height = t.height;
  present_facts.bits = t.bits_per_pixel;
  present_facts.flags = (s32)t.flags;
  // Nothing is copied for a skipped frame, so the screen keeps the last picture.
  if (skipped != 0) {
    host_skipped_frames++;
    return -1;
  }
  present_facts.drawn++;
  // Waiting for the start of the blank right before the copy keeps the picture from changing
  // halfway down the screen.
  if (settings_active[SLOT_DISPLAY_WAIT_VSYNC]) dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  r = copy_to_screen();
  if (r == DDERR_SURFACELOST && restore_lost()) r = copy_to_screen();
  return FAILED(r) ? -1 : 0;
}
