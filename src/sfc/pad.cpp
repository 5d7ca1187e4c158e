// Super Famicom pads: serial ports, automatic-read registers and the
// "SUPER FAMICOM Pad" state section.
#include "sfc/pad.h"

#include "frontend/input.h"
#include "frontend/stream.h"
#include "sfc/bus.h"

u16 sfc_pad_word[4];
u32 sfc_pad_serial_count[4];

static const char PAD_TAG[] = "SUPER FAMICOM Pad";

// The serial order of the console's buttons: B, Y, Select, Start, Up, Down,
// Left, Right, A, X, L, R.
static const u16 SERIAL_ORDER[12] = {
  PAD_B2, PAD_B5, PAD_SELECT, PAD_RUN, PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT, PAD_B1, PAD_B6, PAD_L, PAD_R,
};

// Automatic read: the low register holds A X L R in bits 7-4, the high one
// B Y Select Start Up Down Left Right in bits 7-0.
static u8 auto_low(u16 word) {
  return (u8)((word & PAD_B1 ? 0x80 : 0) | (word & PAD_B6 ? 0x40 : 0) | (word & PAD_L ? 0x20 : 0) |
              (word & PAD_R ? 0x10 : 0));
}
static u8 auto_high(u16 word) {
  u8 bits = 0;
  for (s32 i = 0; i < 8; i++)
    if (word & SERIAL_ORDER[i]) bits |= (u8)(0x80 >> i);
  return bits;
}

u8 sfc_pad_read(u16 address) {
  if (address == SFC_REG_JOYSER0 || address == SFC_REG_JOYSER1) {
    s32 port = address - SFC_REG_JOYSER0;
    u32 n = sfc_pad_serial_count[port];
    if (n >= 12) return 1;
    sfc_pad_serial_count[port] = n + 1;
    return (sfc_pad_word[port] & SERIAL_ORDER[n]) ? 1 : 0;
  }
  if (address >= SFC_REG_JOY1L && address <= SFC_REG_JOY4H) {
    u16 word = sfc_pad_word[(address - SFC_REG_JOY1L) / 2];
    u8 bits = (address & 1) ? auto_high(word) : auto_low(word);
    return (u8)(bits | sfc_io_page[address]);
  }
  return sfc_io_page[address];
}

void sfc_pad_write(u16 address, u8 value) {
  if (address == SFC_REG_JOYSER0 && (value & 1))
    for (u32 &count : sfc_pad_serial_count) count = 0;
  sfc_io_page[address] = value;
}

s32 sfc_pad_init() {
  sfc_pad_reset();
  return 0;
}

void sfc_pad_reset() {
  for (s32 i = 0; i < 4; i++) {
    sfc_pad_serial_count[i] = 0;
    sfc_pad_word[i] = 0;
  }
}

s32 sfc_pad_state_save() {
  if (stream_write_tag(PAD_TAG)) return -1;
  for (u32 count : sfc_pad_serial_count) stream_write_u32(count);
  for (u16 word : sfc_pad_word) stream_write_u16(word);
  return 0;
}

s32 sfc_pad_state_load() {
  if (stream_expect_tag(PAD_TAG)) return -1;
  for (u32 &count : sfc_pad_serial_count) count = stream_read_u32();
  for (u16 &word : sfc_pad_word) word = (u16)stream_read_u16();
  return 0;
}
