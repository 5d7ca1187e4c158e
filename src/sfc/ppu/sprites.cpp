// Objects: the 128 OAM entries drawn after the backgrounds, square and made of
// 4-bpp 8x8 tiles with the object palettes (colours 128-255). Priority values
// stack them against the backgrounds; among themselves the first drawn wins.
#include "sfc/ppu/ppu_internal.h"

// Width in tiles by size mode, small then large.
static const u8 object_sizes[8][2] = {
    {1, 2}, {1, 4}, {1, 8}, {2, 4}, {2, 8}, {4, 8}, {4, 8}, {4, 8},
};

// Draws lines first to last, both included, for the current pass. The walk starts at first_object
// and wraps at 127, so rotating that start changes which of two overlapping objects wins.
void sfc_sprites_render(s32 first, s32 last) {
  if (sfc_layer_hidden(4)) return;
  const SfcPpuRegs &r = sfc_regs;
  u16 *buffer = sfc_pass_buffer();
  u8 window_on = sfc_render_pass == 1 ? sfc_reg(SFC_REG_TSW) : sfc_reg(SFC_REG_TMW);
  const u8 *layer_mask = sfc_window_masks[(window_on & 0x10) ? 4 : SFC_MASK_ALL] + SFC_MASK_MARGIN;
  const u8 *colour_mask = sfc_colour_window_mask();
  u8 mode = sfc_reg(SFC_REG_BGMODE) & 7;
  bool hires = mode == 5 || mode == 6;
  bool math = sfc_render_pass == 2 && (sfc_reg(SFC_REG_CGADSUB) & 0x10);
  SfcPlotter plain = hires ? sfc_plot_obj_hires : sfc_obj_plotter(SFC_MATH_NONE);
  SfcPlotter blended = hires ? sfc_plot_obj_hires : sfc_obj_plotter(sfc_math_kind());
  for (s32 i = 0; i < 128; i++) {
    s32 n = (r.first_object + i) & 127;
    const u8 *entry = sfc_oam + 4 * n;
    // The table from byte 512 holds two bits per object, four objects to a byte: object 5 uses
    // byte 513 shifted right by 2. Bit 0 moves x left by 256, bit 1 picks the large size.
    u8 high = (u8)(sfc_oam[512 + (n >> 2)] >> (2 * (n & 3)));
    s32 x = entry[0] - ((high & 1) ? 256 : 0);
    if (x < -64) continue;
    s32 y = entry[1];
    s32 top = y > 239 ? y - 255 : y + 1;
    s32 size = object_sizes[r.obj_size_mode & 7][(high >> 1) & 1];
    if (top > last || top + 8 * size - 1 < first) continue;
    u8 attributes = entry[3];
    // Only object palettes 4 to 7 take part in colour math, and bit 3 of the attributes is the top
    // bit of the palette number.
    sfc_plotter = (math && (attributes & 0x08)) ? blended : plain;
    u32 colour_base = 128 + ((attributes >> 1) & 7) * 16;
    u32 priority = (((attributes >> 4) & 3) + 1) * 4;
    u32 flip = (attributes >> 6) & 3;
    for (s32 tile_row = 0; tile_row < size; tile_row++) {
      s32 drawn_row = (flip & 2) ? size - 1 - tile_row : tile_row;
      s32 tile_top = top + 8 * drawn_row;
      s32 from = tile_top > first ? tile_top : first, to = tile_top + 7 < last ? tile_top + 7 : last;
      if (from > to) continue;
      for (s32 tile_column = 0; tile_column < size; tile_column++) {
        s32 drawn_column = (flip & 1) ? size - 1 - tile_column : tile_column;
        u32 name = (entry[2] + (u32)tile_column + 16 * (u32)tile_row + 256 * (attributes & 1u)) & 0x1FF;
        // Shifting by 5 turns an offset into a count of 32-byte tiles. With base 0x4000 and gap
        // 0x2000, name 0x105 becomes 261 + 512 + 256 = 1029.
        u32 tile = name + (r.obj_name_base >> 5) + (name >= 256 ? (u32)(r.obj_name_gap >> 5) : 0);
        s32 tile_x = x + 8 * drawn_column;
        sfc_plotter(buffer, layer_mask + tile_x, colour_mask + tile_x, sfc_tile_4bpp(tile % 2048), from, to, tile_x,
                    tile_top, flip, colour_base, priority);
      }
    }
  }
}
