// Super Game Boy commands and border. Packets arrive whole from the P1 bit
// stream; a command of several packets runs when its last packet is in. The
// border lives in the Super Famicom picture processor: its VRAM holds the border
// tiles and map, its colour RAM the border colours, and one whole-frame render
// per drawn frame puts it under the Game Boy picture.
#include "gb/sgb.h"
#include "gb/gb.h"
#include "gb/lcd.h"
#include "gb/mem.h"
#include "gb/pad.h"
#include "sfc/ppu/ppu.h"
#include "sfc/bus.h"
#include "frontend/frame.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

u8 sgb_attribute_map[SGB_MAP_CELLS];
u8 sgb_attribute_files[SGB_ATTRIBUTE_FILES * SGB_ATTRIBUTE_FILE_BYTES];
u8 sgb_palette_store[SGB_STORED_PALETTES * 8];
s32 sgb_mask_frames;
u8 *sgb_transfer_buffer;

static u8 packet_buffer[SGB_MAX_PACKETS * SGB_PACKET_BYTES];
static s32 packet_count;
static u8 *register_page;   // the picture processor's register image while the border runs
static s32 ppu_ready;       // the picture processor was initialised here
static s32 border_dirty;    // something the border picture depends on changed since the last render

// --- picture processor --------------------------------------------------------

static void ppu(u16 address, u8 value) {
  sfc_ppu_write(address, value);
  border_dirty = 1;
}

static void ppu_bytes(u16 address, const u8 *bytes, s32 count) {
  for (s32 i = 0; i < count; i++) ppu(address, bytes[i]);
}

// VRAM word pairs from the buffer, the address incrementing after each high byte.
static void ppu_vram_words(u8 address_high, const u8 *bytes, s32 pairs) {
  ppu(SFC_REG_VMAIN, 0x80);
  ppu(SFC_REG_VMADDL, 0);
  ppu(SFC_REG_VMADDH, address_high);
  for (s32 i = 0; i < pairs; i++) {
    ppu(SFC_REG_VMDATAL, bytes[2 * i]);
    ppu(SFC_REG_VMDATAH, bytes[2 * i + 1]);
  }
}

// Initialises (first time) or resets the picture processor and programs the
// border screen: mode 1, BG1 alone with its map at word 0 and tiles at word
// $1000, no colour math, and a default colour ramp in colour RAM.
static void ppu_program() {
  if (!register_page) return;
  sfc_io_page = register_page;
  if (!ppu_ready) {
    if (sfc_ppu_init()) {
      sfc_ppu_close();
      return;
    }
    ppu_ready = 1;
  } else {
    sfc_ppu_reset();
  }
  static const u16 setup[][2] = {
    {SFC_REG_INIDISP, 0x0F}, {SFC_REG_BGMODE, 0x01}, {SFC_REG_BG1SC, 0x00}, {SFC_REG_BG12NBA, 0x01},
    {SFC_REG_VMAIN, 0x80},   {SFC_REG_TM, 0x01},     {SFC_REG_TS, 0x00},    {SFC_REG_CGWSEL, 0x30},
    {SFC_REG_CGADSUB, 0x00}, {SFC_REG_COLDATA, 0xE0}, {SFC_REG_VMADDL, 0x00}, {SFC_REG_VMADDH, 0x00},
    {SFC_REG_CGADD, 0x00},
  };
  for (const auto &w : setup) ppu(w[0], (u8)w[1]);
  for (s32 i = 0; i < 256; i++) {
    u32 c = (u32)(8 * ((i >> 4) & 3)) | (u32)(8 * ((i >> 2) & 3)) << 5 | (u32)(8 * (i & 3)) << 10;
    ppu(SFC_REG_CGDATA, (u8)c);
    ppu(SFC_REG_CGDATA, (u8)(c >> 8));
  }
}

// A state load can switch the border model on in a session that opened
// without it; the picture processor is then brought up on first use.
static s32 ppu_available() {
  if (!ppu_ready && (gb_model_flags & GB_MODEL_SGB)) ppu_program();
  return ppu_ready;
}

