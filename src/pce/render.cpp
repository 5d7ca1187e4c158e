// Catch-up line renderer and frame writer. Lines are drawn into a 1024 x 400
// frame buffer of 9-bit colours tagged with the layer that drew them; the tag
// bits decide sprite-versus-background priority.
#include "pce/render.h"
#include "pce/vdc.h"
#include "frontend/helpers.h"
#include <cstring>

// Draws raster lines into a tagged frame buffer and copies the finished picture to a host surface.
// pce_sprite_list_build sorts the sprite table into per-line lists; pce_render_catch_up then draws
// the lines up to the current one, using the registers and palette as they stand at that moment,
// with backgrounds reading decoded tiles from the cache and sprites testing the tags already in
// the buffer. pce_frame_out strips the tags while converting colours. It also advances the frame
// counter that decides whether catch-up draws at all, so drawing and output skip the same frames.
u16 *pce_frame_buffer;
u8 *pce_tile_cache;
u8 *pce_tile_valid;
s32 pce_frame_counter;
s32 pce_layer_switch[4] = {1, 1, 1, 1};

// Equals the frame buffer height, so a line that catch-up draws is also a valid index into the
// sprite lists.
constexpr s32 SPRITE_LINES = 400;
constexpr s32 SPRITES_PER_LINE = 64;

struct SpriteEntry {
  u16 address;   // plane-0 word of the sprite row
  u16 x;         // frame-buffer column of the leftmost pixel
  u8 flip;
  u8 palette;    // palette x 16
  u8 priority;   // 1 = in front of the background
};
// The first index is the video controller; entries of a line keep the order of the sprite table,
// which decides who is in front.
static SpriteEntry sprite_list[2][SPRITE_LINES][SPRITES_PER_LINE];
static s32 sprite_count[2][SPRITE_LINES];

s32 pce_render_open() {
  // Frees buffers from an earlier open, so opening twice does not leak.
  pce_render_close();
  pce_frame_buffer = (u16 *)mem_alloc_zeroed(PCE_FRAME_WIDTH * PCE_FRAME_HEIGHT * sizeof(u16));
  pce_tile_cache = (u8 *)mem_alloc_zeroed(8192 * 32);
  pce_tile_valid = (u8 *)mem_alloc_zeroed(8192);
  if (!pce_frame_buffer || !pce_tile_cache || !pce_tile_valid) return -1;
  // Zero VRAM decodes to zero tiles, so every tile starts valid.
  mem_fill(pce_tile_valid, 1, 8192);
  mem_fill(sprite_count, 0, sizeof sprite_count);
  pce_frame_counter = 0;
  return 0;
}

void pce_render_close() {
  mem_free(&pce_frame_buffer);
  mem_free(&pce_tile_cache);
  mem_free(&pce_tile_valid);
}

void pce_render_clear() {
  mem_fill(pce_frame_buffer, 0, PCE_FRAME_WIDTH * PCE_FRAME_HEIGHT * sizeof(u16));
  mem_fill(pce_tile_cache, 0, 8192 * 32);
  // Forces each tile to be decoded again at its next use, whatever VRAM then holds.
  mem_fill(pce_tile_valid, 0, 8192);
  mem_fill(sprite_count, 0, sizeof sprite_count);
}

// With a frame skip of 2 the counter passes 0 and 1 undrawn and draws at 2, so one frame in three
// is drawn.
s32 pce_frame_will_draw() { return pce_frame_counter >= frontend_frame_skip; }

