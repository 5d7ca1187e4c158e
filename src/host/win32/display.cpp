// The display back ends' shared part (the choice of back end, window styles and
// sizing, the full-screen menu bar) and the GDI back end: a device-independent
// bitmap section the frame writers fill, copied to the window or the full
// screen by a block copy or a stretching copy.
#include <cstring>

#include "frontend/frame.h"
#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "host/win32/win32_host.h"

s32 display_full_screen = 0;
s32 display_menu_revealed = 0;
// The back end to close: 0 for GDI, 1 for DirectDraw, -1 for none.
s32 display_method_open = -1;
PresentFacts present_facts = {};

// The unscaled picture size, from which gdi_present works out the centred rectangle.
static s32 source_width = 256, source_height = 240;
static s32 presented = 0;

// Doubled with scanlines also counts as 2, so surfaces have room for what size_flags asks of the
// writers.
s32 display_scale() { return settings_active[SLOT_DISPLAY_SCREEN_SIZE] == 1 ? 1 : 2; }
s32 display_menu_height() { return GetSystemMetrics(SM_CYMENU); }

// Indexed by the kind given to display_set_window_style: 0 fixed size, 1 sizable for stretching, 2
// borderless for full screen.
static const DWORD window_styles[3] = {
    WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
    WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_MAXIMIZEBOX,
    WS_POPUP | WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX,
};

