// The render driver (lazy catch-up in runs of whole lines, the sub-screen and
// main-screen passes, the layers of each BG mode, the hires planes), the pixel
// plotters with their colour math, and the backdrop pass.
#include "sfc/ppu/ppu_internal.h"

#include "frontend/frame.h"
#include "frontend/helpers.h"

#include <cstring>

// Draws a run of lines in up to two passes: the sub screen when it is shown or colour math needs
// it, then the main screen. Each pass sets sfc_render_pass, which the query functions read to pick
// the buffer, enable register and window region. It then clears the priorities, lays the backdrop,
// and draws backgrounds and finally objects. Plotters, picked by colour-math kind, draw tile
// slices and settle overlaps through sfc_priority, storing a colour only where the value there is
// lower. Registers are read as they stand, so pending lines have to be drawn before a picture
// register changes.
SfcPlotter sfc_plotter = nullptr;

// ---------------------------------------------------------------------------
// Colour math

s32 sfc_math_kind() {
  u8 cgwsel = sfc_reg(SFC_REG_CGWSEL), cgadsub = sfc_reg(SFC_REG_CGADSUB);
  // The kind is built by offsets, so the enum order matters: subtract adds 1, halve adds 2. CGWSEL
  // $02 with CGADSUB $C0 gives 6 + 1 + 2 = 9, SFC_MATH_SUB_SUB_HALF.
  s32 kind = (cgwsel & 0x02) ? SFC_MATH_SUB_ADD : SFC_MATH_FIXED_ADD;
  if (cgadsub & 0x80) kind += 1;
  if (cgadsub & 0x40) kind += 2;
  return kind;
}

// The layer's colour a against the fixed colour or the sub-screen pixel below it.
template <s32 Kind> static inline u32 colour_math(u32 a, u32 sub_pixel) {
  // Entry 256, past the 256 palette entries, holds the fixed colour.
  u32 fixed = sfc_colour_table[256];
  // Bit 15 is the backdrop marker and not part of the colour, so it is stripped before any
  // arithmetic.
  u32 p = sub_pixel & 0x7FFF;
  switch (Kind) {
    case SFC_MATH_FIXED_ADD: return sfc_colour_add(a, fixed);
    case SFC_MATH_FIXED_SUB: return sfc_colour_sub(a, fixed);
    case SFC_MATH_FIXED_ADD_HALF: return sfc_colour_add_half(a, fixed);
    case SFC_MATH_FIXED_SUB_HALF: return sfc_colour_sub_half(a, fixed);
    case SFC_MATH_SUB_ADD: return sfc_colour_add(a, p);
    case SFC_MATH_SUB_SUB: return sfc_colour_sub(a, p);
    // Over the sub screen's backdrop the halving is skipped.
    case SFC_MATH_SUB_ADD_HALF: return (sub_pixel & 0x8000) ? sfc_colour_add(a, p) : sfc_colour_add_half(a, p);
    case SFC_MATH_SUB_SUB_HALF: return (sub_pixel & 0x8000) ? sfc_colour_sub(a, p) : sfc_colour_sub_half(a, p);
    default: return a;
  }
}

// ---------------------------------------------------------------------------
// Plotters

// Loads one tile row, reversed for a horizontal flip; false when all eight
// texels are transparent.
static inline bool tile_row(const u8 *texels, u32 flip, u8 out[8]) {
  u64 bits;
  // The copy reads eight texels as one word without alignment or aliasing trouble. On a false
  // return out is left unwritten, so callers have to skip the row.
  std::memcpy(&bits, texels, 8);
  if (!bits) return false;
  if (flip & 1)
    for (s32 k = 0; k < 8; k++) out[k] = texels[7 - k];
  else
    std::memcpy(out, texels, 8);
  return true;
}

