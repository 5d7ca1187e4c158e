// Picture processor registers, line events, the lazy line renderer and the
// "FAMICOM Video" state section.
#include "fc/ppu.h"
#include <cstring>
#include "fc/cpu/cpu6502.h"
#include "fc/fc_internal.h"
#include "fc/memory.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

u8 fc_ppu_nametable_ram[8192];
// Each byte is one pixel: colour in bits 0-1, palette in bits 2-3. A drawn sprite pixel adds 0x30,
// and a background pixel claimed by a sprite behind it gets FC_PIXEL_SPRITE alone.
u8 *fc_frame_buffer;
u8 fc_ppu_oam[256];
s32 fc_bg_layer = 1, fc_sprite_layer = 1;
s32 fc_shown_width = 256, fc_shown_height = 224, fc_top_margin = 8, fc_left_offset = 0;

static u8 ppu_ctrl, ppu_mask, ppu_status, oam_address, scroll_x, scroll_y;
static u16 vram_address;
// The two toggles count in opposite senses: scroll_toggle is -1 when the X half comes next,
// address_toggle is 0 when the high byte comes next. Tests compare against these exact values.
static s32 scroll_toggle, address_toggle, read_delay, vram_increment;
static s32 sprite_table, bg_table, bg_nametable, bg_line;
// Outside the picture the pair rests at 299 and 300. As ppu_line is then below ppu_draw_line,
// fc_ppu_catch_up returns without drawing.
static s32 ppu_line = 299, ppu_draw_line = 300, vblank_hold;
static s32 mirroring, screen_mode = 2;

// The palette lies inside the nametable array, so the single block copied by the state section
// carries it too.
static u8 *const palette = fc_ppu_nametable_ram + 0x1F00;

// Each bit of a pattern byte spread into its own pixel byte, leftmost pixel
// first: one look-up per plane gives a whole tile row.
static u64 spread_bits[256];
// For b = 0x81 the bytes are 1,0,0,0,0,0,0,1 in memory. Copying them in and out of the u64 as raw
// bytes keeps the pixel order whatever the byte order of the host.
static void build_spread_table() {
  for (s32 b = 0; b < 256; b++) {
    u8 bytes[8];
    for (s32 k = 0; k < 8; k++) bytes[k] = (u8)((b >> (7 - k)) & 1);
    u64 value;
    mem_copy(&value, bytes, 8);
    spread_bits[b] = value;
  }
}


u8 *fc_ppu_palette() { return palette; }
u8 fc_ppu_mask() { return ppu_mask; }
u8 fc_ppu_ctrl() { return ppu_ctrl; }

static void apply_nametables() {
  static const u8 arrangement[3][2][4] = {
      {{1, 1, 1, 1}, {0, 0, 0, 0}},   // one-screen
      {{0, 0, 1, 1}, {0, 1, 0, 1}},   // two-screen: horizontal, vertical
      {{0, 1, 2, 3}, {0, 1, 2, 3}},   // four-screen
  };
  s32 mode = screen_mode == 1 ? 0 : screen_mode == 4 ? 2 : 1;
  // Pages 8-11 are the four nametables. With screen mode 2 and mirroring 1 they point at blocks
  // 0,1,0,1; with mirroring 0 at 0,0,1,1.
  for (s32 i = 0; i < 4; i++) fc_ppu_page_table[8 + i] = fc_ppu_nametable_ram + arrangement[mode][mirroring & 1][i] * 1024;
  for (s32 i = 0; i < 4; i++) fc_ppu_page_table[12 + i] = fc_ppu_nametable_ram + 4096 + i * 1024;
}

void fc_ppu_set_mirroring(s32 vertical) {
  // Lines already passed must be drawn through the old page map before it changes.
  fc_ppu_catch_up();
  mirroring = vertical ? 1 : 0;
  apply_nametables();
}

void fc_ppu_set_screen_mode(s32 mode) {
  fc_ppu_catch_up();
  screen_mode = (mode == 1 || mode == 4) ? mode : 2;
  apply_nametables();
}

void fc_ppu_set_nametable_page(s32 page, s32 block) {
  fc_ppu_catch_up();
  // This replaces one page only, and lasts until apply_nametables next rebuilds pages 8-15.
  fc_ppu_page_table[8 + (page & 3)] = fc_ppu_nametable_ram + (block & 3) * 1024;
}

