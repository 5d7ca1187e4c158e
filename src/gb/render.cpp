// Line renderers: background, window and sprites for DMG pictures (each byte
// keeps the background and the sprite shade) and Color pictures (each byte a
// colour slot, with a second buffer recording what lies under it for priority).
#include <algorithm>
#include "gb/lcd.h"
#include "gb/mem.h"
#include "frontend/helpers.h"
#include <cstring>

// Turns Game Boy tile, map and OAM data into picture bytes for the inclusive line range
// first..last, one layer per call. For a given line the background must run first, then the
// window, then the sprites: the window overwrites background bytes, and the sprites test what both
// left behind. The DMG path packs everything into one byte per pixel, while the Color path keeps
// priority marks in a parallel attribute row. Both window renderers take their row from the shared
// gb_window_line_base. Lookup tables built on first use turn tile bit planes into pixels.
#define REG(r) gb_lcd_regs[GB_LCD(r)]

// Offset of background or window tile t in VRAM. With LCDC bit 4 clear the numbers act as signed
// around 0x1000: t = 0 gives 0x1000, t = 0x80 gives 0x0800 and t = 0xFF gives 0x0FF0, just below
// tile 0.
static inline u32 bg_tile_offset(u8 lcdc, u32 t) {
  if (lcdc & 0x10) return 16 * t;
  return t < 128 ? 0x1000 + 16 * t : 0x0800 + 16 * (t - 128);
}

// Tile rows as 2-bit colour numbers, leftmost pixel in the top bits: the first
// byte of a row pair gives bit 0 of each colour, the second byte bit 1.
static u16 spread_bits[256];
// Eight pixel bytes in memory order (leftmost first) holding one bit plane.
static u64 plane_bytes[256];
// Same as plane_bytes with the pixel order reversed, for horizontally flipped tiles.
static u64 plane_bytes_flip[256];
static bool spread_ready;
// Fills the three tables once. For x = 0x80, spread_bits gets 0x4000, plane_bytes sets byte 0 and
// plane_bytes_flip sets byte 7. Byte 0 is the lowest byte of the u64, so copying it to memory puts
// the leftmost pixel first only on a little-endian host.
static void spread_init() {
  for (u32 x = 0; x < 256; x++) {
    u16 v = 0;
    u64 a = 0, b = 0;
    for (u32 i = 0; i < 8; i++) {
      if (x & (1u << i)) {
        v = (u16)(v | (1u << (2 * i)));
        a |= (u64)1 << (8 * (7 - i));   // bit 7 is the leftmost pixel
        b |= (u64)1 << (8 * i);
      }
    }
    spread_bits[x] = v;
    plane_bytes[x] = a;
    plane_bytes_flip[x] = b;
  }
  spread_ready = true;
}

// Each table byte is 0 or 1, so shifting the high plane left by one cannot carry into the
// neighbouring pixel, and every result byte is a colour number 0-3.
static inline u64 row_bytes(u8 lo, u8 hi, bool flip) {
  return flip ? plane_bytes_flip[lo] | (plane_bytes_flip[hi] << 1) : plane_bytes[lo] | (plane_bytes[hi] << 1);
}

// Stores eight colour numbers as slot numbers; a palette whose four slots are
// consecutive (the usual case) becomes one addition.
static inline void store_slots(u8 *out, u64 colours, const s32 *slots) {
  s32 s0 = slots[0];
  if (slots[1] == s0 + 1 && slots[2] == s0 + 2 && slots[3] == s0 + 3) {
    u64 v = colours + (u64)(u8)s0 * 0x0101010101010101ull;
    std::memcpy(out, &v, 8);
    return;
  }
  for (s32 b = 0; b < 8; b++) out[b] = (u8)slots[(colours >> (8 * b)) & 3];
}

// Interleaves both planes into one 16-bit word and reads it from the top pair down. For lo = 0x80
// and hi = 0 the word is 0x4000, so out[0] = 1 and the rest are 0.
static inline void decode_row(u8 lo, u8 hi, u8 out[8]) {
  u32 w = spread_bits[lo] | ((u32)spread_bits[hi] << 1);
  for (s32 b = 0; b < 8; b++) out[b] = (u8)((w >> (14 - 2 * b)) & 3);
}

// Reads the same word from the bottom pair up, which mirrors the row: lo = 0x80 and hi = 0 now
// gives out[7] = 1.
static inline void decode_row_flip(u8 lo, u8 hi, u8 out[8]) {
  u32 w = spread_bits[lo] | ((u32)spread_bits[hi] << 1);
  for (s32 b = 0; b < 8; b++) out[b] = (u8)((w >> (2 * b)) & 3);
}

static inline u8 *picture_row(s32 line) { return gb_picture + (line + 16) * GB_PICTURE_PITCH; }
static inline u8 *attr_row(s32 line) { return gb_picture_attr + (line + 16) * GB_PICTURE_PITCH; }