// A tile as 8 rows of 4 bytes, each byte two pixels: the left one in the low
// nibble.
static u8 *tile_decode(u32 index) {
  u8 *pixels = pce_tile_cache + index * 32;
  const u16 *words = pce_vram + ((index >> 12) << 16) + (index & 0xFFF) * 16;
  for (s32 row = 0; row < 8; row++) {
    u32 planes01 = words[row], planes23 = words[row + 8];
    for (s32 x = 0; x < 8; x += 2) {
      u32 pair = 0;
      for (s32 half = 0; half < 2; half++) {
        u32 bit = 7 - (x + half);
        u32 k = ((planes01 >> bit) & 1) | (((planes01 >> (bit + 8)) & 1) << 1) | (((planes23 >> bit) & 1) << 2) |
                (((planes23 >> (bit + 8)) & 1) << 3);
        pair |= k << (4 * half);
      }
      pixels[row * 4 + x / 2] = (u8)pair;
    }
  }
  pce_tile_valid[index] = 1;
  return pixels;
}

// Decodes on first use after pce_tile_invalidate has cleared the flag, so a tile rewritten many
// times costs one decode when drawn.
static inline const u8 *tile_pixels(u32 index) {
  if (pce_tile_valid[index]) return pce_tile_cache + index * 32;
  return tile_decode(index);
}

static bool background_on(s32 v) { return pce_layer_switch[v] && (pce_vdc[v].regs[VDC_CR] & 0x80); }

// opaque: the backdrop has not been painted; colour-0 pixels get it here
// (the tiles cover the whole picture width).
static void draw_background(s32 v, s32 from, s32 to, bool opaque) {
  const PceVdc &vdc = pce_vdc[v];
  if (!background_on(v)) return;
  const u16 backdrop = pce_palette[0];
  const u16 *vram = pce_vram + (v << 16);
  const u16 tag = (u16)(PCE_PIXEL_BG0 << v);
  // The width is in tiles and must be a power of two, because columns wrap with a mask; the height
  // is in pixel lines.
  const s32 map_width = vdc.map_width, map_height = vdc.map_height;
  // The extra column fills the right edge when fine scrolling shifts the tiles left. The 65-entry
  // arrays below allow a display width of up to 519.
  const s32 columns = pce_display_width / 8 + 1;
  // A horizontal offset moves the map column and the drawing position together: offset 16 starts
  // two columns further on, at x 48 instead of 32. Adding 32 before dividing and taking 4 off
  // after makes negative offsets down to -32 round downwards.
  const s32 first_column = ((vdc.regs[VDC_BXR] >> 3) & 0x7F) + (pce_horizontal_offset + 32) / 8 - 4;
  const s32 first_x = 32 + pce_horizontal_offset - (vdc.regs[VDC_BXR] & 7);
  s32 y = vdc.regs[VDC_BYR];
  s32 d = from;
  // The 16 background palettes as drawn pixel pairs (colour 0 the backdrop),
  // indexed by a tile-cache byte. A palette's table is rebuilt when its
  // colours or the backdrop differ from the copy it was built from (the
  // palette cannot change inside one catch-up).
  static u32 pair_cache[2][16][256];
  static u16 pair_source[2][256];
  static bool pair_built[2];
  u32 (*pairs)[256] = pair_cache[v];
  if (opaque && (!pair_built[v] || std::memcmp(pair_source[v], pce_palette, sizeof pair_source[v]) != 0)) {
    u16 *source = pair_source[v];
    // The backdrop is part of each palette's table, so a change to it rebuilds all 16.
    bool all = !pair_built[v] || source[0] != backdrop;
    for (s32 p = 0; p < 16; p++) {
      const u16 *colours = pce_palette + p * 16;
      // Colour 0 is left out of the comparison because the backdrop is drawn in its place.
      if (!all && std::memcmp(source + p * 16 + 1, colours + 1, 15 * sizeof(u16)) == 0) continue;
      u16 lut[16];
      // The backdrop carries no layer tag, so sprites behind the background still show through
      // these pixels.
      lut[0] = backdrop;
      for (s32 k = 1; k < 16; k++) lut[k] = (u16)(colours[k] | tag);
      // The low nibble is the left pixel and goes into the low half: pair 0x21 stores colour 1 on
      // the left and colour 2 on the right.
      for (u32 pair = 0; pair < 256; pair++) pairs[p][pair] = lut[pair & 15] | ((u32)lut[pair >> 4] << 16);
    }
    std::memcpy(source, pce_palette, sizeof pair_source[v]);
    pair_built[v] = true;
  }
  while (d <= to) {
    y = (y + 1) % map_height;
    s32 tile_row = y / 8, fine = y % 8;
    s32 last = d + 7 - fine;
    if (last > to) last = to;
    s32 lines = last - d + 1;
    const u16 *map = vram + map_width * tile_row;
    if (opaque) {
      // Row by row over the tiles of this map row, each with its own 16 colours.
      static const u32 *tile_pairs[65];
      static const u8 *rows[65];
      for (s32 i = 0; i < columns; i++) {
        // The low 12 bits of a map entry are the tile and the top 4 its palette. The cast and mask
        // also wrap a negative column round to the right end of the map.
        u32 entry = map[(u32)(first_column + i) & (u32)(map_width - 1)];
        rows[i] = tile_pixels(((u32)v << 12) | (entry & 0xFFF)) + fine * 4;
        tile_pairs[i] = pairs[entry >> 12];
      }
      for (s32 line = 0; line < lines; line++) {
        u16 *out = pce_frame_buffer + (d + line) * PCE_FRAME_WIDTH + first_x;
        for (s32 i = 0; i < columns; i++, out += 8) {
          const u8 *pixels = rows[i] + line * 4;
          const u32 *pair = tile_pairs[i];
          // Four pixels a store (the frame buffer is little-endian u16).
          u64 left = (u64)pair[pixels[0]] | ((u64)pair[pixels[1]] << 32);
          u64 right = (u64)pair[pixels[2]] | ((u64)pair[pixels[3]] << 32);
          std::memcpy(out, &left, 8);
          std::memcpy(out + 4, &right, 8);
        }
      }
      y += lines - 1;
      d = last + 1;
      continue;
    }
    for (s32 i = 0; i < columns; i++) {
      u32 entry = map[(u32)(first_column + i) & (u32)(map_width - 1)];
      const u8 *pixels = tile_pixels(((u32)v << 12) | (entry & 0xFFF)) + fine * 4;
      const u16 *colours = pce_palette + ((entry >> 12) << 4);
      u16 *out = pce_frame_buffer + d * PCE_FRAME_WIDTH + first_x + i * 8;
      for (s32 line = 0; line < lines; line++) {
        u32 eight;
        std::memcpy(&eight, pixels, 4);
        // Four zero bytes mean eight transparent pixels, so what lies beneath stays, tag included.
        if (eight) {
          for (s32 x = 0; x < 8; x++) {
            u32 k = (eight >> (4 * x)) & 15;
            if (k) out[x] = (u16)(colours[k] | tag);
          }
        }
        pixels += 4;
        out += PCE_FRAME_WIDTH;
      }
    }
    y += lines - 1;
    d = last + 1;
  }
}