// True when no texel of the row is 0 and every priority below it is lower
// than the layer's (priority values are below 128, claimed pixels hold $FF).
static inline bool full_row(const u8 texels[8], const u8 *prio, u32 priority) {
  constexpr u64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  u64 t, p;
  std::memcpy(&t, texels, 8);
  std::memcpy(&p, prio, 8);
  // The classic zero-byte test: the result is non-zero exactly when some byte of t is 0.
  if ((t - ones) & ~t & highs) return false;
  if (p & highs) return false;
  // Setting bit 7 in each byte stops borrows between bytes, and the bit survives the subtraction
  // only when p is at least the priority. With priority 11, a pixel at 7 gives $87 - $0B = $7C
  // (lower), one at 11 gives $80 (not lower).
  return (((p | highs) - priority * ones) & highs) == 0;
}

// The per-pixel path has no branch on the picture data: every pixel is
// stored back, either with its new value or with the one it had.
template <s32 Kind, bool Object>
static void plot_slice(u16 *buffer, const u8 *layer_mask, const u8 *colour_mask, const u8 *tile, s32 first, s32 last,
                       s32 x, s32 top, u32 flip, u32 colour_base, u32 priority) {
  const u32 *__restrict table = sfc_colour_table;
  u8 maths[8];
  // Window masks vary only across the line, so eight bytes of each serve the whole slice.
  std::memcpy(maths, colour_mask, 8);
  u64 mask_bits;
  std::memcpy(&mask_bits, layer_mask, 8);
  bool all_visible = mask_bits == ~(u64)0;
  s32 offset = SFC_ORIGIN + first * SFC_ROW + x;
  u16 *__restrict pixel = buffer + offset;
  u8 *__restrict prio = sfc_priority + offset;
  const u16 *__restrict sub = sfc_sub_screen + offset;
  for (s32 line = first; line <= last; line++, pixel += SFC_ROW, prio += SFC_ROW, sub += SFC_ROW) {
    // Flip bit 1 mirrors vertically: line top + 2 then reads row 5. Bit 0 is handled in tile_row.
    s32 row = line - top;
    if (flip & 2) row = 7 - row;
    u8 texels[8];
    if (!tile_row(tile + row * 8, flip, texels)) continue;
    if (all_visible && full_row(texels, prio, priority)) {
      // Eight opaque texels over lower priorities: no per-pixel tests.
      for (s32 k = 0; k < 8; k++) {
        // The texel is ORed in, so colour_base must have the texel's bits clear. The $FF mask
        // keeps the index inside the palette, away from the fixed colour at 256.
        u32 colour = table[(colour_base | texels[k]) & 0xFF];
        if (Kind != SFC_MATH_NONE && maths[k]) colour = colour_math<Kind>(colour, sub[k]);
        pixel[k] = (u16)colour;
      }
      std::memset(prio, Object ? 0xFF : (int)priority, 8);
      continue;
    }
    // Byte-parallel tests on the eight pixels: opaque texels (inside the
    // layer's window) and priorities below the layer's.
    constexpr u64 lows = 0x7F7F7F7F7F7F7F7Full, highs = 0x8080808080808080ull, ones = 0x0101010101010101ull;
    u64 t, p;
    std::memcpy(&t, texels, 8);
    std::memcpy(&p, prio, 8);
    // Texels hidden by the window become 0 and count as transparent from here on, so a hidden
    // object pixel does not claim its place either.
    t &= mask_bits;
    // Bit 7 of each byte ends up set when the texel is not 0: $03 + $7F = $82 has it, $00 + $7F =
    // $7F does not. ORing t back in covers texels of $80 and above, and no sum carries into the
    // next byte.
    u64 opaque = (((t & lows) + lows) | t) & highs;
    // The same comparison as in full_row, inverted, with ~p ruling out pixels already claimed with
    // $FF. Equal priority does not pass, so the first one drawn stays.
    u64 below = ~((p | highs) - priority * ones) & ~p & highs;
    u64 draw = opaque & below;
    // Each flag moves to bit 0 of its byte and is multiplied to $FF, giving a byte mask: $80
    // becomes $01, then $FF.
    u64 draw_bytes = (draw >> 7) * 0xFF;
    u64 claimed;
    if (Object) {
      // The first object over a pixel claims it, visible or not.
      u64 opaque_bytes = (opaque >> 7) * 0xFF;
      claimed = opaque_bytes | (p & ~opaque_bytes);
    } else {
      claimed = ((priority * ones) & draw_bytes) | (p & ~draw_bytes);
    }
    // Stored before the test on draw, because an object entirely behind a background still has to
    // claim its pixels against later objects.
    std::memcpy(prio, &claimed, 8);
    if (!draw) continue;
    for (s32 k = 0; k < 8; k++) {
      u32 colour = table[(colour_base | texels[k]) & 0xFF];
      if (Kind != SFC_MATH_NONE) {
        u32 blended = colour_math<Kind>(colour, sub[k]);
        // All ones where the colour window allows math, else 0, selecting between the blended and
        // the plain colour without a branch.
        u32 math = 0u - (u32)(maths[k] != 0);
        colour = (blended & math) | (colour & ~math);
      }
      // Byte k of the word is pixel k on a little-endian host, so its flag sits at bit 8k + 7:
      // pixel 3 is decided by bit 31.
      u32 chosen = 0u - (u32)((draw >> (8 * k + 7)) & 1);
      pixel[k] = (u16)((colour & chosen) | (pixel[k] & ~chosen));
    }
  }
}