// --- lifecycle ---------------------------------------------------------------

s32 sgb_open() {
  ppu_ready = 0;
  sgb_transfer_buffer = (u8 *)mem_alloc_zeroed(SGB_TRANSFER_BYTES);
  register_page = (u8 *)mem_alloc_zeroed(SFC_IO_PAGE_SIZE);
  if (!sgb_transfer_buffer || !register_page) {
    mem_free(&sgb_transfer_buffer);
    mem_free(&register_page);
    return -1;
  }
  sgb_reset();
  return 0;
}

void sgb_reset() {
  if (!(gb_model_flags & GB_MODEL_SGB)) return;
  if (sgb_transfer_buffer) mem_fill(sgb_transfer_buffer, 0, SGB_TRANSFER_BYTES);
  mem_fill(packet_buffer, 0, sizeof packet_buffer);
  packet_count = 0;
  sgb_mask_frames = 0;
  mem_fill(sgb_palette_store, 0, sizeof sgb_palette_store);
  mem_fill(sgb_attribute_map, 0, sizeof sgb_attribute_map);
  mem_fill(sgb_attribute_files, 0, sizeof sgb_attribute_files);
  if (register_page) mem_fill(register_page, 0, SFC_IO_PAGE_SIZE);
  ppu_program();
}

void sgb_close() {
  if (ppu_ready) {
    sfc_ppu_close();
    ppu_ready = 0;
  }
  if (sfc_io_page == register_page) sfc_io_page = nullptr;
  mem_free(&register_page);
  mem_free(&sgb_transfer_buffer);
  packet_count = 0;
}

// --- commands ----------------------------------------------------------------

// Palettes a and b from one packet: a gets bytes 1-8, b colours 1-3 from bytes
// 9-14; both share colour 0 from bytes 1-2. Colours 1-3 are mirrored into the
// picture processor's colour RAM at 33 + 4 x palette.
static void set_palettes(s32 a, s32 b, const u8 *d) {
  gb_dmg_palette_set(a, d + 1);
  gb_dmg_palette_set(a + 4, d + 1);
  if (ppu_available()) {
    ppu(SFC_REG_CGADD, (u8)(4 * a + 33));
    ppu_bytes(SFC_REG_CGDATA, d + 3, 6);
  }
  gb_dmg_palette_set(b, d + 7);
  gb_dmg_palette_set(b + 4, d + 1);
  if (ppu_available()) {
    ppu(SFC_REG_CGADD, (u8)(4 * b + 33));
    ppu_bytes(SFC_REG_CGDATA, d + 9, 6);
  }
}

static void apply_attribute_file(s32 n) {
  const u8 *file = sgb_attribute_files + (n % SGB_ATTRIBUTE_FILES) * SGB_ATTRIBUTE_FILE_BYTES;
  u8 *cell = sgb_attribute_map;
  for (s32 i = 0; i < SGB_ATTRIBUTE_FILE_BYTES; i++) {
    u8 v = file[i];
    *cell++ = (u8)((v >> 2) & 0x30);
    *cell++ = (u8)(v & 0x30);
    *cell++ = (u8)((v & 0x0C) << 2);
    *cell++ = (u8)((v & 0x03) << 4);
  }
}

// One ATTR_BLK set: control, palettes, x1, y1, x2, y2 (cells). Every write
// goes through the map's own loop, so rectangles past the map are harmless.
static void attribute_block(const u8 *set) {
  u8 control = set[0], palettes = set[1];
  s32 x1 = set[2], y1 = set[3], x2 = set[4], y2 = set[5];
  for (s32 y = 0; y < SGB_MAP_ROWS; y++) {
    for (s32 x = 0; x < SGB_MAP_COLUMNS; x++) {
      u8 &cell = sgb_attribute_map[y * SGB_MAP_COLUMNS + x];
      if (x1 < x && x < x2 && y1 < y && y < y2) {
        if (control & 1) cell = (u8)((palettes & 3) << 4);
      } else if (x < x1 || x > x2 || y < y1 || y > y2) {
        if (control & 4) cell = (u8)(palettes & 0x30);
      } else {
        switch (control & 7) {
          case 1: cell = (u8)((palettes & 3) << 4); break;
          case 2: case 3: case 7: cell = (u8)((palettes & 0x0C) << 2); break;
          default: break;
        }
      }
    }
  }
}

