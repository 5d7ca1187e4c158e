// State shared by the picture-processor files: decoded registers, the screen
// buffers and their layout, window masks and the plotter interface. Only the
// files of src/sfc/ppu include it.
#pragma once
#include "frontend/types.h"
#include "sfc/ppu/ppu.h"
#include "sfc/bus.h"

// Screen buffers: 400 x 400 pixels a plane, the picture at row 64 + line, column 64 + x.
constexpr s32 SFC_ROW = 400;
constexpr s32 SFC_PLANE = SFC_ROW * SFC_ROW;        // pixels (u16) or priority bytes
constexpr s32 SFC_ORIGIN = 64 * SFC_ROW + 64;       // offset of picture pixel (0, 0)
constexpr s32 SFC_MAX_LINE = 261;                   // highest line a run may draw
constexpr s32 SFC_LINE_SAMPLES = 300;

// Window masks: $FF visible, 0 hidden; margins wide enough for objects from
// x = -64 to 318 (the margins stay 0, nothing there is ever shown).
constexpr s32 SFC_MASK_MARGIN = 64;
constexpr s32 SFC_MASK_SIZE = SFC_MASK_MARGIN + 256 + 64;
constexpr s32 SFC_MASK_ALL = 12;                    // every pixel visible
constexpr s32 SFC_MASK_NONE = 13;                   // no pixel visible

struct SfcDmaChannel {
  u8 control;
  u8 b_address;
  u32 a_address;        // bank << 16 | address
  u16 count;
  u16 hdma_address;
  u32 hdma_bank;        // bank << 16
  u32 table_address;    // 16 bits
  u8 line_counter;
};

struct SfcPpuRegs {
  u16 obj_name_base, obj_name_gap;
  u8 obj_size_mode;
  u16 oam_address;
  u8 oam_rotation, first_object;
  u16 bg_size[4], bg_screen_base[4], bg_char_base[4], bg_hofs[4], bg_vofs[4];
  u8 vmain, vram_increment, vram_translation;
  u16 vram_address;
  u8 vram_address_written;
  u16 m7[6];            // M7A, M7B, M7C, M7D, M7X, M7Y
  u8 m7sel;
  u8 cgram_address, cgram_flip;
  u8 window_select[12];   // layer * 2 + window: bit 0 invert, bit 1 enable
  u8 window_enabled[12];
  s32 window_left[2], window_right[2];
  u8 window_logic[6];
  u16 ophct, opvct;
  u8 ophct_flip, opvct_flip;
  u16 htime, vtime;
  SfcDmaChannel dma[8];
};

extern SfcPpuRegs sfc_regs;
extern u16 sfc_cgram[257];
extern u32 sfc_colour_table[257];
extern s32 sfc_colour_table_valid;
extern s32 sfc_window_cache_valid;
extern s32 sfc_render_pass;         // 0 none, 1 sub screen, 2 main screen
extern s32 sfc_out_colours_stale;
extern u16 sfc_line_hofs[4][SFC_LINE_SAMPLES];
extern u16 sfc_line_vofs[4][SFC_LINE_SAMPLES];
extern u16 sfc_line_m7[6][SFC_LINE_SAMPLES];
extern s32 sfc_options[11];         // by id - 58

extern u8 *sfc_tile_cache_2bpp, *sfc_tile_cache_4bpp, *sfc_tile_cache_8bpp;
extern u8 *sfc_tile_valid_2bpp, *sfc_tile_valid_4bpp, *sfc_tile_valid_8bpp;   // 0 stale, 1 decoded, 2 decoded and blank
extern u16 *sfc_main_screen, *sfc_sub_screen;   // two planes each
extern u8 *sfc_priority;                        // two planes
extern u8 *sfc_out_colours;

extern u8 sfc_window_masks[14][SFC_MASK_SIZE];
struct SfcLayerSegments {
  s32 starts[6];
  s32 flags[6];         // 1 visible, 0 inside the window area
  s32 count;
  s32 math_ends[5];
  s32 math_kinds[5];    // 0 hidden, 1 no math, 2-9 colour math
};
extern SfcLayerSegments sfc_segments[6];

inline u8 sfc_reg(u16 address) { return sfc_io_page[address & 0x7FFF]; }
inline s32 sfc_option(s32 id) { return sfc_options[id - OPT_SFC_DISPLAY_BG1]; }
inline u16 sfc_vram_word(u32 word) {
  word &= 0x7FFF;
  return (u16)(sfc_vram[word * 2] | sfc_vram[word * 2 + 1] << 8);
}

