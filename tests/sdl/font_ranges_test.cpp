// The glyph ranges the window's font is loaded with hold every character of
// the key names (the joystick arrows among them) and the Japanese letters.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstring>

#include "frontend/key_names.h"
#include "host/sdl/ui/font_ranges.h"

namespace {

bool in_ranges(const ImWchar *ranges, unsigned c) {
  for (; ranges[0]; ranges += 2)
    if (c >= ranges[0] && c <= ranges[1]) return true;
  return false;
}

TEST(SdlFontRanges, every_key_name_and_the_japanese_letters_have_glyphs) {
  const ImWchar *ranges = ui_font_glyph_ranges();
  for (s32 code = 0; code < 512; code++) {
    char name[16];
    key_name(code, name);
    for (const char *p = name; *p;) {
      unsigned c = 0;
      p += ImTextCharFromUtf8(&c, p, name + std::strlen(name));
      EXPECT_TRUE(in_ranges(ranges, c)) << "key " << code << " \"" << name << "\": U+" << std::hex << c;
    }
  }
  for (unsigned c : {0x3042u, 0x8A2Du, 0xFF8Cu, 0x30FCu}) EXPECT_TRUE(in_ranges(ranges, c)) << std::hex << c;
}

}  // namespace
