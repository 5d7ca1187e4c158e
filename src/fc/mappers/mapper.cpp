// Bank-switching routines, the mapper dispatch and every supported mapper.
#include "fc/mappers/mapper.h"
#include "fc/fc_internal.h"
#include "fc/memory.h"
#include "fc/apu.h"
#include "fc/expansion.h"
#include "fc/fds.h"
#include "fc/ppu.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Turns cartridge register writes into bank switches: program pages of 2 KB in fc_cpu_page_table
// and picture pages of 1 KB in fc_ppu_page_table. fc_mapper_install resets the mapper named by
// fc_mapper_number and maps its starting banks; fc_mapper_write then hands each write to that
// mapper's handler, which stores registers and calls the fc_prg_ and fc_chr_ helpers.
// fc_mapper_line_irq moves the mapper's interrupt counter on by one line per call and returns
// nonzero to request an interrupt. The registers are plain globals, so one cartridge runs at a
// time. State loading has two steps: fc_mapper_state_load reads into scratch and
// fc_mapper_state_apply then overwrites the registers.
static const u32 KB = 1024;

// ---------------------------------------------------------------------------
// Bank switching.

s32 fc_prg_16k(s32 slot, s32 bank) {
  // A bank the image does not have is refused and the slot keeps its old pages. The handlers
  // ignore the -1, and fc_mapper_install relies on the refusal for small images.
  if (bank < 0 || bank >= fc_prg_count || slot < 0 || slot > 1) return -1;
  // Entry 16 of the table is $8000. Slot 1 with bank 3 fills entries 24-31 from offset 48 KB of
  // the program ROM.
  for (s32 i = 0; i < 8; i++) fc_cpu_page_table[16 + slot * 8 + i] = fc_prg_rom + (u32)bank * 16 * KB + (u32)i * 2 * KB;
  return 0;
}

s32 fc_prg_32k(s32 bank) {
  // Both 16 KB halves must exist, so an image with a single 16 KB bank can never be mapped through
  // here.
  if (bank < 0 || bank * 2 + 1 >= fc_prg_count) return -1;
  for (s32 i = 0; i < 16; i++) fc_cpu_page_table[16 + i] = fc_prg_rom + (u32)bank * 32 * KB + (u32)i * 2 * KB;
  return 0;
}

s32 fc_prg_8k(s32 slot, s32 bank) {
  if (bank < 0 || bank / 2 >= fc_prg_count || slot < 0 || slot > 3) return -1;
  for (s32 i = 0; i < 4; i++) fc_cpu_page_table[16 + slot * 4 + i] = fc_prg_rom + (u32)bank * 8 * KB + (u32)i * 2 * KB;
  return 0;
}

s32 fc_chr_1k(s32 page, s32 bank) {
  // Pages 0-7 are pattern pages and 8-11 nametable pages. With no picture ROM (fc_chr_count 0)
  // every bank is refused, so pages that point at pattern RAM stay there.
  if (bank < 0 || bank / 8 >= fc_chr_count || page < 0 || page > 11) return -1;
  // The catch-up has to come before the table changes, so that what it still has to process sees
  // the old bank.
  fc_ppu_catch_up();
  fc_ppu_page_table[page] = fc_chr_rom + (u32)bank * KB;
  return 0;
}

static void set_pattern_pages(s32 first, s32 count, u8 *base) {
  for (s32 i = 0; i < count; i++) fc_ppu_page_table[first + i] = base + (u32)i * KB;
}

s32 fc_chr_4k(s32 slot, s32 bank) {
  if (slot < 0 || slot > 1) return -1;
  fc_ppu_catch_up();
  // Without picture ROM the bank number is ignored and each slot gets its own fixed 4 KB of
  // pattern RAM.
  if (fc_chr_count == 0) {
    set_pattern_pages(slot * 4, 4, fc_pattern_ram + (u32)slot * 4 * KB);
    return 0;
  }
  // Unlike the program helpers, a bad bank falls back to the slot's own number. That is valid for
  // any nonzero fc_chr_count, since one 8 KB bank holds 4 KB banks 0 and 1.
  if (bank < 0 || bank / 2 >= fc_chr_count) bank = slot;
  set_pattern_pages(slot * 4, 4, fc_chr_rom + (u32)bank * 4 * KB);
  return 0;
}

s32 fc_chr_8k(s32 bank) {
  fc_ppu_catch_up();
  if (fc_chr_count == 0) {
    set_pattern_pages(0, 8, fc_pattern_ram);
    return 0;
  }
  if (bank < 0 || bank >= fc_chr_count) bank = 0;
  set_pattern_pages(0, 8, fc_chr_rom + (u32)bank * 8 * KB);
  return 0;
}

s32 fc_chr_ram_8k(s32 bank) {
  fc_ppu_catch_up();
  // The mask allows banks 0-3, so fc_pattern_ram must hold at least 32 KB; fc_chr_ram_1k reaches
  // the same 32 KB with its mask of 31.
  set_pattern_pages(0, 8, fc_pattern_ram + (u32)(bank & 3) * 8 * KB);
  return 0;
}

s32 fc_chr_ram_1k(s32 page, s32 bank) {
  if (page < 0 || page > 7) return -1;
  fc_ppu_catch_up();
  fc_ppu_page_table[page] = fc_pattern_ram + (u32)(bank & 31) * KB;
  return 0;
}

