// Picture-processor memories and registers: allocation and reset, the register
// reads and writes of $2100-$213F and $4200-$4217 with the VRAM, CGRAM and OAM
// ports, the multiplier and divider, the options and the "SUPER FAMICOM Video"
// state section.
#include "sfc/ppu/ppu_internal.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

u8 *sfc_oam = nullptr;
u8 *sfc_vram = nullptr;
u8 *sfc_tile_cache_2bpp = nullptr;
u8 *sfc_tile_cache_4bpp = nullptr;
u8 *sfc_tile_cache_8bpp = nullptr;
u8 *sfc_tile_valid_2bpp = nullptr;
u8 *sfc_tile_valid_4bpp = nullptr;
u8 *sfc_tile_valid_8bpp = nullptr;
u16 *sfc_main_screen = nullptr;
u16 *sfc_sub_screen = nullptr;
u8 *sfc_priority = nullptr;
u8 *sfc_out_colours = nullptr;

SfcPpuRegs sfc_regs;
// Entries 0-255 are the palette and entry 256 is the fixed colour set through COLDATA, so code
// that walks the palette covers 257 entries.
u16 sfc_cgram[257];
u32 sfc_colour_table[257];
s32 sfc_colour_table_valid = 0;
s32 sfc_window_cache_valid = 0;
s32 sfc_render_pass = 0;
s32 sfc_out_colours_stale = 1;
u16 sfc_line_hofs[4][SFC_LINE_SAMPLES];
u16 sfc_line_vofs[4][SFC_LINE_SAMPLES];
u16 sfc_line_m7[6][SFC_LINE_SAMPLES];
// Indexed by option id minus OPT_SFC_DISPLAY_BG1; the order must match the option ids.
s32 sfc_options[11] = {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0};

s32 sfc_ppu_line = 0;
s32 sfc_render_line = 0;
s32 sfc_next_render_line = 0;
s32 sfc_hires_frame = 0;
s32 sfc_last_visible_line = 224;
s32 sfc_shown_width = 256;
s32 sfc_shown_height = 222;
s32 sfc_first_shown_line = 1;
s32 sfc_frame_skip_count = 0;
u8 sfc_hdma_enable = 0;

static const char VIDEO_TAG[] = "SUPER FAMICOM Video";
// The OAM port wraps at this length, although the buffer and the saved block are BUFFER_BYTES
// long.
constexpr s32 OAM_BYTES = 544;
constexpr s32 BUFFER_BYTES = 65536;

// ---------------------------------------------------------------------------
// Lifecycle

struct BufferSlot {
  void **pointer;
  size_t size;
};
// Init, close and reset all walk this table. sfc_ppu_state_apply repeats several of the sizes as
// plain numbers, so a changed size must be changed there too. The tile caches hold 64 bytes per
// tile: 4096 tiles at 2 bits, 2048 at 4 bits and 1024 at 8 bits fill the same 64 KB of VRAM.
static const BufferSlot buffers[12] = {
    {(void **)&sfc_oam, 65536},           {(void **)&sfc_vram, 65536},
    {(void **)&sfc_tile_cache_2bpp, 262144}, {(void **)&sfc_tile_cache_4bpp, 131072},
    {(void **)&sfc_tile_cache_8bpp, 65536},  {(void **)&sfc_tile_valid_2bpp, 4096},
    {(void **)&sfc_tile_valid_4bpp, 2048},   {(void **)&sfc_tile_valid_8bpp, 1024},
    {(void **)&sfc_main_screen, 640000},     {(void **)&sfc_sub_screen, 640000},
    {(void **)&sfc_priority, 320000},        {(void **)&sfc_out_colours, 393216},
};

// A second init without a close (the Super Game Boy border inits on its first
// reset) frees what the first one allocated instead of losing it.
s32 sfc_ppu_init() {
  sfc_ppu_close();
  for (const BufferSlot &slot : buffers) {
    *slot.pointer = mem_alloc_zeroed(slot.size);
    // Buffers allocated before the failure stay in their slots, where sfc_ppu_close finds them.
    if (!*slot.pointer) return -1;
  }
  sfc_ppu_reset();
  return 0;
}

void sfc_ppu_close() {
  for (const BufferSlot &slot : buffers) mem_free_ptr(slot.pointer);
}

// The null test lets a reset run before the buffers exist.
static void clear_buffers() {
  for (const BufferSlot &slot : buffers)
    if (*slot.pointer) mem_fill(*slot.pointer, 0, slot.size);
}

