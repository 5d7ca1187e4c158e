// PC-Engine memory map: the HuCard image, work RAM, backup RAM and CD RAM as
// 256 banks of 8 KB selected by the HuC6280's MPRs, the hardware page (bank
// $FF) routed to the chips, and the two slice-end hooks the core calls.
#pragma once
#include "frontend/types.h"

constexpr s32 PCE_BANK_SIZE = 8192;
constexpr u8 PCE_BANK_BACKUP_RAM = 0xF7;
constexpr u8 PCE_BANK_WORK_RAM = 0xF8;   // $F8-$FB, four distinct banks
constexpr u8 PCE_BANK_IO = 0xFF;
constexpr u8 PCE_BANK_CD_RAM_FIRST = 0x68;   // $68-$87 once the CD-ROM^2 unit maps it
constexpr s32 PCE_WORK_RAM_SIZE = 32768;
constexpr s32 PCE_CD_RAM_SIZE = 262144;

// How the core treats a write to a bank.
enum : u8 { PCE_BANK_TYPE_ROM = 0, PCE_BANK_TYPE_RAM = 1, PCE_BANK_TYPE_IO = 2 };

// Hardware page offsets (bank $FF), 1 KB per chip.
constexpr u32 PCE_IO_VDC_0000 = 0x0000;
constexpr u32 PCE_IO_VCE_0400 = 0x0400;
constexpr u32 PCE_IO_PSG_0800 = 0x0800;
constexpr u32 PCE_IO_TIMER_0C00 = 0x0C00;
constexpr u32 PCE_IO_PAD_1000 = 0x1000;
constexpr u32 PCE_IO_IRQ_1400 = 0x1400;
constexpr u32 PCE_IO_CD_1800 = 0x1800;

extern u8 *pce_bank_table[256];
extern u8 pce_bank_type[256];
extern u8 pce_mpr[8];
extern u8 *pce_mpr_pages[8];

extern u8 *pce_io_buffer;     // 8 KB, seen only by fetches and vector reads in bank $FF
extern u8 *pce_backup_ram;    // 8 KB, bank $F7, the ".sav" file
extern u8 *pce_work_ram;      // 32 KB, banks $F8-$FB
extern u8 *pce_cd_ram;        // 256 KB
extern u8 *pce_rom;
extern s32 pce_header_size;   // 0, 128 or 512
extern s32 pce_bank_count;    // banks used for mirroring
extern s32 pce_bank_total;    // banks loaded
extern s32 pce_mapper_type;   // 1, or 2-4 for cards larger than 1 MB
extern s32 pce_cd_ram_mapped;

s32 pce_memory_open();        // image, ".sav", bank table, MPR reset
void pce_memory_close();      // writes ".sav" when it holds data, frees everything
void pce_memory_clear();      // hard reset: I/O buffer, work-RAM bank $F8, CD RAM
void pce_mpr_reset();         // MPR0 = $FF, MPR1 = $F8, others $00
void pce_mpr_set(s32 n, u8 bank);
void pce_mpr_refresh();       // page pointers from the bank table
void pce_cd_ram_map();        // banks $68-$87 become the CD RAM
void pce_bank_table_build();

u8 pce_io_read(u32 offset);              // offset $0000-$1FFF of bank $FF
void pce_io_write(u32 offset, u8 value);
void pce_rom_write(u32 address, u8 value);   // a CPU write to a ROM bank (16-bit logical address)

s32 pce_half_line_end();   // CD-ROM^2 tick, then the video half-line; nonzero = IRQ1
s32 pce_irq2_poll();       // the CD-ROM^2 interrupt request, cleared; nonzero = IRQ2

// "PC-Engine Memory" state section, staged like every section.
struct PceMemoryState {
  u32 cd_ram_mapped;
  u8 backup_ram[8192];
  u8 work_ram[PCE_WORK_RAM_SIZE];
  u8 io_buffer[8192];
  u8 cd_ram[PCE_CD_RAM_SIZE];
  u8 mpr[8];
};
s32 pce_memory_state_parse(PceMemoryState *out);
void pce_memory_state_apply(const PceMemoryState *in);
s32 pce_memory_state_save();
