// Line renderers: background, window and sprites for DMG pictures (each byte
// keeps the background and the sprite shade) and Color pictures (each byte a
// colour slot, with a second buffer recording what lies under it for priority).
#include "gb/lcd.h"
#include "gb/mem.h"
#include "frontend/helpers.h"

#define REG(r) gb_lcd_regs[GB_LCD(r)]

static inline u32 bg_tile_offset(u8 lcdc, u32 t) {
  if (lcdc & 0x10) return 16 * t;
  return t < 128 ? 0x1000 + 16 * t : 0x0800 + 16 * (t - 128);
}

// Colour numbers of one tile row, leftmost pixel first.
static inline void decode_row(u8 lo, u8 hi, u8 out[8]) {
  for (s32 b = 0; b < 8; b++) out[b] = (u8)(((lo >> (7 - b)) & 1) | (((hi >> (7 - b)) & 1) << 1));
}

static inline u8 *picture_row(s32 line) { return gb_picture + (line + 16) * GB_PICTURE_PITCH; }
static inline u8 *attr_row(s32 line) { return gb_picture_attr + (line + 16) * GB_PICTURE_PITCH; }

// --- DMG -------------------------------------------------------------------

void gb_render_dmg_bg(s32 first, s32 last) {
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  if (!gb_layer_enable[0] || !(lcdc & 0x01) || !(lcdc & 0x80)) {
    for (s32 l = first; l <= last; l++) mem_fill(picture_row(l) + 16, 0, 168);
    return;
  }
  u8 bgp = REG(GB_REG_BGP_FF47);
  u8 pixel[4];
  for (s32 c = 0; c < 4; c++) pixel[c] = (u8)(c * 16 + ((bgp >> (2 * c)) & 3) * 64);
  u8 scx = REG(GB_REG_SCX_FF43), scy = REG(GB_REG_SCY_FF42);
  const u8 *map_base = gb_vram + ((lcdc & 0x08) ? 0x1C00 : 0x1800);
  for (s32 l = first; l <= last; l++) {
    u32 y = (u32)(l + scy) & 255;
    const u8 *map = map_base + (y >> 3) * 32;
    u8 *out = picture_row(l) + 16 - (scx & 7);
    for (s32 i = 0; i < 21; i++, out += 8) {
      const u8 *tile = gb_vram + bg_tile_offset(lcdc, map[((scx >> 3) + i) & 31]) + (y & 7) * 2;
      u8 c[8];
      decode_row(tile[0], tile[1], c);
      for (s32 b = 0; b < 8; b++) out[b] = pixel[c[b]];
    }
  }
}

void gb_render_dmg_window(s32 first, s32 last) {
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  u8 wx = REG(GB_REG_WX_FF4B);
  if (!gb_layer_enable[1] || !(lcdc & 0x20) || !(lcdc & 0x80) || wx > 166) {
    gb_window_line_base += last - first + 1;
    return;
  }
  u8 bgp = REG(GB_REG_BGP_FF47);
  u8 pixel[4];
  for (s32 c = 0; c < 4; c++) pixel[c] = (u8)(c * 16 + ((bgp >> (2 * c)) & 3) * 64);
  const u8 *map_base = gb_vram + ((lcdc & 0x40) ? 0x1C00 : 0x1800);
  for (s32 l = first; l <= last; l++) {
    s32 w = l - gb_window_line_base;
    if (w < 0 || w > 143) continue;
    const u8 *map = map_base + (w >> 3) * 32;
    u8 *row = picture_row(l);
    for (s32 i = 0; i < 21; i++) {
      s32 k = i - (wx >> 3);
      if (k < 0 || k >= 21) continue;
      const u8 *tile = gb_vram + bg_tile_offset(lcdc, map[k]) + (w & 7) * 2;
      u8 c[8];
      decode_row(tile[0], tile[1], c);
      u8 *out = row + (wx & 7) + 9 + 8 * i;
      for (s32 b = 0; b < 8; b++) out[b] = pixel[c[b]];
    }
  }
}

void gb_render_dmg_sprites(s32 first, s32 last) {
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  if (!gb_layer_enable[2] || !(lcdc & 0x02) || !(lcdc & 0x80)) return;
  s32 height = (lcdc & 0x04) ? 16 : 8;
  u8 shade[2][4];
  for (s32 c = 0; c < 4; c++) {
    shade[0][c] = (u8)(((REG(GB_REG_OBP0_FF48) >> (2 * c)) & 3) * 4);
    shade[1][c] = (u8)(((REG(GB_REG_OBP1_FF49) >> (2 * c)) & 3) * 4);
  }
  for (s32 n = 39; n >= 0; n--) {
    const u8 *e = gb_oam + 4 * n;
    s32 top = e[0] - 16, left = e[1] - 8;
    u8 attr = e[3];
    u32 tile_no = height == 16 ? (e[2] & 0xFEu) : e[2];
    s32 from = first > top ? first : top;
    s32 to = last < top + height - 1 ? last : top + height - 1;
    const u8 *sh = shade[(attr >> 4) & 1];
    for (s32 l = from; l <= to; l++) {
      s32 r = l - top;
      if (attr & 0x40) r = height - 1 - r;
      const u8 *tile = gb_vram + (tile_no + (u32)(r >> 3)) * 16 + (r & 7) * 2;
      u8 c[8];
      decode_row(tile[0], tile[1], c);
      u8 *out = picture_row(l) + 16 + left;
      for (s32 b = 0; b < 8; b++) {
        u8 cc = (attr & 0x20) ? c[7 - b] : c[b];
        if (!cc) continue;
        u8 old = out[b];
        u8 v = (u8)((old & 0xF0) + sh[cc]);
        if (!(attr & 0x80) || (old & 0x30) == 0) v = (u8)(v + cc);
        out[b] = v;
      }
    }
  }
}

