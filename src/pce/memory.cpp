// Bank table, image loading with its mirroring rules, the hardware-page
// dispatch and the "PC-Engine Memory" state section.
#include "pce/memory.h"
#include "pce/vdc.h"
#include "pce/psg.h"
#include "pce/timer.h"
#include "pce/pad.h"
#include "pce/cpu/huc6280.h"
#include "pce/cd/cd.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Resolves banked addresses through two levels: pce_bank_table holds a data pointer for each of
// the 256 banks, and pce_mpr_pages caches the pointers of the eight banks the MPRs select. The
// cache does not follow the table by itself, so pce_mpr_refresh copies it again where banks were
// remapped or MPRs were replaced. pce_memory_open must come first: it allocates the buffers, loads
// the image, builds the table and then resets the MPRs. Hardware-page accesses bypass these
// pointers and go to the chips by 1 KB block. State loading copies contents and MPR numbers, then
// rebuilds the pointers from them.
u8 *pce_bank_table[256];
u8 pce_bank_type[256];
u8 pce_mpr[8];
u8 *pce_mpr_pages[8];
u8 *pce_io_buffer;
u8 *pce_backup_ram;
u8 *pce_work_ram;
u8 *pce_cd_ram;
u8 *pce_rom;
s32 pce_header_size;
s32 pce_bank_count;
s32 pce_bank_total;
s32 pce_mapper_type;
s32 pce_cd_ram_mapped;
static s32 backup_ram_loaded;   // a ".sav" existed: keep writing it even when it becomes zero
static s32 memory_opened;       // the image loaded in full

// ROM mirroring for the three counts that do not simply repeat (one group = 16 banks).
static const u8 mirror_48[16] = {0, 1, 0, 2, 2, 1, 0, 2, 0, 1, 0, 2, 2, 1, 0, 2};
static const u8 mirror_64[16] = {0, 1, 2, 3, 2, 1, 2, 3, 0, 1, 2, 3, 2, 1, 2, 3};
static const u8 mirror_128[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};

// Needs the buffers allocated and pce_bank_count above zero, since the plain case takes a
// remainder by it. It does not touch the page cache unless CD RAM is mapped, so pce_memory_open
// follows it with pce_mpr_reset.
void pce_bank_table_build() {
  for (s32 i = 0; i < 256; i++) {
    pce_bank_type[i] = PCE_BANK_TYPE_ROM;
    if (i == PCE_BANK_BACKUP_RAM) {
      pce_bank_table[i] = pce_backup_ram;
      pce_bank_type[i] = PCE_BANK_TYPE_RAM;
    } else if (i >= PCE_BANK_WORK_RAM && i <= 0xFB) {
      pce_bank_table[i] = pce_work_ram + (i - PCE_BANK_WORK_RAM) * PCE_BANK_SIZE;
      pce_bank_type[i] = PCE_BANK_TYPE_RAM;
    } else if (i == PCE_BANK_IO) {
      pce_bank_table[i] = pce_io_buffer;
      pce_bank_type[i] = PCE_BANK_TYPE_IO;
    } else {
      // Banks $FC-$FE also land here and show ROM, because the work-RAM test stops at $FB.
      s32 bank;
      const u8 *groups = nullptr;
      if (pce_bank_count == 48) groups = mirror_48;
      else if (pce_bank_count == 64) groups = mirror_64;
      else if (pce_bank_count == 128) groups = mirror_128;
      // With 48 banks, bank $35 is group 3, entry 5; mirror_48[3] is 2, so it shows ROM bank 2 *
      // 16 + 5 = 37. With 32 banks the plain remainder applies: bank $21 shows bank 1.
      if (groups) bank = groups[i / 16] * 16 + (i % 16);
      else bank = i % pce_bank_count;
      if (bank >= pce_bank_total) bank %= pce_bank_total;
      pce_bank_table[i] = pce_rom + (size_t)bank * PCE_BANK_SIZE;
    }
  }
  // The loop has just put ROM pointers over banks $68-$87, so a mapped CD RAM must be laid over
  // them again.
  if (pce_cd_ram_mapped) pce_cd_ram_map();
}

