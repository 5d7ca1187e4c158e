// Super Famicom cartridge loader and memory map, the four memory buffers of
// the machine, the SRAM companion file and the "SUPER FAMICOM Memory" section.
#include "sfc/memory.h"

#include "frontend/helpers.h"
#include "frontend/stream.h"
#include "sfc/bus.h"

u8 sfc_page_type[SFC_PAGE_COUNT];
u8 *sfc_page_table[SFC_PAGE_COUNT];
u8 *sfc_io_page = nullptr;
u8 *sfc_rom = nullptr;
s32 sfc_rom_units = 0;
u8 *sfc_wram = nullptr;
u8 *sfc_sram = nullptr;
s32 sfc_sram_size = 0;
s32 sfc_map_kind = SFC_MAP_LOROM;
s32 sfc_pal = 0;
s32 sfc_wram_port_address = 0;

static const char SAVE_SUFFIX[] = ".sav";
static const char MEMORY_TAG[] = "SUPER FAMICOM Memory";

// The battery-backed bytes as they were loaded, so that close writes ".sav"
// only when there is something worth keeping: a file that was there, or SRAM
// that the program changed.
static u8 *sram_at_load = nullptr;
static bool sram_from_file = false;

// Pages of SRAM that the 8 KB windows cycle through: at least one.
static s32 sram_pages() {
  s32 pages = (sfc_sram_size + 8191) / 8192;
  return pages < 1 ? 1 : pages;
}

static void map_page(u32 page, u8 type, u8 *memory) {
  sfc_page_type[page] = type;
  sfc_page_table[page] = memory;
}

// Blocks of the image; a last block that the image fills only in part counts
// (the buffer is padded with zeros to whole blocks), so trimmed images map whole.
static u32 rom_blocks() { return (u32)(sfc_rom_units + 3) / 4; }

// One bank half (four pages) to ROM block b; a block outside the image shows
// block 0.
static void map_rom_half(u32 bank, u32 high, u32 block) {
  if (block >= rom_blocks()) block = 0;
  for (u32 i = 0; i < 4; i++)
    map_page(bank * 8 + high * 4 + i, SFC_PAGE_ROM, sfc_rom + block * SFC_ROM_BLOCK + i * 0x2000);
}

// $0000-$1FFF: the first 8 KB of WRAM; $2000-$7FFF: the register image.
static void map_system_low(u32 bank) {
  map_page(bank * 8, SFC_PAGE_RAM, sfc_wram);
  for (u32 i = 1; i < 4; i++) map_page(bank * 8 + i, SFC_PAGE_IO, sfc_io_page + i * 0x2000);
}

static void map_ram_banks() {
  s32 pages = sram_pages();
  for (u32 i = 0; i < 64; i++) map_page(0x70 * 8 + i, SFC_PAGE_RAM, sfc_sram + (i % (u32)pages) * 0x2000);
  for (u32 i = 0; i < 16; i++) map_page(0x7E * 8 + i, SFC_PAGE_RAM, sfc_wram + i * 0x2000);
}

static void map_lorom() {
  for (u32 base = 0; base <= 0x80; base += 0x80) {
    for (u32 bank = base; bank < base + 0x40; bank++) {
      map_system_low(bank);
      map_rom_half(bank, 1, bank & 0x3F);
    }
    for (u32 bank = base + 0x40; bank < base + 0x80; bank++) {
      map_rom_half(bank, 0, bank & 0x7F);
      map_rom_half(bank, 1, bank & 0x7F);
    }
  }
  map_ram_banks();
}

static void map_hirom() {
  for (u32 base = 0; base <= 0x80; base += 0x80) {
    // Above 4 MB the upper banks show the image from 2 MB on.
    u32 extra = (base == 0x80 && sfc_rom_units > 512) ? 64 : 0;
    for (u32 bank = base; bank < base + 0x40; bank++) {
      map_system_low(bank);
      map_rom_half(bank, 1, 2 * (bank & 0x3F) + 1);
    }
    for (u32 bank = base + 0x40; bank < base + 0x80; bank++) {
      map_rom_half(bank, 0, extra + 2 * (bank & 0x3F));
      map_rom_half(bank, 1, extra + 2 * (bank & 0x3F) + 1);
    }
  }
  map_ram_banks();
  s32 pages = sram_pages();
  for (u32 base = 0x30; base <= 0xB0; base += 0x80)
    for (u32 bank = base; bank < base + 0x10; bank++)
      map_page(bank * 8 + 3, SFC_PAGE_RAM, sfc_sram + ((bank & 0x0F) % (u32)pages) * 0x2000);
}

void sfc_map_build() {
  if (sfc_map_kind == SFC_MAP_HIROM || sfc_map_kind == SFC_MAP_HIROM_INTERLEAVED) map_hirom();
  else map_lorom();
}

// Where new block i of an interleaved image comes from.
static u32 interleave_source(u32 i, u32 blocks, bool large) {
  if (!large) return (i % 2 == 0) ? blocks / 2 + i / 2 : (i - 1) / 2;
  if (i < 64) return (i % 2 == 0) ? 32 + i / 2 : (i - 1) / 2;
  return (i % 2 == 0) ? 96 + i / 2 : 32 + (i - 1) / 2;
}

