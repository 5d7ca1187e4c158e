// Cartridge loading, bank controllers, the page table and the cartridge clock.
// ROM, cartridge RAM and the clock pages are each one contiguous block, so a
// page address converts to and from its state-file pool index by arithmetic.
#include "gb/mem.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Loads a cartridge and its companion files into heap blocks and points sixteen 4 KB table entries
// at them, so switching a bank moves pointers and copies no data. The header picks the controller
// kind at open; later controller writes go through gb_mbc_write, which updates gb_mbc and repoints
// entries. Clock registers are stored as whole pages filled with one value, so a read through the
// table finds the register at any offset. Open must succeed before companion files are written,
// and a saved state is checked in scratch memory before apply commits it.
u8 *gb_page_table[16];
u32 gb_model_flags;
u32 gb_settings_word = 7;   // Game Boy Color mode with the border, as the settings default
u8 *gb_rom;
u8 *gb_vram;
u8 *gb_wram;
u8 *gb_io_image;
s32 rom_bank_count;
s32 ram_bank_count;
s32 cart_type;
s32 has_battery;
s32 has_clock;
MbcState gb_mbc;

static u8 *cart_ram;        // ram_bank_count x 8 KB
static u8 *clock_pages;     // 5 x 4 KB, each filled with its register value
static s32 mem_ready;       // 1 once the open has set every memory up
static s32 ram_touched;     // the RAM was loaded from ".sav" or written since
// Calls to gb_clock_tick since the seconds last advanced, 0 to 59.
static s32 clock_frames;

enum { MBC_NONE, MBC_1, MBC_2, MBC_3, MBC_3_CLOCK, MBC_5, MBC_5_RUMBLE };
static s32 mbc_kind;

// Codes 0 to 8 double from two banks: code 5 gives 2 << 5 = 64 banks, code 8 gives 512. A code
// outside the list falls back to two banks.
static s32 rom_banks_from_code(u32 code) {
  if (code <= 8) return 2 << code;
  if (code == 0x52) return 72;
  if (code == 0x53) return 80;
  if (code == 0x54) return 96;
  return 2;
}

// Codes without a case give one bank, so the count is at least 1. Pages 10 and 11 then have memory
// behind them, and the modulo in gb_ram_bank_select has a divisor.
static s32 ram_banks_from_code(u32 code) {
  switch (code & 7) {
    case 3: return 4;
    case 4: return 16;
    case 5: return 32;
    default: return 1;
  }
}

// gb_io_image points inside gb_wram, so it is cleared and not freed. The table is cleared because
// its entries point into the released blocks.
static void free_all() {
  mem_free(&gb_rom);
  mem_free(&cart_ram);
  mem_free(&clock_pages);
  mem_free(&gb_vram);
  mem_free(&gb_wram);
  gb_io_image = nullptr;
  for (auto &p : gb_page_table) p = nullptr;
}