s32 fc_ppu_init() {
  mem_free(&fc_frame_buffer);
  fc_frame_buffer = (u8 *)mem_alloc_zeroed(FC_FRAME_PITCH * FC_FRAME_ROWS);
  if (!fc_frame_buffer) return -1;
  build_spread_table();
  // A new machine starts with clear video memory.
  mem_fill(fc_ppu_nametable_ram, 0, sizeof fc_ppu_nametable_ram);
  mem_fill(fc_ppu_oam, 0, sizeof fc_ppu_oam);
  for (s32 i = 0; i < 8; i++) fc_ppu_page_table[8 + i] = fc_ppu_nametable_ram + i * 1024;
  fc_ppu_reset();
  return 0;
}

// Video memory, sprite memory, mirroring and screen mode survive a reset; apply_nametables maps
// the pages again from the last two.
void fc_ppu_reset() {
  vram_increment = 1;
  sprite_table = bg_table = 0;
  ppu_ctrl = ppu_mask = ppu_status = oam_address = scroll_x = scroll_y = 0;
  vram_address = 0;
  address_toggle = read_delay = 0;
  bg_nametable = bg_line = 0;
  scroll_toggle = -1;
  ppu_line = 299;
  ppu_draw_line = 300;
  vblank_hold = 0;
  apply_nametables();
  fc_shown_width = 256;
  fc_shown_height = 224;
  fc_top_margin = 8;
  fc_left_offset = 0;
}

void fc_ppu_close() { mem_free(&fc_frame_buffer); }

// ---------------------------------------------------------------------------
// Video memory.

u8 fc_ppu_vram_read(u16 address) {
  address &= 0x3FFF;
  // Sixteen pages of 1 KB cover the address space: 0-7 hold patterns and 8-11 nametables. Address
  // 0x2405 gives page 9, offset 5.
  if (address < 0x3000) return fc_ppu_page_table[address >> 10][address & 0x3FF];
  // Entry 0x3F10 shares its storage with 0x3F00, on reads and on writes.
  if (address == 0x3F10) return palette[0];
  if (address >= 0x3F00 && address < 0x3F20) return palette[address & 0x1F];
  return 0;
}

void fc_ppu_vram_write(u16 address, u8 value) {
  address &= 0x3FFF;
  if (address < 0x3000) {
    u8 *page = fc_ppu_page_table[address >> 10];
    // Pattern ROM cannot be written.
    if (!fc_chr_is_rom(page)) page[address & 0x3FF] = value;
  } else if (address == 0x3F10) {
    palette[0] = value;
  } else if (address >= 0x3F00 && address < 0x3F20) {
    palette[address & 0x1F] = value;
  }
}

void fc_ppu_sprite_dma(u16 source) {
  for (s32 i = 0; i < 256; i++) {
    u16 address = (u16)(source + i);
    // The CPU page table has 2 KB pages, so source 0x0200 reads page 0 from offset 0x200. The copy
    // fills sprite memory from index 0, whatever oam_address holds.
    fc_ppu_oam[i] = fc_cpu_page_table[address >> 11][address & 0x7FF];
  }
  cpu6502_add_stall(399);
}

// ---------------------------------------------------------------------------
// Registers.

u8 fc_ppu_read(u16 address) {
  switch (address) {
    case FC_REG_PPUCTRL:
      fc_ppu_catch_up();
      // ppu_line is 299 outside the picture, and bit 1 then comes back inverted: 0x80 reads as
      // 0x82.
      return ppu_line >= 240 ? ppu_ctrl ^ 2 : ppu_ctrl;
    case FC_REG_PPUMASK: return ppu_mask;
    case FC_REG_PPUSTATUS: {
      fc_ppu_catch_up();
      u8 value = ppu_status;
      if (!vblank_hold) ppu_status &= 0x7F;
      scroll_toggle = -1;
      address_toggle = 0;
      return value;
    }
    // The index is a u8, so it wraps from 255 to 0 and stays inside the 256 bytes.
    case FC_REG_OAMDATA: return fc_ppu_oam[oam_address++];
    case FC_REG_PPUSCROLL:
      if (scroll_toggle == -1) {
        scroll_toggle = 0;
        return scroll_x;
      }
      scroll_toggle = -1;
      return (u8)(bg_line % 240);
    case FC_REG_PPUDATA: {
      u8 value = fc_ppu_vram_read(vram_address);
      // The first read after a full address write does not advance, so a program's customary dummy
      // read is harmless. With the address at 0x2005 and an increment of 1, successive reads
      // return the bytes at 0x2005, 0x2005 and 0x2006.
      if (read_delay) read_delay = 0;
      else vram_address = (u16)((vram_address + vram_increment) & 0x3FFF);
      return value;
    }
  }
  debug_trace("PPU read of %04X\n", address);
  return 0;
}

