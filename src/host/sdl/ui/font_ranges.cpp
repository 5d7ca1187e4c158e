#include "host/sdl/ui/font_ranges.h"

#include "frontend/key_names.h"

// The Japanese ranges, and every character of the key names: the joystick
// directions are arrows ("J1 ↑"), which those ranges leave out.
const ImWchar *ui_font_glyph_ranges() {
  static ImVector<ImWchar> ranges;
  if (ranges.empty()) {
    ImFontAtlas atlas;
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(atlas.GetGlyphRangesJapanese());
    for (s32 code = 0; code < 512; code++) {
      char name[16];
      key_name(code, name);
      builder.AddText(name);
    }
    builder.BuildRanges(&ranges);
  }
  return ranges.Data;
}