void pce_mpr_refresh() {
  for (s32 n = 0; n < 8; n++) pce_mpr_pages[n] = pce_bank_table[pce_mpr[n]];
}

void pce_mpr_set(s32 n, u8 bank) {
  // The number and the cached pointer must change together: pce_rom_write looks at the number but
  // stores through the pointer. The mask keeps n inside both arrays.
  pce_mpr[n & 7] = bank;
  pce_mpr_pages[n & 7] = pce_bank_table[bank];
}

void pce_mpr_reset() {
  pce_mpr[0] = PCE_BANK_IO;
  pce_mpr[1] = PCE_BANK_WORK_RAM;
  // MPR7 = 0 puts the first ROM bank at $E000-$FFFF, where the CPU vectors lie.
  for (s32 n = 2; n < 8; n++) pce_mpr[n] = 0;
  pce_mpr_refresh();
}

void pce_cd_ram_map() {
  if (!pce_cd_ram) return;
  // CD RAM is plain RAM to the core: writes land directly.
  for (s32 k = 0; k < 32; k++) {
    pce_bank_table[PCE_BANK_CD_RAM_FIRST + k] = pce_cd_ram + k * PCE_BANK_SIZE;
    pce_bank_type[PCE_BANK_CD_RAM_FIRST + k] = PCE_BANK_TYPE_RAM;
  }
  pce_cd_ram_mapped = 1;
  // An MPR may already select one of these banks, and its cached pointer would still lead to ROM.
  pce_mpr_refresh();
}

static void free_buffers() {
  memory_opened = 0;
  backup_ram_loaded = 0;
  mem_free(&pce_io_buffer);
  mem_free(&pce_backup_ram);
  mem_free(&pce_work_ram);
  mem_free(&pce_cd_ram);
  mem_free(&pce_rom);
  // The table and the page cache point into the buffers just freed, so none of their entries may
  // survive.
  for (s32 i = 0; i < 256; i++) { pce_bank_table[i] = nullptr; pce_bank_type[i] = PCE_BANK_TYPE_ROM; }
  for (s32 n = 0; n < 8; n++) pce_mpr_pages[n] = nullptr;
  pce_cd_ram_mapped = 0;
  pce_header_size = pce_bank_count = pce_bank_total = 0;
}