s32 fc_nametable_1k(s32 page, s32 bank) {
  fc_ppu_set_nametable_page(page, bank);
  return 0;
}

void fc_set_mirroring(s32 vertical) { fc_ppu_set_mirroring(vertical); }
void fc_set_screen_mode(s32 mode) { fc_ppu_set_screen_mode(mode); }

// ---------------------------------------------------------------------------
// Registers of every mapper. Only the running mapper's are in use.

static s32 mmc1_prg_slot, mmc1_prg_32k, mmc1_chr_4k, mmc1_shift, mmc1_count, mmc1_prg_bank, mmc1_outer_256k,
    mmc1_outer_512k;
// The low three bits of mmc3_select pick the mmc3_bank entry that the next $8001 write fills.
// Entries 0-1 are 2 KB picture banks, 2-5 are 1 KB picture banks and 6-7 are 8 KB program banks.
static s32 mmc3_select, mmc3_bank[8], mmc3_irq_enable, mmc3_irq_latch;
s32 mmc3_irq_counter;
static s32 ffe_irq_enable, ffe_irq_counter, ffe_irq_latch;
static s32 bandai_irq_enable, bandai_irq_counter;
static s32 n163_irq_enable, n163_irq_counter, n163_chr_ram_off[2], n163_sound_address, n163_auto_increment;
u8 n163_sound_ram[128];
static s32 vrc_irq_control, vrc_irq_counter, vrc_irq_latch, vrc_prg_swap, vrc_prg_bank0, vrc_chr[8];
static s32 vrc6_irq_control, vrc6_irq_counter, vrc6_irq_latch;

// P counts 16 KB program banks and C 8 KB picture banks, so 2 * P is the number of 8 KB program
// banks, 2 * C of 4 KB and 8 * C of 1 KB picture banks. Masks such as 2 * P - 1 wrap a bank number
// correctly only when the count is a power of two. With C at 0 the picture masks become -1 and
// pass the value through to the helpers, which deal with that case themselves.
#define P fc_prg_count
#define C fc_chr_count

// --- Mapper 1 ---------------------------------------------------------------

static void mmc1_prg_update() {
  s32 outer = mmc1_outer_512k | mmc1_outer_256k;
  if (mmc1_prg_32k) {
    // Bank numbers are kept in 16 KB units and halved here. Outer 16 with bank 5 is 21, which
    // gives 32 KB bank 10, made of 16 KB banks 20 and 21.
    fc_prg_32k((outer | mmc1_prg_bank) >> 1);
  } else {
    // This call must come first: when mmc1_prg_slot is 1, the next call replaces what it mapped.
    // On images with fewer than 16 banks, outer | 15 is refused and slot 1 stays as it was.
    fc_prg_16k(1, outer | 15);
    fc_prg_16k(mmc1_prg_slot, outer | mmc1_prg_bank);
  }
}

static void mmc1_write(u16 address, u8 value) {
  // Bit 7 drops a half-finished serial value, leaving the mapped banks and mode registers alone.
  if (value & 0x80) {
    mmc1_shift = mmc1_count = 0;
    return;
  }
  // A register value arrives one bit per write, lowest bit first. Writes of 0, 1, 1, 1, 0 build
  // 14, and the fifth write's address selects the register.
  mmc1_shift |= (value & 1) << mmc1_count;
  if (mmc1_count++ < 4) return;
  s32 v = mmc1_shift;
  switch ((address >> 13) & 3) {
    case 0:
      fc_set_mirroring(!(v & 1));
      fc_set_screen_mode((v & 2) ? 2 : 1);
      // The slot and size modes are only stored here. Program pages move at the next write to one
      // of the other three registers.
      mmc1_prg_slot = (v & 4) ? 0 : 1;
      mmc1_prg_32k = (v & 8) ? 0 : 1;
      mmc1_chr_4k = (v >> 4) & 1;
      break;
    case 1:
      // The picture bank register also carries a program bank bit: bit 4 selects the upper 256 KB,
      // and the P - 1 mask removes it on images of 16 banks or fewer.
      mmc1_outer_256k = v & (P - 1) & 16;
      if (P == 64) mmc1_outer_512k = 2 * mmc1_outer_256k;
      fc_chr_4k(0, v & (2 * C - 1));
      // In 8 KB mode the upper half follows the lower one, so a value of 4 maps 4 KB banks 4 and
      // 5.
      if (!mmc1_chr_4k) fc_chr_4k(1, (v + 1) & (2 * C - 1));
      mmc1_prg_update();
      break;
    case 2:
      if (mmc1_chr_4k) {
        mmc1_outer_512k = ((v & 16) << 1) & (P - 1);
        fc_chr_4k(1, v & (2 * C - 1));
      }
      mmc1_prg_update();
      break;
    case 3:
      mmc1_prg_bank = v & (P - 1) & 15;
      if (mmc1_prg_32k) fc_prg_32k((mmc1_outer_512k | mmc1_outer_256k | mmc1_prg_bank) >> 1);
      else fc_prg_16k(mmc1_prg_slot, mmc1_outer_512k | mmc1_outer_256k | mmc1_prg_bank);
      break;
  }
  mmc1_shift = mmc1_count = 0;
}