// A plane byte spread over eight pixel bytes, the leftmost pixel first: from
// bit 7 down (as drawn) or from bit 0 up (mirrored).
struct PlaneSpread {
  u64 normal[256], mirrored[256];
  constexpr PlaneSpread() : normal(), mirrored() {
    for (u32 value = 0; value < 256; value++) {
      for (u32 i = 0; i < 8; i++) {
        if (value & (0x80u >> i)) normal[value] |= (u64)1 << (8 * i);
        if (value & (1u << i)) mirrored[value] |= (u64)1 << (8 * i);
      }
    }
  }
};
static constexpr PlaneSpread plane_spread;

// Sprites are drawn front to back: the first to claim a pixel sets the controller's own tag, and
// later ones in the list leave that pixel alone.
static void draw_sprites(s32 v, s32 from, s32 to) {
  if (!pce_layer_switch[2 + v] || !(pce_vdc[v].regs[VDC_CR] & 0x40)) return;
  const u16 *vram = pce_vram + (v << 16);
  const u16 own = (u16)(PCE_PIXEL_SPR0 << v), background = (u16)(PCE_PIXEL_BG0 << v);
  for (s32 d = from; d <= to; d++) {
    u16 *row = pce_frame_buffer + d * PCE_FRAME_WIDTH;
    const SpriteEntry *entry = sprite_list[v][d];
    for (s32 n = sprite_count[v][d]; n > 0; n--, entry++) {
      // The four planes lie 16 words apart, and the u16 casts wrap at the end of the controller's
      // 64K words.
      u32 p0 = vram[entry->address], p1 = vram[(u16)(entry->address + 16)];
      u32 p2 = vram[(u16)(entry->address + 32)], p3 = vram[(u16)(entry->address + 48)];
      if (!(p0 | p1 | p2 | p3)) continue;
      // Sprite palettes take the second 256 palette entries.
      const u16 *colours = pce_palette + 256 + entry->palette;
      u16 *out = row + entry->x;
      // Colour numbers of the 16 pixels, a byte each, left half then right half.
      const u64 *spread = entry->flip ? plane_spread.mirrored : plane_spread.normal;
      // The high byte of a plane word is the left half. A flipped sprite swaps the bytes here and
      // takes the mirrored table for the bits within each.
      u32 left_shift = entry->flip ? 0 : 8, right_shift = entry->flip ? 8 : 0;
      u64 halves[2];
      halves[0] = spread[(p0 >> left_shift) & 0xFF] | (spread[(p1 >> left_shift) & 0xFF] << 1) |
                  (spread[(p2 >> left_shift) & 0xFF] << 2) | (spread[(p3 >> left_shift) & 0xFF] << 3);
      halves[1] = spread[(p0 >> right_shift) & 0xFF] | (spread[(p1 >> right_shift) & 0xFF] << 1) |
                  (spread[(p2 >> right_shift) & 0xFF] << 2) | (spread[(p3 >> right_shift) & 0xFF] << 3);
      for (s32 x = 0; x < 16; x++) {
        u64 half = halves[x >> 3];
        // Setting x to the last pixel of an empty half lets the loop increment step past it.
        if (!half) { x |= 7; continue; }
        u32 colour = (u32)(half >> (8 * (x & 7))) & 15;
        if (!colour) continue;
        u16 pixel = out[x];
        // A sprite in front ignores the background tag and yields only to earlier sprites of its
        // own controller.
        if (entry->priority) {
          if (!(pixel & own)) out[x] = (u16)(colours[colour] | own);
        } else {
          // Behind the background: hidden by its own controller's tiles, and it
          // still hides the sprites that come after it in the table.
          if (!(pixel & (own | background))) out[x] = (u16)(colours[colour] | own);
          else out[x] = (u16)(pixel | own);
        }
      }
    }
  }
}