// --- DMG -------------------------------------------------------------------

void gb_render_dmg_bg(s32 first, s32 last) {
  if (!spread_ready) spread_init();
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  if (!gb_layer_enable[0] || !(lcdc & 0x01) || !(lcdc & 0x80)) {
    // Zero bytes carry colour number 0, so sprites with the behind-background bit still show on
    // these lines.
    for (s32 l = first; l <= last; l++) mem_fill(picture_row(l) + 16, 0, 168);
    return;
  }
  u8 bgp = REG(GB_REG_BGP_FF47);
  u8 pixel[4];
  // Bits 4-5 keep the raw colour number, which sprite priority needs, and bits 6-7 the shade after
  // BGP. With BGP = 0xE4, colour 1 becomes 16 + 64 = 0x50.
  for (s32 c = 0; c < 4; c++) pixel[c] = (u8)(c * 16 + ((bgp >> (2 * c)) & 3) * 64);
  u8 scx = REG(GB_REG_SCX_FF43), scy = REG(GB_REG_SCY_FF42);
  const u8 *map_base = gb_vram + ((lcdc & 0x08) ? 0x1C00 : 0x1800);
  for (s32 l = first; l <= last; l++) {
    u32 y = (u32)(l + scy) & 255;
    const u8 *map = map_base + (y >> 3) * 32;
    // Starting up to 7 pixels early applies the fine scroll. The 21st tile then covers the right
    // edge, since 20 tiles fill exactly 160 pixels only when SCX is a multiple of 8.
    u8 *out = picture_row(l) + 16 - (scx & 7);
    for (s32 i = 0; i < 21; i++, out += 8) {
      const u8 *tile = gb_vram + bg_tile_offset(lcdc, map[((scx >> 3) + i) & 31]) + (y & 7) * 2;
      u64 colours = row_bytes(tile[0], tile[1], false);
      for (s32 b = 0; b < 8; b++) out[b] = pixel[(colours >> (8 * b)) & 3];
    }
  }
}

// Lines first..last without the window: its line counter stands still on
// those of them it has reached (the base moves down by one for each), while
// lines above the base (above WY) have no window line to hold back.
static void skip_window_lines(s32 first, s32 last) {
  s32 from = std::max(first, gb_window_line_base);
  if (last >= from) gb_window_line_base += last - from + 1;
}

void gb_render_dmg_window(s32 first, s32 last) {
  if (!spread_ready) spread_init();
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  u8 wx = REG(GB_REG_WX_FF4B);
  if (!gb_layer_enable[1] || !(lcdc & 0x20) || !(lcdc & 0x80) || wx > 166) {
    skip_window_lines(first, last);
    return;
  }
  u8 bgp = REG(GB_REG_BGP_FF47);
  u8 pixel[4];
  for (s32 c = 0; c < 4; c++) pixel[c] = (u8)(c * 16 + ((bgp >> (2 * c)) & 3) * 64);
  const u8 *map_base = gb_vram + ((lcdc & 0x40) ? 0x1C00 : 0x1800);
  for (s32 l = first; l <= last; l++) {
    // The window row counts from the base, not from the screen line; negative rows lie above the
    // window's start.
    s32 w = l - gb_window_line_base;
    if (w < 0 || w > 143) continue;
    const u8 *map = map_base + (w >> 3) * 32;
    u8 *row = picture_row(l);
    for (s32 i = 0; i < 21; i++) {
      // Map column 0 lands in slot i = wx >> 3, and slots to its left keep the background.
      s32 k = i - (wx >> 3);
      if (k < 0 || k >= 21) continue;
      const u8 *tile = gb_vram + bg_tile_offset(lcdc, map[k]) + (w & 7) * 2;
      u8 c[8];
      decode_row(tile[0], tile[1], c);
      // The 9 is the 16-byte margin less the 7 by which WX is offset: WX = 7 starts at byte 16,
      // screen column 0, and WX = 166 reaches only the last column, 159.
      u8 *out = row + (wx & 7) + 9 + 8 * i;
      for (s32 b = 0; b < 8; b++) out[b] = pixel[c[b]];
    }
  }
}

