// Cartridge loading, page tables, $2000-$7FFF routing and the memory state section.
#include "fc/memory.h"
#include "fc/apu.h"
#include "fc/fc_internal.h"
#include "fc/fds.h"
#include "fc/mappers/mapper.h"
#include "fc/pad.h"
#include "fc/ppu.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Loads a cartridge image into heap buffers and serves the processor's memory accesses from 2 KB
// pages that point into them. fc_cart_load fills the buffers and the two bank tables, then ends in
// fc_memory_remap, which sets default pages and lets the mapper install its own over them. The
// bank tables also turn page pointers into numbers and back, so that a state file holds no
// addresses. Loading a state only fills scratch; fc_memory_state_apply and then
// fc_memory_state_apply_pages copy it into the live memory and tables.
u8 *fc_cpu_page_table[32];
u8 *fc_ppu_page_table[16];
u8 *fc_prg_bank_table[FC_PRG_BANK_ENTRIES];
u8 *fc_chr_bank_table[FC_CHR_BANK_ENTRIES];
u8 *fc_work_ram;
u8 *fc_prg_rom;
u8 *fc_pattern_ram;
u8 *fc_chr_rom;
u8 *fc_spare_ram;
u8 *fc_battery_ram;
u8 *fc_trainer;
u8 fc_header[16];
s32 fc_mapper_number;
s32 fc_prg_count;
s32 fc_chr_count;
s32 fc_battery;
s32 fc_battery_dirty;