// Returns registers, colours, line samples and frame geometry to their starting values while
// keeping the allocations. The tile valid flags are zeroed with the other buffers, so no decoded
// tile survives.
void sfc_ppu_reset() {
  sfc_regs = SfcPpuRegs{};
  // Matches what a VMAIN value of 0 selects; the zeroed struct would leave the VRAM address
  // standing still.
  sfc_regs.vram_increment = 1;
  mem_fill(sfc_cgram, 0, sizeof sfc_cgram);
  mem_fill(sfc_colour_table, 0, sizeof sfc_colour_table);
  mem_fill(sfc_line_hofs, 0, sizeof sfc_line_hofs);
  mem_fill(sfc_line_vofs, 0, sizeof sfc_line_vofs);
  mem_fill(sfc_line_m7, 0, sizeof sfc_line_m7);
  sfc_colour_table_valid = 0;
  sfc_window_cache_valid = 0;
  sfc_render_pass = 0;
  sfc_ppu_line = sfc_render_line = sfc_next_render_line = 0;
  sfc_hires_frame = 0;
  sfc_frame_skip_count = 0;
  sfc_hdma_enable = 0;
  sfc_last_visible_line = 224;
  sfc_shown_width = 256;
  sfc_shown_height = 222;
  sfc_first_shown_line = 1;
  clear_buffers();
  mem_fill(sfc_window_masks, 0, sizeof sfc_window_masks);
  sfc_window_masks_fixed();
  // This must follow clear_buffers, which has just set the same memory to 0.
  if (sfc_priority) mem_fill(sfc_priority, 0xFF, 320000);
  sfc_out_colours_stale = 1;
}

// ---------------------------------------------------------------------------
// Colours

u32 sfc_scale_colour(u16 colour) {
  u8 inidisp = sfc_io_page ? sfc_reg(SFC_REG_INIDISP) : 0x0F;
  u32 b = (inidisp & 0x80) ? 0 : (inidisp & 0x0F);
  u32 red = (colour & 0x1F) * b / 15, green = ((colour >> 5) & 0x1F) * b / 15, blue = ((colour >> 10) & 0x1F) * b / 15;
  return red | green << 5 | blue << 10;
}

void sfc_colour_table_rebuild() {
  for (s32 i = 0; i < 257; i++) sfc_colour_table[i] = sfc_scale_colour(sfc_cgram[i]);
  sfc_colour_table_valid = 1;
}

// ---------------------------------------------------------------------------
// VRAM

static u32 vram_translate(u32 address) {
  u32 n = sfc_regs.vram_translation;
  address &= 0x7FFF;
  if (!n) return address;
  u32 block = 8 * n;
  return (address / block) * block + (address % block) / n + (address % n) * 8;
}

static void vram_write(s32 high, u8 value) {
  u32 word = vram_translate(sfc_regs.vram_address);
  u32 at = word * 2 + (u32)high;
  // Rewriting the same byte costs no catch-up and no tile decoding. When it differs,
  // sfc_ppu_catch_up must run first so that it still sees the old VRAM.
  if (sfc_vram[at] != value) {
    sfc_ppu_catch_up();
    sfc_vram[at] = value;
    // A tile takes 8, 16 or 32 words at 2, 4 or 8 bits, and one byte may belong to a tile in each
    // format. Word 291 therefore drops tiles 36, 18 and 9.
    sfc_tile_valid_2bpp[word >> 3] = 0;
    sfc_tile_valid_4bpp[word >> 4] = 0;
    sfc_tile_valid_8bpp[word >> 5] = 0;
  }
  // VMAIN bit 7 says which half moves the address on, so a low and high pair written in the
  // matching order advances it once.
  if ((sfc_regs.vmain >> 7) == (u8)high)
    sfc_regs.vram_address = (u16)((sfc_regs.vram_address + sfc_regs.vram_increment) & 0x7FFF);
}

static u8 vram_read(s32 high) {
  u32 word;
  // The first read after setting the address uses that word; later untranslated reads lag one word
  // behind. From $1000 with a step of 1 and bit 7 set, two word reads both return $1000 and the
  // third returns $1001.
  if (sfc_regs.vram_address_written) word = sfc_regs.vram_address;
  else if (sfc_regs.vram_translation) word = vram_translate(sfc_regs.vram_address) - (high ? 1 : 2);
  else word = (u32)sfc_regs.vram_address - 1;
  u8 value = sfc_vram[(word & 0x7FFF) * 2 + (u32)high];
  if ((sfc_regs.vmain >> 7) == (u8)high) {
    sfc_regs.vram_address = (u16)((sfc_regs.vram_address + sfc_regs.vram_increment) & 0x7FFF);
    sfc_regs.vram_address_written = 0;
  }
  return value;
}

// ---------------------------------------------------------------------------
// Register writes

static s32 h_position() { return cpu65816_get_cycles() * 340 / sfc_line_cycles; }