// Returns 0 on success and -1 on failure. A failed open leaves its buffers for pce_memory_close to
// free; memory_opened is still 0 then, so no ".sav" gets written.
s32 pce_memory_open() {
  // Whatever was open is dropped without a ".sav": the launch may already be another file's.
  free_buffers();
  pce_io_buffer = (u8 *)mem_alloc_zeroed(8192);
  pce_backup_ram = (u8 *)mem_alloc_zeroed(8192);
  pce_work_ram = (u8 *)mem_alloc_zeroed(PCE_WORK_RAM_SIZE);
  pce_cd_ram = (u8 *)mem_alloc_zeroed(PCE_CD_RAM_SIZE);
  if (!pce_io_buffer || !pce_backup_ram || !pce_work_ram || !pce_cd_ram) return -1;

  s32 size = stream_open(nullptr, 0);
  if (size <= 0) { stream_close(); return -1; }
  // Whole banks leave no remainder, so the remainder reveals a header: 262656 bytes are 32 banks
  // plus 512. A remainder other than 512 or 128 counts as no header, and the odd bytes at the end
  // are not loaded.
  s32 header = size % PCE_BANK_SIZE;
  pce_mapper_type = 1;
  if (header == 512) {
    u8 head[512];
    if (stream_read_block(head, 512)) { stream_close(); return -1; }
    s32 n = head[0], type = head[1] >> 4;
    if (n == 0x80 && type >= 1 && type <= 4) {
      pce_mapper_type = type;
      pce_bank_count = 128;
      // Type 2 gives 192 banks and type 4 gives 320, while mirroring still works on the first 128.
      // The banks beyond are reached through the window that pce_rom_write moves.
      pce_bank_total = (type - 1) * 64 + 128;
    } else {
      pce_bank_count = pce_bank_total = n;
    }
  } else {
    if (header == 128) {
      u8 head[128];
      if (stream_read_block(head, 128)) { stream_close(); return -1; }
    } else {
      header = 0;
    }
    pce_bank_count = pce_bank_total = size / PCE_BANK_SIZE;
  }
  pce_header_size = header;
  // The header's bank count is not trusted: the data must hold every bank it names.
  if (pce_bank_count <= 0 || pce_bank_total <= 0 ||
      (s64)pce_bank_total * PCE_BANK_SIZE > (s64)size - header) {
    stream_close();
    return -1;
  }
  pce_rom = (u8 *)mem_alloc_zeroed((size_t)pce_bank_total * PCE_BANK_SIZE);
  // A header, if there was one, has already been read, so the stream stands at bank 0.
  if (!pce_rom || stream_read_block(pce_rom, pce_bank_total * PCE_BANK_SIZE)) {
    stream_close();
    return -1;
  }
  stream_close();

  // Backup RAM: a shorter file loads what it holds.
  backup_ram_loaded = 0;
  s32 sav_size = stream_open(".sav", 0);
  if (sav_size > 0) {
    s32 n = sav_size < 8192 ? sav_size : 8192;
    // A failed read may have left part of the file in the buffer; clearing it starts the game with
    // empty backup RAM.
    if (stream_read_block(pce_backup_ram, n) == 0) backup_ram_loaded = 1;
    else mem_fill(pce_backup_ram, 0, 8192);
  }
  stream_close();

  pce_cd_ram_mapped = 0;
  pce_bank_table_build();
  pce_mpr_reset();
  // Set last, because pce_memory_close writes the ".sav" only after a complete open.
  memory_opened = 1;
  return 0;
}

void pce_memory_close() {
  if (memory_opened && pce_backup_ram) {
    // All-zero backup RAM creates no new file, but a loaded one is rewritten even if the game has
    // erased it. The file is written at the full 8192 bytes, also when a shorter one was loaded.
    s32 any = backup_ram_loaded;
    for (s32 i = 0; i < 8192 && !any; i++) any = pce_backup_ram[i] != 0;
    if (any) {
      if (stream_open(".sav", 1)) stream_write_block(pce_backup_ram, 8192);
      stream_close();
    }
  }
  free_buffers();
}

void pce_memory_clear() {
  if (pce_io_buffer) mem_fill(pce_io_buffer, 0, 8192);
  // Only bank $F8 is cleared; $F9-$FB and the backup RAM keep their contents.
  if (pce_work_ram) mem_fill(pce_work_ram, 0, PCE_BANK_SIZE);
  if (pce_cd_ram) mem_fill(pce_cd_ram, 0, PCE_CD_RAM_SIZE);
}

u8 pce_io_read(u32 offset) {
  // Bits 10-12 pick the chip and the masks below repeat its registers through its 1 KB: offset
  // $1402 gives block 5, register 2.
  switch ((offset >> 10) & 7) {
    case 0: return pce_vdc_read(offset & 0x1F);
    case 1: return pce_vce_read(offset & 7);
    case 2: return 0;
    case 3: return pce_timer_read();
    case 4: return pce_pad_read();
    case 5: return huc6280_irq_read(offset & 3);
    case 6: return pce_cd_read(offset & 0x3FF);
    default: return 0;
  }
}