static void attribute_line(u8 v) {
  s32 n = v & 0x1F;
  u8 value = (u8)((v >> 1) & 0x30);
  if (v & 0x80) {
    if (n >= SGB_MAP_COLUMNS) return;   // columns 20-31 lie past the map
    for (s32 y = 0; y < SGB_MAP_ROWS; y++) sgb_attribute_map[y * SGB_MAP_COLUMNS + n] = value;
  } else {
    if (n >= SGB_MAP_ROWS) return;      // rows 18-31 lie past the map
    for (s32 x = 0; x < SGB_MAP_COLUMNS; x++) sgb_attribute_map[n * SGB_MAP_COLUMNS + x] = value;
  }
}

static void attribute_division(u8 c, s32 n) {
  u8 before = (u8)((c & 0x0C) << 2), on = (u8)(c & 0x30), after = (u8)((c & 0x03) << 4);
  for (s32 y = 0; y < SGB_MAP_ROWS; y++) {
    for (s32 x = 0; x < SGB_MAP_COLUMNS; x++) {
      s32 k = (c & 0x40) ? x : y;
      sgb_attribute_map[y * SGB_MAP_COLUMNS + x] = k < n ? before : (k == n ? on : after);
    }
  }
}

static void transfer_capture() {
  if (sgb_transfer_buffer) gb_lcd_copy_bg_tiles(sgb_transfer_buffer);
  if (sgb_mask_frames < 50) sgb_mask_frames = 50;
}

// Runs command `command` on the gathered bytes d[0 .. size-1] (size a multiple
// of 16). Counts inside a packet are bounded by the bytes actually received.
static void execute(s32 command, const u8 *d, s32 size) {
  switch (command) {
    case SGB_CMD_PAL01: set_palettes(0, 1, d); break;
    case SGB_CMD_PAL23: set_palettes(2, 3, d); break;
    case SGB_CMD_PAL03: set_palettes(0, 3, d); break;
    case SGB_CMD_PAL12: set_palettes(1, 2, d); break;
    case SGB_CMD_ATTR_BLK:
    case SGB_CMD_ATTR_DIV: {
      sgb_mask_frames = 0;
      s32 sets = d[1];
      for (s32 i = 0; i < sets && 2 + 6 * i + 6 <= size; i++) {
        const u8 *set = d + 2 + 6 * i;
        if (command == SGB_CMD_ATTR_BLK) attribute_block(set);
        else attribute_division(set[0], set[1]);
      }
      break;
    }
    case SGB_CMD_ATTR_LIN: {
      sgb_mask_frames = 0;
      s32 lines = d[1];
      for (s32 i = 0; i < lines && 2 + i < size; i++) attribute_line(d[2 + i]);
      break;
    }
    case SGB_CMD_ATTR_CHR: sgb_mask_frames = 0; break;
    case SGB_CMD_PAL_SET:
      for (s32 p = 0; p < 4; p++) gb_dmg_palette_set(p, sgb_palette_store + (d[1 + 2 * p] & 0x7F) * 8);
      if (d[9] & 0x80) {
        sgb_mask_frames = 0;
        apply_attribute_file(d[9] & 0x3F);
      }
      break;
    case SGB_CMD_PAL_TRN:
      transfer_capture();
      if (sgb_transfer_buffer) mem_copy(sgb_palette_store, sgb_transfer_buffer, sizeof sgb_palette_store);
      break;
    case SGB_CMD_MLT_REQ: gb_set_multiplayer(d[1]); break;
    case SGB_CMD_CHR_TRN:
      transfer_capture();
      if (sgb_transfer_buffer && ppu_available()) ppu_vram_words((d[1] & 1) ? 0x18 : 0x10, sgb_transfer_buffer, 2048);
      break;
    case SGB_CMD_PCT_TRN:
      transfer_capture();
      if (sgb_transfer_buffer && ppu_available()) {
        ppu_vram_words(0x00, sgb_transfer_buffer, 1024);
        ppu(SFC_REG_CGADD, 64);
        ppu_bytes(SFC_REG_CGDATA, sgb_transfer_buffer + 0x800, 128);
        ppu(SFC_REG_CGADD, 0);
        ppu_bytes(SFC_REG_CGDATA, sgb_transfer_buffer + 0x800, 2);
      }
      break;
    case SGB_CMD_ATTR_TRN:
      transfer_capture();
      if (sgb_transfer_buffer) mem_copy(sgb_attribute_files, sgb_transfer_buffer, sizeof sgb_attribute_files);
      break;
    case SGB_CMD_ATTR_SET:
      sgb_mask_frames = 0;
      apply_attribute_file(d[1] & 0x3F);
      break;
    case SGB_CMD_MASK_EN:
      sgb_mask_frames = 0;
      mem_fill(sgb_attribute_map, 0, sizeof sgb_attribute_map);
      if (d[1] == 1) sgb_mask_frames = 300;
      break;
    default: break;   // commands this unit does not act on
  }
}