// Returns 0 on success and -1 on failure. mem_ready stays 0 on each failing path, which keeps
// gb_mem_write_companions away from the files; blocks already allocated stay until the next open
// or close frees them.
s32 gb_mem_open() {
  free_all();
  mem_ready = 0;
  ram_touched = 0;
  cart_type = rom_bank_count = ram_bank_count = 0;
  has_battery = has_clock = 0;
  mbc_kind = MBC_NONE;
  if (stream_open(nullptr, 0) == 0) return -1;
  // Bank 0 goes into a temporary block first, because the size of the full ROM block comes from
  // its header bytes.
  u8 *bank0 = (u8 *)mem_alloc_zeroed(16384);
  if (!bank0) { stream_close(); return -1; }
  if (stream_read_block(bank0, 16384)) { mem_free(&bank0); stream_close(); return -1; }
  cart_type = bank0[GB_HDR_TYPE_0147];
  s32 banks = rom_banks_from_code(bank0[GB_HDR_ROM_SIZE_0148]);
  s32 ram_banks = ram_banks_from_code(bank0[GB_HDR_RAM_SIZE_0149]);
  gb_rom = (u8 *)mem_alloc_zeroed((size_t)banks * 16384);
  gb_vram = (u8 *)mem_alloc_zeroed(16384);
  gb_wram = (u8 *)mem_alloc_zeroed(GB_WRAM_BLOCK);
  if (!gb_rom || !gb_vram || !gb_wram) { mem_free(&bank0); stream_close(); return -1; }
  // Table entry 15 points at gb_wram + 0x9000, so $FE00 with its page offset 0xE00 lands at
  // 0x9E00, the start of this image.
  gb_io_image = gb_wram + GB_IO_IMAGE_OFFSET;
  mem_copy(gb_rom, bank0, 16384);
  mem_free(&bank0);
  rom_bank_count = banks;
  for (s32 b = 1; b < banks; b++)
    if (stream_read_block(gb_rom + (size_t)b * 16384, 16384)) { stream_close(); return -1; }
  cart_ram = (u8 *)mem_alloc_zeroed((size_t)ram_banks * 8192);
  stream_close();
  if (!cart_ram) return -1;
  // Set after the allocation has succeeded, so a nonzero count means the RAM block exists.
  ram_bank_count = ram_banks;

  switch (cart_type) {
    case 0: case 8: mbc_kind = MBC_NONE; break;
    case 9: mbc_kind = MBC_NONE; has_battery = 1; break;
    case 1: case 2: mbc_kind = MBC_1; break;
    case 3: mbc_kind = MBC_1; has_battery = 1; break;
    case 5: mbc_kind = MBC_2; break;
    case 6: mbc_kind = MBC_2; has_battery = 1; break;
    case 15: case 16: mbc_kind = MBC_3_CLOCK; has_battery = 1; has_clock = 1; break;
    case 17: case 18: mbc_kind = MBC_3; break;
    case 19: mbc_kind = MBC_3; has_battery = 1; break;
    case 25: case 26: mbc_kind = MBC_5; break;
    case 27: mbc_kind = MBC_5; has_battery = 1; break;
    case 28: case 29: mbc_kind = MBC_5_RUMBLE; break;
    case 30: mbc_kind = MBC_5_RUMBLE; has_battery = 1; break;
    default:
      debug_trace("Undefined Mapper Type\n");
      return -1;
  }

  if (has_battery) {
    s32 size = stream_open(".sav", 0);
    // A size of zero or less leaves the RAM zeroed and ram_touched at 0, so a game that writes no
    // RAM creates no save file.
    if (size > 0) {
      // A shorter file (an older or foreign save) loads what it holds.
      s32 total = ram_bank_count * 8192;
      s32 n = size < total ? size : total;
      if (stream_read_block(cart_ram, n) == 0) ram_touched = 1;
      else mem_fill(cart_ram, 0, (size_t)total);
      stream_close();
    }
  }
  if (has_clock) {
    clock_pages = (u8 *)mem_alloc_zeroed(5 * 4096);
    // has_clock is dropped here because gb_clock_select tests that flag and not the pointer.
    if (!clock_pages) { has_clock = 0; return -1; }
    if (stream_open(".tim", 0) > 0) {
      for (s32 r = 0; r < 5; r++) mem_fill(clock_pages + r * 4096, (u8)stream_read_u8(), 4096);
      stream_close();
    }
  }
  mem_ready = 1;
  gb_mem_reset();
  return 0;
}