void pce_io_write(u32 offset, u8 value) {
  switch ((offset >> 10) & 7) {
    case 0: pce_vdc_write(offset & 0x1F, value); break;
    case 1: pce_vce_write(offset & 7, value); break;
    case 2: pce_psg_write(offset & 0xF, value); break;
    case 3: pce_timer_write(offset & 1, value); break;
    case 4: pce_pad_write(value); break;
    case 5: huc6280_irq_write(offset & 3, value); break;
    case 6: pce_cd_write(offset & 0x3FF, value); break;
    default: break;
  }
}

void pce_rom_write(u32 address, u8 value) {
  (void)value;
  u32 page = (address >> 13) & 7;
  u8 bank = pce_mpr[page];
  if (pce_cd_ram_mapped && bank >= PCE_BANK_CD_RAM_FIRST && bank < PCE_BANK_CD_RAM_FIRST + 32) {
    pce_mpr_pages[page][address & 0x1FFF] = value;
    return;
  }
  u32 offset = address & 0x1FFF;
  if (pce_mapper_type >= 2 && offset >= 0x1FF0 && offset <= 0x1FF3) {
    // Large cards: banks $40-$7F become a 512 KB window. A window past the
    // image is not mapped (the write is ignored).
    size_t start = (size_t)(offset - 0x1FF0 + 1) * 0x80000;
    if (start + 64 * PCE_BANK_SIZE > (size_t)pce_bank_total * PCE_BANK_SIZE) return;
    for (s32 i = 0; i < 64; i++) pce_bank_table[0x40 + i] = pce_rom + start + (size_t)i * PCE_BANK_SIZE;
  }
}

s32 pce_half_line_end() {
  pce_cd_tick();
  return pce_vdc_half_line();
}

s32 pce_irq2_poll() { return pce_cd_irq2_poll() ? 1 : 0; }

s32 pce_memory_state_parse(PceMemoryState *out) {
  if (stream_expect_tag("PC-Engine Memory")) return -1;
  out->cd_ram_mapped = stream_read_u32() ? 1 : 0;
  if (stream_read_block(out->backup_ram, 8192)) return -1;
  if (stream_read_block(out->work_ram, PCE_WORK_RAM_SIZE)) return -1;
  if (stream_read_block(out->io_buffer, 8192)) return -1;
  if (out->cd_ram_mapped && stream_read_block(out->cd_ram, PCE_CD_RAM_SIZE)) return -1;
  if (stream_read_block(out->mpr, 8)) return -1;
  // stream_read_u32 returns only the value, so a failure there has to be picked up from the stream
  // itself.
  return stream_failed() ? -1 : 0;
}

void pce_memory_state_apply(const PceMemoryState *in) {
  mem_copy(pce_backup_ram, in->backup_ram, 8192);
  mem_copy(pce_work_ram, in->work_ram, PCE_WORK_RAM_SIZE);
  mem_copy(pce_io_buffer, in->io_buffer, 8192);
  if (in->cd_ram_mapped) {
    mem_copy(pce_cd_ram, in->cd_ram, PCE_CD_RAM_SIZE);
    pce_cd_ram_map();
  }
  for (s32 n = 0; n < 8; n++) pce_mpr[n] = in->mpr[n];
  // The refresh inside pce_cd_ram_map still used the old MPR numbers, so the pages are taken again
  // now that the loaded ones are in place.
  pce_mpr_refresh();
}

s32 pce_memory_state_save() {
  s32 result = stream_write_tag("PC-Engine Memory");
  result |= stream_write_u32((u32)pce_cd_ram_mapped);
  result |= stream_write_block(pce_backup_ram, 8192);
  result |= stream_write_block(pce_work_ram, PCE_WORK_RAM_SIZE);
  result |= stream_write_block(pce_io_buffer, 8192);
  // The CD RAM block exists only when the flag written above is nonzero; the parser relies on that
  // flag to know whether to read it.
  if (pce_cd_ram_mapped) result |= stream_write_block(pce_cd_ram, PCE_CD_RAM_SIZE);
  result |= stream_write_block(pce_mpr, 8);
  return result ? -1 : 0;
}
