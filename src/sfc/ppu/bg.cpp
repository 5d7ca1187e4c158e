// Tiled backgrounds (BG1-BG4 in modes 0-6): the planar tile decoders with
// their caches, and the layer drivers that split a range of lines into runs of
// equal scroll and walk the tile map column by column, one 8-line tile row at
// a time, handing each tile slice to the layer's plotter.
#include "sfc/ppu/ppu_internal.h"

#include "frontend/helpers.h"

// ---------------------------------------------------------------------------
// Tile decoders: each row's word holds planes 0 (low byte) and 1 (high byte);
// 4 bpp adds planes 2-3 eight words on, 8 bpp planes 4-7 at +16 and +24;
// bit 7 of a plane byte is the leftmost pixel.

// Returns the cache flag of the decoded tile: 1 with a visible texel, 2 when
// all 64 are transparent (the layer drivers skip those without plotting).
static u8 decode_rows(u8 *out, u32 first_word, s32 planes) {
  u32 any = 0;
  for (s32 row = 0; row < 8; row++) {
    u16 words[4];
    for (s32 p = 0; p < planes / 2; p++) words[p] = sfc_vram_word(first_word + row + 8 * (u32)p);
    for (s32 k = 0; k < 8; k++) {
      u32 shift = 7 - (u32)k, value = 0;
      for (s32 p = 0; p < planes / 2; p++) {
        value |= ((words[p] >> shift) & 1) << (2 * p);
        value |= ((words[p] >> (8 + shift)) & 1) << (2 * p + 1);
      }
      out[row * 8 + k] = (u8)value;
      any |= value;
    }
  }
  return any ? 1 : 2;
}

void sfc_tile_decode_2bpp(u32 tile) {
  tile &= 0xFFF;
  sfc_tile_valid_2bpp[tile] = decode_rows(sfc_tile_cache_2bpp + tile * 64, tile * 8, 2);
}

void sfc_tile_decode_4bpp(u32 tile) {
  tile &= 0x7FF;
  sfc_tile_valid_4bpp[tile] = decode_rows(sfc_tile_cache_4bpp + tile * 64, tile * 16, 4);
}

void sfc_tile_decode_8bpp(u32 tile) {
  tile &= 0x3FF;
  sfc_tile_valid_8bpp[tile] = decode_rows(sfc_tile_cache_8bpp + tile * 64, tile * 32, 8);
}

const u8 *sfc_tile_2bpp(u32 tile) {
  tile &= 0xFFF;
  if (!sfc_tile_valid_2bpp[tile]) sfc_tile_decode_2bpp(tile);
  return sfc_tile_cache_2bpp + tile * 64;
}

const u8 *sfc_tile_4bpp(u32 tile) {
  tile &= 0x7FF;
  if (!sfc_tile_valid_4bpp[tile]) sfc_tile_decode_4bpp(tile);
  return sfc_tile_cache_4bpp + tile * 64;
}

const u8 *sfc_tile_8bpp(u32 tile) {
  tile &= 0x3FF;
  if (!sfc_tile_valid_8bpp[tile]) sfc_tile_decode_8bpp(tile);
  return sfc_tile_cache_8bpp + tile * 64;
}

// ---------------------------------------------------------------------------
// Layer drawing

struct BgLayer {
  u16 *buffer;
  const u8 *layer_mask;    // at picture pixel 0
  const u8 *colour_mask;
  SfcPlotter plot;
  u32 quadrants[4];
  u32 tile_base;           // character base in tiles of the layer's depth
  u32 colour_offset;
  u32 high, low;
};

static void quadrants_of(s32 bg, u32 out[4]) {
  static const u32 offsets[4][4] = {{0, 0, 0, 0}, {0, 1024, 0, 1024}, {0, 0, 1024, 1024}, {0, 1024, 2048, 3072}};
  u32 base = sfc_regs.bg_screen_base[bg];
  for (s32 i = 0; i < 4; i++) out[i] = (base + offsets[sfc_regs.bg_size[bg] & 3][i]) & 0x7FFF;
}

template <s32 Depth> static inline const u8 *tile_of(u32 tile) {
  if (Depth == 2) return sfc_tile_2bpp(tile);
  if (Depth == 4) return sfc_tile_4bpp(tile);
  return sfc_tile_8bpp(tile);
}

// True for a decoded tile without a visible texel (tile_of has run).
template <s32 Depth> static inline bool tile_blank(u32 tile) {
  if (Depth == 2) return sfc_tile_valid_2bpp[tile & 0xFFF] == 2;
  if (Depth == 4) return sfc_tile_valid_4bpp[tile & 0x7FF] == 2;
  return sfc_tile_valid_8bpp[tile & 0x3FF] == 2;
}