void pce_render_catch_up() {
  s32 from = pce_render_position, to = pce_line_counter;
  if (from > to) return;
  // Beyond the buffer the range becomes empty: from 400 with to clamped to 399 draws nothing and
  // adds 0 to the scroll below.
  if (to >= PCE_FRAME_HEIGHT) to = PCE_FRAME_HEIGHT - 1;
  if (pce_frame_will_draw() && pce_frame_buffer) {
    // A single visible background fills each pixel itself, so painting the backdrop first would be
    // wasted work. In the other cases the backdrop also wipes the tags left by the previous frame.
    const bool opaque = !pce_supergrafx && background_on(0);
    if (!opaque) {
      const u16 backdrop = pce_palette[0];
      const s32 left = 32 + pce_horizontal_offset;
      for (s32 d = from; d <= to; d++) {
        u16 *out = pce_frame_buffer + d * PCE_FRAME_WIDTH + left;
        for (s32 x = 0; x < pce_display_width; x++) out[x] = backdrop;
      }
    }
    if (!pce_supergrafx) {
      draw_background(0, from, to, opaque);
      // For values 5 and 7 both sprite layers go over both backgrounds; otherwise background 0 is
      // drawn after controller 1's sprites and covers them.
      draw_sprites(0, from, to);
    } else if (((pce_vpc[PCE_PORT_VPC_PRIORITY_0009] >> 4) & 0xF) == 5 ||
               ((pce_vpc[PCE_PORT_VPC_PRIORITY_0009] >> 4) & 0xF) == 7) {
      draw_background(1, from, to, false);
      draw_background(0, from, to, false);
      draw_sprites(1, from, to);
      draw_sprites(0, from, to);
    } else {
      draw_background(1, from, to, false);
      draw_sprites(1, from, to);
      draw_background(0, from, to, false);
      draw_sprites(0, from, to);
    }
  }
  // Runs for skipped frames too, and only after drawing, because draw_background derives its first
  // line from the old value.
  pce_vdc[0].regs[VDC_BYR] = (u16)(pce_vdc[0].regs[VDC_BYR] + (to - from + 1));
  pce_vdc[1].regs[VDC_BYR] = (u16)(pce_vdc[1].regs[VDC_BYR] + (to - from + 1));
  pce_render_position = (u16)(to + 1);
}