void fc_ppu_write(u16 address, u8 value) {
  switch (address) {
    case FC_REG_PPUCTRL:
      fc_ppu_catch_up();
      ppu_ctrl = value;
      bg_nametable = (bg_nametable & 2) | (value & 1);
      vram_increment = (value & 4) ? 32 : 1;
      sprite_table = (value >> 3) & 1;
      bg_table = (value >> 4) & 1;
      break;
    case FC_REG_PPUMASK:
      fc_ppu_catch_up();
      ppu_mask = value;
      break;
    case FC_REG_PPUSTATUS: debug_trace("PPU write of %02X to $2002\n", value); break;
    case FC_REG_OAMADDR: oam_address = value; break;
    case FC_REG_OAMDATA:
      fc_ppu_catch_up();
      fc_ppu_oam[oam_address++] = value;
      break;
    case FC_REG_PPUSCROLL:
      fc_ppu_catch_up();
      if (scroll_toggle == -1) {
        scroll_x = value;
        scroll_toggle = 0;
      } else {
        scroll_y = value;
        scroll_toggle = -1;
      }
      break;
    case FC_REG_PPUADDR:
      if (address_toggle == 0) {
        vram_address = (u16)(((value & 0x3F) << 8) | (vram_address & 0xFF));
        address_toggle = -1;
      } else {
        vram_address = (u16)((vram_address & 0x3F00) | value);
        address_toggle = 0;
        read_delay = -1;
      }
      // The pending lines still need the old bg_line, bg_nametable and scroll_x, so they are drawn
      // before these are overwritten. This happens on each half of the address, not just the
      // second.
      fc_ppu_catch_up();
      // The address doubles as the scroll position from the next line on.
      bg_line = ((vram_address >> 5) & 31) * 8 + ((vram_address >> 12) & 7);
      scroll_y = (u8)bg_line;
      bg_nametable = (vram_address >> 10) & 3;
      ppu_ctrl = (u8)((ppu_ctrl & 0xFC) | bg_nametable);
      scroll_x = (u8)((vram_address & 31) * 8 + (scroll_x & 7));
      break;
    case FC_REG_PPUDATA:
      fc_ppu_vram_write(vram_address, value);
      vram_address = (u16)((vram_address + vram_increment) & 0x3FFF);
      break;
  }
}

// ---------------------------------------------------------------------------
// Line renderer.

static inline const u8 *pattern_row(s32 address) { return fc_ppu_page_table[(address >> 10) & 7] + (address & 0x3FF); }

// Draws one line and advances bg_line, so lines must be drawn once each and in ascending order.
// Writing whole bytes also wipes the sprite marks left by the previous frame.
static void draw_background(s32 line) {
  u8 *row = fc_frame_buffer + line * FC_FRAME_PITCH;
  if (!fc_bg_layer || !(ppu_mask & 0x08)) {
    // A blanked line returns before bg_line advances, so the background later resumes at the row
    // where it stopped.
    mem_fill(row + 16, 0, 256);
    return;
  }
  s32 y = bg_line % 240;
  s32 fine = y & 7;
  // bg_line counts through two nametables of 240 rows stacked vertically. Values 240-479 select
  // the lower one by flipping bit 1, and from 480 the first comes round again.
  s32 nametable = ((bg_line / 120) & 2) ? bg_nametable ^ 2 : bg_nametable;
  // A fine scroll starts up to 7 pixels left of the picture, which is why 33 tiles are needed for
  // 256 pixels. The overhang falls in the spare columns on either side: the row is written from
  // column 9 at the earliest to 279 at the latest.
  u8 *out = row + 16 - (scroll_x & 7);
  s32 first = scroll_x >> 3;
  s32 tile_row = (y >> 3) * 32;
  s32 attribute_row = 960 + (y >> 5) * 8;
  s32 attribute_shift_y = (y >> 2) & 4;
  s32 table = bg_table * 4096 + fine;
  for (s32 j = 0; j < 33; j++, out += 8) {
    s32 c = j + first;
    // A column past 31 continues in the horizontally neighbouring nametable, hence the flip of bit
    // 0.
    const u8 *page = fc_ppu_page_table[8 + (nametable ^ ((c >> 5) & 1))];
    s32 column = c & 31;
    s32 tile = page[tile_row + column];
    // One attribute byte covers 4x4 tiles, two bits for each 2x2 group. Column 6 at y = 20 reads
    // byte 961 and shifts it by 2 | 4 = 6.
    s32 attribute = (page[attribute_row + (column >> 2)] >> ((column & 2) | attribute_shift_y)) & 3;
    s32 address = table + tile * 16;
    u8 low = *pattern_row(address);
    u8 high = *pattern_row(address + 8);
    // All eight pixels are combined at once; no byte exceeds 15, so nothing carries into its
    // neighbour. With low and high both 0x80 and attribute 2, the first pixel is 1 + 2 + 8 = 11
    // and the others are 8.
    u64 pixels = spread_bits[low] | spread_bits[high] << 1 | (u64)attribute * 0x0404040404040404ull;
    std::memcpy(out, &pixels, 8);
  }
  bg_line++;
}