void display_set_window_style(s32 kind) {
  if (!host_main_window) return;
  SetWindowLongA(host_main_window, GWL_STYLE, (LONG)window_styles[kind]);
  // Windows keeps using the old frame measurements after a style change until SWP_FRAMECHANGED
  // makes it work them out again.
  SetWindowPos(host_main_window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The window sized so that its client area is exactly width x height, menu bar
// included (a narrow window may wrap the bar onto two lines: measured and corrected).
void display_size_client(s32 width, s32 height) {
  if (!host_main_window) return;
  // The first pass resizes unconditionally. The second measures again and acts only if the client
  // area missed the target, as when the menu bar wrapped.
  for (s32 pass = 0; pass < 2; pass++) {
    RECT window, client;
    GetWindowRect(host_main_window, &window);
    GetClientRect(host_main_window, &client);
    // A client rectangle starts at 0, so its right edge is its width. A 528-wide window with a 512
    // client, asked for 256, becomes 528 + 256 - 512 = 272.
    s32 w = (window.right - window.left) + width - client.right;
    s32 h = (window.bottom - window.top) + height - client.bottom;
    if (pass == 0 || client.right != width || client.bottom != height)
      SetWindowPos(host_main_window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

static void set_window_size(s32 width, s32 height) {
  if (host_main_window)
    SetWindowPos(host_main_window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The SVEXO tint: green narrowed to green AND (green >> 2), blue to blue AND (blue >> 1).
static void tint_masks(FrameTarget *t) {
  // An 8-bit target has no masks to narrow; gdi_build_palette darkens its colours instead.
  if (t->bits_per_pixel == 8) return;
  // For a 16-bit target green 0x07E0 becomes 0x01E0 and blue 0x001F becomes 0x000F, which lowers
  // their highest values.
  t->green_mask &= t->green_mask >> 2;
  t->blue_mask &= t->blue_mask >> 1;
}

static u32 size_flags() {
  switch (settings_active[SLOT_DISPLAY_SCREEN_SIZE]) {
    case 2: return FRAME_DOUBLE;
    case 3: return FRAME_DOUBLE | FRAME_SCANLINES;
  }
  return 0;
}

// The target's facts are recorded for skipped frames too; drawn is then 0 and the count stands
// still.
static void note_present(const FrameTarget &t, s32 drawn) {
  present_facts.width = t.width;
  present_facts.height = t.height;
  present_facts.bits = t.bits_per_pixel;
  present_facts.flags = (s32)t.flags;
  present_facts.drawn += drawn;
}

// ---------------------------------------------------------------------------
// GDI back end.

struct DibHeader {
  // BITMAPINFO declares a single colour. This gives room for a full 8-bit table, or for the three
  // masks that deeper formats keep in the same place.
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

static DibHeader dib;
static HBITMAP section = nullptr;
// Memory owned by section and gone once that is deleted, so the two are cleared together.
static void *section_bits = nullptr;
static s32 section_width = 0, section_height = 0;
static HPALETTE gdi_palette = nullptr;
static s32 gdi_depth = 8;
static s32 gdi_resolution = 640;
static s32 gdi_full_screen = 0;
static s32 gdi_mode_changed = 0;
// Height from the window's top edge to its client area, by which the full-screen window is pushed
// up to hide the menu bar.
static s32 gdi_menu_offset = 0;

// Meant for depth 8 only: it overwrites dib.colours, where depths 15, 16 and 32 hold their masks.
// It may run again while open, because gdi_present passes dib along with each copy.
void gdi_build_palette() {
  struct {
    WORD version, count;
    PALETTEENTRY entries[256];
  } log = {0x300, 256, {}};
  for (PALETTEENTRY &e : log.entries) e = {0, 0, 0, PC_NOCOLLAPSE};
  if (!gdi_palette && host_main_window) {
    // Realised once black so that the cube entries below are taken as new colours.
    HPALETTE black = CreatePalette((LOGPALETTE *)&log);
    HDC dc = GetDC(host_main_window);
    HPALETTE old = SelectPalette(dc, black, FALSE);
    RealizePalette(dc);
    // A palette still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectPalette(dc, old, FALSE);
    ReleaseDC(host_main_window, dc);
    DeleteObject(black);
  }
  s32 gm = host_svexo_mode ? 15 : 50, bm = host_svexo_mode ? 25 : 50;
  for (s32 i = 0; i < 216; i++) {
    // Six levels per colour make 216 entries, at 10 to 225. The last, i = 215, has level 5 three
    // times: (250, 250, 250) with steps of 50.
    s32 r = i % 6, g = i / 6 % 6, b = i / 36;
    log.entries[10 + i] = {(BYTE)(r * 50), (BYTE)(g * gm), (BYTE)(b * bm), PC_NOCOLLAPSE};
  }
  if (gdi_palette) DeleteObject(gdi_palette);
  gdi_palette = CreatePalette((LOGPALETTE *)&log);
  // The bitmap's own colour table holds the same colours, so truecolour screens
  // show the same picture as a palette screen.
  for (s32 i = 0; i < 256; i++)
    dib.colours[i] = {log.entries[i].peBlue, log.entries[i].peGreen, log.entries[i].peRed, 0};
}

static void release_section() {
  if (section) DeleteObject(section);
  section = nullptr;
  section_bits = nullptr;
}

// Needs the header fields that gdi_open fills in, as only width and height are set here. A failed
// section leaves section_bits null, which gdi_present checks.
void gdi_set_source_size(s32 width, s32 height) {
  source_width = width;
  source_height = height;
  release_section();
  s32 c = display_scale();
  bool stretch = settings_active[SLOT_DISPLAY_STRETCH] != 0;
  s32 w = c * width, h = c * height;
  // Places the box for the new size before its width and height are used below.
  if (skin_active) skin_place_screen(width, height);
  if (!stretch) {
    // Unstretched full screen gets a section as large as the screen, so the copy is one to one.
    if (gdi_full_screen) {
      w = gdi_resolution;
      h = gdi_resolution * 3 / 4;
    } else if (skin_active) {
      w = skin_box.width;
      h = skin_box.height;
    }
  }
  dib.header.biWidth = w;
  dib.header.biHeight = h;   // positive: rows bottom-up
  HDC dc = GetDC(host_main_window);
  section = CreateDIBSection(dc, (BITMAPINFO *)&dib, DIB_RGB_COLORS, &section_bits, nullptr, 0);
  ReleaseDC(host_main_window, dc);
  if (!section) section_bits = nullptr;
  section_width = w;
  section_height = h;
  // The window follows the picture only when neither the full screen nor a skin dictates its size.
  if (!gdi_full_screen && !skin_active) {
    if (stretch) {
      display_set_window_style(1);
      set_window_size(settings_active[SLOT_WINDOW_WIDTH], settings_active[SLOT_WINDOW_HEIGHT]);
    } else {
      display_set_window_style(0);
      display_size_client(c * width, c * height);
    }
  }
}

s32 gdi_open() {
  gdi_depth = settings_active[SLOT_DISPLAY_DEPTH];
  gdi_resolution = settings_active[SLOT_DISPLAY_RESOLUTION];
  gdi_full_screen = settings_active[SLOT_DISPLAY_SCREEN_MODE] == 1;
  s32 bits = gdi_depth == 15 ? 16 : gdi_depth;
  if (gdi_full_screen) {
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = (DWORD)gdi_resolution;
    mode.dmPelsHeight = (DWORD)(gdi_resolution * 3 / 4);
    mode.dmBitsPerPel = (DWORD)bits;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    // On failure gdi_mode_changed stays 0, so gdi_close leaves the display mode alone but still
    // restores the window.
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return -1;
    gdi_mode_changed = 1;
    display_full_screen = 1;
    display_set_window_style(2);
    SetWindowPos(host_main_window, HWND_TOP, 0, 0, gdi_resolution, gdi_resolution * 3 / 4, SWP_NOACTIVATE);
    // Moved up by the menu bar so that the client area covers the screen.
    RECT window;
    POINT origin = {0, 0};
    GetWindowRect(host_main_window, &window);
    ClientToScreen(host_main_window, &origin);
    // If the client area begins 20 rows below the window's top, the window moves to -20 and grows
    // from 480 to 500 rows.
    gdi_menu_offset = origin.y - window.top;
    SetWindowPos(host_main_window, HWND_TOP, 0, -gdi_menu_offset, gdi_resolution,
                 gdi_resolution * 3 / 4 + gdi_menu_offset, SWP_NOACTIVATE);
    display_menu_revealed = 0;
  } else {
    set_window_size(settings_active[SLOT_WINDOW_WIDTH], settings_active[SLOT_WINDOW_HEIGHT]);
    skin_load();
  }
  // Must precede both the masks and gdi_build_palette, which write into dib.
  std::memset(&dib, 0, sizeof dib);
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biPlanes = 1;
  dib.header.biBitCount = (WORD)bits;
  // With BI_BITFIELDS the three masks stand where the colour table would begin. Depth 24 has a
  // fixed layout and needs neither.
  u32 *masks = (u32 *)dib.colours;
  switch (gdi_depth) {
    case 15: masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F; break;
    case 16: masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F; break;
    case 32: masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF; break;
  }
  dib.header.biCompression = gdi_depth == 15 || gdi_depth == 16 || gdi_depth == 32 ? BI_BITFIELDS : BI_RGB;
  if (gdi_depth == 8) {
    dib.header.biClrUsed = 256;
    gdi_build_palette();
  }
  gdi_set_source_size(256, 240);
  // gdi_set_source_size reports nothing, so a missing section is the sign of failure.
  return section ? 0 : -1;
}

void gdi_close() {
  // A null mode returns to the desktop settings stored in the registry. This comes first, so the
  // window is restored on the normal desktop.
  if (gdi_mode_changed) ChangeDisplaySettingsA(nullptr, 0);
  gdi_mode_changed = 0;
  if (gdi_full_screen) {
    display_set_window_style(0);
    host_window_restore();
  }
  gdi_full_screen = 0;
  display_full_screen = 0;
  display_menu_revealed = 0;
  release_section();
  if (gdi_palette) DeleteObject(gdi_palette);
  gdi_palette = nullptr;
  skin_release();
}

s32 gdi_present() {
  if (!section_bits) return -1;
  RECT client;
  GetClientRect(host_main_window, &client);
  s32 c = display_scale();
  // Stretching in a plain window fills the whole client area; the other cases replace this
  // rectangle.
  RECT to = client;
  if (gdi_full_screen) {
    to = {0, 0, gdi_resolution, gdi_resolution * 3 / 4};
  } else if (skin_active) {
    to = {skin_box.left, skin_box.top, skin_box.left + skin_box.width, skin_box.top + skin_box.height};
  } else if (!settings_active[SLOT_DISPLAY_STRETCH]) {
    s32 w = c * source_width, h = c * source_height;
    // Centres the picture: a 600-wide client and a 512-wide picture leave 44 on the left.
    to.left = (client.right - w) / 2;
    to.top = (client.bottom - h) / 2;
    to.right = to.left + w;
    to.bottom = to.top + h;
  }

  FrameTarget t = {};
  t.pixels = section_bits;
  t.width = section_width;
  t.height = section_height;
  t.bits_per_pixel = gdi_depth == 15 ? 16 : gdi_depth;
  // Bitmap rows are padded to 4 bytes. At 24 bits a width of 257 needs 771 bytes, and (6168 + 31)
  // / 32 * 4 gives 772.
  t.pitch = (t.bits_per_pixel * t.width + 31) / 32 * 4;
  t.palette_base = gdi_depth == 8 ? PALETTE_CUBE_BASE : 0;
  const u32 *masks = (const u32 *)dib.colours;
  // The masks are read only for depths that stored them; at depth 8 the same bytes are palette
  // colours.
  if (gdi_depth == 15 || gdi_depth == 16 || gdi_depth == 32) {
    t.red_mask = masks[0], t.green_mask = masks[1], t.blue_mask = masks[2];
  } else if (gdi_depth == 24) {
    t.red_mask = 0xFF0000, t.green_mask = 0x00FF00, t.blue_mask = 0x0000FF;
  }
  if (host_svexo_mode) tint_masks(&t);
  // The positive biHeight puts the last picture row first in memory, so the writers must be told
  // to fill upwards.
  t.flags = FRAME_BOTTOM_UP | size_flags();
  // A skipped frame returns before any drawing, and the window keeps its last picture.
  if (frontend_frame_out(&t) != 0) {
    host_skipped_frames++;
    note_present(t, 0);
    return -1;
  }
  note_present(t, 1);
  HDC dc = GetDC(host_main_window);
  HPALETTE old = nullptr;
  // Without realising the palette first, an 8-bit screen would match the cube to whatever colours
  // are current.
  if (gdi_depth == 8 && gdi_palette) {
    old = SelectPalette(dc, gdi_palette, FALSE);
    RealizePalette(dc);
  }
  SetStretchBltMode(dc, settings_active[SLOT_DISPLAY_USE_HALFTONE] ? HALFTONE : COLORONCOLOR);
  s32 w = to.right - to.left, h = to.bottom - to.top;
  // Equal sizes take the plain copy; only a real change of size pays for stretching, where the
  // mode set above matters.
  if (w == section_width && h == section_height)
    SetDIBitsToDevice(dc, to.left, to.top, (DWORD)w, (DWORD)h, 0, 0, 0, (UINT)h, section_bits, (BITMAPINFO *)&dib,
                      DIB_RGB_COLORS);
  else
    StretchDIBits(dc, to.left, to.top, w, h, 0, 0, section_width, section_height, section_bits, (BITMAPINFO *)&dib,
                  DIB_RGB_COLORS, SRCCOPY);
  // Deselected again so that gdi_palette can be deleted later.
  if (old) SelectPalette(dc, old, FALSE);
  ReleaseDC(host_main_window, dc);
  return 0;
}

void gdi_move_window(s32 left, s32 top) {
  // A full-screen window must keep its place, since moving it would upset the offset that hides
  // the menu bar.
  if (host_main_window && !display_full_screen)
    SetWindowPos(host_main_window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void gdi_menu_show() {
  if (!gdi_full_screen) return;
  display_menu_revealed = 1;
  // Moving the window back to row 0 brings the menu bar onto the screen. The picture is drawn in
  // client coordinates and moves down with it.
  SetWindowPos(host_main_window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void gdi_menu_hide() {
  display_menu_revealed = 0;
  if (gdi_full_screen)
    SetWindowPos(host_main_window, nullptr, 0, -gdi_menu_offset, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// The host.h entry points: the back end DisplayMethod names.

s32 host_display_open() {
  // Any setting other than 1 selects GDI.
  s32 method = settings_active[SLOT_DISPLAY_METHOD] == 1 ? 1 : 0;
  // Marked open even when it fails: the settings store closes a failed open
  // before it falls back, and the close must reach the same back end.
  display_method_open = method;
  return method == 1 ? ddraw_open() : gdi_open();
}

void host_display_close() {
  // Goes by what was opened, not by the setting, which may have changed since. The reset to -1
  // makes a second close do nothing.
  if (display_method_open == 1) ddraw_close();
  else if (display_method_open == 0) gdi_close();
  display_method_open = -1;
}

void host_display_resize(s32 width, s32 height) {
  source_width = width;
  source_height = height;
  if (display_method_open == 1) ddraw_set_source_size(width, height);
  else if (display_method_open == 0) gdi_set_source_size(width, height);
}

void host_present() {
  // Counts calls, not pictures: it also rises when the frame is skipped or no display is open.
  presented++;
  win32_test_frame(presented);
  if (display_method_open == 1) ddraw_present();
  else if (display_method_open == 0) gdi_present();
}

void host_menu_show() {
  if (display_method_open == 1) ddraw_menu_show();
  else if (display_method_open == 0) gdi_menu_show();
  // The cursor is shown even with no display open; host_menu_hide leaves it as it is.
  host_cursor_show();
}

void host_menu_hide() {
  if (display_method_open == 1) ddraw_menu_hide();
  else if (display_method_open == 0) gdi_menu_hide();
}
