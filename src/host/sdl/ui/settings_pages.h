// The settings pages drawn inside the SDL window: the same pages, rows and
// kinds of control as the Windows settings sheet, taken from the core's page
// tables. Opening begins an edit of the settings; OK applies once, Cancel (or
// closing the pages) leaves every setting as it was.
#pragma once
#include "frontend/types.h"

void settings_pages_open();            // begin an edit and show the pages
bool settings_pages_visible();
void settings_pages_draw();            // call inside an ImGui frame while visible
// The window size that shows every page whole: its widest row and tab titles,
// its longest page.
void settings_pages_room(float *width, float *height);
// A key box is waiting to be bound: the host passes the next key or joystick
// button (a virtual-key number, joystick buttons 256..511) to settings_pages_key
// instead of the game.
bool settings_pages_wants_key();
void settings_pages_key(s32 virtual_key);