// Drops only the timer flag in bit 7. Writes to NMITIMEN and TIMEUP and reads of SLHV and TIMEUP
// all come through here.
void sfc_timer_irq_ack() { sfc_io_page[SFC_REG_TIMEUP] &= 0x7F; }

// Write-twice registers take the low byte first: each write moves the previous byte down, so $34
// and then $12 give $1234.
static void word_latch(u16 &word, u8 value) { word = (u16)(value << 8 | word >> 8); }

// Multiplies the signed 16-bit M7A by the signed high byte of M7B, which is the byte written last.
// For M7A = $0100 and a byte of $FF the product is -256, stored as $00, $FF, $FF from low to high.
static void mode7_product() {
  s32 product = (s32)(s16)sfc_regs.m7[0] * (s32)(s8)(sfc_regs.m7[1] >> 8);
  sfc_io_page[SFC_REG_MPYL] = (u8)product;
  sfc_io_page[SFC_REG_MPYM] = (u8)(product >> 8);
  sfc_io_page[SFC_REG_MPYH] = (u8)(product >> 16);
}

// Call this before the window registers change, so the catch-up still works with the old ones.
// With clipping off nothing is dropped here; sfc_ppu_option_set clears the cache when the option
// is set.
static void window_invalidate_if(bool changed) {
  if (changed && sfc_option(OPT_SFC_USE_CLIPPING)) {
    sfc_ppu_catch_up();
    sfc_window_cache_valid = 0;
  }
}

// The flip picks the low or high byte, and only the high one moves to the next colour. Each half
// takes effect at once, so the scaled table entry is refreshed after either byte.
static void cgram_write(u8 value) {
  u16 &colour = sfc_cgram[sfc_regs.cgram_address];
  if (!sfc_regs.cgram_flip) {
    if ((colour & 0xFF) != value) {
      sfc_ppu_catch_up();
      colour = (u16)((colour & 0xFF00) | value);
      sfc_colour_table[sfc_regs.cgram_address] = sfc_scale_colour(colour);
    }
    sfc_regs.cgram_flip = 1;
  } else {
    if ((colour >> 8) != value) {
      sfc_ppu_catch_up();
      colour = (u16)((colour & 0x00FF) | value << 8);
      sfc_colour_table[sfc_regs.cgram_address] = sfc_scale_colour(colour);
    }
    sfc_regs.cgram_flip = 0;
    sfc_regs.cgram_address++;
  }
}

// Bits 5, 6 and 7 select red, green and blue for the 5-bit level, and one write may set several:
// $E0 clears all three and $3F sets red alone to 31.
static void coldata_write(u8 value) {
  u16 colour = sfc_cgram[256];
  if (value & 0x80) colour = (u16)((colour & ~0x7C00) | (value & 0x1F) << 10);
  if (value & 0x40) colour = (u16)((colour & ~0x03E0) | (value & 0x1F) << 5);
  if (value & 0x20) colour = (u16)((colour & ~0x001F) | (value & 0x1F));
  if (colour != sfc_cgram[256]) {
    sfc_ppu_catch_up();
    sfc_cgram[256] = colour;
    sfc_colour_table[256] = sfc_scale_colour(colour);
  }
}

// Cases that break have their value stored in the register image at the end. Those that return
// have either stored it already or must not store it.
static void cpu_register_write(u16 address, u8 value) {
  u8 *io = sfc_io_page;
  switch (address) {
    case SFC_REG_NMITIMEN:
      sfc_timer_irq_ack();
      break;
    case SFC_REG_WRMPYB: {
      io[address] = value;
      u32 product = (u32)io[SFC_REG_WRMPYA] * value;
      io[SFC_REG_RDMPYL] = (u8)product;
      io[SFC_REG_RDMPYH] = (u8)(product >> 8);
      return;
    }
    case SFC_REG_WRDIVB: {
      io[address] = value;
      u32 dividend = io[SFC_REG_WRDIVL] | (u32)io[SFC_REG_WRDIVH] << 8;
      // Division by zero gives a quotient of $FFFF and the dividend as remainder. For 1000 / 7 the
      // results are 142 and 6. The remainder goes to the product registers, replacing an earlier
      // multiplication result.
      u32 quotient = 0xFFFF, remainder = dividend;
      if (value) {
        quotient = dividend / value;
        remainder = dividend % value;
      }
      io[SFC_REG_RDDIVL] = (u8)quotient;
      io[SFC_REG_RDDIVH] = (u8)(quotient >> 8);
      io[SFC_REG_RDMPYL] = (u8)remainder;
      io[SFC_REG_RDMPYH] = (u8)(remainder >> 8);
      return;
    }
    case SFC_REG_HTIMEL: sfc_regs.htime = (u16)((sfc_regs.htime & 0xFF00) | value); break;
    case SFC_REG_HTIMEH: sfc_regs.htime = (u16)((sfc_regs.htime & 0x00FF) | value << 8); break;
    case SFC_REG_VTIMEL: sfc_regs.vtime = (u16)((sfc_regs.vtime & 0xFF00) | value); break;
    case SFC_REG_VTIMEH: sfc_regs.vtime = (u16)((sfc_regs.vtime & 0x00FF) | value << 8); break;
    // The selected channels run to completion in ascending order before the write returns. The
    // value is not kept, and reading the register gives 0.
    case SFC_REG_MDMAEN:
      for (s32 channel = 0; channel < 8; channel++)
        if (value & (1 << channel)) sfc_dma_run_channel(channel);
      return;
    case SFC_REG_HDMAEN:
      // The live mask changes immediately, and the image written below is what sfc_hdma_start
      // later reloads it from.
      sfc_hdma_enable = value;
      break;
    case SFC_REG_TIMEUP:
      sfc_timer_irq_ack();
      return;
    default: break;
  }
  io[address] = value;
}