// Colours: BGR555, red bits 0-4, green 5-9, blue 10-14; bit 15 marks the sub-screen backdrop.
u32 sfc_scale_colour(u16 colour);    // by the master brightness of INIDISP
void sfc_colour_table_rebuild();
inline u32 sfc_colour_add(u32 a, u32 b) {
  u32 r = (a & 0x1F) + (b & 0x1F), g = (a & 0x3E0) + (b & 0x3E0), bl = (a & 0x7C00) + (b & 0x7C00);
  if (r > 0x1F) r = 0x1F;
  if (g > 0x3E0) g = 0x3E0;
  if (bl > 0x7C00) bl = 0x7C00;
  return r | g | bl;
}
inline u32 sfc_colour_sub(u32 a, u32 b) {
  s32 r = (s32)(a & 0x1F) - (s32)(b & 0x1F), g = (s32)(a & 0x3E0) - (s32)(b & 0x3E0),
      bl = (s32)(a & 0x7C00) - (s32)(b & 0x7C00);
  return (u32)(r > 0 ? r : 0) | (u32)(g > 0 ? g : 0) | (u32)(bl > 0 ? bl : 0);
}
inline u32 sfc_colour_add_half(u32 a, u32 b) {
  return (((a & 0x7BDE) + (b & 0x7BDE)) >> 1) + (a & b & 0x0421);
}
inline u32 sfc_colour_sub_half(u32 a, u32 b) { return (sfc_colour_sub(a, b) >> 1) & 0x3DEF; }
inline u32 sfc_colour_half(u32 a) { return (a >> 1) & 0x3DEF; }

// Colour-math kinds of the window segments and the plotter slots.
enum : s32 {
  SFC_MATH_HIDDEN = 0,
  SFC_MATH_NONE = 1,
  SFC_MATH_FIXED_ADD = 2,
  SFC_MATH_FIXED_SUB = 3,
  SFC_MATH_FIXED_ADD_HALF = 4,
  SFC_MATH_FIXED_SUB_HALF = 5,
  SFC_MATH_SUB_ADD = 6,
  SFC_MATH_SUB_SUB = 7,
  SFC_MATH_SUB_ADD_HALF = 8,
  SFC_MATH_SUB_SUB_HALF = 9,
};
s32 sfc_math_kind();   // 2-9 from CGWSEL bit 1 and CGADSUB bits 6-7

// Plotters: one 8-pixel tile slice over lines first..last.
typedef void (*SfcPlotter)(u16 *buffer, const u8 *layer_mask, const u8 *colour_mask, const u8 *tile,
                           s32 first, s32 last, s32 x, s32 top, u32 flip, u32 colour_base, u32 priority);
extern SfcPlotter sfc_plotter;
SfcPlotter sfc_bg_plotter(s32 kind);        // kind 1 plain, 2-9 colour math
SfcPlotter sfc_obj_plotter(s32 kind);
extern const SfcPlotter sfc_plot_bg_hires;
extern const SfcPlotter sfc_plot_obj_hires;

// Render pieces.
s32 sfc_layer_hidden(s32 layer);
u16 *sfc_pass_buffer();
const u8 *sfc_colour_window_mask();   // at pixel 0 of the mask for the pass's region
void sfc_backdrop_and_math(s32 first, s32 last);
void sfc_priority_clear(s32 first, s32 last);
void sfc_hires_copy_lines(s32 first, s32 last);
void sfc_windows_build();
void sfc_colour_segments_build();
void sfc_window_masks_fixed();        // masks 12 and 13
void sfc_mosaic_apply(s32 first, s32 last, s32 bg, s32 size, u16 *buffer);
const u8 *sfc_tile_2bpp(u32 tile);
const u8 *sfc_tile_4bpp(u32 tile);
const u8 *sfc_tile_8bpp(u32 tile);
void sfc_tile_decode_2bpp(u32 tile);
void sfc_tile_decode_4bpp(u32 tile);
void sfc_tile_decode_8bpp(u32 tile);

// Layer drivers: (first line, last line, BG index, 16x16 tiles, high priority, low priority).
void sfc_bg_layer_2bpp(s32 first, s32 last, s32 bg, s32 big, u32 high, u32 low);
void sfc_bg_layer_hires_2bpp(s32 first, s32 last, s32 bg, s32 big, u32 high, u32 low);
void sfc_bg_layer_4bpp(s32 first, s32 last, s32 bg, s32 big, u32 high, u32 low);
void sfc_bg_layer_hires_4bpp(s32 first, s32 last, s32 bg, s32 big, u32 high, u32 low);
void sfc_bg_layer_4bpp_opt(s32 first, s32 last, s32 bg, s32 big, u32 high, u32 low);
void sfc_bg_layer_hires_4bpp_opt(s32 first, s32 last, s32 bg, s32 big, u32 high, u32 low);
void sfc_bg_layer_8bpp(s32 first, s32 last, s32 bg, s32 big, u32 high, u32 low);
void sfc_bg_layer_8bpp_opt(s32 first, s32 last, s32 bg, s32 big, u32 high, u32 low);
void sfc_mode7_layer(s32 first, s32 last, s32 bg, u32 priority);
void sfc_mode7_render_lines(u16 *buffer, const u8 *colour_mask, s32 first, s32 last, u32 priority);
void sfc_sprites_render(s32 first, s32 last);

// DMA and timing pieces.
void sfc_hdma_start();
