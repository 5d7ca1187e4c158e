// The characters the window's font is loaded with: a font atlas holds only the
// glyphs of the ranges it was built from, so every letter the menus, pages and
// key names use must be in them.
#pragma once
#include <imgui.h>

// Pairs of first and last code points, ending with 0; built once.
const ImWchar *ui_font_glyph_ranges();