// Rewrites the image in place so that new block i = old block s(i). Only done
// when s is a permutation of the image's blocks; other sizes stay as they are.
static bool deinterleave() {
  u32 blocks = (u32)(sfc_rom_units / 4);
  if (blocks < 2 || blocks > 256) return false;
  bool large = sfc_rom_units > 512;
  u32 source[256];
  u8 seen[256] = {};
  for (u32 i = 0; i < blocks; i++) {
    source[i] = interleave_source(i, blocks, large);
    if (source[i] >= blocks || seen[source[i]]) return false;
    seen[source[i]] = 1;
  }
  u8 *scratch = (u8 *)mem_alloc_zeroed(SFC_ROM_BLOCK);
  if (!scratch) return false;
  u8 done[256] = {};
  for (u32 start = 0; start < blocks; start++) {
    if (done[start]) continue;
    // Follow the cycle through start: each block takes its source's bytes, the
    // first one's saved in the scratch block.
    mem_copy(scratch, sfc_rom + start * SFC_ROM_BLOCK, SFC_ROM_BLOCK);
    u32 at = start;
    for (;;) {
      done[at] = 1;
      u32 from = source[at];
      if (from == start) {
        mem_copy(sfc_rom + at * SFC_ROM_BLOCK, scratch, SFC_ROM_BLOCK);
        break;
      }
      mem_copy(sfc_rom + at * SFC_ROM_BLOCK, sfc_rom + from * SFC_ROM_BLOCK, SFC_ROM_BLOCK);
      at = from;
    }
  }
  mem_free(&scratch);
  return true;
}

// SRAM size from the header code: 1 KB << code; code 0 means none and every
// code of 7 and up gives the largest size, 64 KB.
static s32 sram_size_for_code(u32 code) {
  if (code == 0) return 0;
  if (code >= 7) return 65536;
  return 1024 << code;
}

s32 sfc_cart_load() {
  debug_trace("Initialize SUPER FAMICOM\n");
  sfc_io_page = nullptr;
  sfc_wram = nullptr;
  sfc_sram = nullptr;
  sfc_rom = nullptr;
  sfc_sram_size = 0;
  sfc_rom_units = 0;
  sram_from_file = false;
  mem_free(&sram_at_load);

  s32 size = stream_open(nullptr, 0);
  if (size <= 0) return -1;
  // A copier header makes the size 512 bytes more than whole 8 KB units; any
  // other odd size is a trimmed image, read whole and padded with zeros.
  s32 data_bytes = size;
  if (size % SFC_ROM_UNIT == SFC_COPIER_HEADER_SIZE) {
    debug_trace("  Reading Header\n");
    u8 header[SFC_COPIER_HEADER_SIZE];
    if (stream_read_block(header, SFC_COPIER_HEADER_SIZE)) {
      stream_close();
      return -1;
    }
    data_bytes -= SFC_COPIER_HEADER_SIZE;
  }
  sfc_rom_units = (data_bytes + SFC_ROM_UNIT - 1) / SFC_ROM_UNIT;
  if (sfc_rom_units <= 0) {
    stream_close();
    return -1;
  }

  debug_trace("  Allocating IO Space\n");
  sfc_io_page = (u8 *)mem_alloc_zeroed(SFC_IO_PAGE_SIZE);
  if (!sfc_io_page) return -1;
  debug_trace("  Allocating RAM Space\n");
  sfc_wram = (u8 *)mem_alloc_zeroed(SFC_WRAM_SIZE);
  if (!sfc_wram) return -1;
  debug_trace("  Allocating SRAM Space\n");
  sfc_sram = (u8 *)mem_alloc_zeroed(SFC_SRAM_BUFFER_SIZE);
  if (!sfc_sram) return -1;
  debug_trace("  Allocate %d x 8k Bank Memory ", sfc_rom_units);
  // The buffer holds whole 32 KB blocks and at least 64 KB, zero-padded, so
  // that both header positions and every mapped block lie inside it.
  size_t rom_bytes = (size_t)rom_blocks() * SFC_ROM_BLOCK;
  sfc_rom = (u8 *)mem_alloc_zeroed(rom_bytes < 0x10000 ? 0x10000 : rom_bytes);
  if (!sfc_rom) return -1;
  if (stream_read_block(sfc_rom, data_bytes)) {
    stream_close();
    return -1;
  }
  debug_trace(" Ok\n");
  stream_close();

  s32 k = 0;
  while ((1 << k) < sfc_rom_units) k++;
  u8 hi_size = sfc_rom[SFC_HEADER_HIROM_ROM_SIZE];
  u8 lo_size = sfc_rom[SFC_HEADER_LOROM_ROM_SIZE];
  if (hi_size == k + 3) {
    sfc_map_kind = SFC_MAP_HIROM;
    sfc_sram_size = sram_size_for_code(sfc_rom[SFC_HEADER_HIROM_SRAM_SIZE]);
    debug_trace("  HiROM - (Hi %d : Lo %d : Ac : %d)\n", hi_size, lo_size, sfc_rom_units);
  } else if (lo_size == k + 3) {
    sfc_map_kind = SFC_MAP_LOROM;
    sfc_sram_size = sram_size_for_code(sfc_rom[SFC_HEADER_LOROM_SRAM_SIZE]);
    debug_trace("  LoROM - (Hi %d : Lo %d : Ac %d)\n", hi_size, lo_size, sfc_rom_units);
    u8 mode = sfc_rom[SFC_HEADER_LOROM_MAP_MODE] & 7;
    if (mode == 1 || mode == 5) sfc_map_kind = SFC_MAP_HIROM_INTERLEAVED;
  } else if ((sfc_rom[SFC_HEADER_HIROM_MAP_MODE] & 0xEF) == 0x21 && (sfc_rom[SFC_HEADER_LOROM_MAP_MODE] & 0xEF) != 0x20) {
    // Some images carry a wrong size byte; a HiROM header that names the HiROM
    // map, with no LoROM header beside it, still maps as HiROM.
    sfc_map_kind = SFC_MAP_HIROM;
    sfc_sram_size = sram_size_for_code(sfc_rom[SFC_HEADER_HIROM_SRAM_SIZE]);
    debug_trace("  HiROM - (Hi %d : Lo %d : Ac : %d)\n", hi_size, lo_size, sfc_rom_units);
  } else {
    sfc_map_kind = SFC_MAP_UNKNOWN;
    sfc_sram_size = 65536;
    debug_trace("  Map Error (force LoROM) - (Hi %d : Lo %d : Ac : %d)\n", hi_size, lo_size, sfc_rom_units);
  }

  // A ".sav" shorter than the SRAM loads what it holds.
  if (sfc_sram_size != 0) {
    s32 saved = stream_open(SAVE_SUFFIX, 0);
    if (saved > 0) {
      s32 n = saved < sfc_sram_size ? saved : sfc_sram_size;
      if (stream_read_block(sfc_sram, n) == 0) sram_from_file = true;
      else mem_fill(sfc_sram, 0, (size_t)n);
      stream_close();
    }
    sram_at_load = (u8 *)mem_alloc_zeroed((size_t)sfc_sram_size);
    if (!sram_at_load) return -1;
    mem_copy(sram_at_load, sfc_sram, (size_t)sfc_sram_size);
  }

  debug_trace("  Mapping Memory\n");
  if (sfc_map_kind == SFC_MAP_HIROM_INTERLEAVED && !deinterleave()) sfc_map_kind = SFC_MAP_HIROM;
  sfc_map_build();
  sfc_pal = sfc_page_table[SFC_HEADER_COUNTRY >> 13][SFC_HEADER_COUNTRY & 0x1FFF] >= 2 ? 1 : 0;
  sfc_io_clear();
  return 0;
}