// Hires backgrounds: a 16-texel slice from the tile and the next one, even
// texels to plane 0 and odd ones to plane 1; windows do not apply.
static void plot_bg_hires(u16 *buffer, const u8 *, const u8 *, const u8 *tile, s32 first, s32 last, s32 x, s32 top,
                          u32 flip, u32 colour_base, u32 priority) {
  const u32 *table = sfc_colour_table;
  for (s32 line = first; line <= last; line++) {
    s32 row = line - top;
    if (flip & 2) row = 7 - row;
    u8 texels[16];
    for (s32 j = 0; j < 8; j++) {
      texels[j] = tile[row * 8 + j];
      // The neighbouring tile is read 64 bytes further on, so both decoded tiles must lie next to
      // each other in memory.
      texels[8 + j] = tile[64 + row * 8 + j];
    }
    s32 offset = SFC_ORIGIN + line * SFC_ROW + x;
    for (s32 j = 0; j < 16; j++) {
      // The flip reverses all sixteen texels, which also swaps the two tiles: half-pixel 0 comes
      // from texel 15, the last of the second tile.
      u32 texel = (flip & 1) ? texels[15 - j] : texels[j];
      if (!texel) continue;
      // Two texels share a column. Texel 5 lands in column 2 of plane 1, texel 4 in column 2 of
      // plane 0.
      s32 at = offset + (j >> 1) + (j & 1) * SFC_PLANE;
      if (sfc_priority[at] < priority) {
        buffer[at] = (u16)table[(colour_base | texel) & 0xFF];
        sfc_priority[at] = (u8)priority;
      }
    }
  }
}

// Objects keep their normal width on hires lines, so each texel goes to both half-pixel planes.
// The planes are tested separately, since a background may cover only one half of the pixel.
static void plot_obj_hires(u16 *buffer, const u8 *, const u8 *, const u8 *tile, s32 first, s32 last, s32 x, s32 top,
                           u32 flip, u32 colour_base, u32 priority) {
  const u32 *table = sfc_colour_table;
  for (s32 line = first; line <= last; line++) {
    s32 row = line - top;
    if (flip & 2) row = 7 - row;
    const u8 *texels = tile + row * 8;
    s32 offset = SFC_ORIGIN + line * SFC_ROW + x;
    for (s32 k = 0; k < 8; k++) {
      u32 texel = (flip & 1) ? texels[7 - k] : texels[k];
      if (!texel) continue;
      u16 colour = (u16)table[(colour_base | texel) & 0xFF];
      for (s32 plane = 0; plane < 2; plane++) {
        s32 at = offset + k + plane * SFC_PLANE;
        if (sfc_priority[at] < priority) buffer[at] = colour;
        // Claimed even when the colour was not stored, the same rule plot_slice follows for
        // objects. As $FF exceeds every layer priority, later objects cannot show here.
        sfc_priority[at] = 0xFF;
      }
    }
  }
}

