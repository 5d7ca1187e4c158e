// Frame writer and colour slots. A Color frame stores slot numbers; the slot
// list grows as palettes change during the frame so earlier lines keep their
// colours. The writer converts through one 256-entry table per drawn frame.
#include "gb/gb.h"
#include "gb/lcd.h"
#include "gb/mem.h"
#include "gb/sgb.h"
#include "frontend/frame.h"
#include "frontend/helpers.h"
#include <cstring>

// Pixels pass from gb_picture to the target through lookup tables: gb_frame_out decides whether
// the frame is due, builds the tables from the Color slots or the DMG palettes, and hands the
// centred 160x144 area to write_pixels, which picks rows for write_row. Palette changes reach the
// picture through gb_slot_map. gb_slots_reset has to come first in a frame, because
// gb_palette_map_entry searches just the slots counted so far and appends behind them.
u16 gb_color_slots[256];
s32 gb_slot_count;
// Slot number for each palette RAM entry; entries 0-31 are background, 32-63 objects.
s32 gb_slot_map[64];
u16 gb_dmg_palettes[16];

static const u16 palette_green[4] = {0x4BF8, 0x324C, 0x1986, 0x0000};
static const u16 palette_grey[4] = {0x7FFF, 0x4A52, 0x318C, 0x0000};

// Maps a 5-bit component to cube level 0-5. Row 0 is for plain output, rows 1-4 for the four
// pixels of a doubled one: component 1 gives 0, 0, 1, 0, so a quarter of the area is lit.
static const u8 cube_levels[5][32] = {
  {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5},
  {0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 2, 1, 2, 2, 2, 2, 3, 2, 3, 3, 3, 3, 4, 3, 4, 4, 4, 4, 5, 4, 5, 5},
  {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5},
  {0, 1, 0, 1, 0, 1, 1, 2, 1, 2, 1, 2, 2, 3, 2, 3, 2, 3, 3, 4, 3, 4, 3, 4, 4, 5, 4, 5, 4, 5, 5, 5},
  {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5},
};

void gb_dmg_palette_default() {
  const u16 *p = (gb_model_flags & GB_MODEL_POCKET) ? palette_grey : palette_green;
  for (s32 i = 0; i < 16; i++) gb_dmg_palettes[i] = p[i & 3];
}

// Indices 0-3 take a whole palette of four little-endian colours and return the pointer moved on
// by 8. Indices 4-7 set just colour 0 of palette index - 4 and return the pointer unmoved.
const u8 *gb_dmg_palette_set(s32 index, const u8 *colours) {
  if (index >= 0 && index < 4) {
    for (s32 i = 0; i < 4; i++) gb_dmg_palettes[4 * index + i] = (u16)(colours[2 * i] | (colours[2 * i + 1] << 8));
    return colours + 8;
  }
  if (index >= 4 && index < 8) gb_dmg_palettes[4 * (index - 4)] = (u16)(colours[0] | (colours[1] << 8));
  return colours;
}

void gb_slots_reset() {
  for (s32 k = 0; k < 64; k++) {
    gb_color_slots[k] = gb_palette_ram[k];
    gb_slot_map[k] = k;
  }
  gb_slot_count = 64;
}

void gb_palette_map_entry(s32 k) {
  u16 c = gb_palette_ram[k];
  for (s32 i = 0; i < gb_slot_count; i++)
    if (gb_color_slots[i] == c) { gb_slot_map[k] = i; return; }
  // A picture pixel is one byte, so slot 255 is the last that can be named.
  if (gb_slot_count <= 255) {
    gb_color_slots[gb_slot_count] = c;
    gb_slot_map[k] = gb_slot_count++;
    return;
  }
  // The largest possible distance is 3 * 31 * 31 = 2883, so the start value loses to the first
  // slot tested; ties keep the lower slot.
  s32 best = 10000, best_slot = 0;
  s32 r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
  for (s32 i = 0; i < 256; i++) {
    u16 s = gb_color_slots[i];
    s32 dr = (s & 31) - r, dg = ((s >> 5) & 31) - g, db = ((s >> 10) & 31) - b;
    s32 d = dr * dr + dg * dg + db * db;
    if (d < best) { best = d; best_slot = i; }
  }
  gb_slot_map[k] = best_slot;
}

