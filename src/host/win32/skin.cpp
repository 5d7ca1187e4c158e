// The skin window: a bitmap that gives the windowed main window its outline
// (pure green cut out through a window region) and marks with magenta where
// the game picture goes. Parsing and bounds are in skin_parse.cpp.
#include <cstdio>
#include <vector>

#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/settings.h"
#include "host/win32/skin_parse.h"
#include "host/win32/win32_host.h"

// Loads the bitmap, shapes the main window with it and paints it. skin_load reads the file, has
// skin_parse fill shape, then builds the window region; skin_draw later paints from the same file
// bytes. skin_active gates drawing and placement, so shape and skin_data are used only after a
// load has succeeded.
s32 skin_active = 0;
SkinBox skin_box = {0, 0, 256, 240};

// The whole file stays in memory because skin_draw takes the header, colours and pixels straight
// from it; shape.pixel_offset is an offset into these bytes.
static std::vector<u8> skin_data;
static SkinShape shape;

// Removes the region only when a skin had set one. The window's style and size stay as skin_load
// left them.
void skin_release() {
  if (skin_active && host_main_window) SetWindowRgn(host_main_window, nullptr, TRUE);
  skin_data.clear();
  skin_data.shrink_to_fit();
  skin_active = 0;
  skin_box = {0, 0, 256, 240};
}

// May leave skin_data partly filled on a short read, so the caller releases it on failure.
static bool read_whole(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size > 0 && size <= SKIN_FILE_LIMIT && std::fseek(f, 0, SEEK_SET) == 0) {
      skin_data.resize((size_t)size);
      ok = std::fread(skin_data.data(), 1, (size_t)size, f) == (size_t)size;
    }
  }
  std::fclose(f);
  return ok;
}

// Returns 1 with the skin shown, -1 otherwise. The old skin goes first, so a failed load leaves
// none.
s32 skin_load() {
  skin_release();
  const char *path = setting_paths[PATH_SKIN_FILE];
  if (!path[0] || !host_main_window) return -1;
  if (!read_whole(path)) {
    skin_release();
    return -1;
  }
  s32 r = skin_parse(skin_data.data(), (s64)skin_data.size(), &shape);
  if (r == SKIN_TOO_LARGE) {
    if (win32_english()) host_message_box("Bitmap size exceeds 1280x1024.", "Load Error", HOST_MB_OK);
    else host_message_box("画像のサイズが 1280x1024 を超えています。", "ビットマップ読み込みエラー", HOST_MB_OK);
  }
  if (r != SKIN_OK) {
    skin_release();
    return -1;
  }
  // No caption and no frame; the menu bar stays above the client area.
  SetWindowLongA(host_main_window, GWL_STYLE, (LONG)(WS_POPUP | WS_VISIBLE));
  // A changed frame style takes effect only with SWP_FRAMECHANGED, and the client size set next
  // depends on it.
  SetWindowPos(host_main_window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  display_size_client(shape.width, shape.height);
  RECT window;
  POINT origin = {0, 0};
  GetWindowRect(host_main_window, &window);
  ClientToScreen(host_main_window, &origin);
  // Window regions are measured from the window's corner, not the client area's: with the window
  // top at 100 and the client origin at 120, t is 20 and bitmap row 5 becomes region row 25.
  s32 t = origin.y - window.top, l = origin.x - window.left;

  HRGN region = CreateRectRgn(l, t, l + shape.width, t + shape.height);
  if (!shape.cut.empty()) {
    // All green runs as one region, taken out in one step.
    std::vector<u8> data(sizeof(RGNDATAHEADER) + shape.cut.size() * sizeof(RECT));
    RGNDATA *rd = (RGNDATA *)data.data();
    rd->rdh.dwSize = sizeof(RGNDATAHEADER);
    rd->rdh.iType = RDH_RECTANGLES;
    rd->rdh.nCount = (DWORD)shape.cut.size();
    rd->rdh.nRgnSize = (DWORD)(shape.cut.size() * sizeof(RECT));
    rd->rdh.rcBound = {l, t, l + shape.width, t + shape.height};
    RECT *rects = (RECT *)rd->Buffer;
    for (size_t i = 0; i < shape.cut.size(); i++) {
      const SkinRun &run = shape.cut[i];
      // Rectangles exclude their right and bottom edges, which matches run.right; a single row
      // therefore needs row + 1.
      rects[i] = {l + run.left, t + run.row, l + run.right, t + run.row + 1};
    }
    HRGN green = ExtCreateRegion(nullptr, (DWORD)data.size(), rd);
    if (green) {
      CombineRgn(region, region, green, RGN_DIFF);
      DeleteObject(green);
    }
  }
  SetWindowRgn(host_main_window, region, TRUE);   // the window owns the region now
  skin_box = {shape.box_left, shape.box_top, shape.box_width, shape.box_height};
  // Must be set before skin_place_screen, which otherwise returns without computing the box.
  skin_active = 1;
  skin_place_screen(256, 240);
  InvalidateRect(host_main_window, nullptr, TRUE);
  return 1;
}

void skin_place_screen(s32 source_width, s32 source_height) {
  if (!skin_active) return;
  skin_box_for_source(shape, display_scale(), source_width, source_height, &skin_box.left, &skin_box.top,
                      &skin_box.width, &skin_box.height);
}

s32 skin_draw(HDC dc) {
  if (!skin_active || skin_data.empty()) return -1;
  const u8 *file = skin_data.data();
  // The BITMAPINFO begins after the 14-byte file header.
  const BITMAPINFO *info = (const BITMAPINFO *)(file + 14);
  SetDIBitsToDevice(dc, 0, 0, (DWORD)shape.width, (DWORD)shape.height, 0, 0, 0, (UINT)shape.height,
                    file + shape.pixel_offset, info, DIB_RGB_COLORS);
  return 0;
}
