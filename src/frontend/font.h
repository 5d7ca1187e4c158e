// The 8x8, two-bit-per-pixel font of the overlays and the built-in games.
// Pixel value 0 is transparent; 3 is a letter's body and 2 its right and lower edge.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"

extern const u16 osd_font[256][8];   // rows; leftmost pixel in the lowest two bits

s32 font_draw_glyph8(u8 *buffer, s32 x, s32 y, s32 pitch, u8 character, u8 colour_base);
s32 font_draw_number8(u8 *buffer, s32 x, s32 y, s32 pitch, s32 value, s32 digits, u8 colour_base);
s32 font_draw_text8(u8 *buffer, s32 x, s32 y, s32 pitch, const char *text, u8 colour_base);

s32 osd_draw_glyph(FrameTarget *target, s32 x, s32 y, u8 character, const u16 colours[4]);
s32 osd_draw_text(FrameTarget *target, s32 x, s32 y, const char *text, const u16 colours[4]);