// Shift that moves a 5-bit component to the top of a mask; negative = right.
static s32 mask_shift(u32 mask) {
  // Mask 0xF800 has top bit 15 and gives 11; mask 0x07 gives -2. An empty mask gives -5, which
  // shifts the component out to zero.
  s32 top = -1;
  for (s32 b = 31; b >= 0; b--)
    if (mask & (1u << b)) { top = b; break; }
  return top - 4;
}
static inline u32 shift_by(u32 v, s32 s) { return s >= 0 ? v << s : v >> -s; }

static inline void put(u8 *line, s32 col, u32 v, s32 bytes) {
  switch (bytes) {
    case 1: line[col] = (u8)v; break;
    case 2: ((u16 *)line)[col] = (u16)v; break;
    case 3: line[col * 3] = (u8)v; line[col * 3 + 1] = (u8)(v >> 8); line[col * 3 + 2] = (u8)(v >> 16); break;
    default: ((u32 *)line)[col] = v; break;
  }
}

// One target row from one source row; BYTES and SCALE are fixed per call site.
template <s32 BYTES, s32 SCALE>
static void write_row(u8 *line, const u8 *src, s32 dst_x, s32 w, const u32 *ta, const u32 *tb) {
  s32 x = 0;
  if constexpr (BYTES == 4 && SCALE == 1) {
    // The common 32-bit surface: four pixels a turn (surfaces are little-endian).
    u8 *out = line + (ptrdiff_t)dst_x * 4;
    for (; x + 4 <= w; x += 4, out += 16) {
      u64 low = (u64)ta[src[x]] | ((u64)ta[src[x + 1]] << 32);
      u64 high = (u64)ta[src[x + 2]] | ((u64)ta[src[x + 3]] << 32);
      std::memcpy(out, &low, 8);
      std::memcpy(out + 8, &high, 8);
    }
  }
  // Finishes the up to three pixels left by the fast path, or the whole row in the other formats.
  for (; x < w; x++) {
    u8 p = src[x];
    put(line, dst_x + x * SCALE, ta[p], BYTES);
    if (SCALE == 2) put(line, dst_x + x * 2 + 1, tb[p], BYTES);
  }
}

template <s32 BYTES, s32 SCALE>
static void write_pixels(const FrameTarget *t, const u32 table[5][256], s32 src_x, s32 src_y, s32 dst_x, s32 dst_y,
                         s32 w, s32 h, s32 scanlines) {
  for (s32 y = 0; y < h; y++) {
    const u8 *src = gb_picture + (src_y + y) * GB_PICTURE_PITCH + src_x;
    for (s32 sub = 0; sub < SCALE; sub++) {
      // The lower row of each pair is not written, so it keeps what the surface already held.
      if (sub == 1 && scanlines) break;
      s32 row = dst_y + y * SCALE + sub;
      if (row < 0 || row >= t->height) continue;
      s32 mem_row = (t->flags & FRAME_BOTTOM_UP) ? t->height - 1 - row : row;
      u8 *line = (u8 *)t->pixels + (ptrdiff_t)mem_row * t->pitch;
      const u32 *ta = table[0], *tb = table[0];
      if (SCALE == 2 && BYTES == 1) {   // 8-bit doubling dithers: D3 D4 above, D1 D2 below
        ta = sub == 0 ? table[3] : table[1];
        tb = sub == 0 ? table[4] : table[2];
      }
      write_row<BYTES, SCALE>(line, src, dst_x, w, ta, tb);
    }
  }
}