// Rebuilds the model flags, controller state and page table without touching memory contents. Low
// settings bits 3 mean pocket plus Color, 1 means pocket alone, 0 and 2 mean neither; the header
// then removes what the cartridge does not support. Settings 7 with a clear Color bit and an SGB
// byte of 3 end as 5.
void gb_mem_reset() {
  u32 flags = gb_settings_word & 7;
  if ((flags & 3) == 3) flags = (flags & 4) | GB_MODEL_POCKET | GB_MODEL_COLOR;
  else if ((flags & 3) == 1) flags = (flags & 4) | GB_MODEL_POCKET;
  else flags &= 4;
  if (gb_rom) {
    if (!(gb_rom[GB_HDR_COLOR_0143] & 0x80)) flags &= ~(u32)GB_MODEL_COLOR;
    if (gb_rom[GB_HDR_SGB_0146] != 3) flags &= ~(u32)GB_MODEL_SGB;
  }
  gb_model_flags = flags;
  mem_fill(&gb_mbc, 0, sizeof gb_mbc);
  if (!gb_rom || !gb_vram || !gb_wram || !cart_ram) return;
  for (s32 p = 0; p < 4; p++) gb_page_table[p] = gb_rom + p * 4096;
  for (s32 p = 0; p < 4; p++) gb_page_table[4 + p] = gb_rom + (rom_bank_count > 1 ? 16384 : 0) + p * 4096;
  gb_page_table[8] = gb_vram;
  gb_page_table[9] = gb_vram + 4096;
  gb_page_table[10] = cart_ram;
  gb_page_table[11] = cart_ram + 4096;
  gb_page_table[12] = gb_wram;
  gb_page_table[13] = gb_wram + 4096;
  // The last 8 KB of the block lie above the eight switchable 4 KB banks, so mapping a bank into
  // entry 13 cannot reach entries 14 and 15.
  gb_page_table[14] = gb_wram + 0x8000;
  gb_page_table[15] = gb_wram + 0x9000;
}

// Cartridge RAM is left alone because it may hold a save. The I/O image is cleared too, being part
// of the work-RAM block.
void gb_mem_clear() {
  if (gb_vram) mem_fill(gb_vram, 0, 16384);
  if (gb_wram) mem_fill(gb_wram, 0, GB_WRAM_BLOCK);
}

// Returns 0 when there is nothing to write. A failure on ".sav" is remembered but does not stop
// ".tim" from being written.
s32 gb_mem_write_companions() {
  if (!mem_ready) return 0;   // a failed open never overwrites the files
  s32 result = 0;
  if (has_battery && cart_ram && ram_touched) {
    if (stream_open(".sav", 1)) {
      if (stream_write_block(cart_ram, ram_bank_count * 8192)) result = -1;
      stream_close();
    } else {
      result = -1;
    }
  }
  if (has_clock && clock_pages) {
    if (stream_open(".tim", 1)) {
      // One byte per page is enough, since a register page repeats the same value.
      for (s32 r = 0; r < 5; r++) result |= stream_write_u8(clock_pages[r * 4096]);
      stream_close();
    } else {
      result = -1;
    }
  }
  return result;
}

void gb_mem_close() {
  // The files are written from the blocks that free_all releases, so this has to come first.
  gb_mem_write_companions();
  has_clock = 0;
  mem_ready = 0;
  free_all();
}

// --- bank controllers ------------------------------------------------------

void gb_rom_bank_select(u32 n) {
  // Numbers past the end wrap: with 64 banks, a request for 70 maps bank 6. The caller turns 0
  // into 1 where its controller needs that.
  u8 *base = gb_rom + (size_t)(n % (u32)rom_bank_count) * 16384;
  for (s32 p = 0; p < 4; p++) gb_page_table[4 + p] = base + p * 4096;
}

void gb_ram_bank_select(u32 n) {
  // A nonzero clock_select would send the next RAM write into a clock page, so mapping RAM must
  // clear it.
  gb_mbc.clock_select = 0;
  u8 *base = cart_ram + (size_t)(n % (u32)ram_bank_count) * 8192;
  gb_page_table[10] = base;
  gb_page_table[11] = base + 4096;
}

// Maps one register page into both RAM entries. The stored number is r + 8, which leaves 0 free to
// mean that RAM is mapped; an r of 5 or more keeps the current mapping.
void gb_clock_select(u32 r) {
  if (!has_clock || r >= 5) return;
  gb_page_table[10] = gb_page_table[11] = clock_pages + r * 4096;
  gb_mbc.clock_select = r + 8;
}

