// Super Game Boy: command packets gathered from P1, four picture palettes, the
// 20 x 18 attribute map and its stored files, the picture mask, and the border
// drawn by the Super Famicom picture processor, which this unit borrows.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"

// Command numbers (first packet byte >> 3); the low three bits are the packet count.
enum : u8 {
  SGB_CMD_PAL01 = 0x00,
  SGB_CMD_PAL23 = 0x01,
  SGB_CMD_PAL03 = 0x02,
  SGB_CMD_PAL12 = 0x03,
  SGB_CMD_ATTR_BLK = 0x04,
  SGB_CMD_ATTR_LIN = 0x05,
  SGB_CMD_ATTR_DIV = 0x06,
  SGB_CMD_ATTR_CHR = 0x07,
  SGB_CMD_PAL_SET = 0x0A,
  SGB_CMD_PAL_TRN = 0x0B,
  SGB_CMD_MLT_REQ = 0x11,
  SGB_CMD_CHR_TRN = 0x13,
  SGB_CMD_PCT_TRN = 0x14,
  SGB_CMD_ATTR_TRN = 0x15,
  SGB_CMD_ATTR_SET = 0x16,
  SGB_CMD_MASK_EN = 0x17,
};

constexpr s32 SGB_MAP_COLUMNS = 20;
constexpr s32 SGB_MAP_ROWS = 18;
constexpr s32 SGB_MAP_CELLS = SGB_MAP_COLUMNS * SGB_MAP_ROWS;   // 360
constexpr s32 SGB_ATTRIBUTE_FILES = 45;
constexpr s32 SGB_ATTRIBUTE_FILE_BYTES = 90;
constexpr s32 SGB_STORED_PALETTES = 128;
constexpr s32 SGB_PACKET_BYTES = 16;
constexpr s32 SGB_MAX_PACKETS = 7;
constexpr s32 SGB_TRANSFER_BYTES = 8192;

// Visible for the tests and the frame writer.
extern u8 sgb_attribute_map[SGB_MAP_CELLS];   // palette number x 16 per 8 x 8 cell
extern u8 sgb_attribute_files[SGB_ATTRIBUTE_FILES * SGB_ATTRIBUTE_FILE_BYTES];
extern u8 sgb_palette_store[SGB_STORED_PALETTES * 8];
extern s32 sgb_mask_frames;
extern u8 *sgb_transfer_buffer;

s32 sgb_open();                          // -1 when memory runs out
void sgb_reset();                        // only with the border model
void sgb_close();
void sgb_packet(const u8 packet[16]);    // one complete packet from P1
s32 sgb_mask_tick();                     // 1 while the picture is blanked (counts down)
void sgb_apply_attributes(u8 *frame);    // palette numbers into bits 4-5 of the picture bytes
void sgb_draw_border(FrameTarget *target);

// The Super Game Boy's part of the "GAMEBOY Extra" section, last in the file:
// u8 1 when the border model runs (else u8 0 and nothing more); then the
// attribute map (360 bytes), the attribute files (4050), the stored palettes
// (1024), u32 mask frames, u32 packets gathered, the packet buffer (112),
// the 16 u16 picture palette colours, and the border's picture-processor
// section ("SUPER FAMICOM Video"). Read parses into scratch; apply puts it in place.
s32 sgb_state_save();
s32 sgb_state_read();
void sgb_state_apply();
