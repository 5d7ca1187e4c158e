// HuC6270 video display controllers (one, or two in SuperGrafx mode), the
// SuperGrafx priority controller and the HuC6260 colour encoder: the ports of
// $0000-$07FF, the raster line counter stepped per half-line, IRQ1, VRAM DMA.
#pragma once
#include "frontend/types.h"

// VDC ports ($0000-$0003, $0010-$0013 for the second controller) and registers.
constexpr u32 PCE_PORT_VDC_SELECT_0000 = 0;
constexpr u32 PCE_PORT_VDC_DATA_LOW_0002 = 2;
constexpr u32 PCE_PORT_VDC_DATA_HIGH_0003 = 3;
constexpr u32 PCE_PORT_VDC2_SELECT_0010 = 16;
constexpr u32 PCE_PORT_VPC_PRIORITY_0009 = 9;
constexpr u32 PCE_PORT_VPC_SELECT_000E = 14;
enum {
  VDC_MAWR = 0, VDC_MARR = 1, VDC_VRR = 2, VDC_CR = 5, VDC_RCR = 6, VDC_BXR = 7, VDC_BYR = 8,
  VDC_MWR = 9, VDC_HSR = 10, VDC_HDR = 11, VDC_VPR = 12, VDC_VDW = 13, VDC_VCR = 14, VDC_DCR = 15,
  VDC_SOUR = 16, VDC_DESR = 17, VDC_LENR = 18, VDC_DVSSR = 19,
};
constexpr u8 VDC_STATUS_RASTER = 0x04;
constexpr u8 VDC_STATUS_SATB_DONE = 0x08;
constexpr u8 VDC_STATUS_DMA_DONE = 0x10;
constexpr u8 VDC_STATUS_VBLANK = 0x20;
// VCE ports ($0400-$0407).
constexpr u32 PCE_PORT_VCE_CONTROL_0400 = 0;
constexpr u32 PCE_PORT_VCE_INDEX_LOW_0402 = 2;
constexpr u32 PCE_PORT_VCE_INDEX_HIGH_0403 = 3;
constexpr u32 PCE_PORT_VCE_DATA_LOW_0404 = 4;
constexpr u32 PCE_PORT_VCE_DATA_HIGH_0405 = 5;

struct PceVdc {
  u16 regs[32];
  u8 select;
  u8 status;
  u16 write_latch;
  u16 increment;
  u16 byr_latch;
  s32 map_width;    // tiles: 32, 64, 128
  s32 map_height;   // pixels: 256, 512
  s32 satb_pending;
  s32 dma_countdown;
};

extern PceVdc pce_vdc[2];
extern u16 *pce_vram;          // 2 x 65536 words
extern s32 pce_supergrafx;
extern u8 pce_vpc[16];
extern u16 pce_palette[512];   // 9-bit colours: blue 0-2, red 3-5, green 6-8
extern u16 pce_palette_index;
extern u8 pce_vce_control;
extern u16 pce_line_counter;   // raster line 63-325
extern u16 pce_render_position;
extern s32 pce_half_phase;
extern s32 pce_display_width;
extern s32 pce_display_height;
extern s32 pce_horizontal_offset;
extern s32 pce_vertical_crop;
extern s32 pce_vertical_start;
extern s32 pce_vertical_end;

s32 pce_vdc_init();      // allocates VRAM and the renderer's buffers; open values
void pce_video_close();
void pce_vdc_write(u32 port, u8 value);
u8 pce_vdc_read(u32 port);
void pce_vce_write(u32 port, u8 value);
u8 pce_vce_read(u32 port);
s32 pce_vdc_half_line(); // nonzero = IRQ1
void pce_display_size_update();

// "PC-Engine Video" section. Parsing needs a scratch copy of both VRAMs.
struct PceVideoState {
  u32 supergrafx;
  u16 line_counter, render_position;
  s32 horizontal_offset, vertical_crop, display_width, display_height, vertical_start, vertical_end;
  u16 palette[512];
  u16 vram[2 * 65536];
  u8 vce_control;
  u16 palette_index;
  u8 vpc[16];
  PceVdc vdc[2];
};
s32 pce_video_state_parse(PceVideoState *out);
void pce_video_state_apply(const PceVideoState *in);
s32 pce_video_state_save();