static bool sram_worth_saving() {
  if (sfc_sram_size == 0 || !sfc_sram || !sram_at_load) return false;
  if (sram_from_file) return true;
  for (s32 i = 0; i < sfc_sram_size; i++)
    if (sfc_sram[i] != sram_at_load[i]) return true;
  return false;
}

void sfc_cart_close() {
  if (sram_worth_saving() && stream_open(SAVE_SUFFIX, 1) != 0) {
    stream_write_block(sfc_sram, sfc_sram_size);
    stream_close();
  }
  mem_free(&sfc_io_page);
  mem_free(&sfc_rom);
  mem_free(&sfc_wram);
  mem_free(&sfc_sram);
  mem_free(&sram_at_load);
  sram_from_file = false;
  sfc_sram_size = 0;
  for (s32 i = 0; i < SFC_PAGE_COUNT; i++) {
    sfc_page_type[i] = SFC_PAGE_RAM;
    sfc_page_table[i] = nullptr;
  }
}

void sfc_io_clear() {
  if (sfc_io_page) mem_fill(sfc_io_page, 0, SFC_IO_PAGE_SIZE);
  sfc_wram_port_address = 0;
}

void sfc_wram_clear() {
  if (sfc_wram) mem_fill(sfc_wram, 0, SFC_WRAM_SIZE);
}

s32 sfc_memory_state_save() {
  if (stream_write_tag(MEMORY_TAG)) return -1;
  stream_write_block(sfc_io_page, SFC_IO_PAGE_SIZE);
  stream_write_block(sfc_wram, SFC_WRAM_SIZE);
  stream_write_block(sfc_sram, sram_pages() * 8192);
  stream_write_u32((u32)sfc_wram_port_address);
  return 0;
}

s32 sfc_memory_state_load() {
  if (stream_expect_tag(MEMORY_TAG)) return -1;
  stream_read_block(sfc_io_page, SFC_IO_PAGE_SIZE);
  stream_read_block(sfc_wram, SFC_WRAM_SIZE);
  stream_read_block(sfc_sram, sram_pages() * 8192);
  sfc_wram_port_address = (s32)(stream_read_u32() % 0x20000);
  return 0;
}