template <s32 Depth> static constexpr u32 tile_mask() { return Depth == 2 ? 0xFFF : Depth == 4 ? 0x7FF : 0x3FF; }

// One 8-pixel column of the screen, lines first..last, with its own scroll.
template <s32 Depth, bool Big, bool Hires>
static void draw_column(const BgLayer &layer, s32 column, u32 h, u32 v, s32 first, s32 last) {
  s32 x = 8 * column - (s32)(h & 7);
  u32 m = (u32)column + (h >> 3);
  for (s32 line = first; line <= last;) {
    u32 y = (u32)line + v;
    s32 top = line - (s32)(y & 7);
    s32 slice_last = top + 7 < last ? top + 7 : last;
    u32 map_row, vertical, horizontal, map_column;
    if (Big) {
      map_row = ((y & 0x1FF) >> 4) & 31;
      vertical = (y >> 9) & 1;
      map_column = (m >> 1) & 31;
      horizontal = (m >> 6) & 1;
    } else {
      map_row = (y >> 3) & 31;
      vertical = (y >> 8) & 1;
      map_column = m & 31;
      horizontal = (m >> 5) & 1;
    }
    u32 entry = sfc_vram_word(layer.quadrants[vertical * 2 + horizontal] + map_row * 32 + map_column);
    u32 flip = (entry >> 14) & 3;
    u32 name = entry & 0x3FF;
    if (Big) name += ((m & 1) ^ (flip & 1)) + 16 * (((y & 8) ? 1u : 0u) ^ (flip >> 1));
    u32 tile = (layer.tile_base + name) & tile_mask<Depth>();
    u32 palette = (entry >> 10) & 7;
    u32 colour_base = layer.colour_offset + (Depth == 2 ? palette * 4 : Depth == 4 ? palette * 16 : 0);
    u32 priority = (entry & 0x2000) ? layer.high : layer.low;
    const u8 *pixels = tile_of<Depth>(tile);
    u8 pair[128];
    if (Hires) {
      // The tile and the next one make one 16-texel slice; the next tile
      // number wraps inside the cache like VRAM itself.
      u32 next = (tile + 1) & tile_mask<Depth>();
      const u8 *second = tile_of<Depth>(next);
      if (tile_blank<Depth>(tile) && tile_blank<Depth>(next)) {
        line = slice_last + 1;
        continue;
      }
      mem_copy(pair, pixels, 64);
      mem_copy(pair + 64, second, 64);
      pixels = pair;
    } else if (tile_blank<Depth>(tile)) {
      // Nothing of a blank tile shows: most of a sparse layer's map.
      line = slice_last + 1;
      continue;
    }
    s32 slice_first = top > line ? top : line;
    layer.plot(layer.buffer, layer.layer_mask + x, layer.colour_mask + x, pixels, slice_first, slice_last, x, top, flip,
               colour_base, priority);
    line = slice_last + 1;
  }
}

// Offset-per-tile: BG3's map holds, per screen column, an H and a V scroll
// entry that replace the layer's own scroll when they carry its bit.
static void column_scroll(s32 bg, s32 column, u32 h3, u32 v3, const u32 q3[4], u32 &h, u32 &v) {
  s32 index = (((s32)h3 - 1) >> 3) + column;
  if (index < 0) return;
  u32 at = q3[((v3 >> 8) & 1) * 2 + (((u32)index >> 5) & 1)] + ((v3 & 0xFF) >> 3) * 32 + ((u32)index & 31);
  u32 h_entry = sfc_vram_word(at), v_entry = sfc_vram_word(at + 32);
  u32 bit = bg == 0 ? 0x2000 : 0x4000;
  if (h_entry & bit) h = h_entry & 0x3FF;
  if (v_entry & bit) v = v_entry & 0x3FF;
}