void sgb_packet(const u8 packet[16]) {
  debug_trace("SGB command %02X: %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X\n",
              packet[0] >> 3, packet[0], packet[1], packet[2], packet[3], packet[4], packet[5], packet[6], packet[7],
              packet[8], packet[9], packet[10], packet[11], packet[12], packet[13], packet[14], packet[15]);
  if (packet_count >= SGB_MAX_PACKETS) packet_count = 0;
  mem_copy(packet_buffer + packet_count * SGB_PACKET_BYTES, packet, SGB_PACKET_BYTES);
  packet_count++;
  if (packet_count < (packet_buffer[0] & 7)) return;
  s32 size = packet_count * SGB_PACKET_BYTES;
  packet_count = 0;
  execute(packet_buffer[0] >> 3, packet_buffer, size);
}

// --- frame writer steps --------------------------------------------------------

s32 sgb_mask_tick() {
  if (sgb_mask_frames > 0) {
    sgb_mask_frames--;
    return 1;
  }
  return 0;
}

void sgb_apply_attributes(u8 *frame) {
  if (!frame) return;
  for (s32 cy = 0; cy < SGB_MAP_ROWS; cy++) {
    for (s32 cx = 0; cx < SGB_MAP_COLUMNS; cx++) {
      u8 value = sgb_attribute_map[cy * SGB_MAP_COLUMNS + cx];
      u8 *block = frame + (16 + 8 * cy) * GB_PICTURE_PITCH + 16 + 8 * cx;
      for (s32 y = 0; y < 8; y++) {
        u8 *row = block + y * GB_PICTURE_PITCH;
        for (s32 x = 0; x < 8; x++) row[x] = (u8)((row[x] & 0xCF) | value);
      }
    }
  }
}

void sgb_draw_border(FrameTarget *target) {
  if (!ppu_available()) return;
  sfc_io_page = register_page;
  s32 skip = frontend_frame_skip;
  frontend_frame_skip = -1;
  // The border changes only through this unit's own register writes and the
  // picture processor's layer options, so an unchanged border keeps the
  // picture of the last render.
  static s32 options_seen[OPT_SFC_DISPLAY_MODE - OPT_SFC_DISPLAY_BG1 + 1];
  for (s32 id = OPT_SFC_DISPLAY_BG1; id <= OPT_SFC_DISPLAY_MODE; id++) {
    s32 v = sfc_ppu_option_get(id);
    if (options_seen[id - OPT_SFC_DISPLAY_BG1] != v) {
      options_seen[id - OPT_SFC_DISPLAY_BG1] = v;
      border_dirty = 1;
    }
  }
  if (border_dirty) {
    sfc_ppu_render_frame();
    border_dirty = 0;
  }
  sfc_frame_out(target);
  frontend_frame_skip = skip;
}