// Replaces the controller's lists with the 64 table entries of four words each, cutting every
// sprite into 16-pixel row pieces whose flips and addresses are already resolved.
void pce_sprite_list_build(s32 v) {
  for (s32 line = 0; line < SPRITE_LINES; line++) sprite_count[v][line] = 0;
  const u16 *vram = pce_vram + (v << 16);
  const u16 table = pce_vdc[v].regs[VDC_DVSSR];
  for (s32 i = 0; i < 64; i++) {
    const u16 base = (u16)(table + 4 * i);
    s32 y = vram[base] & 0x3FF;
    s32 x = vram[(u16)(base + 1)] & 0x3FF;
    u32 pattern = vram[(u16)(base + 2)];
    u32 attributes = vram[(u16)(base + 3)];
    if (x >= pce_display_width + 64) continue;
    // Bit 0 of the pattern is dropped and each cell takes 64 words: pattern 0x102 starts at word
    // 0x2040.
    u32 address = (pattern & 0xFFFE) * 32;
    s32 rows = 1, columns = 1;
    // Tall sprites clear the address bits that select the row, and wide ones the bit that selects
    // the column, so the cell offsets added below stay within an aligned block.
    switch ((attributes >> 12) & 3) {
      case 1: rows = 2; address &= ~0x80u; break;
      case 2: case 3: rows = 4; address &= ~0x180u; break;
      default: break;
    }
    if (attributes & 0x100) { columns = 2; address &= ~0x40u; }
    u8 flip = (attributes >> 11) & 1;
    bool vertical_flip = (attributes >> 15) & 1;
    u8 palette = (u8)((attributes & 0xF) * 16);
    u8 priority = (attributes >> 7) & 1;
    for (s32 r = 0; r < rows; r++) {
      for (s32 c = 0; c < columns; c++) {
        for (s32 k = 0; k < 16; k++) {
          s32 line = y - 1 + 16 * r + k;
          if (line < 0 || line >= SPRITE_LINES) continue;
          s32 &count = sprite_count[v][line];
          // A 32-pixel sprite takes two places on a line; once 64 are used, pieces from later
          // table entries are dropped.
          if (count >= SPRITES_PER_LINE) continue;
          SpriteEntry &e = sprite_list[v][line][count++];
          // Flipping reverses the order of cells as well: a two-row sprite flipped vertically
          // takes its top line from offset 128 + 15. Pixels within a row are mirrored later, by
          // draw_sprites.
          e.address = (u16)(address + 128 * (vertical_flip ? rows - 1 - r : r) +
                            64 * (flip ? columns - 1 - c : c) + (vertical_flip ? 15 - k : k));
          e.x = (u16)(x + 16 * c);
          e.flip = flip;
          e.palette = palette;
          e.priority = priority;
        }
      }
    }
  }
}

