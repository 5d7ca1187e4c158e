// Game Boy cartridge and memories: ROM and cartridge-RAM banks behind the MBC1,
// MBC2, MBC3 (with clock) and MBC5 controllers, two VRAM banks, the 40 KB
// work-RAM block, the 16-page table of 4 KB pages, ".sav" / ".tim" and the clock.
#pragma once
#include "frontend/types.h"

constexpr u16 GB_REG_VBK_FF4F = 0xFF4F;
constexpr u16 GB_REG_SVBK_FF70 = 0xFF70;

constexpr u16 GB_HDR_TITLE_0134 = 0x0134;
constexpr u16 GB_HDR_COLOR_0143 = 0x0143;
constexpr u16 GB_HDR_SGB_0146 = 0x0146;
constexpr u16 GB_HDR_TYPE_0147 = 0x0147;
constexpr u16 GB_HDR_ROM_SIZE_0148 = 0x0148;
constexpr u16 GB_HDR_RAM_SIZE_0149 = 0x0149;

enum : u32 { GB_MODEL_POCKET = 0x1, GB_MODEL_COLOR = 0x2, GB_MODEL_SGB = 0x4 };

constexpr s32 GB_WRAM_BLOCK = 40 * 1024;
constexpr s32 GB_IO_IMAGE_OFFSET = 0x9E00;   // $FE00-$FFFF inside the work-RAM block
constexpr s32 GB_PAGE_POOL_SIZE = 1550 + 1024 + 64;   // classic slots, ROM banks 256-511, extra clock-cart RAM

extern u8 *gb_page_table[16];
extern u32 gb_model_flags;
extern u32 gb_settings_word;   // options 39 / 40: bits 0-1 emulation mode, bit 2 border
extern u8 *gb_rom;             // rom_bank_count x 16 KB
extern u8 *gb_vram;            // two 8 KB banks
extern u8 *gb_wram;            // 40 KB block
extern u8 *gb_io_image;        // 512 bytes $FE00-$FFFF (inside gb_wram)
extern s32 rom_bank_count;
extern s32 ram_bank_count;
extern s32 cart_type;
extern s32 has_battery;
extern s32 has_clock;

struct MbcState {
  u32 mbc1_mode, bank_high, bank_low, wram_bank, clock_select;
};
extern MbcState gb_mbc;

s32 gb_mem_open();
void gb_mem_reset();
void gb_mem_clear();
void gb_mem_close();
s32 gb_mem_write_companions();   // ".sav" / ".tim" now (close and state save)
void gb_mbc_write(u32 address, u32 value);
void gb_cart_ram_write(u32 address, u32 value);
void gb_rom_bank_select(u32 n);
void gb_ram_bank_select(u32 n);
void gb_clock_select(u32 r);
void gb_vram_bank_select(u32 value);
void gb_svbk_write(u32 address, u32 value);
u8 gb_svbk_read(u32 address);
void gb_wram_bank_map(u32 n);
void gb_clock_tick();
u8 gb_clock_register(s32 r);
s32 gb_mem_option_get(s32 id);
void gb_mem_option_set(s32 id, s32 value);

// "GAMEBOY Memory" section: validated into scratch by read, copied by apply.
struct GbMemSection {
  u8 *ram;          // ram_bank_count x 8 KB
  u8 *vram;         // 16 KB
  u8 *wram;         // 32 KB
  u8 *pages[16];
  MbcState mbc;
  u8 clock[5];
};
s32 gb_mem_state_read(GbMemSection *out);   // allocates the blocks; free with gb_mem_state_free
void gb_mem_state_free(GbMemSection *s);
void gb_mem_state_apply(const GbMemSection *in);
s32 gb_mem_state_save();

// I/O page dispatch $FE00-$FFFF.
u8 gb_io_read(u32 address);
s32 gb_io_write(u32 address, u32 value);
