// The Famicom picture processor: registers $2000-$2007, sprite memory,
// nametables and palette, drawn lazily one scanline at a time into a frame
// buffer of colour numbers. Driven by the line events of fc_line_end and by the
// 6502's register accesses; the frame writer converts the buffer.
#pragma once
#include "frontend/types.h"

constexpr u16 FC_REG_PPUCTRL = 0x2000;
constexpr u16 FC_REG_PPUMASK = 0x2001;
constexpr u16 FC_REG_PPUSTATUS = 0x2002;
constexpr u16 FC_REG_OAMADDR = 0x2003;
constexpr u16 FC_REG_OAMDATA = 0x2004;
constexpr u16 FC_REG_PPUSCROLL = 0x2005;
constexpr u16 FC_REG_PPUADDR = 0x2006;
constexpr u16 FC_REG_PPUDATA = 0x2007;

constexpr s32 FC_FRAME_PITCH = 288;    // 256 pixels from column 16, 16 spare on either side
constexpr s32 FC_FRAME_ROWS = 240;
constexpr u8 FC_PIXEL_SPRITE = 0x20;   // bit 5 marks a sprite pixel
constexpr u8 FC_PIXEL_MASKED = 64;     // a masked column

extern u8 fc_ppu_nametable_ram[8192];   // PPU $2000-$3FFF; the palette is its last 32 bytes at $1F00
extern u8 *fc_frame_buffer;             // FC_FRAME_PITCH x FC_FRAME_ROWS
extern u8 fc_ppu_oam[256];
extern s32 fc_bg_layer, fc_sprite_layer;
extern s32 fc_shown_width, fc_shown_height, fc_top_margin, fc_left_offset;

s32 fc_ppu_init();
void fc_ppu_reset();
void fc_ppu_close();
void fc_ppu_set_mirroring(s32 vertical);
void fc_ppu_set_screen_mode(s32 mode);
void fc_ppu_set_nametable_page(s32 page, s32 block);
u8 fc_ppu_read(u16 address);
void fc_ppu_write(u16 address, u8 value);
u8 fc_ppu_vram_read(u16 address);
void fc_ppu_vram_write(u16 address, u8 value);
void fc_ppu_sprite_dma(u16 source);
void fc_ppu_line(s32 line);
s32 fc_end_frame();         // presents the frame; 128 when the NMI is enabled
void fc_ppu_catch_up();
u8 fc_ppu_mask();
u8 fc_ppu_ctrl();            // the last value written to $2000
u8 *fc_ppu_palette();
s32 fc_ppu_option_get(s32 id);
void fc_ppu_option_set(s32 id, s32 value);
s32 fc_ppu_state_save();
s32 fc_ppu_state_load();    // into scratch
void fc_ppu_state_apply();

// Frame writer.
extern s32 fc_skip_counter;
s32 fc_frame_will_skip();