void sfc_ppu_write(u16 address, u8 value) {
  if (!sfc_io_page || !sfc_vram) return;
  if (address >= 0x4200) {
    if (address < 0x4218) cpu_register_write(address, value);
    return;
  }
  if (address < 0x2100 || address >= 0x2140) return;
  u8 *io = sfc_io_page;
  // Must be taken before the switch, because the image is updated only at the end; most cases use
  // it to avoid needless catch-ups.
  bool changed = io[address] != value;
  SfcPpuRegs &r = sfc_regs;
  switch (address) {
    case SFC_REG_INIDISP:
      if (changed) {
        sfc_ppu_catch_up();
        // Table entries are scaled by brightness, so a new brightness makes the whole table out of
        // date.
        sfc_colour_table_valid = 0;
      }
      break;
    case SFC_REG_OBSEL:
      if (changed) sfc_ppu_catch_up();
      r.obj_name_base = (u16)((value & 3) * 16384);
      r.obj_name_gap = (u16)((value & 0x18) * 1024);
      r.obj_size_mode = value >> 5;
      break;
    case SFC_REG_OAMADDL:
      r.oam_address = (u16)((value << 1) | (r.oam_address & 0x200));
      if (r.oam_rotation) r.first_object = value & 0x7F;
      break;
    case SFC_REG_OAMADDH:
      r.oam_rotation = value & 0x80;
      r.oam_address = (u16)((r.oam_address & 0x1FE) | (value & 1) << 9);
      if (r.oam_rotation) r.first_object = (r.oam_address >> 1) & 0x7F;
      break;
    case SFC_REG_OAMDATA:
      // The address registers can set values up to 1023, beyond the 544 bytes of OAM, so it is
      // reduced before use: 600 becomes 56.
      if (r.oam_address >= OAM_BYTES) r.oam_address %= OAM_BYTES;
      sfc_oam[r.oam_address] = value;
      if (++r.oam_address >= OAM_BYTES) r.oam_address = 0;
      break;
    case SFC_REG_BGMODE:
    case SFC_REG_MOSAIC:
    case SFC_REG_TM:
    case SFC_REG_TS:
    case SFC_REG_TMW:
    case SFC_REG_TSW:
    case SFC_REG_M7SEL:
      // The catch-up comes before the image is updated, so it works with the old setting. Apart
      // from M7SEL these registers have no decoded copy here.
      if (changed) sfc_ppu_catch_up();
      if (address == SFC_REG_M7SEL) r.m7sel = value;
      break;
    case 0x2107: case 0x2108: case 0x2109: case 0x210A: {
      if (changed) sfc_ppu_catch_up();
      s32 bg = address - SFC_REG_BG1SC;
      r.bg_size[bg] = value & 3;
      // The upper six bits give the map base in VRAM words: $7C selects $7C00. The low two bits
      // are the map size.
      r.bg_screen_base[bg] = (u16)((value & 0xFC) << 8);
      break;
    }
    case SFC_REG_BG12NBA:
    case SFC_REG_BG34NBA: {
      if (changed) sfc_ppu_catch_up();
      // Each register serves two layers, one per nibble: $21 puts the first layer's tiles at $1000
      // and the second's at $2000.
      s32 bg = (address - SFC_REG_BG12NBA) * 2;
      r.bg_char_base[bg] = (u16)((value & 0x0F) << 12);
      r.bg_char_base[bg + 1] = (u16)((value >> 4) << 12);
      break;
    }
    // No catch-up is made here: rendering such as mode 7 reads the per-line scroll samples, not
    // this word.
    case 0x210D: case 0x210F: case 0x2111: case 0x2113:
      word_latch(r.bg_hofs[(address - SFC_REG_BG1HOFS) >> 1], value);
      break;
    case 0x210E: case 0x2110: case 0x2112: case 0x2114:
      word_latch(r.bg_vofs[(address - SFC_REG_BG1HOFS) >> 1], value);
      break;
    case SFC_REG_VMAIN: {
      static const u8 increments[4] = {1, 32, 128, 128};
      static const u8 translations[4] = {0, 32, 64, 128};
      r.vmain = value;
      r.vram_increment = increments[value & 3];
      r.vram_translation = translations[(value >> 2) & 3];
      if (r.vram_translation) {
        r.vram_increment = 1;
        debug_trace("fg\n");
      }
      break;
    }
    case SFC_REG_VMADDL:
      r.vram_address = (u16)((r.vram_address & 0x7F00) | value);
      // Makes the next VRAM read use the address as given instead of the word before it.
      r.vram_address_written = 1;
      break;
    case SFC_REG_VMADDH:
      r.vram_address = (u16)(((value & 0x7F) << 8) | (r.vram_address & 0xFF));
      r.vram_address_written = 1;
      break;
    case SFC_REG_VMDATAL: vram_write(0, value); break;
    case SFC_REG_VMDATAH: vram_write(1, value); break;
    case SFC_REG_M7A:
    case SFC_REG_M7B:
      word_latch(r.m7[address - SFC_REG_M7A], value);
      // Only M7A and M7B enter the product, so the other matrix registers leave the result alone.
      mode7_product();
      break;
    case SFC_REG_M7C: case SFC_REG_M7D: case SFC_REG_M7X: case SFC_REG_M7Y:
      word_latch(r.m7[address - SFC_REG_M7A], value);
      break;
    case SFC_REG_CGADD:
      r.cgram_address = value;
      // Setting the address also restarts the byte pair, so the next access is to a low byte.
      r.cgram_flip = 0;
      break;
    case SFC_REG_CGDATA: cgram_write(value); break;
    case SFC_REG_W12SEL: case SFC_REG_W34SEL: case SFC_REG_WOBJSEL: {
      window_invalidate_if(changed);
      // One register holds four 2-bit fields, and the three registers fill the twelve entries in
      // order: W34SEL covers 4-7.
      s32 at = (address - SFC_REG_W12SEL) * 4;
      for (s32 i = 0; i < 4; i++) r.window_select[at + i] = (value >> (2 * i)) & 3;
      break;
    }
    case 0x2126: case 0x2127: case 0x2128: case 0x2129: {
      window_invalidate_if(changed);
      s32 which = address - SFC_REG_WH0;
      // The four edges alternate left and right: $2126 and $2127 belong to the first window, $2128
      // and $2129 to the second.
      if (which & 1) r.window_right[which >> 1] = value;
      else r.window_left[which >> 1] = value;
      break;
    }
    case SFC_REG_WBGLOG:
      if (changed) sfc_ppu_catch_up();
      for (s32 i = 0; i < 4; i++) r.window_logic[i] = (value >> (2 * i)) & 3;
      sfc_window_cache_valid = 0;
      break;
    case SFC_REG_WOBJLOG:
      if (changed) {
        sfc_ppu_catch_up();
        sfc_window_cache_valid = 0;
      }
      r.window_logic[4] = value & 3;
      r.window_logic[5] = (value >> 2) & 3;
      break;
    case SFC_REG_CGWSEL:
    case SFC_REG_CGADSUB:
      if (changed) {
        sfc_ppu_catch_up();
        sfc_window_cache_valid = 0;
      }
      break;
    case SFC_REG_COLDATA: coldata_write(value); break;
    default: break;
  }
  io[address] = value;
}

