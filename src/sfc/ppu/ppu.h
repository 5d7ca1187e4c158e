// Super Famicom picture processor: VRAM, CGRAM and OAM with their ports, the
// CPU-side registers ($4200-$4217), DMA and HDMA, the scanline counter with its
// interrupts, the lazy line renderer and the frame writer. Called by the
// machine's register dispatch and line-end hooks, and by the Super Game Boy border.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"

// Picture registers ($2100-$213F).
enum : u16 {
  SFC_REG_INIDISP = 0x2100,   // bit 7 forced blank, bits 0-3 brightness
  SFC_REG_OBSEL = 0x2101,
  SFC_REG_OAMADDL = 0x2102,
  SFC_REG_OAMADDH = 0x2103,
  SFC_REG_OAMDATA = 0x2104,
  SFC_REG_BGMODE = 0x2105,    // bits 0-2 mode, bit 3 BG3 priority, bits 4-7 16x16 tiles
  SFC_REG_MOSAIC = 0x2106,    // bits 0-3 layers, bits 4-7 size
  SFC_REG_BG1SC = 0x2107,
  SFC_REG_BG4SC = 0x210A,
  SFC_REG_BG12NBA = 0x210B,
  SFC_REG_BG34NBA = 0x210C,
  SFC_REG_BG1HOFS = 0x210D,
  SFC_REG_BG4VOFS = 0x2114,
  SFC_REG_VMAIN = 0x2115,
  SFC_REG_VMADDL = 0x2116,
  SFC_REG_VMADDH = 0x2117,
  SFC_REG_VMDATAL = 0x2118,
  SFC_REG_VMDATAH = 0x2119,
  SFC_REG_M7SEL = 0x211A,
  SFC_REG_M7A = 0x211B,
  SFC_REG_M7B = 0x211C,
  SFC_REG_M7C = 0x211D,
  SFC_REG_M7D = 0x211E,
  SFC_REG_M7X = 0x211F,
  SFC_REG_M7Y = 0x2120,
  SFC_REG_CGADD = 0x2121,
  SFC_REG_CGDATA = 0x2122,
  SFC_REG_W12SEL = 0x2123,
  SFC_REG_W34SEL = 0x2124,
  SFC_REG_WOBJSEL = 0x2125,
  SFC_REG_WH0 = 0x2126,
  SFC_REG_WH3 = 0x2129,
  SFC_REG_WBGLOG = 0x212A,
  SFC_REG_WOBJLOG = 0x212B,
  SFC_REG_TM = 0x212C,
  SFC_REG_TS = 0x212D,
  SFC_REG_TMW = 0x212E,
  SFC_REG_TSW = 0x212F,
  SFC_REG_CGWSEL = 0x2130,    // bit 1 sub screen operand, bits 4-5 math region, 6-7 sub backdrop
  SFC_REG_CGADSUB = 0x2131,   // bits 0-5 layers, bit 6 halve, bit 7 subtract
  SFC_REG_COLDATA = 0x2132,
  SFC_REG_SETINI = 0x2133,    // bit 2 overscan (239 lines)
  SFC_REG_MPYL = 0x2134,
  SFC_REG_MPYM = 0x2135,
  SFC_REG_MPYH = 0x2136,
  SFC_REG_SLHV = 0x2137,
  SFC_REG_OAMDATAREAD = 0x2138,
  SFC_REG_VMDATALREAD = 0x2139,
  SFC_REG_VMDATAHREAD = 0x213A,
  SFC_REG_CGDATAREAD = 0x213B,
  SFC_REG_OPHCT = 0x213C,
  SFC_REG_OPVCT = 0x213D,
  SFC_REG_STAT78 = 0x213F,
};