// --- state ---------------------------------------------------------------------

namespace {
struct SgbScratch {
  u8 present;
  u8 attribute_map[SGB_MAP_CELLS];
  u8 attribute_files[SGB_ATTRIBUTE_FILES * SGB_ATTRIBUTE_FILE_BYTES];
  u8 palette_store[SGB_STORED_PALETTES * 8];
  s32 mask_frames, packet_count;
  u8 packets[SGB_MAX_PACKETS * SGB_PACKET_BYTES];
  u16 palettes[16];
};
SgbScratch sgb_scratch;

// The picture processor's globals are the border's while its section is read or written.
struct BorderPage {
  u8 *saved = sfc_io_page;
  BorderPage() { sfc_io_page = register_page; }
  ~BorderPage() { sfc_io_page = saved; }
};
}  // namespace

s32 sgb_state_save() {
  bool on = (gb_model_flags & GB_MODEL_SGB) && ppu_available();
  s32 e = stream_write_u8(on ? 1 : 0);
  if (!on) return e ? -1 : 0;
  e |= stream_write_block(sgb_attribute_map, sizeof sgb_attribute_map);
  e |= stream_write_block(sgb_attribute_files, sizeof sgb_attribute_files);
  e |= stream_write_block(sgb_palette_store, sizeof sgb_palette_store);
  e |= stream_write_u32((u32)sgb_mask_frames);
  e |= stream_write_u32((u32)packet_count);
  e |= stream_write_block(packet_buffer, sizeof packet_buffer);
  for (u16 colour : gb_dmg_palettes) e |= stream_write_u16(colour);
  BorderPage page;
  e |= sfc_ppu_state_save();
  return e ? -1 : 0;
}

s32 sgb_state_read() {
  SgbScratch &s = sgb_scratch;
  s.present = (u8)stream_read_u8();
  if (stream_failed() || s.present > 1) return -1;
  if (!s.present) return 0;
  if (stream_read_block(s.attribute_map, sizeof s.attribute_map) ||
      stream_read_block(s.attribute_files, sizeof s.attribute_files) ||
      stream_read_block(s.palette_store, sizeof s.palette_store))
    return -1;
  s.mask_frames = (s32)stream_read_u32();
  s.packet_count = (s32)stream_read_u32();
  if (stream_read_block(s.packets, sizeof s.packets)) return -1;
  for (u16 &colour : s.palettes) colour = (u16)(stream_read_u16() & 0x7FFF);
  if (stream_failed() || s.mask_frames < 0 || s.mask_frames > 300 || s.packet_count < 0 ||
      s.packet_count >= SGB_MAX_PACKETS)
    return -1;
  // Attribute values are palette numbers in bits 4-5.
  for (u8 &value : s.attribute_map) value &= 0x30;
  // Without the border model here the section is still read through, and not applied.
  ppu_available();
  BorderPage page;
  return sfc_ppu_state_read();
}

// A state without the border part leaves the border as it is.
void sgb_state_apply() {
  const SgbScratch &s = sgb_scratch;
  if (!s.present || !ppu_available()) return;
  mem_copy(sgb_attribute_map, s.attribute_map, sizeof sgb_attribute_map);
  mem_copy(sgb_attribute_files, s.attribute_files, sizeof sgb_attribute_files);
  mem_copy(sgb_palette_store, s.palette_store, sizeof sgb_palette_store);
  sgb_mask_frames = s.mask_frames;
  packet_count = s.packet_count;
  mem_copy(packet_buffer, s.packets, sizeof packet_buffer);
  mem_copy(gb_dmg_palettes, s.palettes, sizeof gb_dmg_palettes);
  BorderPage page;
  sfc_ppu_state_apply();
  border_dirty = 1;
}