// Shift that puts a level 0-7 into the top three bits of a channel mask
// (negative: shift right).
static s32 level_shift(u32 mask) {
  if (!mask) return 0;
  s32 top = 31;
  while (!(mask & (1u << top))) top--;
  return top - 2;
}
static inline u32 place_level(u32 level, u32 mask, s32 shift) {
  u32 value = shift >= 0 ? level << shift : level >> -shift;
  return value & mask;
}

static inline void put_pixel(u8 *out, u32 value, s32 bytes) {
  if (bytes == 4) { std::memcpy(out, &value, 4); return; }   // surfaces are little-endian
  if (bytes == 2) { u16 half = (u16)value; std::memcpy(out, &half, 2); return; }
  out[0] = (u8)value;
  if (bytes > 1) out[1] = (u8)(value >> 8);
  if (bytes > 2) out[2] = (u8)(value >> 16);
  if (bytes > 3) out[3] = (u8)(value >> 24);
}

// One surface row: each picture pixel once, or twice across (left from first,
// right from second).
template <s32 BYTES, bool TWICE>
static void write_row(u8 *out, const u16 *source, s32 count, const u32 *first, const u32 *second) {
  s32 x = 0;
  if (BYTES == 4 && !TWICE) {
    // The common 32-bit surface: four pixels a turn.
    for (; x + 4 <= count; x += 4, out += 16) {
      u64 low = (u64)first[source[x] & 0x1FF] | ((u64)first[source[x + 1] & 0x1FF] << 32);
      u64 high = (u64)first[source[x + 2] & 0x1FF] | ((u64)first[source[x + 3] & 0x1FF] << 32);
      std::memcpy(out, &low, 8);
      std::memcpy(out + 8, &high, 8);
    }
  }
  // Also finishes the zero to three pixels left over by the fast loop.
  for (; x < count; x++) {
    u32 colour = source[x] & 0x1FF;
    put_pixel(out, first[colour], BYTES);
    out += BYTES;
    if (TWICE) {
      put_pixel(out, second[colour], BYTES);
      out += BYTES;
    }
  }
}

// Surface pixel of every 9-bit colour (and the second dither level at 8 bits),
// rebuilt only when the surface format changes.
static void conversion_for(const FrameTarget *t, const u32 **plain, const u32 **dither) {
  static u32 convert[512], convert_dither[512];
  static s32 cached_bpp = -1, cached_base;
  static u32 cached_masks[3];
  // Two roundings of 8 levels to 6; they differ only at levels 2 and 5, so only those dither.
  static const u8 level_l[8] = {0, 1, 2, 2, 3, 4, 4, 5};
  static const u8 level_m[8] = {0, 1, 1, 2, 3, 3, 4, 5};
  *plain = convert;
  *dither = convert_dither;
  const s32 bpp = t->bits_per_pixel;
  // One format is remembered, so alternating between two surfaces rebuilds the tables each time.
  if (cached_bpp == bpp && cached_base == t->palette_base && cached_masks[0] == t->red_mask &&
      cached_masks[1] == t->green_mask && cached_masks[2] == t->blue_mask)
    return;
  cached_bpp = bpp;
  cached_base = t->palette_base;
  cached_masks[0] = t->red_mask;
  cached_masks[1] = t->green_mask;
  cached_masks[2] = t->blue_mask;
  const s32 red_shift = level_shift(t->red_mask), green_shift = level_shift(t->green_mask);
  const s32 blue_shift = level_shift(t->blue_mask);
  for (u32 colour = 0; colour < 512; colour++) {
    u32 b = colour & 7, r = (colour >> 3) & 7, g = (colour >> 6) & 7;
    if (bpp == 8) {
      // Indexes a 6 x 6 x 6 colour cube that starts at palette_base; full white is 5 + 30 + 180 =
      // 215 above it.
      convert[colour] = (u32)t->palette_base + level_l[r] + 6 * level_l[g] + 36 * level_l[b];
      convert_dither[colour] = (u32)t->palette_base + level_m[r] + 6 * level_m[g] + 36 * level_m[b];
    } else {
      convert[colour] = place_level(r, t->red_mask, red_shift) | place_level(g, t->green_mask, green_shift) |
                        place_level(b, t->blue_mask, blue_shift);
      convert_dither[colour] = convert[colour];
    }
  }
}