// CPU-side registers ($4200-$4217).
enum : u16 {
  SFC_REG_NMITIMEN = 0x4200,  // bit 7 NMI, bit 4 H timer, bit 5 V timer
  SFC_REG_WRMPYA = 0x4202,
  SFC_REG_WRMPYB = 0x4203,
  SFC_REG_WRDIVL = 0x4204,
  SFC_REG_WRDIVH = 0x4205,
  SFC_REG_WRDIVB = 0x4206,
  SFC_REG_HTIMEL = 0x4207,
  SFC_REG_HTIMEH = 0x4208,
  SFC_REG_VTIMEL = 0x4209,
  SFC_REG_VTIMEH = 0x420A,
  SFC_REG_MDMAEN = 0x420B,
  SFC_REG_HDMAEN = 0x420C,
  SFC_REG_RDNMI = 0x4210,     // bit 7 V-blank NMI flag
  SFC_REG_TIMEUP = 0x4211,    // bit 7 timer IRQ flag, bit 6 V-count marker
  SFC_REG_HVBJOY = 0x4212,
  SFC_REG_RDDIVL = 0x4214,
  SFC_REG_RDDIVH = 0x4215,
  SFC_REG_RDMPYL = 0x4216,
  SFC_REG_RDMPYH = 0x4217,
};

// Picture-processor options (settings ids).
enum : s32 {
  OPT_SFC_DISPLAY_BG1 = 58,
  OPT_SFC_DISPLAY_BG2 = 59,
  OPT_SFC_DISPLAY_BG3 = 60,
  OPT_SFC_DISPLAY_BG4 = 61,
  OPT_SFC_DISPLAY_SP = 62,
  OPT_SFC_SHOW_SUB_SCREEN = 63,
  OPT_SFC_HIDE_SUB_SCREEN = 64,
  OPT_SFC_USE_MATRIX = 65,
  OPT_SFC_USE_CLIPPING = 66,
  OPT_SFC_USE_MOSAIC = 67,
  OPT_SFC_DISPLAY_MODE = 68,
};

// Memories (allocated by sfc_ppu_init, freed by sfc_ppu_close).
extern u8 *sfc_oam;    // 544 bytes used (low table 0-511, high table 512-543) of 65536
extern u8 *sfc_vram;   // 32768 little-endian words

// Frame and line state.
extern s32 sfc_ppu_line;            // -1..261
extern s32 sfc_render_line;         // the line that is running
extern s32 sfc_next_render_line;    // first line not yet drawn (500: none left this frame)
extern s32 sfc_hires_frame;         // a line of this frame used BG mode 5 or 6
extern s32 sfc_last_visible_line;   // 224, 239 with overscan
extern s32 sfc_shown_width;         // 256
extern s32 sfc_shown_height;        // 222, 237 with overscan
extern s32 sfc_first_shown_line;    // 1
extern s32 sfc_frame_skip_count;
extern u8 sfc_hdma_enable;

// Lifecycle, registers and the state section.
s32 sfc_ppu_init();                 // allocate and reset; -1 when memory runs out
void sfc_ppu_reset();
void sfc_ppu_close();
u8 sfc_ppu_read(u16 address);       // $2100-$213F and $4200-$4217
void sfc_ppu_write(u16 address, u8 value);
s32 sfc_ppu_state_read();           // parses the section into scratch; -1 on a foreign or short section
void sfc_ppu_state_apply();         // puts the parsed section in place
s32 sfc_ppu_state_load();           // read, then apply when it succeeded
s32 sfc_ppu_state_save();
s32 sfc_ppu_option_get(s32 id);
void sfc_ppu_option_set(s32 id, s32 value);
void sfc_timer_irq_ack();           // clears TIMEUP bit 7

// DMA and HDMA ($4300-$437F).
void sfc_dma_reg_write(u16 address, u8 value);
u8 sfc_dma_reg_read(u16 address);
void sfc_dma_run_channel(s32 channel);
void sfc_hdma_step_channel(s32 channel);

// Scanline hooks, called once per line end of the 65816 core.
s32 sfc_ppu_line_end();             // -1 when a timer IRQ was raised on this line
s32 sfc_ppu_vblank_start();         // -1 when the V-blank NMI is enabled on its first line

// Rendering.
void sfc_ppu_catch_up();            // draws the lines pending before a picture register changes
void sfc_ppu_render_frame();        // lines 0-224 whatever the frame skip (Super Game Boy border)
void sfc_ppu_render_lines(s32 first, s32 last);

// Frame writer: the frame-writer contract on the finished picture.
s32 sfc_frame_out(FrameTarget *target);
void sfc_blend_hires_planes(s32 first, s32 last);