// These wrappers give each template instance a plain function with the SfcPlotter signature. With
// the kind fixed at compile time, the switch in colour_math folds away.
static void sfc_plot_bg_plain(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_NONE, false>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_bg_add_fixed(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_FIXED_ADD, false>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_bg_sub_fixed(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_FIXED_SUB, false>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_bg_add_half_fixed(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_FIXED_ADD_HALF, false>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_bg_sub_half_fixed(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_FIXED_SUB_HALF, false>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_bg_add_sub(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_SUB_ADD, false>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_bg_sub_sub(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_SUB_SUB, false>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_bg_add_half_sub(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_SUB_ADD_HALF, false>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_bg_sub_half_sub(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_SUB_SUB_HALF, false>(b, m, c, t, f, l, x, top, fl, cb, p); }
// The object set differs only in Object = true, which makes opaque pixels claim their place with
// $FF instead of the layer's priority.
static void sfc_plot_obj_plain(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_NONE, true>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_obj_add_fixed(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_FIXED_ADD, true>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_obj_sub_fixed(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_FIXED_SUB, true>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_obj_add_half_fixed(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_FIXED_ADD_HALF, true>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_obj_sub_half_fixed(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_FIXED_SUB_HALF, true>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_obj_add_sub(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_SUB_ADD, true>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_obj_sub_sub(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_SUB_SUB, true>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_obj_add_half_sub(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_SUB_ADD_HALF, true>(b, m, c, t, f, l, x, top, fl, cb, p); }
static void sfc_plot_obj_sub_half_sub(u16 *b, const u8 *m, const u8 *c, const u8 *t, s32 f, s32 l, s32 x, s32 top, u32 fl, u32 cb, u32 p) { plot_slice<SFC_MATH_SUB_SUB_HALF, true>(b, m, c, t, f, l, x, top, fl, cb, p); }

// By math kind: 1 plain, 2-5 fixed colour, 6-9 sub screen.
static const SfcPlotter bg_plotters[10] = {
    sfc_plot_bg_plain,          sfc_plot_bg_plain,     sfc_plot_bg_add_fixed,
    sfc_plot_bg_sub_fixed,      sfc_plot_bg_add_half_fixed, sfc_plot_bg_sub_half_fixed,
    sfc_plot_bg_add_sub,        sfc_plot_bg_sub_sub,   sfc_plot_bg_add_half_sub,
    sfc_plot_bg_sub_half_sub,
};
// Slots follow the same order as bg_plotters, and both must match the SFC_MATH_ values, which
// index them directly.
static const SfcPlotter obj_plotters[10] = {
    sfc_plot_obj_plain,         sfc_plot_obj_plain,    sfc_plot_obj_add_fixed,
    sfc_plot_obj_sub_fixed,     sfc_plot_obj_add_half_fixed, sfc_plot_obj_sub_half_fixed,
    sfc_plot_obj_add_sub,       sfc_plot_obj_sub_sub,  sfc_plot_obj_add_half_sub,
    sfc_plot_obj_sub_half_sub,
};
// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be local to its file.
const SfcPlotter sfc_plot_bg_hires = plot_bg_hires;
const SfcPlotter sfc_plot_obj_hires = plot_obj_hires;

// A kind outside 1-9 falls back to the plain plotter instead of indexing past the table.
SfcPlotter sfc_bg_plotter(s32 kind) { return bg_plotters[kind >= 1 && kind <= 9 ? kind : 1]; }
SfcPlotter sfc_obj_plotter(s32 kind) { return obj_plotters[kind >= 1 && kind <= 9 ? kind : 1]; }

// ---------------------------------------------------------------------------
// Passes

s32 sfc_layer_hidden(s32 layer) {
  // Outside a pass nothing is reported hidden, not even under forced blank.
  if (sfc_render_pass == 0) return 0;
  if (sfc_reg(SFC_REG_INIDISP) & 0x80) return -1;
  // The layer number is the bit number: with TM = $13, layer 2 tests $04, finds it clear and
  // returns -1.
  u8 enabled = sfc_render_pass == 1 ? sfc_reg(SFC_REG_TS) : sfc_reg(SFC_REG_TM);
  return (enabled & (1 << layer)) ? 0 : -1;
}

u16 *sfc_pass_buffer() { return sfc_render_pass == 1 ? sfc_sub_screen : sfc_main_screen; }

const u8 *sfc_colour_window_mask() {
  // Indexed by the two-bit region field of CGWSEL, bits 6-7 for the sub screen and 4-5 for the
  // main screen. With CGWSEL $30 the main pass gets region 3, the all-zero mask, so no pixel takes
  // part in math.
  static const s32 masks_by_region[4] = {SFC_MASK_ALL, 11, 5, SFC_MASK_NONE};
  u8 cgwsel = sfc_reg(SFC_REG_CGWSEL);
  s32 region = sfc_render_pass == 1 ? cgwsel >> 6 : (cgwsel >> 4) & 3;
  // Skipping the margin lets callers index by screen x, including slices that start left of the
  // picture: x = -7 reads byte 57 of the mask.
  return sfc_window_masks[masks_by_region[region]] + SFC_MASK_MARGIN;
}

static bool hires_mode() {
  u8 mode = sfc_reg(SFC_REG_BGMODE) & 7;
  return mode == 5 || mode == 6;
}

// Zero is below every layer priority, so any opaque texel can cover the backdrop afterwards. Plane
// 1 is cleared only in modes 5 and 6, as the other plotters never use it.
void sfc_priority_clear(s32 first, s32 last) {
  bool both = hires_mode();
  for (s32 line = first; line <= last; line++) {
    u8 *row = sfc_priority + SFC_ORIGIN + line * SFC_ROW;
    mem_fill(row, 0, 256);
    if (both) mem_fill(row + SFC_PLANE, 0, 256);
  }
}

// Doubles normal-width lines into the odd half-pixel plane of the main screen. An empty range,
// such as 0 to -1, does nothing.
void sfc_hires_copy_lines(s32 first, s32 last) {
  for (s32 line = first; line <= last; line++) {
    u16 *row = sfc_main_screen + SFC_ORIGIN + line * SFC_ROW;
    mem_copy(row + SFC_PLANE, row, 256 * sizeof(u16));
  }
}

static u32 backdrop_fill(s32 kind, u32 backdrop, u32 sub_pixel) {
  u32 fixed = sfc_colour_table[256];
  u32 p = sub_pixel & 0x7FFF;
  bool marker = sub_pixel & 0x8000;
  switch (kind) {
    case SFC_MATH_FIXED_ADD: return sfc_colour_add(backdrop, fixed);
    case SFC_MATH_FIXED_SUB: return sfc_colour_sub(backdrop, fixed);
    case SFC_MATH_FIXED_ADD_HALF: return sfc_colour_add_half(backdrop, fixed);
    case SFC_MATH_FIXED_SUB_HALF: return sfc_colour_sub_half(backdrop, fixed);
    case SFC_MATH_SUB_ADD: return backdrop ? sfc_colour_add(backdrop, p) : p;
    case SFC_MATH_SUB_SUB: return backdrop ? sfc_colour_sub(backdrop, p) : 0;
    case SFC_MATH_SUB_ADD_HALF:
      if (!backdrop) return sfc_colour_half(p);
      return marker ? sfc_colour_add(backdrop, p) : sfc_colour_add_half(backdrop, p);
    case SFC_MATH_SUB_SUB_HALF:
      if (!backdrop) return 0;
      return marker ? sfc_colour_sub(backdrop, p) : sfc_colour_sub_half(backdrop, p);
    default: return backdrop;
  }
}

void sfc_backdrop_and_math(s32 first, s32 last) {
  // Each pass starts from fresh priorities; values left by the sub screen would otherwise block
  // main-screen pixels.
  sfc_priority_clear(first, last);
  u32 backdrop = sfc_colour_table[0], fixed = sfc_colour_table[256];
  const SfcLayerSegments &window = sfc_segments[5];
  bool both_planes = sfc_render_pass == 2 && hires_mode();
  for (s32 line = first; line <= last; line++) {
    s32 offset = SFC_ORIGIN + line * SFC_ROW;
    if (sfc_render_pass == 1) {
      u16 *row = sfc_sub_screen + offset;
      s32 setting = sfc_reg(SFC_REG_CGWSEL) >> 6;
      for (s32 s = 0; s < window.count; s++) {
        // A segment ends where the next one starts, and the last runs to the right edge.
        s32 end = s + 1 < window.count ? window.starts[s + 1] : 256;
        bool inside = window.flags[s] == 0;
        // Setting 0 fills with the fixed colour and 3 with palette entry 0. Setting 1 uses the
        // fixed colour inside the window and the backdrop outside; setting 2 is the reverse,
        // because both sides of the comparison are then false outside.
        u32 colour = setting == 0 ? fixed : setting == 3 ? backdrop : (setting == 1) == inside ? fixed : backdrop;
        // Bit 15 tells the halving kinds that no sub-screen layer covers this pixel. Layers drawn
        // later overwrite it, so colour table entries have to keep that bit clear.
        for (s32 x = window.starts[s]; x < end; x++) row[x] = (u16)(colour | 0x8000);
      }
      continue;
    }
    u16 *row = sfc_main_screen + offset;
    const u16 *sub = sfc_sub_screen + offset;
    if (sfc_option(OPT_SFC_SHOW_SUB_SCREEN)) {
      // The marker must not reach the main screen, where pixels are plain BGR555.
      for (s32 x = 0; x < 256; x++) row[x] = sub[x] & 0x7FFF;
    } else {
      // x carries on from one segment to the next, so a segment ending at or before x draws
      // nothing.
      s32 x = 0;
      for (s32 s = 0; s < 5; s++) {
        s32 end = window.math_ends[s], kind = window.math_kinds[s];
        if (kind < SFC_MATH_SUB_ADD) {
          // Kinds below 6 do not depend on the sub screen, so one colour serves the whole segment.
          // The others are worked out per pixel.
          u32 colour = backdrop_fill(kind, backdrop, 0);
          for (; x < end; x++) row[x] = (u16)colour;
        } else {
          for (; x < end; x++) row[x] = (u16)backdrop_fill(kind, backdrop, sub[x]);
        }
      }
    }
    // Hires lines need the backdrop in both half-pixel planes, or the odd
    // half-pixels keep what an earlier frame left there.
    if (both_planes) mem_copy(row + SFC_PLANE, row, 256 * sizeof(u16));
  }
}

// ---------------------------------------------------------------------------
// Render driver

static void draw_backgrounds(s32 first, s32 last) {
  u8 bgmode = sfc_reg(SFC_REG_BGMODE);
  s32 mode = bgmode & 7;
  auto layer = [&](s32 bg, void (*driver)(s32, s32, s32, s32, u32, u32), u32 high, u32 low) {
    // Tile size comes from BGMODE bit 4 + bg: BG2 has index 1 and uses bit 5.
    if (sfc_option(OPT_SFC_DISPLAY_BG1 + bg)) driver(first, last, bg, (bgmode >> (4 + bg)) & 1, high, low);
  };
  // The last two numbers are the priorities of high and low tiles. Within a mode they all differ,
  // so they decide what covers what, not the order of the calls: in mode 0 a high BG2 tile (14)
  // covers a low BG1 tile (11) drawn before it.
  switch (mode) {
    case 0:
      layer(0, sfc_bg_layer_2bpp, 15, 11);
      layer(1, sfc_bg_layer_2bpp, 14, 10);
      layer(2, sfc_bg_layer_2bpp, 7, 3);
      layer(3, sfc_bg_layer_2bpp, 6, 2);
      break;
    case 1:
      layer(0, sfc_bg_layer_4bpp, 15, 11);
      layer(1, sfc_bg_layer_4bpp, 14, 10);
      // With BGMODE bit 3 set, 17 lifts high BG3 tiles above both other backgrounds; without it
      // they stay at 7, below them.
      layer(2, sfc_bg_layer_2bpp, (bgmode & 0x08) ? 17 : 7, 3);
      break;
    case 2:
      layer(0, sfc_bg_layer_4bpp_opt, 15, 7);
      layer(1, sfc_bg_layer_4bpp_opt, 11, 3);
      break;
    case 3:
      layer(0, sfc_bg_layer_8bpp, 15, 7);
      layer(1, sfc_bg_layer_4bpp, 11, 3);
      break;
    case 4:
      layer(0, sfc_bg_layer_8bpp_opt, 15, 7);
      layer(1, sfc_bg_layer_2bpp, 11, 3);
      break;
    case 5:
      layer(0, sfc_bg_layer_hires_4bpp, 15, 7);
      layer(1, sfc_bg_layer_hires_2bpp, 11, 3);
      break;
    case 6:
      layer(0, sfc_bg_layer_hires_4bpp_opt, 15, 7);
      break;
    default:
      // Mode 7, the one value left, has a single background with one priority and no tile-size
      // choice.
      if (sfc_option(OPT_SFC_DISPLAY_BG1)) sfc_mode7_layer(first, last, 0, 7);
      break;
  }
}

static void render_pass(s32 pass, s32 first, s32 last) {
  // Must come first: the layer, buffer and window queries all depend on it.
  sfc_render_pass = pass;
  sfc_backdrop_and_math(first, last);
  // The main screen already holds a copy of the sub screen, which main-screen layers would cover.
  if (pass == 2 && sfc_option(OPT_SFC_SHOW_SUB_SCREEN)) return;
  draw_backgrounds(first, last);
  // Objects come after the backgrounds because they leave $FF in the priorities, which would shut
  // out any background drawn later.
  if (sfc_option(OPT_SFC_DISPLAY_SP)) sfc_sprites_render(first, last);
}

void sfc_ppu_render_lines(s32 first, s32 last) {
  // The screen buffers and the register page have to exist before anything below reads them.
  if (!sfc_main_screen || !sfc_io_page) return;
  if (first < 0) first = 0;
  if (last > SFC_MAX_LINE) last = SFC_MAX_LINE;
  if (last < first) return;
  // The colour table and window data are rebuilt lazily, here, because both passes read them.
  if (!sfc_colour_table_valid) sfc_colour_table_rebuild();
  if (!sfc_window_cache_valid) sfc_windows_build();
  u8 cgwsel = sfc_reg(SFC_REG_CGWSEL), cgadsub = sfc_reg(SFC_REG_CGADSUB);
  // The sub screen is drawn only when it can be seen: shown by option, or used as operand (CGWSEL
  // bit 1) by at least one layer enabled in CGADSUB bits 0-5. It goes first, since the main pass
  // blends against its finished pixels.
  if (!sfc_option(OPT_SFC_HIDE_SUB_SCREEN) &&
      (sfc_option(OPT_SFC_SHOW_SUB_SCREEN) || ((cgadsub & 0x3F) && (cgwsel & 0x02))))
    render_pass(1, first, last);
  render_pass(2, first, last);
  sfc_render_pass = 0;
  if (hires_mode()) {
    if (!sfc_hires_frame) {
      // Lines above the first hires line were drawn in plane 0 only, so they are doubled now: a
      // first hires line of 100 copies 0-99. From then on, normal lines of the frame are doubled
      // as they are drawn.
      sfc_hires_copy_lines(0, first - 1);
      sfc_hires_frame = 1;
    }
  } else if (sfc_hires_frame) {
    sfc_hires_copy_lines(first, last);
  }
}

void sfc_ppu_catch_up() {
  // On a skipped frame the pending lines are neither drawn nor marked as drawn.
  if (sfc_frame_skip_count < frontend_frame_skip) return;
  if (sfc_next_render_line <= sfc_render_line) {
    sfc_ppu_render_lines(sfc_next_render_line, sfc_render_line);
    sfc_next_render_line = sfc_render_line + 1;
  }
}

// Draws every line with the current registers and leaves sfc_next_render_line alone.
void sfc_ppu_render_frame() { sfc_ppu_render_lines(0, 224); }