// Expects an address below $8000. None of the controllers acts on a write below $2000, so
// cartridge RAM needs no enabling before use.
void gb_mbc_write(u32 address, u32 value) {
  value &= 0xFF;
  switch (mbc_kind) {
    case MBC_1:
      if (address >= 0x2000 && address < 0x4000) {
        gb_mbc.bank_low = value & 0x1F;
        if (gb_mbc.mbc1_mode) gb_mbc.bank_high = 0;
        // With bank_high 0x20, a written 5 selects bank 0x25, which is 37. In mode 1 the high bits
        // are dropped first, leaving bank 5.
        u32 b = gb_mbc.bank_low | gb_mbc.bank_high;
        gb_rom_bank_select(b ? b : 1);
      } else if (address >= 0x4000 && address < 0x6000) {
        // The same two bits serve as ROM bank bits 5 and 6 or as the RAM bank, depending on the
        // mode: a written 2 means 0x40 or RAM bank 2.
        gb_mbc.bank_high = (value & 3) << 5;
        if (gb_mbc.mbc1_mode) {
          gb_ram_bank_select(value & 3);
        } else {
          u32 b = gb_mbc.bank_low | gb_mbc.bank_high;
          gb_rom_bank_select(b ? b : 1);
        }
      } else if (address >= 0x6000) {
        // Changing the mode remaps nothing by itself; it takes effect at the next bank write.
        gb_mbc.mbc1_mode = value & 1;
      }
      break;
    case MBC_2:
      // Address bit 8 must be set, so $2100 selects a bank and $2000 is ignored.
      if (address >= 0x2000 && address < 0x4000 && (address & 0x100)) {
        u32 b = value & 0x0F;
        gb_rom_bank_select(b ? b : 1);
      }
      break;
    case MBC_3:
    case MBC_3_CLOCK:
      if (address >= 0x2000 && address < 0x4000) {
        u32 b = value & 0x7F;
        gb_rom_bank_select(b ? b : 1);
      } else if (address >= 0x4000 && address < 0x6000) {
        // On clock cartridges 8 to 12 become registers 0 to 4, while 13 to 15 become 5 to 7, which
        // gb_clock_select refuses. Without a clock the low two bits pick a RAM bank whatever the
        // value.
        if (mbc_kind == MBC_3 || (value & 0x0F) < 8) gb_ram_bank_select(value & 3);
        else gb_clock_select(value & 7);
      }
      break;
    case MBC_5:
    case MBC_5_RUMBLE:
      switch (address & 0xF000) {
        case 0x2000:
          gb_mbc.bank_low = value;
          // The bank number has nine bits split over two registers: low byte 0x10 with the high
          // bit set gives 0x110, bank 272. Bank 0 is allowed here, unlike in the other
          // controllers.
          gb_rom_bank_select(gb_mbc.bank_low | gb_mbc.bank_high);
          break;
        case 0x3000:
          gb_mbc.bank_high = (value & 1) << 8;
          gb_rom_bank_select(gb_mbc.bank_low | gb_mbc.bank_high);
          break;
        case 0x4000:
        case 0x5000:
          // On rumble cartridges bit 3 drives the motor, so it is kept out of the bank number.
          gb_ram_bank_select(mbc_kind == MBC_5 ? (value & 0x0F) : (value & 7));
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

// Expects an address in $A000-$BFFF. With a clock register mapped the whole page is refilled, so
// later reads agree at each offset; ram_touched stays as it is because the clock has its own file.
void gb_cart_ram_write(u32 address, u32 value) {
  if (gb_mbc.clock_select) {
    mem_fill(clock_pages + (gb_mbc.clock_select - 8) * 4096, (u8)value, 4096);
    return;
  }
  gb_page_table[address >> 12][address & 0xFFF] = (u8)value;
  ram_touched = 1;
}

void gb_vram_bank_select(u32 value) {
  if (!(gb_model_flags & GB_MODEL_COLOR)) return;
  u8 *base = gb_vram + (value & 1) * 8192;
  gb_page_table[8] = base;
  gb_page_table[9] = base + 4096;
}

void gb_wram_bank_map(u32 n) {
  if (!(gb_model_flags & GB_MODEL_COLOR)) return;
  gb_page_table[13] = gb_wram + (n & 7) * 4096;
}

// The raw value is kept for reading back, while 0 maps bank 1, so the register can read 0 with
// bank 1 in place.
void gb_svbk_write(u32, u32 value) {
  gb_mbc.wram_bank = value & 7;
  gb_wram_bank_map(gb_mbc.wram_bank ? gb_mbc.wram_bank : 1);
}

u8 gb_svbk_read(u32) { return (u8)gb_mbc.wram_bank; }

// --- clock -----------------------------------------------------------------

u8 gb_clock_register(s32 r) { return clock_pages ? clock_pages[r * 4096] : 0; }
static void clock_set(s32 r, u32 v) { mem_fill(clock_pages + r * 4096, (u8)v, 4096); }

// Sixty calls make one second. Each unit returns as soon as it does not carry; a register set
// beyond its range, such as 70 seconds, goes to 0 and carries on the next step.
void gb_clock_tick() {
  if (!has_clock || !clock_pages) return;
  if (++clock_frames < 60) return;
  clock_frames = 0;
  u32 s = gb_clock_register(0) + 1u;
  if (s <= 59) { clock_set(0, s); return; }
  clock_set(0, 0);
  u32 m = gb_clock_register(1) + 1u;
  if (m <= 59) { clock_set(1, m); return; }
  clock_set(1, 0);
  u32 h = gb_clock_register(2) + 1u;
  if (h <= 23) { clock_set(2, h); return; }
  clock_set(2, 0);
  u32 d = (gb_clock_register(3) + 1u) & 0xFF;
  clock_set(3, d);
  if (d == 0) {
    u32 old = gb_clock_register(4);
    // After day 511 bit 0 clears and bit 7 is set to mark the overflow; after day 255 bit 0 is
    // set, giving day 256. Bit 6 is kept in both cases.
    clock_set(4, (old & 1) ? ((old & 0xC0) | 0x80) : ((old & 0x40) | 1));
  }
}

s32 gb_mem_option_get(s32 id) {
  switch (id) {
    case 39: return (s32)(gb_settings_word & 3);
    case 40: return (s32)((gb_settings_word >> 2) & 1);
    case 41: case 42: case 43:
      return has_clock ? gb_clock_register(id - 41) : 0;
    case 44:
      if (!has_clock) return 0;
      // Packs the day count into bits 0 to 8 and the overflow mark into bit 9: register 3 at 44
      // with register 4 at 0x81 gives 44 + 256 + 512 = 812. gb_mem_option_set unpacks the same
      // layout.
      return gb_clock_register(3) + 256 * (gb_clock_register(4) & 1) + 512 * ((gb_clock_register(4) >> 7) & 1);
    default: return 0;
  }
}

void gb_mem_option_set(s32 id, s32 value) {
  switch (id) {
    // This changes the stored setting; gb_model_flags follows at the next gb_mem_reset.
    case 39: gb_settings_word = (gb_settings_word & ~3u) | ((u32)value & 3); break;
    case 40: gb_settings_word = (gb_settings_word & ~4u) | (value ? 4u : 0u); break;
    case 41: case 42: case 43:
      if (has_clock && clock_pages) clock_set(id - 41, (u32)value);
      break;
    case 44:
      if (has_clock && clock_pages) {
        u32 v = (u32)value;
        clock_set(3, v & 0xFF);
        // Bit 6 has no place in the option value, so it is carried over from the register.
        clock_set(4, ((v >> 8) & 1) + ((v >> 9) & 1) * 0x80 + (gb_clock_register(4) & 0x40));
      }
      break;
    default: break;
  }
}

// --- state section ---------------------------------------------------------

// Pool indexes: ROM bank b page p at 4b + p (b < 256; banks 256-511 continue at
// 1550), RAM bank j page p at 1024 + 2j + p (clock cartridges with more than
// four banks put banks 4 and up at 2574), clock register r at 1032 + r, VRAM
// bank v page p at 1536 + 2v + p, work-RAM page k at 1540 + k.
static s32 page_to_index(const u8 *p) {
  if (gb_rom && p >= gb_rom && p < gb_rom + (size_t)rom_bank_count * 16384) {
    s32 page = (s32)((p - gb_rom) / 4096);
    s32 b = page / 4, q = page % 4;
    // ROM bank 300, page 2 becomes 1550 + 4 * 44 + 2 = 1728.
    return b < 256 ? 4 * b + q : 1550 + 4 * (b - 256) + q;
  }
  if (cart_ram && p >= cart_ram && p < cart_ram + (size_t)ram_bank_count * 8192) {
    s32 page = (s32)((p - cart_ram) / 4096);
    s32 j = page / 2, q = page % 2;
    // Bank 4 would otherwise start at 1024 + 8 = 1032, the index of clock register 0.
    if (has_clock && j >= 4) return 2574 + 2 * (j - 4) + q;
    return 1024 + 2 * j + q;
  }
  if (clock_pages && p >= clock_pages && p < clock_pages + 5 * 4096) return 1032 + (s32)((p - clock_pages) / 4096);
  if (gb_vram && p >= gb_vram && p < gb_vram + 16384) return 1536 + (s32)((p - gb_vram) / 4096);
  if (gb_wram && p >= gb_wram && p < gb_wram + GB_WRAM_BLOCK) return 1540 + (s32)((p - gb_wram) / 4096);
  return 0;
}

// Which pool entries each page of the table may hold.
enum { KIND_ROM, KIND_VRAM, KIND_CART, KIND_WRAM, KIND_BAD };

// Inverse of page_to_index. It returns the kind of memory found and sets *out when the index names
// a page this cartridge has; otherwise it returns KIND_BAD.
static s32 index_to_page(u32 index, u8 **out) {
  if (index < 1024) {
    u32 b = index / 4;
    if (b >= (u32)rom_bank_count || b >= 256) return KIND_BAD;
    *out = gb_rom + (size_t)index * 4096;
    return KIND_ROM;
  }
  // Must come before the RAM test, whose range includes these five indexes.
  if (has_clock && index >= 1032 && index < 1037) {
    *out = clock_pages + (index - 1032) * 4096;
    return KIND_CART;
  }
  if (index < 1536) {
    u32 j = (index - 1024) / 2;
    if (j >= (u32)ram_bank_count || (has_clock && j >= 4)) return KIND_BAD;
    *out = cart_ram + (size_t)(index - 1024) * 4096;
    return KIND_CART;
  }
  if (index < 1540) { *out = gb_vram + (index - 1536) * 4096; return KIND_VRAM; }
  if (index < 1550) { *out = gb_wram + (index - 1540) * 4096; return KIND_WRAM; }
  if (index < 2574) {
    u32 b = 256 + (index - 1550) / 4;
    if (b >= (u32)rom_bank_count) return KIND_BAD;
    *out = gb_rom + (size_t)b * 16384 + ((index - 1550) % 4) * 4096;
    return KIND_ROM;
  }
  if (index < (u32)GB_PAGE_POOL_SIZE && has_clock) {
    u32 j = 4 + (index - 2574) / 2;
    if (j >= (u32)ram_bank_count) return KIND_BAD;
    *out = cart_ram + (size_t)j * 8192 + ((index - 2574) % 2) * 4096;
    return KIND_CART;
  }
  return KIND_BAD;
}

// KIND_BAD is not among the results, so a bad index cannot match any slot.
static s32 page_kind(s32 slot) {
  if (slot < 8) return KIND_ROM;
  if (slot < 10) return KIND_VRAM;
  if (slot < 12) return KIND_CART;
  return KIND_WRAM;
}

void gb_mem_state_free(GbMemSection *s) {
  mem_free(&s->ram);
  mem_free(&s->vram);
  mem_free(&s->wram);
}

// Fills scratch memory, so a rejected state leaves the running game as it was. Early returns keep
// the blocks allocated, so the caller frees the section after a failure too.
s32 gb_mem_state_read(GbMemSection *s) {
  mem_fill(s, 0, sizeof *s);
  if (!gb_rom || !cart_ram) return -1;
  if (stream_expect_tag("GAMEBOY Memory")) return -1;
  s->ram = (u8 *)mem_alloc_zeroed((size_t)ram_bank_count * 8192);
  s->vram = (u8 *)mem_alloc_zeroed(16384);
  s->wram = (u8 *)mem_alloc_zeroed(32768);
  if (!s->ram || !s->vram || !s->wram) return -1;
  if (stream_read_block(s->ram, ram_bank_count * 8192)) return -1;
  if (stream_read_block(s->vram, 16384)) return -1;
  if (stream_read_block(s->wram, 32768)) return -1;
  for (s32 i = 0; i < 16; i++) {
    u32 index = stream_read_u32();
    u8 *p = nullptr;
    // The kind must suit the slot: index 1536 is a VRAM page and is refused in slots 0 to 7, which
    // need ROM.
    if (index_to_page(index, &p) != page_kind(i)) return -1;
    s->pages[i] = p;
  }
  s->mbc.mbc1_mode = stream_read_u32();
  s->mbc.bank_high = stream_read_u32();
  s->mbc.bank_low = stream_read_u32();
  s->mbc.wram_bank = stream_read_u32();
  s->mbc.clock_select = stream_read_u32();
  if (s->mbc.mbc1_mode > 1 || s->mbc.wram_bank > 7 || s->mbc.bank_high > 0x1FF || s->mbc.bank_low > 0xFF) return -1;
  if (s->mbc.clock_select != 0 && (!has_clock || s->mbc.clock_select < 8 || s->mbc.clock_select > 12)) return -1;
  // Reads follow the page table while writes follow clock_select, so the two have to name the same
  // register.
  if (s->mbc.clock_select && s->pages[10] != clock_pages + (s->mbc.clock_select - 8) * 4096) return -1;
  if (has_clock)
    for (s32 r = 0; r < 5; r++) s->clock[r] = (u8)stream_read_u8();
  return stream_failed() ? -1 : 0;
}

// Needs the cartridge that was open during the read, since the page pointers already point into
// its live blocks.
void gb_mem_state_apply(const GbMemSection *s) {
  mem_copy(cart_ram, s->ram, (size_t)ram_bank_count * 8192);
  mem_copy(gb_vram, s->vram, 16384);
  mem_copy(gb_wram, s->wram, 32768);
  for (s32 i = 0; i < 16; i++) gb_page_table[i] = s->pages[i];
  gb_mbc = s->mbc;
  if (has_clock)
    for (s32 r = 0; r < 5; r++) clock_set(r, s->clock[r]);
  // Marks the restored RAM as changed so that it reaches ".sav".
  ram_touched = 1;
}

s32 gb_mem_state_save() {
  s32 e = stream_write_tag("GAMEBOY Memory");
  e |= stream_write_block(cart_ram, ram_bank_count * 8192);
  e |= stream_write_block(gb_vram, 16384);
  e |= stream_write_block(gb_wram, 32768);
  // Indexes are stored because addresses differ between runs. The order of fields must match
  // gb_mem_state_read.
  for (s32 i = 0; i < 16; i++) e |= stream_write_u32((u32)page_to_index(gb_page_table[i]));
  e |= stream_write_u32(gb_mbc.mbc1_mode);
  e |= stream_write_u32(gb_mbc.bank_high);
  e |= stream_write_u32(gb_mbc.bank_low);
  e |= stream_write_u32(gb_mbc.wram_bank);
  e |= stream_write_u32(gb_mbc.clock_select);
  if (has_clock)
    for (s32 r = 0; r < 5; r++) e |= stream_write_u8(gb_clock_register(r));
  return e ? -1 : 0;
}
