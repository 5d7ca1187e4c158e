// The Super Famicom bus: what the machine, the picture processor and the sound
// unit share. The memory map (one entry per 8 KB page of the 24-bit space), the
// I/O register image, the register dispatch, the 65816 services and the time base.
#pragma once
#include "frontend/types.h"

// ---------------------------------------------------------------------------
// Time base, in cycle units. A scanline is 6840 units; a 65816 base cycle costs
// 40 units below $800000 and 30 from $800000 up, a DMA byte 30, an SPC700 cycle 80.
constexpr s32 sfc_line_cycles = 6840;

// ---------------------------------------------------------------------------
// Memory map (built once per cartridge load, fixed until close).
enum { SFC_PAGE_RAM = 0, SFC_PAGE_ROM = 1, SFC_PAGE_IO = 2 };
constexpr s32 SFC_PAGE_COUNT = 2048;   // 24-bit address >> 13

// RAM: reads and writes go to page memory. ROM: reads as RAM, stores (also the
// result of a read-modify-write) are dropped. IO: data accesses go through
// sfc_io_read / sfc_io_write with the 16-bit address; instruction fetch,
// vectors, 24-bit pointers and the stack read the image directly.
extern u8 sfc_page_type[SFC_PAGE_COUNT];
extern u8 *sfc_page_table[SFC_PAGE_COUNT];   // host address of each page's first byte

// The I/O register image, 32 KB indexed by register address ($4211 is TIMEUP).
// Allocated by the cartridge loader; the Game Boy's border code may supply its own.
constexpr s32 SFC_IO_PAGE_SIZE = 0x8000;
extern u8 *sfc_io_page;

enum SfcMapKind { SFC_MAP_LOROM = 0, SFC_MAP_HIROM = 1, SFC_MAP_HIROM_INTERLEAVED = 2, SFC_MAP_UNKNOWN = 3 };

extern u8 *sfc_rom;              // the image without copier header
extern s32 sfc_rom_units;        // image size in whole 8 KB units
extern u8 *sfc_wram;             // 128 KB work RAM
extern u8 *sfc_sram;             // 512 KB buffer; the first sfc_sram_size bytes are battery-backed
extern s32 sfc_sram_size;        // 0 or 2048 ... 65536
extern s32 sfc_map_kind;         // SfcMapKind
extern s32 sfc_pal;              // 1 when the country byte is 2 or more
extern s32 sfc_wram_port_address;   // 17-bit address of the WRAM port $2180

// ---------------------------------------------------------------------------
// Register dispatch: every data access to an I/O page, by the 65816 or by DMA.
// The address is taken modulo $10000.
u8 sfc_io_read(u32 address);
void sfc_io_write(u32 address, u8 value);

// ---------------------------------------------------------------------------
// 65816 services.
s32 cpu65816_get_cycles();        // units left in the current scanline (6840 at its start)
void cpu65816_add_stall(s32 bytes);   // DMA: charges 30 units per byte moved
s32 cpu65816_get_a();
s32 cpu65816_get_x();
s32 cpu65816_get_y();
s32 cpu65816_get_s();
s32 cpu65816_get_d();
s32 cpu65816_get_pc();            // PBR:PC, 24 bits
s32 cpu65816_get_pbr();
s32 cpu65816_get_dbr();
s32 cpu65816_get_p();             // P with E in bit 8
void cpu65816_set_pc(s32 value);  // low 16 bits of PC

// ---------------------------------------------------------------------------
// The frame: the picture processor's V-blank start presents through here, and
// the paused loop and the ".spc" player present the same size again.
extern s32 sfc_frame_width;
extern s32 sfc_frame_height;
void sfc_end_frame(s32 width, s32 height);

// ---------------------------------------------------------------------------
// What the machine calls in the picture processor.
s32 sfc_ppu_init();
void sfc_ppu_reset();
void sfc_ppu_close();
u8 sfc_ppu_read(u16 address);            // $2100-$213F, $4200-$4217
void sfc_ppu_write(u16 address, u8 value);
u8 sfc_dma_reg_read(u16 address);        // $4300-$437F
void sfc_dma_reg_write(u16 address, u8 value);
s32 sfc_ppu_line_end();                  // -1 when a timer IRQ was raised on this line
s32 sfc_ppu_vblank_start();              // -1 when the NMI is to be taken
s32 sfc_ppu_state_load();
s32 sfc_ppu_state_save();
s32 sfc_ppu_option_get(s32 id);
void sfc_ppu_option_set(s32 id, s32 value);

// What the machine calls in the sound unit.
s32 sfc_apu_init();
void sfc_apu_reset();
void sfc_apu_close();
u8 sfc_apu_port_read(u16 address);       // $2140-$217F
void sfc_apu_port_write(u16 address, u8 value);
void sfc_apu_run_line();
s32 sfc_apu_state_load();
s32 sfc_apu_state_save();
s32 sfc_apu_extra_load();   // section "SUPER FAMICOM Extra": noise table and echo ring
s32 sfc_apu_extra_save();
s32 sfc_apu_option_get(s32 id);
void sfc_apu_option_set(s32 id, s32 value);