// --- Mapper 4 ---------------------------------------------------------------

static void mmc3_prg_update() {
  // Bit 6 exchanges slots 0 and 2 between the switchable bank and the second-to-last one. With P =
  // 8 and the bit set, slot 2 shows mmc3_bank[6], slot 0 shows bank 14 and slot 3 always shows
  // bank 15.
  s32 swap = (mmc3_select & 0x40) ? 2 : 0;
  fc_prg_8k(swap, mmc3_bank[6] & (2 * P - 1));
  fc_prg_8k(1, mmc3_bank[7] & (2 * P - 1));
  fc_prg_8k(swap ^ 2, 2 * P - 2);
  fc_prg_8k(3, 2 * P - 1);
}

static void mmc3_chr_update() {
  // Bit 7 exchanges the two 4 KB pattern halves; XOR with b does this page by page. With b = 4,
  // mmc3_bank[2] lands on page 0 instead of page 4.
  s32 b = (mmc3_select & 0x80) ? 4 : 0;
  s32 mask = 8 * C - 1;
  // A 2 KB bank is mapped as an even and odd pair whatever the low bit says: a register value of 5
  // gives banks 4 and 5.
  fc_chr_1k(b, mmc3_bank[0] & mask & 0xFE);
  fc_chr_1k(b ^ 1, (mmc3_bank[0] | 1) & mask);
  fc_chr_1k(b ^ 2, mmc3_bank[1] & mask & 0xFE);
  fc_chr_1k(b ^ 3, (mmc3_bank[1] | 1) & mask);
  for (s32 i = 0; i < 4; i++) fc_chr_1k(b ^ (4 + i), mmc3_bank[2 + i] & mask);
}

static void mmc3_write(u16 address, u8 value) {
  switch (address & 0xE001) {
    case 0x8000:
      // The select write can change both swap bits, so program and picture pages are mapped again
      // even when only the index changed.
      mmc3_select = value;
      mmc3_prg_update();
      mmc3_chr_update();
      break;
    case 0x8001: {
      s32 index = mmc3_select & 7;
      mmc3_bank[index] = value;
      if (index >= 6) mmc3_prg_update();
      else mmc3_chr_update();
      break;
    }
    case 0xA000: fc_set_mirroring(!(value & 1)); break;
    case 0xC000: mmc3_irq_counter = value; break;
    case 0xC001: mmc3_irq_latch = value; break;
    case 0xE000: mmc3_irq_enable = 0; break;
    case 0xE001: mmc3_irq_enable = 1; break;
  }
}

static s32 mmc3_line_irq() {
  // The counter stands still on lines outside 0-239 and while mask bits 3 and 4 are both clear. A
  // counter of 3 therefore fires at the third line that passes this test.
  if (!mmc3_irq_enable || fc_line < 0 || fc_line > 239 || !(fc_ppu_mask() & 0x18)) return 0;
  // A counter written as 0 goes negative and never fires.
  if (mmc3_irq_counter > INT32_MIN) mmc3_irq_counter -= 1;
  if (mmc3_irq_counter == 0) {
    // With a latch of 0 the counter then runs negative, so the interrupt fires once and stays
    // quiet until $C000 is written again.
    mmc3_irq_counter = mmc3_irq_latch;
    return 1;
  }
  return 0;
}

// --- Mappers 6 and 17 -------------------------------------------------------

static void ffe_common_low(u16 address) {
  if ((address & 0x0FFF) == 0x501) ffe_irq_enable = 0;
}

static void mapper6_write(u16 address, u8 value) {
  if (address >= 0x8000) {
    // Bits 2-5 pick the program bank and bits 0-1 the pattern RAM bank: $1D gives program bank 7
    // and pattern bank 1.
    fc_prg_16k(0, (value >> 2) & 15);
    fc_chr_ram_8k(value & 3);
    return;
  }
  if (address >= 0x6000) {
    fc_battery_ram[address & 0x1FFF] = value;
    return;
  }
  switch (address & 0x0FFF) {
    case 0x2FE: fc_set_screen_mode((value & 0x10) ? 2 : 1); break;
    case 0x2FF: fc_set_mirroring(!(value & 0x10)); break;
    // This replaces the whole counter while $503 only ORs in the high byte, so the low byte must
    // be written first: $34 then $12 gives $1234.
    case 0x502: ffe_irq_counter = value; break;
    case 0x503:
      ffe_irq_counter |= value << 8;
      ffe_irq_enable = 1;
      break;
    default: ffe_common_low(address); break;
  }
}

static void mapper17_write(u16 address, u8 value) {
  if (address >= 0x6000 && address < 0x8000) {
    fc_battery_ram[address & 0x1FFF] = value;
    return;
  }
  s32 reg = address & 0x0FFF;
  if (reg == 0x2FE || reg == 0x2FF) {
    fc_set_screen_mode(reg == 0x2FE ? 1 : 2);
    fc_set_mirroring(!(value & 0x10));
  } else if (reg == 0x502) {
    ffe_irq_latch = (ffe_irq_latch & 0xFF00) | value;
  } else if (reg == 0x503) {
    ffe_irq_latch = (ffe_irq_latch & 0x00FF) | value << 8;
    // Writing the high byte loads the complete latch and starts counting, so a low byte written
    // later waits for the next $503 write.
    ffe_irq_counter = ffe_irq_latch;
    ffe_irq_enable = 1;
  } else if (reg >= 0x504 && reg <= 0x507) {
    fc_prg_8k(reg & 3, value & (2 * P - 1));
  } else if (reg >= 0x510 && reg <= 0x517) {
    fc_chr_1k(reg & 7, value & (8 * C - 1));
  } else {
    ffe_common_low(address);
  }
}

