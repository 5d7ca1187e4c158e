// Game Boy LCD controller: LCDC $FF40, STAT $FF41, scroll, LY/LYC, palettes,
// window, OAM DMA $FF46, VRAM bank $FF4F, HDMA $FF51-$FF55, Color palette
// memory $FF68-$FF6B. Steps the line timing once per tick (12 ticks a line,
// 154 lines a frame) and draws lines lazily through the line renderers.
#pragma once
#include "frontend/types.h"

constexpr u16 GB_REG_LCDC_FF40 = 0xFF40;
constexpr u16 GB_REG_STAT_FF41 = 0xFF41;
constexpr u16 GB_REG_SCY_FF42 = 0xFF42;
constexpr u16 GB_REG_SCX_FF43 = 0xFF43;
constexpr u16 GB_REG_LY_FF44 = 0xFF44;
constexpr u16 GB_REG_LYC_FF45 = 0xFF45;
constexpr u16 GB_REG_DMA_FF46 = 0xFF46;
constexpr u16 GB_REG_BGP_FF47 = 0xFF47;
constexpr u16 GB_REG_OBP0_FF48 = 0xFF48;
constexpr u16 GB_REG_OBP1_FF49 = 0xFF49;
constexpr u16 GB_REG_WY_FF4A = 0xFF4A;
constexpr u16 GB_REG_WX_FF4B = 0xFF4B;
constexpr u16 GB_REG_HDMA1_FF51 = 0xFF51;
constexpr u16 GB_REG_HDMA5_FF55 = 0xFF55;
constexpr u16 GB_REG_BCPS_FF68 = 0xFF68;
constexpr u16 GB_REG_BCPD_FF69 = 0xFF69;
constexpr u16 GB_REG_OCPS_FF6A = 0xFF6A;
constexpr u16 GB_REG_OCPD_FF6B = 0xFF6B;

// Index of a register in gb_lcd_regs.
#define GB_LCD(reg) ((reg) & 0x3F)

constexpr s32 GB_PICTURE_PITCH = 288;
constexpr s32 GB_PICTURE_ROWS = 176;

extern u8 gb_lcd_regs[64];
extern u8 gb_oam[256];
extern u16 gb_palette_ram[64];
extern u8 *gb_picture;
extern u8 *gb_picture_attr;
extern s32 gb_lcd_tick;
extern s32 gb_lcd_current_line;
extern s32 gb_lcd_next_line;
extern s32 gb_window_line_base;
extern s32 gb_hdma_active;
extern s32 gb_frame_counter;
extern s32 gb_layer_enable[3];   // options 45-47
extern s32 gb_lcd_ly_read_override;   // tests: LY reads give this value when >= 0

s32 gb_lcd_init();
void gb_lcd_reset();
void gb_lcd_close();
u8 gb_lcd_read(u32 address);
void gb_lcd_write(u32 address, u32 value);
s32 gb_lcd_step(s32 ticks);
s32 gb_vblank_check();
void gb_lcd_catch_up();
void gb_lcd_copy_bg_tiles(u8 *destination);
s32 gb_lcd_option_get(s32 id);
void gb_lcd_option_set(s32 id, s32 value);

struct GbLcdSection {
  s32 current_line;
  s32 tick;
  u8 oam[256];
  u8 regs[64];
  u16 palette[64];
};
s32 gb_lcd_state_read(GbLcdSection *out);
void gb_lcd_state_apply(const GbLcdSection *in);
s32 gb_lcd_state_save();
// The LCD controller's part of the "GAMEBOY Extra" section: s32 next line to
// render, s32 window line base, s32 HBlank DMA running, s32 frame counter.
struct GbLcdExtra {
  s32 next_line, window_line_base, hdma_active, frame_counter;
};
s32 gb_lcd_extra_read(GbLcdExtra *out);
void gb_lcd_extra_apply(const GbLcdExtra *in);
s32 gb_lcd_extra_save();

// Line renderers (first..last within 0..143).
void gb_render_dmg_bg(s32 first, s32 last);
void gb_render_dmg_window(s32 first, s32 last);
void gb_render_dmg_sprites(s32 first, s32 last);
void gb_render_color_bg(s32 first, s32 last);
void gb_render_color_window(s32 first, s32 last);
void gb_render_color_sprites(s32 first, s32 last);

// Colour slots and DMG palettes (frame writer).
extern u16 gb_color_slots[256];
extern s32 gb_slot_count;
extern s32 gb_slot_map[64];
extern u16 gb_dmg_palettes[16];
void gb_slots_reset();
void gb_palette_map_entry(s32 k);
const u8 *gb_dmg_palette_set(s32 index, const u8 *colours);
void gb_dmg_palette_default();