// ---------------------------------------------------------------------------
// Register reads

u8 sfc_ppu_read(u16 address) {
  if (!sfc_io_page || !sfc_vram) return 0;
  u8 *io = sfc_io_page;
  SfcPpuRegs &r = sfc_regs;
  address &= 0x7FFF;
  switch (address) {
    case SFC_REG_SLHV:
      // Latches the beam position for OPHCT and OPVCT. Clearing both flips makes the next read of
      // each return its low byte, with bit 8 following on the second read.
      r.ophct = sfc_ppu_line > sfc_last_visible_line + 1 ? 0 : (u16)h_position();
      r.opvct = (u16)(sfc_ppu_line + 1);
      r.ophct_flip = r.opvct_flip = 0;
      sfc_timer_irq_ack();
      return 0;
    case SFC_REG_OAMDATAREAD: {
      // Reads share the address with OAMDATA writes and advance it in the same way.
      if (r.oam_address >= OAM_BYTES) r.oam_address %= OAM_BYTES;
      u8 value = sfc_oam[r.oam_address];
      if (++r.oam_address >= OAM_BYTES) r.oam_address = 0;
      return value;
    }
    case SFC_REG_VMDATALREAD: return vram_read(0);
    case SFC_REG_VMDATAHREAD: return vram_read(1);
    case SFC_REG_CGDATAREAD: {
      u16 colour = sfc_cgram[r.cgram_address];
      // The flip is shared with CGDATA writes, so mixing reads and writes without setting CGADD
      // again continues in the middle of a pair.
      if (!r.cgram_flip) {
        r.cgram_flip = 1;
        return (u8)colour;
      }
      r.cgram_flip = 0;
      r.cgram_address++;
      return (u8)(colour >> 8);
    }
    case SFC_REG_OPHCT:
      r.ophct_flip ^= 1;
      return r.ophct_flip ? (u8)r.ophct : (u8)((r.ophct >> 8) & 1);
    case SFC_REG_OPVCT:
      r.opvct_flip ^= 1;
      return r.opvct_flip ? (u8)r.opvct : (u8)((r.opvct >> 8) & 1);
    case SFC_REG_STAT78: return (u8)(io[address] | (sfc_pal ? 0x10 : 0));
    case SFC_REG_NMITIMEN:
    case SFC_REG_HVBJOY: {
      // Bits 6 and 7 are worked out at the time of the read, so whatever the image holds there is
      // dropped first.
      u8 value = io[SFC_REG_HVBJOY] & 0x3E;
      if (sfc_ppu_line >= sfc_last_visible_line + 1 && sfc_ppu_line < 260) value |= 0x80;
      else if (h_position() >= 256) value |= 0x40;
      return value;
    }
    case SFC_REG_MDMAEN: return 0;
    case SFC_REG_HDMAEN: return sfc_hdma_enable;
    case SFC_REG_RDNMI: {
      u8 value = io[address];
      // Reading returns bit 7 and then clears it, so a second read no longer sees the flag.
      io[address] = value & 0x7F;
      return value;
    }
    case SFC_REG_TIMEUP: {
      u8 value = io[address];
      sfc_timer_irq_ack();
      return value;
    }
    default: return io[address];
  }
}