static s32 ffe_line_irq() {
  if (!ffe_irq_enable) return 0;
  // One scanline is taken as 113 CPU cycles. From $FF00 (65280) the counter reaches 65393, 65506
  // and 65619, so the third line passes $FFFF and fires. The interrupt then disables itself until
  // $503 is written.
  ffe_irq_counter += 113;
  if (ffe_irq_counter > 0xFFFF) {
    ffe_irq_counter = 0;
    ffe_irq_enable = 0;
    return 1;
  }
  return 0;
}

// --- Mapper 9 ---------------------------------------------------------------

static void mapper9_write(u16 address, u8 value) {
  switch (address & 0xF000) {
    case 0xA000: fc_prg_8k(0, value & (2 * P - 1)); break;
    case 0xB000:
    case 0xC000: fc_chr_4k(0, value & (2 * C - 1)); break;
    case 0xD000:
    case 0xE000: fc_chr_4k(1, value & (2 * C - 1)); break;
    case 0xF000: fc_set_mirroring(!(value & 1)); break;
  }
}

// --- Mapper 16 --------------------------------------------------------------

static void mapper16_write(u16 address, u8 value) {
  if (address < 0x6000) return;
  s32 reg = address & 0xF;
  if (reg < 8) {
    fc_chr_1k(reg, value & (8 * C - 1));
  } else if (reg == 8) {
    fc_prg_16k(0, value & (P - 1));
  } else if (reg == 9) {
    fc_set_screen_mode((value & 2) ? 1 : 2);
    fc_set_mirroring(!(value & 1));
  } else if (reg == 0xA) {
    bandai_irq_enable = value & 1;
  } else if (reg == 0xB) {
    bandai_irq_counter = value;
  } else if (reg == 0xC) {
    // Register $B must be written before $C, because $B sets the entire counter and $C ORs the
    // high byte into it. Low 0 and high 1 give 256 - 112 = 144.
    bandai_irq_counter = (bandai_irq_counter | value << 8) - 112;
  }
}

static s32 mapper16_line_irq() {
  if (!bandai_irq_enable) return 0;
  // The bound avoids signed overflow, as the counter keeps falling after it passes zero. From 144
  // it goes to 31 and then -82, so the second line fires, and each later line requests again until
  // the game disables or reloads it.
  if (bandai_irq_counter > INT32_MIN + 113) bandai_irq_counter -= 113;
  return bandai_irq_counter < 0;
}

// --- Mapper 19 --------------------------------------------------------------

static u8 n163_read(u16 address) {
  if (address >= 0x4800 && address < 0x5000) {
    u8 value = n163_sound_ram[n163_sound_address & 0x7F];
    // Reading the sound port moves the address on, so a read here is not repeatable. The address
    // wraps from $7F to 0.
    if (n163_auto_increment) n163_sound_address = (n163_sound_address + 1) & 0x7F;
    return value;
  }
  if (address >= 0x5000 && address < 0x5800) return (u8)n163_irq_counter;
  if (address >= 0x5800 && address < 0x6000) return (u8)(n163_irq_enable | ((n163_irq_counter >> 8) & 0x7F));
  if (address >= 0x6000) return fc_battery_ram[address & 0x1FFF];
  return 0;
}

static void n163_write(u16 address, u8 value) {
  if (address < 0x4800) return;
  if (address < 0x5000) {
    n163_sound_ram[n163_sound_address & 0x7F] = value;
    if (n163_auto_increment) n163_sound_address = (n163_sound_address + 1) & 0x7F;
    return;
  }
  if (address < 0x5800) {
    n163_irq_counter = (n163_irq_counter & 0x7F00) | value;
    return;
  }
  if (address < 0x6000) {
    // The flag is kept as $80 rather than 1, because n163_read ORs it straight into bit 7 of the
    // high counter byte.
    n163_irq_enable = value & 0x80;
    n163_irq_counter = (n163_irq_counter & 0xFF) | (value & 0x7F) << 8;
    return;
  }
  if (address < 0x8000) {
    fc_battery_ram[address & 0x1FFF] = value;
    return;
  }
  // Regions 0-7 are the pattern pages, 8-11 the nametable pages and 12-15 control registers. An
  // address of $C800 gives region 9.
  s32 region = (address - 0x8000) >> 11;   // 2 KB regions 0-15
  if (region < 8) {
    s32 half = region >> 2;
    // Values from $E0 up select RAM instead of ROM, unless the flag for this 4 KB half is set. The
    // RAM page is always the one with the region's own number; the low bits of the value play no
    // part.
    if (value < 0xE0 || n163_chr_ram_off[half]) fc_chr_1k(region, value & (8 * C - 1));
    else fc_chr_ram_1k(region, region);
  } else if (region < 12) {
    if (value < 0xE0) fc_chr_1k(region, value & (8 * C - 1));
    else fc_nametable_1k(region, value & 1);
  } else if (region == 12) {
    fc_prg_8k(0, value & (2 * P - 1));
  } else if (region == 13) {
    fc_prg_8k(1, value & (2 * P - 1));
    // The two flags affect only picture writes that follow; pages already mapped do not move.
    n163_chr_ram_off[0] = (value >> 6) & 1;
    n163_chr_ram_off[1] = (value >> 7) & 1;
  } else if (region == 14) {
    fc_prg_8k(2, value & (2 * P - 1));
  } else {
    n163_sound_address = value & 0x7F;
    n163_auto_increment = (value >> 7) & 1;
  }
}

