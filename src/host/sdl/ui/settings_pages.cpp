// Placeholder until the in-window settings pages are drawn: opening shows nothing.
#include "host/sdl/ui/settings_pages.h"

void settings_pages_open() {}
bool settings_pages_visible() { return false; }
void settings_pages_draw() {}
bool settings_pages_wants_key() { return false; }
void settings_pages_key(s32) {}