// ---------------------------------------------------------------------------
// Options

s32 sfc_ppu_option_get(s32 id) {
  // An unknown id reads as 0 and is ignored by the setter, keeping the array index in range.
  if (id < OPT_SFC_DISPLAY_BG1 || id > OPT_SFC_DISPLAY_MODE) return 0;
  return sfc_options[id - OPT_SFC_DISPLAY_BG1];
}

void sfc_ppu_option_set(s32 id, s32 value) {
  if (id < OPT_SFC_DISPLAY_BG1 || id > OPT_SFC_DISPLAY_MODE) return;
  sfc_options[id - OPT_SFC_DISPLAY_BG1] = value;
  if (id == OPT_SFC_USE_CLIPPING) sfc_window_cache_valid = 0;
}

// ---------------------------------------------------------------------------
// State section

struct StateScratch {
  // A loaded section is gathered here first, so a failed read leaves the running machine
  // untouched. With two 64 KB blocks it is static rather than on the stack.
  s32 line, last_visible_line;
  SfcPpuRegs regs;
  u16 cgram[257];
  u8 hdma_enable;
  u8 oam[BUFFER_BYTES];
  u8 vram[BUFFER_BYTES];
};
static StateScratch scratch;

// The order and width of these writes are the format: sfc_ppu_state_read must consume the same
// sequence, so any change has to be made in both.
s32 sfc_ppu_state_save() {
  if (stream_write_tag(VIDEO_TAG)) return -1;
  const SfcPpuRegs &r = sfc_regs;
  stream_write_u32((u32)sfc_ppu_line);
  stream_write_u32((u32)sfc_last_visible_line);
  stream_write_u16(r.obj_name_base);
  stream_write_u16(r.obj_name_gap);
  stream_write_u8(r.obj_size_mode);
  stream_write_u16(r.oam_address);
  stream_write_u8(r.oam_rotation);
  stream_write_u8(r.first_object);
  for (s32 bg = 0; bg < 4; bg++) {
    stream_write_u16(r.bg_size[bg]);
    stream_write_u16(r.bg_screen_base[bg]);
    stream_write_u16(r.bg_char_base[bg]);
    stream_write_u16(r.bg_hofs[bg]);
    stream_write_u16(r.bg_vofs[bg]);
  }
  stream_write_u8(r.vmain);
  stream_write_u8(r.vram_increment);
  stream_write_u8(r.vram_translation);
  stream_write_u16(r.vram_address);
  stream_write_u8(r.vram_address_written);
  for (s32 i = 0; i < 6; i++) stream_write_u16(r.m7[i]);
  stream_write_u8(r.cgram_address);
  stream_write_u8(r.cgram_flip);
  for (s32 i = 0; i < 257; i++) stream_write_u16(sfc_cgram[i]);
  for (s32 layer = 0; layer < 6; layer++)
    for (s32 w = 0; w < 2; w++) {
      stream_write_u8(r.window_enabled[layer * 2 + w]);
      stream_write_u8(r.window_select[layer * 2 + w]);
      // The window edges do not depend on the layer, so they are written six times over. The
      // reader takes each copy and keeps the last.
      stream_write_u32((u32)r.window_left[w]);
      stream_write_u32((u32)r.window_right[w]);
      stream_write_u8(r.window_logic[layer]);
    }
  stream_write_u8(r.m7sel);
  stream_write_u16(r.ophct);
  stream_write_u8(r.ophct_flip);
  stream_write_u16(r.opvct);
  stream_write_u8(r.opvct_flip);
  stream_write_u16(r.htime);
  stream_write_u16(r.vtime);
  for (const SfcDmaChannel &d : r.dma) {
    stream_write_u8(d.control);
    stream_write_u8(d.b_address);
    stream_write_u32(d.a_address);
    stream_write_u16(d.count);
    stream_write_u16(d.hdma_address);
    stream_write_u32(d.hdma_bank);
    stream_write_u32(d.table_address);
    stream_write_u8(d.line_counter);
  }
  stream_write_u8(sfc_hdma_enable);
  stream_write_block(sfc_oam, BUFFER_BYTES);
  stream_write_block(sfc_vram, BUFFER_BYTES);
  return 0;
}

