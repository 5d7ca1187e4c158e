// Famicom memory map and cartridge loading: the iNES loader, the cartridge
// buffers, the 6502 and picture-processor page tables, the $2000-$7FFF I/O
// routing and the "FAMICOM Memory" state section. Used by the core, the mappers
// and the chips.
#pragma once
#include "frontend/types.h"

constexpr u16 FC_REG_OAM_DMA = 0x4014;
constexpr u16 FC_REG_APU_STATUS = 0x4015;
constexpr u16 FC_REG_JOY1 = 0x4016;
constexpr u16 FC_REG_JOY2 = 0x4017;

constexpr s32 FC_PRG_BANK_ENTRIES = 259;   // PRG banks 0-255, 256 work RAM, 257 battery RAM, 258 trainer
constexpr s32 FC_CHR_BANK_ENTRIES = 262;   // CHR banks 0-255, 256-259 pattern RAM, 260 spare RAM, 261 nametable RAM
constexpr s32 FC_BANK_WORK_RAM = 256;
constexpr s32 FC_BANK_BATTERY = 257;
constexpr s32 FC_BANK_TRAINER = 258;
constexpr s32 FC_BANK_PATTERN_RAM = 256;
constexpr s32 FC_BANK_SPARE_RAM = 260;
constexpr s32 FC_BANK_NAMETABLE_RAM = 261;

extern u8 *fc_cpu_page_table[32];      // 2 KB pages of the 6502 space
extern u8 *fc_ppu_page_table[16];      // 1 KB pages of the picture processor's space
extern u8 *fc_prg_bank_table[FC_PRG_BANK_ENTRIES];
extern u8 *fc_chr_bank_table[FC_CHR_BANK_ENTRIES];

extern u8 *fc_work_ram;       // 8 KB, first 2 KB addressed
extern u8 *fc_prg_rom;
extern u8 *fc_pattern_ram;    // 32 KB
extern u8 *fc_chr_rom;
extern u8 *fc_spare_ram;      // 8 KB
extern u8 *fc_battery_ram;    // 8 KB at $6000-$7FFF
extern u8 *fc_trainer;        // 8 KB buffer, 512 bytes used
extern u8 fc_header[16];
extern s32 fc_mapper_number;
extern s32 fc_prg_count;      // 16 KB banks
extern s32 fc_chr_count;      // 8 KB banks
extern s32 fc_battery;        // header byte 6 bit 1
extern s32 fc_battery_dirty;  // battery RAM loaded from ".sav" or written since

s32 fc_cart_load();
void fc_cart_free();
s32 fc_memory_remap();
void fc_memory_clear();
s32 fc_battery_save();

u8 fc_io_read(u16 address);
void fc_io_write(u16 address, u8 value);
u8 fc_mapper_read_low(u16 address);
void fc_mapper_write_low(u16 address, u8 value);
u8 fc_dmc_read(u16 address);
char *fc_info_text(char *buffer);

// 1 when a pattern page pointer lies in CHR ROM (writes there are dropped).
s32 fc_chr_is_rom(const u8 *pointer);

s32 fc_memory_state_save();
s32 fc_memory_state_load(s32 version);   // into scratch
void fc_memory_state_apply();
void fc_memory_state_apply_pages();      // the pattern and nametable pages, after the video section

// The 6502's bus on the Famicom: plain memory through the page table, the chips
// at $2000-$7FFF, mapper registers on writes to $8000-$FFFF.
void fc_mapper_write(u16 address, u8 value);
struct FcBus {
  static inline u8 fetch(u16 address) { return fc_cpu_page_table[address >> 11][address & 0x7FF]; }
  static inline u8 read(u16 address) {
    if ((u16)(address - 0x2000) < 0x6000) return fc_io_read(address);
    return fc_cpu_page_table[address >> 11][address & 0x7FF];
  }
  static inline void write(u16 address, u8 value) {
    if (address < 0x2000) fc_cpu_page_table[address >> 11][address & 0x7FF] = value;
    else if (address < 0x8000) fc_io_write(address, value);
    else fc_mapper_write(address, value);
  }
  static inline u8 *ram() { return fc_work_ram; }
  static void trap(u8 service);
  // Zero page is work RAM that only the processor writes within a line.
  static constexpr bool skip_idle = true;
};