static s32 n163_line_irq() {
  n163_irq_counter += 113;
  // The counter runs even while the interrupt is disabled and stops at $7FFF, where it requests on
  // every line until rewritten or disabled. From $7F00 (32512) it gets there at the third line.
  if (n163_irq_counter > 0x7FFF) n163_irq_counter = 0x7FFF;
  return n163_irq_counter == 0x7FFF && n163_irq_enable;
}

// --- Mappers 21, 22, 23, 25 -------------------------------------------------

static s32 vrc_subregister(u16 address) {
  switch (fc_mapper_number) {
    case 22: return ((address >> 1) & 1) | (address & 1) << 1;
    case 23: return (address & 0x0C) ? (address >> 2) & 3 : address & 3;
  }
  // Mappers 21 and 25 share this decoding, which accepts several wirings at once. Low address
  // bytes $02, $40 and $06 give 1, 1 and 3, while $01, $04 and $80 each give 2.
  s32 b = (address & 2) ? 1 : (address >> 6) & 3;
  if (address & 4) return b | 2;
  return b | (address & 1) * 2;
}

static void vrc_prg_update() {
  // Bit 1 of vrc_prg_swap places the switchable bank in slot 0 or 2, and the second-to-last bank
  // takes the other. Slot 3 keeps the last bank from fc_mapper_install.
  fc_prg_8k(vrc_prg_swap & 2, vrc_prg_bank0 & (2 * P - 1));
  fc_prg_8k(~vrc_prg_swap & 2, 2 * P - 2);
}

static void vrc_write(u16 address, u8 value) {
  s32 f = vrc_subregister(address);
  switch (address & 0xF000) {
    case 0x8000:
      vrc_prg_bank0 = value;
      vrc_prg_update();
      break;
    case 0x9000:
      if (f == 0) {
        fc_set_screen_mode((value & 2) ? 1 : 2);
        fc_set_mirroring(!(value & 1));
      } else if (f == 2 && (fc_mapper_number != 22 || ((address & 3) == 1))) {
        vrc_prg_swap = value;
        vrc_prg_update();
      }
      break;
    case 0xA000: fc_prg_8k(1, value & (2 * P - 1)); break;
    case 0xB000:
    case 0xC000:
    case 0xD000:
    case 0xE000: {
      // Each page has a low-nibble and a high-nibble register. At $D000, subregister 2 with value
      // 5 and subregister 3 with value 1 both give g = 5 and build $15, bank 21. Either write
      // remaps at once, so the page passes through a mixed bank between the two.
      s32 g = 2 * ((address >> 12) - 11) + (f >= 2 ? 1 : 0);
      if (f & 1) vrc_chr[g] = (vrc_chr[g] & 0x0F) | (value & 0x0F) << 4;
      else vrc_chr[g] = (vrc_chr[g] & 0xF0) | (value & 0x0F);
      s32 bank = fc_mapper_number == 22 ? vrc_chr[g] >> 1 : vrc_chr[g];
      fc_chr_1k(g, bank & (8 * C - 1));
      break;
    }
    case 0xF000:
      if (f == 0) {
        vrc_irq_latch = (vrc_irq_latch & 0xF0) | (value & 0x0F);
        vrc_irq_counter = vrc_irq_latch;
      } else if (f == 1) {
        vrc_irq_latch = (vrc_irq_latch & 0x0F) | (value & 0x0F) << 4;
        vrc_irq_counter = vrc_irq_latch;
      } else if (f == 2) {
        vrc_irq_control = value & 3;
      } else {
        if (vrc_irq_control & 1) vrc_irq_control |= 4;
        else vrc_irq_control &= 3;
      }
      break;
  }
}

static s32 vrc_line_irq() {
  if (!(vrc_irq_control & 2)) return 0;
  s32 before = vrc_irq_counter;
  vrc_irq_counter = (vrc_irq_counter + 1) & 0xFF;
  // Fires on the step from 254 to 255, then counts on through 0 without a reload. A latch of 240
  // fires at the 15th line.
  return before == 254;
}

// --- Mapper 24 --------------------------------------------------------------