// Every value is brought into the range its register can hold before it can
// index a table or a buffer.
s32 sfc_ppu_state_read() {
  if (stream_expect_tag(VIDEO_TAG)) return -1;
  StateScratch &s = scratch;
  SfcPpuRegs &r = s.regs;
  r = SfcPpuRegs{};
  s.line = (s32)stream_read_u32();
  // Accepts lines -1 to 262 and replaces anything else with 0.
  if (s.line < -1 || s.line > 262) s.line = 0;
  s.last_visible_line = (s32)stream_read_u32() == 239 ? 239 : 224;
  // The masks here match what an OBSEL write can produce: multiples of $4000 for the base and of
  // $2000 for the gap.
  r.obj_name_base = (u16)(stream_read_u16() & 0xC000);
  r.obj_name_gap = (u16)(stream_read_u16() & 0x6000);
  r.obj_size_mode = (u8)(stream_read_u8() & 7);
  r.oam_address = (u16)(stream_read_u16() % OAM_BYTES);
  r.oam_rotation = (u8)(stream_read_u8() & 0x80);
  r.first_object = (u8)(stream_read_u8() & 0x7F);
  for (s32 bg = 0; bg < 4; bg++) {
    r.bg_size[bg] = (u16)(stream_read_u16() & 3);
    r.bg_screen_base[bg] = (u16)(stream_read_u16() & 0xFC00);
    r.bg_char_base[bg] = (u16)(stream_read_u16() & 0xF000);
    r.bg_hofs[bg] = (u16)stream_read_u16();
    r.bg_vofs[bg] = (u16)stream_read_u16();
  }
  r.vmain = (u8)stream_read_u8();
  u32 increment = stream_read_u8();
  // Only the steps a VMAIN write can select are accepted; other values fall back to 1.
  r.vram_increment = (u8)(increment == 32 || increment == 128 ? increment : 1);
  u32 translation = stream_read_u8();
  r.vram_translation = (u8)(translation == 32 || translation == 64 || translation == 128 ? translation : 0);
  // The same rule as in the VMAIN write: translation forces a step of 1.
  if (r.vram_translation) r.vram_increment = 1;
  r.vram_address = (u16)(stream_read_u16() & 0x7FFF);
  r.vram_address_written = stream_read_u8() ? 1 : 0;
  for (s32 i = 0; i < 6; i++) r.m7[i] = (u16)stream_read_u16();
  r.cgram_address = (u8)stream_read_u8();
  r.cgram_flip = stream_read_u8() ? 1 : 0;
  for (s32 i = 0; i < 257; i++) s.cgram[i] = (u16)stream_read_u16();
  for (s32 layer = 0; layer < 6; layer++)
    for (s32 w = 0; w < 2; w++) {
      r.window_enabled[layer * 2 + w] = (u8)(stream_read_u8() & 2);
      r.window_select[layer * 2 + w] = (u8)(stream_read_u8() & 3);
      r.window_left[w] = (s32)(stream_read_u32() & 0xFF);
      r.window_right[w] = (s32)(stream_read_u32() & 0xFF);
      r.window_logic[layer] = (u8)(stream_read_u8() & 3);
    }
  r.m7sel = (u8)stream_read_u8();
  r.ophct = (u16)(stream_read_u16() & 0x1FF);
  r.ophct_flip = stream_read_u8() ? 1 : 0;
  r.opvct = (u16)(stream_read_u16() & 0x1FF);
  r.opvct_flip = stream_read_u8() ? 1 : 0;
  r.htime = (u16)stream_read_u16();
  r.vtime = (u16)stream_read_u16();
  for (SfcDmaChannel &d : r.dma) {
    d.control = (u8)stream_read_u8();
    d.b_address = (u8)stream_read_u8();
    // The DMA code joins bank and offset with OR, so stray bits outside each part would corrupt
    // the combined address.
    d.a_address = stream_read_u32() & 0xFFFFFF;
    d.count = (u16)stream_read_u16();
    d.hdma_address = (u16)stream_read_u16();
    d.hdma_bank = stream_read_u32() & 0xFF0000;
    d.table_address = stream_read_u32() & 0xFFFF;
    d.line_counter = (u8)stream_read_u8();
  }
  s.hdma_enable = (u8)stream_read_u8();
  if (stream_read_block(s.oam, BUFFER_BYTES) || stream_read_block(s.vram, BUFFER_BYTES)) return -1;
  // The single-value reads above are not checked one by one; a failure in them is picked up here.
  return stream_failed() ? -1 : 0;
}