// Pattern address of sprite row `row` (0..15, already flipped vertically).
static s32 sprite_pattern(s32 tile, s32 row, bool tall) {
  // For tall sprites bit 0 of the tile number picks the pattern table and the rest names a pair of
  // tiles. Tile 0x41, row 9 gives 4096 + 65 * 16 + 1 = 5137.
  if (tall) return (tile & 1) * 4096 + ((tile & 0xFE) + (row >> 3)) * 16 + (row & 7);
  return sprite_table * 4096 + tile * 16 + row;
}

// Sprites are taken in memory order and the first to claim a pixel keeps it, so a lower index has
// priority. The backgrounds of all lines in the range must be drawn already, since their pixels
// decide what a back sprite shows.
static void draw_sprites(s32 first_line, s32 last_line) {
  bool tall = (ppu_ctrl & 0x20) != 0;
  s32 height = tall ? 16 : 8;
  for (s32 i = 0; i < 64; i++) {
    const u8 *sprite = fc_ppu_oam + i * 4;
    // A sprite appears one line below its stored Y. With Y at 239 or more it starts past the last
    // line, and the range test below drops it.
    s32 top = sprite[0] + 1;
    s32 from = top > first_line ? top : first_line;
    s32 to = top + height - 1 < last_line ? top + height - 1 : last_line;
    if (from > to) continue;
    u8 attributes = sprite[2];
    // 0x30 is the sprite mark plus 0x10 for the sprite half of the palette. Palette 2 with colour
    // 3 gives 0x3B.
    u8 colour_base = (u8)(0x30 + ((attributes & 3) << 2));
    bool behind = (attributes & 0x20) != 0;
    bool flip_x = (attributes & 0x40) != 0;
    for (s32 line = from; line <= to; line++) {
      s32 row = line - top;
      if (attributes & 0x80) row = height - 1 - row;
      s32 address = sprite_pattern(sprite[1], row, tall);
      u8 low = *pattern_row(address);
      u8 high = *pattern_row(address + 8);
      if (!(low | high)) continue;
      // An X of 255 writes up to column 278, still within the 288 bytes of the row, so no clipping
      // is needed.
      u8 *out = fc_frame_buffer + line * FC_FRAME_PITCH + 16 + sprite[3];
      for (s32 k = 0; k < 8; k++) {
        s32 bit = flip_x ? k : 7 - k;
        s32 colour = ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
        if (!colour || (out[k] & FC_PIXEL_SPRITE)) continue;
        // A back sprite over an opaque background still claims the pixel,
        // so later sprites stay hidden there.
        if (behind && (out[k] & 3)) out[k] |= FC_PIXEL_SPRITE;
        else out[k] = (u8)(colour_base | colour);
      }
    }
  }
}

// Draws the lines from ppu_draw_line up to and including ppu_line with the present settings. Code
// that changes a setting calls this first, so that a change in mid-frame affects only later lines;
// a second call on the same line does nothing. A skipped frame returns early and leaves
// ppu_draw_line alone.
void fc_ppu_catch_up() {
  if (fc_frame_will_skip() || ppu_line < ppu_draw_line || !fc_frame_buffer) return;
  s32 first = ppu_draw_line, last = ppu_line;
  for (s32 line = first; line <= last; line++) draw_background(line);
  if (fc_sprite_layer && (ppu_mask & 0x10)) draw_sprites(first, last);
  // Only when both left-column bits are clear are 8 columns masked, on the right edge as well as
  // the left. This comes last, so that it covers sprites too.
  if (!(ppu_mask & 0x06)) {
    for (s32 line = first; line <= last; line++) {
      u8 *row = fc_frame_buffer + line * FC_FRAME_PITCH + 16;
      mem_fill(row, FC_PIXEL_MASKED, 8);
      mem_fill(row + 248, FC_PIXEL_MASKED, 8);
    }
  }
  ppu_draw_line = last + 1;
}