void gb_render_dmg_sprites(s32 first, s32 last) {
  if (!spread_ready) spread_init();
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  if (!gb_layer_enable[2] || !(lcdc & 0x02) || !(lcdc & 0x80)) return;
  s32 height = (lcdc & 0x04) ? 16 : 8;
  u8 shade[2][4];
  for (s32 c = 0; c < 4; c++) {
    // The sprite shade goes in bits 2-3, leaving bits 0-1 for the sprite colour number and the
    // upper four for the background.
    shade[0][c] = (u8)(((REG(GB_REG_OBP0_FF48) >> (2 * c)) & 3) * 4);
    shade[1][c] = (u8)(((REG(GB_REG_OBP1_FF49) >> (2 * c)) & 3) * 4);
  }
  // Runs from the last OAM entry to the first, so where sprites overlap the lower entry is written
  // last and wins.
  for (s32 n = 39; n >= 0; n--) {
    const u8 *e = gb_oam + 4 * n;
    s32 top = e[0] - 16, left = e[1] - 8;
    u8 attr = e[3];
    // Tall sprites ignore bit 0 of the tile number; r >> 3 then selects the upper or lower tile of
    // the pair.
    u32 tile_no = height == 16 ? (e[2] & 0xFEu) : e[2];
    s32 from = first > top ? first : top;
    s32 to = last < top + height - 1 ? last : top + height - 1;
    const u8 *sh = shade[(attr >> 4) & 1];
    for (s32 l = from; l <= to; l++) {
      s32 r = l - top;
      // Flips over the full height, so in a 16-line sprite row 2 becomes 13, which is row 5 of the
      // second tile.
      if (attr & 0x40) r = height - 1 - r;
      const u8 *tile = gb_vram + (tile_no + (u32)(r >> 3)) * 16 + (r & 7) * 2;
      // Both planes empty means eight transparent pixels.
      if (!(tile[0] | tile[1])) continue;
      u8 c[8];
      if (attr & 0x20) decode_row_flip(tile[0], tile[1], c);
      else decode_row(tile[0], tile[1], c);
      u8 *out = picture_row(l) + 16 + left;
      for (s32 b = 0; b < 8; b++) {
        u8 cc = c[b];
        if (!cc) continue;
        u8 old = out[b];
        u8 v = (u8)((old & 0xF0) + sh[cc]);
        // The sprite colour number is added only when the sprite is in front or the background
        // colour is 0. Otherwise bits 0-1 stay 0 while the shade is still stored. This has to test
        // the colour number in bits 4-5, not the shade, as BGP can map several colours to one
        // shade.
        if (!(attr & 0x80) || (old & 0x30) == 0) v = (u8)(v + cc);
        out[b] = v;
      }
    }
  }
}

// --- Color -----------------------------------------------------------------

void gb_render_color_bg(s32 first, s32 last) {
  if (!spread_ready) spread_init();
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  if (!gb_layer_enable[0] || !(lcdc & 0x80)) {
    for (s32 l = first; l <= last; l++) {
      mem_fill(picture_row(l) + 16, 0, 168);
      // The attribute row must be cleared too, or sprites would be tested against priority marks
      // from an earlier picture.
      mem_fill(attr_row(l) + 16, 0, 168);
    }
    return;
  }
  u8 scx = REG(GB_REG_SCX_FF43), scy = REG(GB_REG_SCY_FF42);
  u32 map_offset = (lcdc & 0x08) ? 0x1C00 : 0x1800;
  // Tile data offset as ((number ^ tile_flip) << 4) + tile_base: the signed
  // mode puts numbers 0-127 at $9000 and 128-255 at $8800.
  const u32 tile_flip = (lcdc & 0x10) ? 0 : 0x80, tile_base = (lcdc & 0x10) ? 0 : 0x800;
  // Per palette: the added slot base when its four slots are consecutive, else -1.
  s32 slot_add[8];
  for (s32 p = 0; p < 8; p++) {
    const s32 *slots = gb_slot_map + 4 * p;
    s32 s0 = slots[0];
    slot_add[p] = (slots[1] == s0 + 1 && slots[2] == s0 + 2 && slots[3] == s0 + 3) ? (s32)(u8)s0 : -1;
  }
  for (s32 l = first; l <= last; l++) {
    u32 y = (u32)(l + scy) & 255;
    const u8 *map = gb_vram + map_offset + (y >> 3) * 32;
    // Attributes sit at the same map position in the second 8 KB VRAM bank.
    const u8 *attrs = map + 8192;
    u8 *out = picture_row(l) + 16 - (scx & 7);
    u8 *out_attr = attr_row(l) + 16 - (scx & 7);
    const u32 fine = (y & 7) * 2, fine_flip = (7 - (y & 7)) * 2;
    for (s32 i = 0; i < 21; i++, out += 8, out_attr += 8) {
      u32 col = ((scx >> 3) + i) & 31;
      u8 a = attrs[col];
      // Attribute bit 3 shifted left by 10 is 8192, the second bank. Bit 6 picks the vertically
      // mirrored row.
      const u8 *tile = gb_vram + ((a & 0x08) << 10) + ((map[col] ^ tile_flip) << 4) + tile_base +
                       ((a & 0x40) ? fine_flip : fine);
      u64 colours = row_bytes(tile[0], tile[1], a & 0x20);
      s32 add = slot_add[a & 7];
      if (add >= 0) {
        u64 v = colours + (u64)add * 0x0101010101010101ull;
        std::memcpy(out, &v, 8);
      } else {
        store_slots(out, colours, gb_slot_map + 4 * (a & 7));
      }
      // Records the colour number in bits 0-1 and the tile's priority flag in bit 7 for
      // gb_render_color_sprites.
      u64 under = colours + (u64)(a & 0x80) * 0x0101010101010101ull;
      std::memcpy(out_attr, &under, 8);
    }
  }
}

