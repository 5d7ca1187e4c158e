// The SDL window's own controls, drawn with Dear ImGui over the game's picture
// (never into it: captures take the core's frame): the menu bar and the
// right-click popup, the file chooser and the settings pages. While a menu or
// one of them is open the game waits.
#pragma once
#include <SDL.h>

#include "frontend/types.h"

void ui_init(SDL_Window *window);          // once the window exists: context, fonts, event back end
void ui_shutdown();
void ui_attach_renderer(SDL_Renderer *renderer);   // each new renderer of the display
void ui_detach_renderer();
// Every window event passes here first; true when it was the controls' and
// the game must not see it.
bool ui_event(const SDL_Event &event);
// Draws the controls after the picture, before the present (nothing when none shows).
void ui_render(SDL_Renderer *renderer);
bool ui_modal();                           // a menu, the chooser or the settings pages are open
bool ui_showing();                         // anything of the controls is on the window
// The room in window pixels that the controls drawn in the last frame need
// (0 x 0 when none shows): while they show, the display grows a smaller window
// to hold them, and gives it its own size back after.
void ui_controls_room(s32 *width, s32 *height);

// What the controls do, in ui_menus.cpp and chooser.cpp.
void ui_menus_draw();                      // the bar and the popup of one frame
bool ui_menus_open();                      // a menu or a dialog is open
void ui_menus_key();                       // F10 / Escape open the bar, or close it
bool ui_menus_showing_items();             // a menu of the bar or the popup is open
bool ui_menus_escape();                    // closes the open menus; false when none is open
void ui_menus_popup();                     // the right button over the picture
void ui_run_pending();                     // after a frame: the command or file chosen in it
void ui_menus_mouse(s32 y, bool inside);   // where the mouse is: near the top shows the bar
void ui_menus_room(float *width, float *height);   // of the bar and the open menus, after a frame

// Test hook: the rectangles of the controls drawn in the last frame, one per line
// ("<kind> <id> <x> <y> <w> <h> <checked> <label>"), written to VEXO_TEST_UI_LAYOUT.
// place (may be null) is the top left corner to report instead of the last item's.
struct ImVec2;
void ui_layout_add(const char *kind, s32 id, const char *label, s32 checked, const ImVec2 *place = nullptr);