// Needs a successful sfc_ppu_state_read first and allocated buffers, because it copies the scratch
// over the live state without further checks.
void sfc_ppu_state_apply() {
  StateScratch &s = scratch;
  sfc_regs = s.regs;
  mem_copy(sfc_cgram, s.cgram, sizeof sfc_cgram);
  mem_copy(sfc_oam, s.oam, BUFFER_BYTES);
  mem_copy(sfc_vram, s.vram, BUFFER_BYTES);
  sfc_hdma_enable = s.hdma_enable;
  sfc_ppu_line = s.line;
  sfc_last_visible_line = s.last_visible_line;
  sfc_first_shown_line = 1;
  sfc_shown_width = 256;
  sfc_hires_frame = 0;
  sfc_render_line = sfc_ppu_line;
  // Two less than the last visible line: 224 gives the 222 that reset uses, and 239 gives 237.
  sfc_shown_height = sfc_last_visible_line - 2;
  // Lies beyond 262, the highest line the reader accepts.
  sfc_next_render_line = 500;
  // The per-line samples are not in the saved section, so each line starts from the restored
  // scroll and matrix registers.
  for (s32 i = 0; i < SFC_LINE_SAMPLES; i++) {
    for (s32 bg = 0; bg < 4; bg++) {
      sfc_line_hofs[bg][i] = sfc_regs.bg_hofs[bg];
      sfc_line_vofs[bg][i] = sfc_regs.bg_vofs[bg];
    }
    for (s32 m = 0; m < 6; m++) sfc_line_m7[m][i] = sfc_regs.m7[m];
  }
  for (s32 i = 0; i < 257; i++) sfc_colour_table[i] = sfc_cgram[i];
  // The copy above is unscaled; clearing the flag marks the table as needing
  // sfc_colour_table_rebuild, which applies the brightness.
  sfc_colour_table_valid = 0;
  sfc_window_cache_valid = 0;
  sfc_window_masks_fixed();
  // Decoded tiles derive from VRAM, which has just been replaced. Clearing the valid flags is what
  // stops old tiles from being used.
  mem_fill(sfc_tile_cache_2bpp, 0, 262144);
  mem_fill(sfc_tile_cache_4bpp, 0, 131072);
  mem_fill(sfc_tile_cache_8bpp, 0, 65536);
  mem_fill(sfc_tile_valid_2bpp, 0, 4096);
  mem_fill(sfc_tile_valid_4bpp, 0, 2048);
  mem_fill(sfc_tile_valid_8bpp, 0, 1024);
  mem_fill(sfc_main_screen, 0, 640000);
  mem_fill(sfc_sub_screen, 0, 640000);
  mem_fill(sfc_priority, 0, 320000);
  mem_fill(sfc_out_colours, 0, 393216);
  sfc_out_colours_stale = 1;
}

// Reads and applies in one go; on failure it returns -1 with the live state unchanged.
s32 sfc_ppu_state_load() {
  if (sfc_ppu_state_read()) return -1;
  sfc_ppu_state_apply();
  return 0;
}