void gb_render_color_window(s32 first, s32 last) {
  if (!spread_ready) spread_init();
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  u8 wx = REG(GB_REG_WX_FF4B);
  if (wx > 166) { skip_window_lines(first, last); return; }
  if (!gb_layer_enable[1] || !(lcdc & 0x20) || !(lcdc & 0x80)) return;
  u32 map_offset = (lcdc & 0x40) ? 0x1C00 : 0x1800;
  for (s32 l = first; l <= last; l++) {
    s32 w = l - gb_window_line_base;
    if (w < 0 || w > 143) continue;
    const u8 *map = gb_vram + map_offset + (w >> 3) * 32;
    const u8 *attrs = map + 8192;
    u8 *row = picture_row(l), *arow = attr_row(l);
    for (s32 i = 0; i < 21; i++) {
      s32 k = i - (wx >> 3);
      if (k < 0 || k >= 21) continue;
      u8 a = attrs[k];
      u32 r = (a & 0x40) ? 7 - (w & 7) : (w & 7);
      const u8 *tile = gb_vram + ((a & 0x08) ? 8192 : 0) + bg_tile_offset(lcdc, map[k]) + r * 2;
      u64 colours = row_bytes(tile[0], tile[1], a & 0x20);
      s32 x = (wx & 7) + 9 + 8 * i;
      store_slots(row + x, colours, gb_slot_map + 4 * (a & 7));
      // Window pixels are marked with 0x20, plus 0x40 for a priority tile, so the sprite pass can
      // tell them from background pixels, which use 0x80.
      u64 under = colours + (u64)(0x20 + ((a & 0x80) ? 0x40 : 0)) * 0x0101010101010101ull;
      std::memcpy(arow + x, &under, 8);
    }
  }
}

void gb_render_color_sprites(s32 first, s32 last) {
  if (!spread_ready) spread_init();
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  if (!gb_layer_enable[2] || !(lcdc & 0x02) || !(lcdc & 0x80)) return;
  s32 height = (lcdc & 0x04) ? 16 : 8;
  // Goes forward through OAM, unlike the DMG pass: a drawn pixel is marked 0x10, and that mark
  // keeps later entries off it.
  for (s32 n = 0; n < 40; n++) {
    const u8 *e = gb_oam + 4 * n;
    s32 top = e[0] - 16, left = e[1] - 8;
    u8 attr = e[3];
    u32 tile_no = height == 16 ? (e[2] & 0xFEu) : e[2];
    s32 from = first > top ? first : top;
    s32 to = last < top + height - 1 ? last : top + height - 1;
    // The first 32 slot entries are the eight background palettes of four colours; sprite palettes
    // follow.
    const s32 *slots = gb_slot_map + 32 + 4 * (attr & 7);
    const u8 *bank = gb_vram + ((attr & 0x08) ? 8192 : 0);
    for (s32 l = from; l <= to; l++) {
      s32 r = l - top;
      if (attr & 0x40) r = height - 1 - r;
      const u8 *tile = bank + (tile_no + (u32)(r >> 3)) * 16 + (r & 7) * 2;
      if (!(tile[0] | tile[1])) continue;
      u8 c[8];
      if (attr & 0x20) decode_row_flip(tile[0], tile[1], c);
      else decode_row(tile[0], tile[1], c);
      u8 *out = picture_row(l) + 16 + left;
      u8 *out_attr = attr_row(l) + 16 + left;
      for (s32 b = 0; b < 8; b++) {
        u8 cc = c[b];
        if (!cc) continue;
        u8 p = out_attr[b];
        if (attr & 0x80) {
          // A behind-background sprite gives way to a nonzero colour number (0x03), a drawn sprite
          // (0x10) or a window pixel (0x20).
          if (p & 0x33) continue;
        } else {
          // A front sprite gives way to a priority background tile only where that tile's colour
          // is nonzero. The next test, 0x50, covers an already drawn sprite and a priority window
          // tile of whatever colour.
          if ((p & 3) && (p & 0x80)) continue;
          if (p & 0x50) continue;
        }
        out[b] = (u8)slots[cc];
        // Replaces the whole mark, dropping the background's colour and priority bits, because
        // 0x10 alone blocks both kinds of later sprite.
        out_attr[b] = 0x10;
      }
    }
  }
}