static const u32 KB = 1024;
// Decodes like a header read from a file: byte 6 gives 4 and byte 7 adds 10h, so mapper 20, with
// two 16 KB program banks, no CHR ROM, no battery and no trainer.
static const u8 FDS_HEADER[16] = {'N', 'E', 'S', 0x1A, 0x02, 0x00, 0x40, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
static const char SAVE_SUFFIX[] = ".sav";
static const s32 BATTERY_SIZE = 8192;

// Size 0 stands for an empty or out-of-range entry, and both page lookups take it as no match. A
// program bank spans eight 2 KB pages, the RAM and trainer entries only four.
static s32 prg_entry_size(s32 index) {
  if (index < 0 || index >= FC_PRG_BANK_ENTRIES || !fc_prg_bank_table[index]) return 0;
  return index < 256 ? 16 * KB : 8 * KB;
}

static s32 chr_entry_size(s32 index) {
  if (index < 0 || index >= FC_CHR_BANK_ENTRIES || !fc_chr_bank_table[index]) return 0;
  return 8 * KB;
}

// The tables are cleared along with the buffers because they hold pointers into them. After this
// call no page may be accessed until fc_cart_load has filled the tables again.
void fc_cart_free() {
  mem_free(&fc_work_ram);
  mem_free(&fc_prg_rom);
  mem_free(&fc_pattern_ram);
  mem_free(&fc_chr_rom);
  mem_free(&fc_spare_ram);
  mem_free(&fc_battery_ram);
  mem_free(&fc_trainer);
  mem_fill(fc_prg_bank_table, 0, sizeof fc_prg_bank_table);
  mem_fill(fc_chr_bank_table, 0, sizeof fc_chr_bank_table);
  mem_fill(fc_cpu_page_table, 0, sizeof fc_cpu_page_table);
  mem_fill(fc_ppu_page_table, 0, sizeof fc_ppu_page_table);
  fc_prg_count = fc_chr_count = 0;
  fc_battery = fc_battery_dirty = 0;
}

// Shared exit for load errors. Buffers allocated before the failure stay in place until the next
// fc_cart_free, which fc_cart_load itself calls first.
static s32 load_fail(const char *why) {
  debug_trace("%s\n", why);
  stream_close();
  return -1;
}

s32 fc_cart_load() {
  debug_trace("Initialize Family Computer\n");
  fc_cart_free();
  fc_work_ram = (u8 *)mem_alloc_zeroed(8 * KB);
  fc_pattern_ram = (u8 *)mem_alloc_zeroed(32 * KB);
  fc_spare_ram = (u8 *)mem_alloc_zeroed(8 * KB);
  if (!fc_work_ram || !fc_pattern_ram || !fc_spare_ram) return load_fail("  Cannot allocate RAM");
  fc_prg_bank_table[FC_BANK_WORK_RAM] = fc_work_ram;
  for (s32 i = 0; i < 4; i++) fc_chr_bank_table[FC_BANK_PATTERN_RAM + i] = fc_pattern_ram + 8 * KB * i;
  fc_chr_bank_table[FC_BANK_SPARE_RAM] = fc_spare_ram;
  // This buffer is a static array of the picture processor, so fc_cart_free only drops the table
  // entry and does not free it.
  fc_chr_bank_table[FC_BANK_NAMETABLE_RAM] = fc_ppu_nametable_ram;

  debug_trace("  Reading Header\n");
  if (fds_boot_flag) {
    mem_copy(fc_header, FDS_HEADER, 16);
  } else {
    if (stream_open(nullptr, 0) == 0) return load_fail("  Cannot open the image");
    if (stream_read_block(fc_header, 16)) return load_fail("  Short header");
  }
  if (fc_header[0] != 'N' || fc_header[1] != 'E' || fc_header[2] != 'S' || fc_header[3] != 0x1A)
    return load_fail("  Not an iNES image");
  fc_mapper_number = fc_header[6] >> 4;
  // The high nibble counts only when the low half of byte 7 is zero and byte 8 is not 'N';
  // otherwise the number stays within 0-15. Bytes 6 and 7 of 10h and 40h give 1 + 64 = 65.
  if ((fc_header[7] & 0x0F) == 0 && fc_header[8] != 'N') fc_mapper_number += fc_header[7] & 0xF0;
  // The counts are signed bytes: 128 and more is no image we can map, nor is
  // an image without a program bank.
  fc_prg_count = (s8)fc_header[4];
  fc_chr_count = (s8)fc_header[5];
  fc_battery = (fc_header[6] >> 1) & 1;
  if (fc_prg_count <= 0 || fc_chr_count < 0) return load_fail("  Bad bank counts");
  fc_ppu_set_screen_mode((fc_header[6] & 0x08) ? 4 : 2);
  fc_ppu_set_mirroring(fc_header[6] & 1);

  fc_battery_ram = (u8 *)mem_alloc_zeroed(8 * KB);
  if (!fc_battery_ram) return load_fail("  Cannot allocate battery RAM");
  fc_prg_bank_table[FC_BANK_BATTERY] = fc_battery_ram;

  // The image is read front to back: trainer, program banks, pattern banks. A flagged trainer must
  // therefore be consumed here, or all later data would be shifted by 512 bytes.
  if (fc_header[6] & 0x04) {
    debug_trace("  Reading 512-byte trainer\n");
    // A full 8 KB is allocated because prg_entry_size reports that size for this entry, and page
    // codes may point anywhere within it.
    fc_trainer = (u8 *)mem_alloc_zeroed(8 * KB);
    if (!fc_trainer) return load_fail("  Cannot allocate the trainer");
    if (!fds_boot_flag && stream_read_block(fc_trainer, 512)) return load_fail("  Short trainer");
    fc_prg_bank_table[FC_BANK_TRAINER] = fc_trainer;
  }

  fc_prg_rom = (u8 *)mem_alloc_zeroed((size_t)fc_prg_count * 16 * KB);
  if (!fc_prg_rom) return load_fail("  Cannot allocate PRG ROM");
  // With the count limited to 127 above, the byte count is at most 2,080,768 and fits the signed
  // length.
  if (!fds_boot_flag && stream_read_block(fc_prg_rom, fc_prg_count * 16 * (s32)KB)) return load_fail("  Short PRG ROM");
  for (s32 i = 0; i < fc_prg_count; i++) fc_prg_bank_table[i] = fc_prg_rom + 16 * KB * i;

  if (fc_chr_count > 0) {
    fc_chr_rom = (u8 *)mem_alloc_zeroed((size_t)fc_chr_count * 8 * KB);
    if (!fc_chr_rom) return load_fail("  Cannot allocate CHR ROM");
    if (!fds_boot_flag && stream_read_block(fc_chr_rom, fc_chr_count * 8 * (s32)KB)) return load_fail("  Short CHR ROM");
    for (s32 i = 0; i < fc_chr_count; i++) fc_chr_bank_table[i] = fc_chr_rom + 8 * KB * i;
  }
  // The stream calls take no handle, so the image is closed before the battery file is opened.
  stream_close();

  if (fc_battery) {
    // A shorter ".sav" gives what it holds; the rest stays zero.
    s32 size = stream_open(SAVE_SUFFIX, 0);
    if (size > 0) {
      s32 n = size < BATTERY_SIZE ? size : BATTERY_SIZE;
      s32 ok = stream_read_block(fc_battery_ram, n);
      stream_close();
      if (ok) return load_fail("  Cannot read the battery RAM");
      // A loaded file counts as dirty, so fc_battery_save writes it back at the full 8192 bytes
      // even if the game never touches the RAM.
      fc_battery_dirty = 1;
    } else {
      stream_close();
    }
  }
  return fc_memory_remap();
}

// Page i covers the 2 KB from address i * 800h. The first twelve all point at the same 2 KB of
// work RAM, so $0800 reads the byte at $0000. With one program bank the upper sixteen pages repeat
// after eight, which puts the same 16 KB at $8000 and $C000; with two or more they run through the
// first 32 KB. Needs the buffers and counts from fc_cart_load.
s32 fc_memory_remap() {
  for (s32 i = 0; i < 12; i++) fc_cpu_page_table[i] = fc_work_ram;
  for (s32 i = 0; i < 4; i++) fc_cpu_page_table[12 + i] = fc_battery_ram + 2 * KB * i;
  // Page 14 is $7000-$77FF; the trainer hides the battery RAM there, while the other three battery
  // pages stay mapped.
  if (fc_trainer) fc_cpu_page_table[14] = fc_trainer;
  // Fallback banks so that a mapper init that cannot place a slot leaves
  // program memory, never an empty page, under the processor.
  for (s32 i = 0; i < 16; i++) fc_cpu_page_table[16 + i] = fc_prg_rom + (u32)(i % (fc_prg_count >= 2 ? 16 : 8)) * 2 * KB;
  if (fc_mapper_install()) {
    debug_trace("This mapper type is not supported\n");
    return -1;
  }
  return 0;
}

// Battery RAM, trainer and ROM keep their contents, and the page tables are not touched.
void fc_memory_clear() {
  if (fc_work_ram) mem_fill(fc_work_ram, 0, 8 * KB);
  if (fc_pattern_ram) mem_fill(fc_pattern_ram, 0, 32 * KB);
  if (fc_spare_ram) mem_fill(fc_spare_ram, 0, 8 * KB);
}

// Returns 0 also when there is nothing to write. The dirty flag is not cleared, so later calls
// write the file again.
s32 fc_battery_save() {
  if (!fc_battery || !fc_battery_ram || !fc_battery_dirty) return 0;
  if (stream_open(SAVE_SUFFIX, 1) == 0) return -1;
  s32 result = stream_write_block(fc_battery_ram, BATTERY_SIZE);
  stream_close();
  return result;
}

// Without CHR ROM the answer is 0 for every pointer, so pattern RAM is never taken for ROM.
s32 fc_chr_is_rom(const u8 *pointer) {
  return fc_chr_rom && pointer >= fc_chr_rom && pointer < fc_chr_rom + (size_t)fc_chr_count * 8 * KB;
}

// FcBus sends only $2000-$7FFF here. Whatever the chips do not claim, including a read of $4014,
// falls through to the mapper.
u8 fc_io_read(u16 address) {
  if (address < 0x2008) return fc_ppu_read(address);
  if (address >= 0x4000 && address <= 0x4015 && address != FC_REG_OAM_DMA) return fc_apu_read(address);
  if (address == FC_REG_JOY1 || address == FC_REG_JOY2) return fc_pad_read(address);
  return fc_mapper_read_low(address);
}

void fc_io_write(u16 address, u8 value) {
  if (address < 0x2008) {
    fc_ppu_write(address, value);
  } else if (address == FC_REG_OAM_DMA) {
    // Tested before the sound registers because $4014 lies inside their range. The value is the
    // high byte of the source: 02h copies from $0200.
    fc_ppu_sprite_dma((u16)(value << 8));
  } else if (address >= 0x4000 && address <= 0x4015) {
    fc_apu_write(address, value);
  } else if (address == FC_REG_JOY1) {
    fc_pad_write(address, value);
  } else if (address == FC_REG_JOY2) {
  } else {
    // Set before the mapper sees the write, so a mapper register at $6000 or above marks the RAM
    // dirty as well.
    if (address >= 0x6000) fc_battery_dirty = 1;
    fc_mapper_write_low(address, value);
  }
}

// Reads straight through the page table, past the I/O routing. Without a cartridge the table is
// empty, hence the test for program ROM.
u8 fc_dmc_read(u16 address) {
  if (!fc_prg_rom) return 0;
  return fc_cpu_page_table[address >> 11][address & 0x7FF];
}

// Sixteen characters suffice: the longest 32-bit decimal takes eleven with its sign, plus the
// terminator.
static void append_number(char *buffer, s32 value) {
  char digits[16];
  text_append(buffer, text_from_int(value, digits, 10));
}

char *fc_info_text(char *buffer) {
  text_copy(buffer, "< Family Computer >\n\n");
  text_append(buffer, "Mapper : ");
  append_number(buffer, fc_mapper_number);
  text_append(buffer, "\nROM Size : ");
  append_number(buffer, fc_prg_count * 16);
  text_append(buffer, "k bytes (");
  append_number(buffer, fc_prg_count);
  text_append(buffer, " banks)\nVROM Size : ");
  append_number(buffer, fc_chr_count * 8);
  text_append(buffer, "k bytes (");
  append_number(buffer, fc_chr_count);
  text_append(buffer, " banks)\n");
  text_append(buffer, (fc_header[6] & 1) ? "+ Vertical Mirroring\n" : "+ Horizontal Mirroring\n");
  if (fc_header[6] & 2) text_append(buffer, "+ Battery Backed Up\n");
  if (fc_header[6] & 4) text_append(buffer, "+ Trainer\n");
  if (fc_header[6] & 8) text_append(buffer, "+ Four Screen\n");
  return buffer;
}

// ---------------------------------------------------------------------------
// State section "FAMICOM Memory". Pages are stored as codes into the bank
// tables: a CPU code c is entry c / 8 plus (c mod 8) 2 KB steps, a pattern code
// entry c / 2 plus (c mod 2) 4 KB steps, the 1 KB page codes entry c / 8 plus
// (c mod 8) 1 KB steps.

static const char MEMORY_TAG[] = "FAMICOM Memory";

// Inverse of cpu_page_from_code. A pointer 20 KB into program ROM lies 4 KB into bank 1, so its
// code is 1 * 8 + 2 = 10. A pointer that matches no entry on a 2 KB boundary becomes 0, the start
// of the first program bank.
static u32 cpu_page_code(const u8 *pointer) {
  for (s32 i = 0; i < FC_PRG_BANK_ENTRIES; i++) {
    s32 size = prg_entry_size(i);
    if (size && pointer >= fc_prg_bank_table[i] && pointer < fc_prg_bank_table[i] + size) {
      size_t offset = (size_t)(pointer - fc_prg_bank_table[i]);
      if (offset % (2 * KB) == 0) return (u32)(i * 8 + offset / (2 * KB));
    }
  }
  return 0;
}

// Codes come from a file, so each is checked against the size of its entry. Code 2051 is the last
// page of work RAM (entry 256, offset 6 KB); 2052 would start at 8 KB and gives null.
static u8 *cpu_page_from_code(u32 code) {
  s32 index = (s32)(code / 8);
  u32 offset = (code % 8) * 2 * KB;
  if (code >= FC_PRG_BANK_ENTRIES * 8u || offset + 2 * KB > (u32)prg_entry_size(index)) return nullptr;
  return fc_prg_bank_table[index] + offset;
}

// The step sets how many codes an entry has, so save and load must use the same one. A pointer 4
// KB into entry 256 is 513 with 4 KB steps and 2052 with 1 KB steps.
static u32 chr_code(const u8 *pointer, u32 step, s32 entries) {
  for (s32 i = 0; i < entries; i++) {
    s32 size = chr_entry_size(i);
    if (size && pointer >= fc_chr_bank_table[i] && pointer < fc_chr_bank_table[i] + size) {
      size_t offset = (size_t)(pointer - fc_chr_bank_table[i]);
      if (offset % step == 0) return (u32)(i * (8 * KB / step) + offset / step);
    }
  }
  return 0;
}

// An entry has at least two codes for the steps used here, so the index stays non-negative even
// for the largest code. Empty entries have size 0 and give null.
static u8 *chr_from_code(u32 code, u32 step, s32 entries) {
  u32 per_entry = 8 * KB / step;
  s32 index = (s32)(code / per_entry);
  u32 offset = (code % per_entry) * step;
  if (index >= entries || offset + step > (u32)chr_entry_size(index)) return nullptr;
  return fc_chr_bank_table[index] + offset;
}

// Holds a parsed state until it is applied, so a load that fails halfway leaves the live memory as
// it was. The pages are already resolved to pointers into the current cartridge's buffers and are
// valid only while that cartridge stays loaded.
static struct {
  u8 work_ram[2048];
  u8 pattern_ram[32768];
  u8 spare_ram[8192];
  u8 battery_ram[8192];
  u8 *cpu_pages[32];
  u8 *pattern_pages[2];
  u8 *pages_1k[12];
  s32 has_pages_1k;
} scratch;

// The order of the writes is the file format and must match fc_memory_state_load. Single write
// results are not tested; stream_failed at the end reports them together.
s32 fc_memory_state_save() {
  if (stream_write_tag(MEMORY_TAG)) return -1;
  stream_write_block(fc_work_ram, 2048);
  stream_write_block(fc_pattern_ram, 32768);
  stream_write_block(fc_spare_ram, 8192);
  stream_write_block(fc_battery_ram, 8192);
  for (s32 i = 0; i < 32; i++) stream_write_u32(cpu_page_code(fc_cpu_page_table[i]));
  for (s32 i = 0; i < 2; i++) stream_write_u32(chr_code(fc_ppu_page_table[i], 4 * KB, FC_BANK_SPARE_RAM + 1));
  if (fc_mapper_state_save()) return -1;
  for (s32 i = 0; i < 12; i++) stream_write_u32(chr_code(fc_ppu_page_table[i], KB, FC_CHR_BANK_ENTRIES));
  return stream_failed() ? -1 : 0;
}

s32 fc_memory_state_load(s32 version) {
  if (stream_expect_tag(MEMORY_TAG)) return -1;
  if (stream_read_block(scratch.work_ram, 2048) || stream_read_block(scratch.pattern_ram, 32768) ||
      stream_read_block(scratch.spare_ram, 8192) || stream_read_block(scratch.battery_ram, 8192))
    return -1;
  // The 32 processor pages and 2 pattern pages, four bytes each with the lowest first: 0A 00 00 00
  // is code 10.
  u8 codes[34 * 4];
  if (stream_read_block(codes, sizeof codes)) return -1;
  for (s32 i = 0; i < 34; i++) {
    u32 code = (u32)codes[i * 4] | (u32)codes[i * 4 + 1] << 8 | (u32)codes[i * 4 + 2] << 16 | (u32)codes[i * 4 + 3] << 24;
    if (i < 32) {
      scratch.cpu_pages[i] = cpu_page_from_code(code);
      if (!scratch.cpu_pages[i]) {
        debug_trace("  Bad page code %u\n", code);
        return -1;
      }
    } else {
      // A pattern page that matched no code was saved as 0, which need not
      // exist (no CHR ROM): such a page keeps what it holds.
      scratch.pattern_pages[i - 32] = chr_from_code(code, 4 * KB, FC_BANK_SPARE_RAM + 1);
    }
  }
  if (fc_mapper_state_load(version)) return -1;
  // scratch keeps its contents between loads, so the flag is reset first. Otherwise a state
  // without the 1 KB list would apply the pages of an earlier one.
  scratch.has_pages_1k = 0;
  if (version >= FC_STATE_VERSION_PAGES) {
    for (s32 i = 0; i < 12; i++) {
      u8 word[4];
      if (stream_read_block(word, 4)) return -1;
      u32 code = (u32)word[0] | (u32)word[1] << 8 | (u32)word[2] << 16 | (u32)word[3] << 24;
      scratch.pages_1k[i] = chr_from_code(code, KB, FC_CHR_BANK_ENTRIES);
      // Here a code without a bank behind it fails the load, unlike the two pattern pages above.
      if (!scratch.pages_1k[i]) return -1;
    }
    scratch.has_pages_1k = 1;
  }
  return 0;
}

// Call only after a load that returned 0, since nothing is checked again here.
void fc_memory_state_apply() {
  mem_copy(fc_work_ram, scratch.work_ram, 2048);
  mem_copy(fc_pattern_ram, scratch.pattern_ram, 32768);
  mem_copy(fc_spare_ram, scratch.spare_ram, 8192);
  mem_copy(fc_battery_ram, scratch.battery_ram, 8192);
  // The battery RAM has just been replaced and may differ from the file on disk.
  fc_battery_dirty = 1;
  for (s32 i = 0; i < 32; i++) fc_cpu_page_table[i] = scratch.cpu_pages[i];
  if (!scratch.has_pages_1k)
    for (s32 i = 0; i < 2; i++)
      if (scratch.pattern_pages[i]) fc_ppu_page_table[i] = scratch.pattern_pages[i];
  fc_mapper_state_apply();
}

// Does nothing for a state without the 1 KB list, so the pages set by the other sections stand.
void fc_memory_state_apply_pages() {
  if (!scratch.has_pages_1k) return;
  for (s32 i = 0; i < 12; i++) fc_ppu_page_table[i] = scratch.pages_1k[i];
}

// The three listed mappers answer for the whole low range, $6000-$7FFF included. For the others
// that range reads through the page table, so a trainer is visible at $7000, and lower addresses
// read 0.
u8 fc_mapper_read_low(u16 address) {
  switch (fc_mapper_number) {
    case 16: return 0;
    case 19: return fc_mapper_register_read(address);
    case 20: return fds_read_low(address);
  }
  if (address >= 0x6000) return fc_cpu_page_table[address >> 11][address & 0x7FF];
  return 0;
}

// A mapper that decodes low writes receives all of them, so storing to $6000-$7FFF is left to its
// own routine. For the rest, writes below $6000 are dropped.
void fc_mapper_write_low(u16 address, u8 value) {
  if (fc_mapper_decodes_low_writes()) {
    fc_mapper_register_write(address, value);
    return;
  }
  if (address >= 0x6000) fc_cpu_page_table[address >> 11][address & 0x7FF] = value;
}
