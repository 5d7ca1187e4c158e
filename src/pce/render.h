// PC-Engine line renderer and frame writer: catch-up drawing of the raster
// lines passed since the last change, the tile cache, per-line sprite lists,
// and pce_frame_out, which converts the frame buffer into a host surface.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"

constexpr s32 PCE_FRAME_WIDTH = 1024;
constexpr s32 PCE_FRAME_HEIGHT = 400;
// Frame-buffer pixel: bits 0-8 the VCE colour, then which layer drew it.
constexpr u16 PCE_PIXEL_BG0 = 0x200;
constexpr u16 PCE_PIXEL_SPR0 = 0x800;

extern u16 *pce_frame_buffer;   // 1024 x 400
extern u8 *pce_tile_cache;      // 8192 tiles x 8 rows x 4 bytes of two pixels
extern u8 *pce_tile_valid;      // 8192 flags
extern s32 pce_frame_counter;   // frames since the last drawn one
extern s32 pce_layer_switch[4]; // background 0, background 1, sprites 0, sprites 1

s32 pce_render_open();   // allocates; called by pce_vdc_init
void pce_render_close();
void pce_render_clear(); // frame buffer and tile cache zero, tiles invalid, sprite lists empty
void pce_render_catch_up();
void pce_sprite_list_build(s32 v);
s32 pce_frame_will_draw();   // counter >= frame skip
static inline void pce_tile_invalidate(s32 v, u32 word) { pce_tile_valid[(v << 12) | ((word & 0xFFFF) >> 4)] = 0; }