// Sprite 0 hits on any line where its pattern row is not empty; its X
// position and the background are not looked at.
static void sprite0_test(s32 line) {
  s32 y = fc_ppu_oam[0];
  if (!(y < line && line <= y + 16)) return;
  s32 row = (line - y - 1) & 15;
  u8 tile = fc_ppu_oam[1], attributes = fc_ppu_oam[2];
  s32 address;
  if (ppu_ctrl & 0x20) {
    if (attributes & 0x80) row = 15 - row;
    address = sprite_pattern(tile, row, true);
  } else {
    // The range test above admits 16 lines; an 8-line sprite ends here after its own rows.
    if (row >= 8) return;
    if (attributes & 0x80) row = 7 - row;
    address = sprite_pattern(tile, row, false);
  }
  if (*pattern_row(address) | *pattern_row(address + 8)) ppu_status |= 0x40;
}

void fc_ppu_line(s32 line) {
  if (line == -1) ppu_status &= ~0x40;
  if (line == 0) {
    ppu_draw_line = 0;
    // A vertical scroll of 240 or more acts as a negative one: 250 becomes 474, row 234 of the
    // other nametable, and six lines later bg_line reaches 480, row 0 of the selected one.
    bg_line = scroll_y >= 240 ? scroll_y + 224 : scroll_y;
    bg_nametable = ppu_ctrl & 3;
  }
  if (line >= 0 && line < 240) {
    ppu_line = line;
    sprite0_test(line);
  }
  if (line == 239) {
    fc_ppu_catch_up();
    ppu_line = 299;
    ppu_draw_line = 300;
  }
  if (line == 241) {
    vblank_hold = 1;
    ppu_status |= 0x80;
  }
  if (line == 248) vblank_hold = 0;
}

s32 fc_end_frame() {
  frontend_frame_done(fc_shown_width, fc_shown_height);
  ppu_status &= ~0x40;
  return (ppu_ctrl & 0x80) ? 128 : 0;
}

s32 fc_ppu_option_get(s32 id) {
  if (id == 28) return fc_bg_layer;
  if (id == 29) return fc_sprite_layer;
  return 0;
}

void fc_ppu_option_set(s32 id, s32 value) {
  if (id == 28) fc_bg_layer = value;
  if (id == 29) fc_sprite_layer = value;
}

// ---------------------------------------------------------------------------
// State section "FAMICOM Video".

static const char VIDEO_TAG[] = "FAMICOM Video";

// A load fills this copy and fc_ppu_state_apply moves it into place, so a section that fails its
// checks leaves the running machine untouched.
static struct {
  u8 nametable_ram[8192];
  u8 oam[256];
  s32 mirroring, screen_mode, vram_increment, bg_nametable, sprite_table, bg_table;
  u8 ctrl, mask, status, oam_address, scroll_x, scroll_y;
  s32 scroll_toggle, address_toggle, read_delay;
  u16 vram_address;
} scratch;

// The order and widths written here must match the offsets in fc_ppu_state_load: eight page words,
// six words, six bytes, a word, a 16-bit address and two words.
s32 fc_ppu_state_save() {
  if (stream_write_tag(VIDEO_TAG)) return -1;
  stream_write_block(fc_ppu_nametable_ram, 8192);
  stream_write_block(fc_ppu_oam, 256);
  for (s32 i = 8; i < 16; i++) {
    const u8 *page = fc_ppu_page_table[i];
    // A page mapped outside the array has no block number and is stored as 0.
    bool ours = page >= fc_ppu_nametable_ram && page < fc_ppu_nametable_ram + 8192;
    stream_write_u32(ours ? (u32)((page - fc_ppu_nametable_ram) / 1024) : 0);
  }
  stream_write_u32((u32)mirroring);
  stream_write_u32((u32)screen_mode);
  stream_write_u32((u32)vram_increment);
  stream_write_u32((u32)bg_nametable);
  stream_write_u32((u32)sprite_table);
  stream_write_u32((u32)bg_table);
  stream_write_u8(ppu_ctrl);
  stream_write_u8(ppu_mask);
  stream_write_u8(ppu_status);
  stream_write_u8(oam_address);
  stream_write_u8(scroll_x);
  stream_write_u8(scroll_y);
  stream_write_u32((u32)scroll_toggle);
  stream_write_u16(vram_address);
  stream_write_u32((u32)address_toggle);
  stream_write_u32((u32)read_delay);
  return stream_failed() ? -1 : 0;
}