s32 gb_frame_out(FrameTarget *t) {
  s32 masked = sgb_mask_tick();
  // Answers whether the next real call would draw, without moving the counter. With a skip of 2,
  // counters 0 and 1 are skipped and 2 draws: one frame in three.
  if (t->flags & FRAME_QUERY) return gb_frame_counter >= frontend_frame_skip ? 0 : -1;
  gb_frame_counter++;
  if (gb_frame_counter <= frontend_frame_skip) return -1;
  gb_frame_counter = 0;
  if (!gb_picture) return 0;
  if (gb_model_flags & GB_MODEL_SGB) sgb_draw_border(t);
  if (masked || !(gb_lcd_regs[GB_LCD(GB_REG_LCDC_FF40)] & 0x80)) {
    mem_fill(gb_picture, 0, GB_PICTURE_PITCH * GB_PICTURE_ROWS);
    mem_fill(gb_picture_attr, 0, GB_PICTURE_PITCH * GB_PICTURE_ROWS);
  }
  if ((gb_model_flags & GB_MODEL_SGB) && !(gb_model_flags & GB_MODEL_COLOR)) sgb_apply_attributes(gb_picture);

  s32 bpp = t->bits_per_pixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  static u32 table[5][256];
  s32 sr = mask_shift(t->red_mask), sg = mask_shift(t->green_mask), sb = mask_shift(t->blue_mask);
  s32 levels = bpp == 8 ? ((t->flags & FRAME_DOUBLE) ? 5 : 1) : 1;
  for (s32 b = 0; b < 256; b++) {
    u16 c;
    if (gb_model_flags & GB_MODEL_COLOR) {
      c = gb_color_slots[b];
    } else {
      // Bits 4-5 choose the palette. The shade is in bits 2-3, or in bits 6-7 when the low two
      // bits are zero: 0x1D reads entry 4 * 1 + 3 = 7, 0x80 reads entry 2.
      s32 s = (b & 3) ? (b >> 2) & 3 : (b >> 6) & 3;
      c = gb_dmg_palettes[4 * ((b >> 4) & 3) + s];
    }
    u32 r5 = c & 31, g5 = (c >> 5) & 31, b5 = (c >> 10) & 31;
    if (bpp == 8) {
      for (s32 d = 0; d < levels; d++)
        table[d][b] = (u32)(t->palette_base + cube_levels[d][r5] + 6 * cube_levels[d][g5] + 36 * cube_levels[d][b5]);
    } else if (bpp == 16) {
      // The masks cut bits that spill below a narrow field; a 6-bit green field keeps its lowest
      // bit clear.
      table[0][b] = (shift_by(r5, sr) & t->red_mask) | (shift_by(g5, sg) & t->green_mask) | (shift_by(b5, sb) & t->blue_mask);
    } else {
      table[0][b] = shift_by(r5, sr) | shift_by(g5, sg) | shift_by(b5, sb);
    }
  }

  s32 doubled = (t->flags & FRAME_DOUBLE) ? 1 : 0;
  s32 tw = doubled ? t->width / 2 : t->width;
  s32 th = doubled ? t->height / 2 : t->height;
  s32 w = tw < 160 ? tw : 160;
  s32 h = th < 144 ? th : 144;
  if (w <= 0 || h <= 0) return 0;
  // A larger target centres the picture and a smaller one crops it evenly: width 320 gives dst_x
  // 80 and src_x 16, width 100 gives dst_x 0 and src_x 46.
  s32 dst_y = (th - 144) / 2 + (144 - h) / 2;
  s32 dst_x = (tw - 160) / 2 + (160 - w) / 2;
  if (doubled) { dst_y *= 2; dst_x *= 2; }
  s32 src_y = 16 + (144 - h) / 2;
  s32 src_x = 16 + (160 - w) / 2;
  s32 scan = doubled && (t->flags & FRAME_SCANLINES);
#define WRITE(BYTES)                                                                    \
  (doubled ? write_pixels<BYTES, 2>(t, table, src_x, src_y, dst_x, dst_y, w, h, scan)     \
           : write_pixels<BYTES, 1>(t, table, src_x, src_y, dst_x, dst_y, w, h, scan))
  switch (bpp) {
    case 8: WRITE(1); break;
    case 16: WRITE(2); break;
    case 24: WRITE(3); break;
    default: WRITE(4); break;
  }
#undef WRITE
  return 0;
}