static void vrc6_write(u16 address, u8 value) {
  s32 i = address & 3;
  switch (address & 0xF000) {
    case 0x8000: fc_prg_16k(0, value & (P - 1)); break;
    case 0x9000:
    case 0xA000:
    case 0xB000:
      if ((address & 0xF000) == 0xB000 && i == 3) {
        fc_set_screen_mode((value & 8) ? 1 : 2);
        fc_set_mirroring(!(value & 4));
      } else {
        fc_vrc6_sound_write(address, value);
      }
      break;
    // The 8 KB register switches the $C000 slot; $A000 stays with the 16 KB bank.
    case 0xC000: fc_prg_8k(2, value & (2 * P - 1)); break;
    case 0xD000: fc_chr_1k(i, value & (8 * C - 1)); break;
    case 0xE000: fc_chr_1k(4 + i, value & (8 * C - 1)); break;
    case 0xF000:
      if (i == 0) {
        vrc6_irq_latch = value;
      } else if (i == 1) {
        vrc6_irq_control = value & 3;
        // Only a write that starts counting reloads the counter; stopping it leaves the count as
        // it is.
        if (value & 2) vrc6_irq_counter = vrc6_irq_latch;
      } else if (i == 2) {
        // Bit 0 of the control register decides whether counting goes on after this write; if it
        // is clear, the whole control register is cleared.
        if (vrc6_irq_control & 1) vrc6_irq_control |= 2;
        else vrc6_irq_control = 0;
      }
      break;
  }
}

static s32 vrc6_line_irq() {
  if (!(vrc6_irq_control & 2)) return 0;
  s32 before = vrc6_irq_counter;
  vrc6_irq_counter = (vrc6_irq_counter + 1) & 0xFF;
  if (before == 254) {
    // The reload makes the interrupt periodic: a latch of 240 fires every 15 lines.
    vrc6_irq_counter = vrc6_irq_latch;
    return 1;
  }
  return 0;
}

// --- Mapper 34 --------------------------------------------------------------

static s32 mapper34_bank_mask() { return (P / 2 > 0 ? P / 2 : 1) - 1; }

static void mapper34_write(u16 address, u8 value) {
  // The three registers overlap the top of battery RAM, so they are tested first and writes to
  // $7FFD-$7FFF never reach the RAM.
  if (address >= 0x8000 || address == 0x7FFD) fc_prg_32k(value & mapper34_bank_mask());
  else if (address == 0x7FFE) fc_chr_4k(0, value & (2 * C - 1));
  else if (address == 0x7FFF) fc_chr_4k(1, value & (2 * C - 1));
  else if (address >= 0x6000) fc_battery_ram[address & 0x1FFF] = value;
}

// ---------------------------------------------------------------------------
// Dispatch.

s32 fc_mapper_install() {
  fc_exsound_init();
  if (fc_chr_count > 0) set_pattern_pages(0, 8, fc_chr_rom);
  else set_pattern_pages(0, 8, fc_pattern_ram);
  switch (fc_mapper_number) {
    case 0:
    case 3:
      fc_prg_16k(0, 0);
      // Bank 0 goes into both slots first. If the image has a second bank the next call replaces
      // it, and if not that call is refused and $C000 mirrors $8000.
      fc_prg_16k(1, 0);
      fc_prg_16k(1, 1);
      return 0;
    case 1:
      mmc1_prg_slot = mmc1_prg_32k = mmc1_chr_4k = mmc1_shift = mmc1_count = mmc1_prg_bank = 0;
      mmc1_outer_256k = mmc1_outer_512k = 0;
      fc_prg_16k(0, 0);
      fc_prg_16k(1, P - 1);
      return 0;
    case 2:
      fc_prg_16k(0, 0);
      fc_prg_16k(1, P - 1);
      return 0;
    case 4: {
      // These values describe the layout mapped below, with picture pages 0-7 in order and 8 KB
      // program banks 0 and 1. The first $8000 write remaps everything from mmc3_bank, so other
      // values would move pages the game never touched.
      static const s32 initial[8] = {0, 2, 4, 5, 6, 7, 0, 1};
      mmc3_select = mmc3_irq_enable = mmc3_irq_counter = mmc3_irq_latch = 0;
      for (s32 i = 0; i < 8; i++) mmc3_bank[i] = initial[i];
      fc_prg_16k(0, 0);
      fc_prg_16k(1, P - 1);
      return 0;
    }
    case 6:
      ffe_irq_enable = ffe_irq_counter = ffe_irq_latch = 0;
      fc_prg_16k(0, 0);
      // The upper slot is fixed to bank 7, not to the last bank, so this needs an image of at
      // least eight banks.
      fc_prg_16k(1, 7);
      return 0;
    case 9:
      fc_prg_8k(0, 0);
      fc_prg_8k(1, 2 * P - 3);
      fc_prg_8k(2, 2 * P - 2);
      fc_prg_8k(3, 2 * P - 1);
      return 0;
    case 16:
      bandai_irq_enable = bandai_irq_counter = 0;
      fc_prg_16k(0, 0);
      fc_prg_16k(1, P - 1);
      return 0;
    case 17:
      ffe_irq_enable = ffe_irq_counter = ffe_irq_latch = 0;
      fc_prg_16k(0, 0);
      fc_prg_16k(1, P - 1);
      return 0;
    case 19:
      n163_irq_enable = n163_irq_counter = 0;
      n163_chr_ram_off[0] = n163_chr_ram_off[1] = 0;
      mem_fill(n163_sound_ram, 0, sizeof n163_sound_ram);
      n163_sound_address = 0;
      n163_auto_increment = 1;
      n163_sound_ram[0x7F] = 0x70;
      fc_prg_16k(0, 0);
      fc_prg_16k(1, P - 1);
      return 0;
    case 21:
    case 22:
    case 23:
    case 25:
      vrc_irq_control = vrc_irq_counter = vrc_irq_latch = vrc_prg_swap = vrc_prg_bank0 = 0;
      for (s32 &bank : vrc_chr) bank = 0;
      fc_prg_16k(0, 0);
      fc_prg_16k(1, P - 1);
      return 0;
    case 24:
      vrc6_irq_control = vrc6_irq_counter = vrc6_irq_latch = 0;
      fc_prg_16k(0, 0);
      fc_prg_16k(1, P - 1);
      return 0;
    case 20:
      fds_install();
      return 0;
    case 34:
      fc_prg_32k(0);
      return 0;
  }
  debug_trace("This mapper type is not supported\n");
  return -1;
}