template <s32 Depth, bool Big, bool Hires, bool Opt>
static void sfc_bg_run(const BgLayer &layer, s32 bg, s32 first, s32 last) {
  u32 h = sfc_line_hofs[bg][first], v = sfc_line_vofs[bg][first];
  u32 q3[4];
  u32 h3 = 0, v3 = 0;
  if (Opt) {
    quadrants_of(2, q3);
    h3 = sfc_line_hofs[2][first];
    v3 = sfc_line_vofs[2][first];
  }
  u32 column_h[33], column_v[33];
  for (s32 column = 0; column <= 32; column++) {
    column_h[column] = h;
    column_v[column] = v;
    if (Opt) column_scroll(bg, column, h3, v3, q3, column_h[column], column_v[column]);
  }
  // Bands of eight screen lines across all columns keep the writes close
  // together in memory; a column whose tile rows do not line up with the band
  // draws it in two slices.
  for (s32 band = first; band <= last; band += 8) {
    s32 band_last = band + 7 < last ? band + 7 : last;
    for (s32 column = 0; column <= 32; column++)
      draw_column<Depth, Big, Hires>(layer, column, column_h[column], column_v[column], band, band_last);
  }
}

template <s32 Depth, bool Hires, bool Opt>
static void bg_layer(s32 first, s32 last, s32 bg, s32 big, u32 high, u32 low) {
  if (sfc_layer_hidden(bg)) return;
  BgLayer layer;
  layer.buffer = sfc_pass_buffer();
  u8 cgadsub = sfc_reg(SFC_REG_CGADSUB);
  if (Hires) layer.plot = sfc_plot_bg_hires;
  else if (sfc_render_pass == 1 || !(cgadsub & (1 << bg))) layer.plot = sfc_bg_plotter(SFC_MATH_NONE);
  else layer.plot = sfc_bg_plotter(sfc_math_kind());
  sfc_plotter = layer.plot;
  layer.colour_mask = sfc_colour_window_mask();
  u8 window_on = sfc_render_pass == 1 ? sfc_reg(SFC_REG_TSW) : sfc_reg(SFC_REG_TMW);
  layer.layer_mask = sfc_window_masks[(window_on & (1 << bg)) ? bg : SFC_MASK_ALL] + SFC_MASK_MARGIN;
  quadrants_of(bg, layer.quadrants);
  layer.tile_base = sfc_regs.bg_char_base[bg] >> (Depth == 2 ? 3 : Depth == 4 ? 4 : 5);
  layer.colour_offset = (Depth == 2 && (sfc_reg(SFC_REG_BGMODE) & 7) == 0) ? 32 * (u32)bg : 0;
  layer.high = high;
  layer.low = low;
  for (s32 start = first; start <= last;) {
    s32 end = start;
    while (end < last && sfc_line_hofs[bg][end + 1] == sfc_line_hofs[bg][start] &&
           sfc_line_vofs[bg][end + 1] == sfc_line_vofs[bg][start])
      end++;
    if (big) sfc_bg_run<Depth, true, Hires, Opt>(layer, bg, start, end);
    else sfc_bg_run<Depth, false, Hires, Opt>(layer, bg, start, end);
    start = end + 1;
  }
  u8 mosaic = sfc_reg(SFC_REG_MOSAIC);
  if ((mosaic >> 4) && (mosaic & (1 << bg))) sfc_mosaic_apply(first, last, bg, mosaic >> 4, sfc_main_screen);
}

void sfc_bg_layer_2bpp(s32 f, s32 l, s32 bg, s32 big, u32 hi, u32 lo) { bg_layer<2, false, false>(f, l, bg, big, hi, lo); }
void sfc_bg_layer_hires_2bpp(s32 f, s32 l, s32 bg, s32 big, u32 hi, u32 lo) { bg_layer<2, true, false>(f, l, bg, big, hi, lo); }
void sfc_bg_layer_4bpp(s32 f, s32 l, s32 bg, s32 big, u32 hi, u32 lo) { bg_layer<4, false, false>(f, l, bg, big, hi, lo); }
void sfc_bg_layer_hires_4bpp(s32 f, s32 l, s32 bg, s32 big, u32 hi, u32 lo) { bg_layer<4, true, false>(f, l, bg, big, hi, lo); }
void sfc_bg_layer_4bpp_opt(s32 f, s32 l, s32 bg, s32 big, u32 hi, u32 lo) { bg_layer<4, false, true>(f, l, bg, big, hi, lo); }
void sfc_bg_layer_hires_4bpp_opt(s32 f, s32 l, s32 bg, s32 big, u32 hi, u32 lo) { bg_layer<4, true, true>(f, l, bg, big, hi, lo); }
void sfc_bg_layer_8bpp(s32 f, s32 l, s32 bg, s32 big, u32 hi, u32 lo) { bg_layer<8, false, false>(f, l, bg, big, hi, lo); }
void sfc_bg_layer_8bpp_opt(s32 f, s32 l, s32 bg, s32 big, u32 hi, u32 lo) { bg_layer<8, false, true>(f, l, bg, big, hi, lo); }