// --- Color -----------------------------------------------------------------

void gb_render_color_bg(s32 first, s32 last) {
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  if (!gb_layer_enable[0] || !(lcdc & 0x80)) {
    for (s32 l = first; l <= last; l++) {
      mem_fill(picture_row(l) + 16, 0, 168);
      mem_fill(attr_row(l) + 16, 0, 168);
    }
    return;
  }
  u8 scx = REG(GB_REG_SCX_FF43), scy = REG(GB_REG_SCY_FF42);
  u32 map_offset = (lcdc & 0x08) ? 0x1C00 : 0x1800;
  for (s32 l = first; l <= last; l++) {
    u32 y = (u32)(l + scy) & 255;
    const u8 *map = gb_vram + map_offset + (y >> 3) * 32;
    const u8 *attrs = map + 8192;
    u8 *out = picture_row(l) + 16 - (scx & 7);
    u8 *out_attr = attr_row(l) + 16 - (scx & 7);
    for (s32 i = 0; i < 21; i++, out += 8, out_attr += 8) {
      u32 col = ((scx >> 3) + i) & 31;
      u8 a = attrs[col];
      u32 r = (a & 0x40) ? 7 - (y & 7) : (y & 7);
      const u8 *tile = gb_vram + ((a & 0x08) ? 8192 : 0) + bg_tile_offset(lcdc, map[col]) + r * 2;
      u8 c[8];
      decode_row(tile[0], tile[1], c);
      const s32 *slots = gb_slot_map + 4 * (a & 7);
      u8 pri = a & 0x80;
      for (s32 b = 0; b < 8; b++) {
        u8 cc = (a & 0x20) ? c[7 - b] : c[b];
        out[b] = (u8)slots[cc];
        out_attr[b] = (u8)(pri + cc);
      }
    }
  }
}

void gb_render_color_window(s32 first, s32 last) {
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  u8 wx = REG(GB_REG_WX_FF4B);
  if (wx > 166) { gb_window_line_base += last - first + 1; return; }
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
      u8 c[8];
      decode_row(tile[0], tile[1], c);
      const s32 *slots = gb_slot_map + 4 * (a & 7);
      u8 base = (u8)(0x20 + ((a & 0x80) ? 0x40 : 0));
      s32 x = (wx & 7) + 9 + 8 * i;
      for (s32 b = 0; b < 8; b++) {
        u8 cc = (a & 0x20) ? c[7 - b] : c[b];
        row[x + b] = (u8)slots[cc];
        arow[x + b] = (u8)(base + cc);
      }
    }
  }
}

void gb_render_color_sprites(s32 first, s32 last) {
  u8 lcdc = REG(GB_REG_LCDC_FF40);
  if (!gb_layer_enable[2] || !(lcdc & 0x02) || !(lcdc & 0x80)) return;
  s32 height = (lcdc & 0x04) ? 16 : 8;
  for (s32 n = 0; n < 40; n++) {
    const u8 *e = gb_oam + 4 * n;
    s32 top = e[0] - 16, left = e[1] - 8;
    u8 attr = e[3];
    u32 tile_no = height == 16 ? (e[2] & 0xFEu) : e[2];
    s32 from = first > top ? first : top;
    s32 to = last < top + height - 1 ? last : top + height - 1;
    const s32 *slots = gb_slot_map + 32 + 4 * (attr & 7);
    const u8 *bank = gb_vram + ((attr & 0x08) ? 8192 : 0);
    for (s32 l = from; l <= to; l++) {
      s32 r = l - top;
      if (attr & 0x40) r = height - 1 - r;
      const u8 *tile = bank + (tile_no + (u32)(r >> 3)) * 16 + (r & 7) * 2;
      u8 c[8];
      decode_row(tile[0], tile[1], c);
      u8 *out = picture_row(l) + 16 + left;
      u8 *out_attr = attr_row(l) + 16 + left;
      for (s32 b = 0; b < 8; b++) {
        u8 cc = (attr & 0x20) ? c[7 - b] : c[b];
        if (!cc) continue;
        u8 p = out_attr[b];
        if (attr & 0x80) {
          if (p & 0x33) continue;
        } else {
          if ((p & 3) && (p & 0x80)) continue;
          if (p & 0x50) continue;
        }
        out[b] = (u8)slots[cc];
        out_attr[b] = 0x10;
      }
    }
  }
}