void fc_mapper_write(u16 address, u8 value) {
  switch (fc_mapper_number) {
    case 1: mmc1_write(address, value); break;
    case 2: fc_prg_16k(0, value & (P - 1)); break;
    case 3: fc_chr_8k(value & (C - 1)); break;
    case 4: mmc3_write(address, value); break;
    case 6: mapper6_write(address, value); break;
    case 9: mapper9_write(address, value); break;
    case 16: mapper16_write(address, value); break;
    case 17: mapper17_write(address, value); break;
    case 19: n163_write(address, value); break;
    case 20: fds_write(address, value); break;
    case 21:
    case 22:
    case 23:
    case 25: vrc_write(address, value); break;
    case 24: vrc6_write(address, value); break;
    case 34: mapper34_write(address, value); break;
  }
}

// Lists the mappers whose handlers tell addresses below $8000 apart. Others must not get such
// writes: mapper 2 ignores the address entirely and would switch banks. A new mapper with low
// registers has to be added here.
s32 fc_mapper_decodes_low_writes() {
  switch (fc_mapper_number) {
    case 6:
    case 16:
    case 17:
    case 19:
    case 20:
    case 34: return 1;
  }
  return 0;
}

u8 fc_mapper_register_read(u16 address) {
  if (fc_mapper_number == 19) return n163_read(address);
  return 0;
}

void fc_mapper_register_write(u16 address, u8 value) {
  fc_mapper_write(address, value);
}