s32 fc_ppu_state_load() {
  if (stream_expect_tag(VIDEO_TAG)) return -1;
  if (stream_read_block(scratch.nametable_ram, 8192) || stream_read_block(scratch.oam, 256)) return -1;
  // These are the 76 bytes after the two memory blocks, read in one go and then picked apart by
  // offset.
  u8 fields[8 * 4 + 6 * 4 + 6 + 4 + 2 + 4 + 4];
  if (stream_read_block(fields, sizeof fields)) return -1;
  auto word = [&](s32 at) { return (u32)fields[at] | (u32)fields[at + 1] << 8 | (u32)fields[at + 2] << 16 | (u32)fields[at + 3] << 24; };
  for (s32 i = 0; i < 8; i++)
    if (word(i * 4) > 7) return -1;
  s32 at = 32;
  u32 values[6];
  for (s32 i = 0; i < 6; i++, at += 4) values[i] = word(at);
  // These values later index tables and step addresses, so anything outside the sets the register
  // code can produce rejects the section.
  if (values[0] > 1 || (values[1] != 1 && values[1] != 2 && values[1] != 4) || (values[2] != 1 && values[2] != 32) ||
      values[3] > 3 || values[4] > 1 || values[5] > 1)
    return -1;
  scratch.mirroring = (s32)values[0];
  scratch.screen_mode = (s32)values[1];
  scratch.vram_increment = (s32)values[2];
  scratch.bg_nametable = (s32)values[3];
  scratch.sprite_table = (s32)values[4];
  scratch.bg_table = (s32)values[5];
  scratch.ctrl = fields[at++];
  scratch.mask = fields[at++];
  scratch.status = fields[at++];
  scratch.oam_address = fields[at++];
  scratch.scroll_x = fields[at++];
  scratch.scroll_y = fields[at++];
  // Any non-zero word becomes -1, because the register code compares scroll_toggle with -1
  // exactly.
  scratch.scroll_toggle = word(at) ? -1 : 0;
  at += 4;
  scratch.vram_address = (u16)((fields[at] | fields[at + 1] << 8) & 0x3FFF);
  at += 2;
  scratch.address_toggle = word(at) ? -1 : 0;
  at += 4;
  scratch.read_delay = word(at) ? -1 : 0;
  return 0;
}

// Call this only after a successful load; it does no checking of its own.
void fc_ppu_state_apply() {
  mem_copy(fc_ppu_nametable_ram, scratch.nametable_ram, 8192);
  mem_copy(fc_ppu_oam, scratch.oam, 256);
  mirroring = scratch.mirroring;
  screen_mode = scratch.screen_mode;
  vram_increment = scratch.vram_increment;
  bg_nametable = scratch.bg_nametable;
  sprite_table = scratch.sprite_table;
  bg_table = scratch.bg_table;
  ppu_ctrl = scratch.ctrl;
  ppu_mask = scratch.mask;
  ppu_status = scratch.status;
  oam_address = scratch.oam_address;
  scroll_x = scratch.scroll_x;
  scroll_y = scratch.scroll_y;
  scroll_toggle = scratch.scroll_toggle;
  vram_address = scratch.vram_address;
  address_toggle = scratch.address_toggle;
  read_delay = scratch.read_delay;
  apply_nametables();
  fc_shown_width = 256;
  fc_shown_height = 224;
  fc_top_margin = 8;
  fc_left_offset = 0;
  // The line position is not stored: carry on from the loaded line, drawing
  // the rest of this frame with the loaded settings.
  if (fc_line >= 0 && fc_line < 239) {
    ppu_line = fc_line;
    ppu_draw_line = fc_line;
    bg_line = (scroll_y >= 240 ? scroll_y + 224 : scroll_y) + fc_line;
  } else {
    ppu_line = 299;
    ppu_draw_line = 300;
  }
  vblank_hold = fc_line >= 241 && fc_line < 248;
}