s32 pce_frame_out(FrameTarget *t) {
  // A query reports whether the next call will draw and leaves the counter unchanged.
  if (t->flags & FRAME_QUERY) return pce_frame_counter >= frontend_frame_skip ? 0 : -1;
  s32 c = pce_frame_counter;
  pce_frame_counter++;
  if (c < frontend_frame_skip) return -1;
  pce_frame_counter = 0;
  if (!pce_frame_buffer) return -1;
  const s32 bpp = t->bits_per_pixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;

  const bool twice = (t->flags & FRAME_DOUBLE) != 0;
  const bool scanlines = twice && (t->flags & FRAME_SCANLINES);
  const s32 scale = twice ? 2 : 1;
  const s32 w = pce_display_width, h = pce_display_height;
  s32 target_w = t->width / scale, target_h = t->height / scale;
  // The picture starts at column 32 and row 63 of the frame buffer, before offset and crop.
  s32 source_x = 32 + pce_horizontal_offset, source_y = 63 + pce_vertical_crop;
  s32 dest_x = 0, dest_y = 0, copy_w = w, copy_h = h;
  // A picture too large is cropped evenly and one too small is centred: width 256 on a 200-pixel
  // target skips 28 columns, and on 320 it starts at 32. Height works the same way.
  if (target_w < w) { source_x += (w - target_w) / 2; copy_w = target_w; } else dest_x = (target_w - w) / 2;
  if (target_h < h) { source_y += (h - target_h) / 2; copy_h = target_h; } else dest_y = (target_h - h) / 2;
  if (copy_w <= 0 || copy_h <= 0) return 0;

  const u32 *convert, *convert_dither;
  conversion_for(t, &convert, &convert_dither);

  const bool bottom_up = (t->flags & FRAME_BOTTOM_UP) != 0;
  const s32 bytes = bpp / 8;
  for (s32 row = 0; row < copy_h; row++) {
    const u16 *source = pce_frame_buffer + (source_y + row) * PCE_FRAME_WIDTH + source_x;
    for (s32 sub = 0; sub < scale; sub++) {
      // Scanline mode leaves every second surface row untouched rather than blackening it.
      if (sub == 1 && scanlines) break;
      s32 surface_row = (dest_y + row) * scale + sub;
      if (surface_row >= t->height) break;
      // In a bottom-up surface the top picture row is last in memory: row 0 of 480 goes to row
      // 479.
      s32 memory_row = bottom_up ? t->height - 1 - surface_row : surface_row;
      u8 *out = (u8 *)t->pixels + (ptrdiff_t)memory_row * t->pitch + (ptrdiff_t)dest_x * scale * bytes;
      // 8-bit doubled pixels dither: M L on the first row, L M on the second.
      const u32 *first = (twice && bpp == 8 && sub == 0) ? convert_dither : convert;
      // At other depths both tables hold the same values, so the swap matters only at 8 bits.
      const u32 *second = (twice && bpp == 8 && sub == 0) ? convert : convert_dither;
      if (!twice) second = first;
      switch (bytes * 2 + (twice ? 1 : 0)) {
        case 2: write_row<1, false>(out, source, copy_w, first, second); break;
        case 3: write_row<1, true>(out, source, copy_w, first, second); break;
        case 4: write_row<2, false>(out, source, copy_w, first, second); break;
        case 5: write_row<2, true>(out, source, copy_w, first, second); break;
        case 6: write_row<3, false>(out, source, copy_w, first, second); break;
        case 7: write_row<3, true>(out, source, copy_w, first, second); break;
        case 8: write_row<4, false>(out, source, copy_w, first, second); break;
        default: write_row<4, true>(out, source, copy_w, first, second); break;
      }
    }
  }
  return 0;
}