// The handlers advance their counters on each call, so calling this more than once per line would
// make interrupts come early.
s32 fc_mapper_line_irq() {
  switch (fc_mapper_number) {
    case 4: return mmc3_line_irq();
    case 6:
    case 17: return ffe_line_irq();
    case 16: return mapper16_line_irq();
    case 19: return n163_line_irq();
    case 20: return fds_line_irq();
    case 21:
    case 22:
    case 23:
    case 25: return vrc_line_irq();
    case 24: return vrc6_line_irq();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Register blocks. The original layout holds a few registers; version 0.28
// holds every register a mapper needs to carry on exactly where it was.

static s32 *const mmc1_fields[] = {&mmc1_prg_slot, &mmc1_prg_32k, &mmc1_chr_4k, &mmc1_shift,
                                   &mmc1_count, &mmc1_prg_bank, &mmc1_outer_256k, &mmc1_outer_512k};
// The order of these lists is the order of values in the state data. Each _old list must stay the
// exact beginning of its full list, and no list may outgrow the 16 entries of scratch_values.
static s32 *const mmc3_fields_old[] = {&mmc3_select, &mmc3_bank[6], &mmc3_irq_latch, &mmc3_irq_enable, &mmc3_irq_counter};
static s32 *const mmc3_fields[] = {&mmc3_select, &mmc3_bank[6], &mmc3_irq_latch, &mmc3_irq_enable, &mmc3_irq_counter,
                                   &mmc3_bank[0], &mmc3_bank[1], &mmc3_bank[2], &mmc3_bank[3], &mmc3_bank[4],
                                   &mmc3_bank[5], &mmc3_bank[7]};
static s32 *const ffe6_fields[] = {&ffe_irq_enable, &ffe_irq_counter};
static s32 *const ffe17_fields[] = {&ffe_irq_enable, &ffe_irq_counter, &ffe_irq_latch};
static s32 *const bandai_fields[] = {&bandai_irq_enable, &bandai_irq_counter};
static s32 *const n163_fields_old[] = {&n163_irq_enable, &n163_irq_counter};
static s32 *const n163_fields[] = {&n163_irq_enable, &n163_irq_counter, &n163_chr_ram_off[0], &n163_chr_ram_off[1],
                                   &n163_sound_address, &n163_auto_increment};
static s32 *const vrc_fields_old[] = {&vrc_irq_control, &vrc_irq_counter};
static s32 *const vrc_fields[] = {&vrc_irq_control, &vrc_irq_counter, &vrc_irq_latch, &vrc_prg_swap, &vrc_prg_bank0,
                                  &vrc_chr[0], &vrc_chr[1], &vrc_chr[2], &vrc_chr[3], &vrc_chr[4], &vrc_chr[5],
                                  &vrc_chr[6], &vrc_chr[7]};
static s32 *const vrc6_fields_old[] = {&vrc6_irq_control, &vrc6_irq_counter};
static s32 *const vrc6_fields[] = {&vrc6_irq_control, &vrc6_irq_counter, &vrc6_irq_latch};

// Sets the local pointer named fields and yields the entry count. The argument must be a real
// array, since sizeof on a pointer would give a wrong count.
#define FIELDS(list) (*fields = list, (s32)(sizeof list / sizeof list[0]))

// The register list of the running mapper in the given layout; -1 when the
// mapper is not supported.
static s32 mapper_fields(s32 version, s32 *const **fields) {
  bool old = version < FC_STATE_VERSION_PAGES;
  *fields = nullptr;
  switch (fc_mapper_number) {
    case 0:
    case 2:
    case 3:
    case 9:
    // Zero is a valid answer: these mappers have no registers to store, the loops do not run and
    // the null list is never followed.
    case 34: return 0;
    case 1: return FIELDS(mmc1_fields);
    case 4: return old ? FIELDS(mmc3_fields_old) : FIELDS(mmc3_fields);
    case 6: return FIELDS(ffe6_fields);
    case 16: return FIELDS(bandai_fields);
    case 17: return FIELDS(ffe17_fields);
    case 19: return old ? FIELDS(n163_fields_old) : FIELDS(n163_fields);
    case 21:
    case 23:
    case 25: return old ? FIELDS(vrc_fields_old) : FIELDS(vrc_fields);
    case 22: return old ? 0 : FIELDS(vrc_fields);
    case 24: return old ? FIELDS(vrc6_fields_old) : FIELDS(vrc6_fields);
  }
  return -1;
}

static s32 scratch_values[16];
static s32 scratch_count;
static u8 scratch_sound_ram[128];
static s32 scratch_has_sound_ram;

s32 fc_mapper_state_save() {
  if (fc_mapper_number == 20) return fds_state_save();
  s32 *const *fields;
  s32 count = mapper_fields(FC_STATE_VERSION, &fields);
  if (count < 0) return -1;
  for (s32 i = 0; i < count; i++) stream_write_u32((u32)*fields[i]);
  // The sound RAM follows the registers, and fc_mapper_state_load must read it in that same place.
  if (fc_mapper_number == 19) stream_write_block(n163_sound_ram, 128);
  return stream_failed() ? -1 : 0;
}

// Keeps loaded registers inside the ranges the code relies on.
static s32 sanitize(s32 *const field, s32 value) {
  // A count outside 0-4 would shift by an invalid amount in mmc1_write, so the serial transfer
  // starts over instead.
  if (field == &mmc1_count) return value >= 0 && value <= 4 ? value : 0;
  if (field == &mmc1_shift) return value & 0x1F;
  if (field == &mmc1_prg_bank) return value & 15;
  if (field == &mmc1_outer_256k) return value & 16;
  if (field == &mmc1_outer_512k) return value & 32;
  if (field == &n163_sound_address) return value & 0x7F;
  // The 15-bit limit is what lets n163_line_irq add 113 without overflow.
  if (field == &n163_irq_counter) return value & 0x7FFF;
  if (field == &vrc_irq_counter || field == &vrc_irq_latch || field == &vrc6_irq_counter ||
      field == &vrc6_irq_latch || field == &mmc3_select || field == &mmc3_irq_latch)
    return value & 0xFF;
  for (s32 i = 0; i < 8; i++)
    if (field == &mmc3_bank[i] || field == &vrc_chr[i]) return value & 0xFF;
  if (field == &ffe_irq_counter || field == &ffe_irq_latch) return value & 0x1FFFF;
  // mmc3_irq_counter and bandai_irq_counter come through unchanged because both can properly be
  // negative.
  return value;
}

s32 fc_mapper_state_load(s32 version) {
  scratch_count = 0;
  if (fc_mapper_number == 20) return fds_state_load(version);
  s32 *const *fields;
  s32 count = mapper_fields(version, &fields);
  if (count < 0) return -1;
  u8 word[4];
  for (s32 i = 0; i < count; i++) {
    if (stream_read_block(word, 4)) return -1;
    u32 value = (u32)word[0] | (u32)word[1] << 8 | (u32)word[2] << 16 | (u32)word[3] << 24;
    // The cast restores negative counters: -82 is stored as $FFFFFFAE and comes back as -82.
    scratch_values[i] = sanitize(fields[i], (s32)value);
  }
  // Set only after the whole list has been read, so a stream that ends partway leaves no registers
  // for fc_mapper_state_apply to copy.
  scratch_count = count;
  scratch_has_sound_ram = 0;
  if (fc_mapper_number == 19 && version >= FC_STATE_VERSION_PAGES) {
    if (stream_read_block(scratch_sound_ram, 128)) return -1;
    scratch_has_sound_ram = 1;
  }
  return 0;
}

// Copies register values only. It calls no bank helper, so the page tables are not changed here to
// match them.
void fc_mapper_state_apply() {
  if (fc_mapper_number == 20) {
    fds_state_apply();
    return;
  }
  s32 *const *fields;
  if (mapper_fields(FC_STATE_VERSION, &fields) < 0) return;
  // The scratch values follow the layout they were read in; the original
  // layout is the start of the full one.
  for (s32 i = 0; i < scratch_count; i++) *fields[i] = scratch_values[i];
  if (scratch_has_sound_ram) mem_copy(n163_sound_ram, scratch_sound_ram, 128);
}
