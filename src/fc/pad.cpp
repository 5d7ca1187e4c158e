// Pads: serial shift-out, strobe, microphone and the "FAMICOM Pad" section.
#include "fc/pad.h"
#include "fc/fc.h"
#include "fc/memory.h"
#include "frontend/stream.h"

// Latches both pads' buttons from the input record and hands them out one bit per port read,
// lowest bit first. Each pad has its own read position, which a strobe sets back to the start.
// State loading goes through scratch, so a short or foreign section changes nothing live.
static u8 pad1_bits, pad2_bits;
static s32 pad1_index, pad2_index, pad_strobe, pad_mic;
static struct {
  u8 pad1_bits, pad2_bits;
  s32 pad1_index, pad2_index, pad_strobe;
} scratch;

s32 fc_pad_init() { return fc_pad_reset(); }

s32 fc_pad_reset() {
  pad1_bits = pad2_bits = 0;
  pad1_index = pad2_index = pad_strobe = 0;
  return 0;
}

void fc_input(InputRecord *record) {
  InputRecord used;
  netplay_exchange_pads(record, &used);
  pad1_bits = (u8)used.pad[0];
  pad2_bits = (u8)used.pad[1];
  // Kept apart from the button bits and not saved in the state, as each fc_input call sets it
  // afresh.
  pad_mic = used.pad[0] & PAD_B5;
}

// Buttons 0x05 read as 0x81, 0x80, 0x81 without the microphone. The position wraps after eight
// reads.
u8 fc_pad_read(u16 address) {
  if (address == FC_REG_JOY1) {
    u8 value = (u8)(((pad1_bits >> pad1_index) & 1) | (pad_mic ? 4 : 0) | 0x80);
    pad1_index = (pad1_index + 1) & 7;
    return value;
  }
  u8 value = (u8)(((pad2_bits >> pad2_index) & 1) | 0x80);
  pad2_index = (pad2_index + 1) & 7;
  return value;
}

// Only a 1 followed directly by a 0 rewinds both pads.
void fc_pad_write(u16, u8 value) {
  if (pad_strobe == 1) {
    if (value == 0) pad1_index = pad2_index = 0;
    pad_strobe = 0;
  }
  if (pad_strobe == 0 && value == 1) pad_strobe = 1;
}

static const char PAD_TAG[] = "FAMICOM Pad";

s32 fc_pad_state_save() {
  if (stream_write_tag(PAD_TAG)) return -1;
  stream_write_u8(pad1_bits);
  stream_write_u8(pad2_bits);
  stream_write_u32((u32)pad1_index);
  stream_write_u32((u32)pad2_index);
  return stream_write_u32((u32)pad_strobe);
}

s32 fc_pad_state_load() {
  if (stream_expect_tag(PAD_TAG)) return -1;
  u8 bytes[14];
  if (stream_read_block(bytes, 14)) return -1;
  scratch.pad1_bits = bytes[0];
  scratch.pad2_bits = bytes[1];
  // Masking keeps the shift in fc_pad_read within the byte: a stored 9 becomes 1.
  scratch.pad1_index = bytes[2] & 7;
  scratch.pad2_index = bytes[6] & 7;
  scratch.pad_strobe = bytes[10] == 1 ? 1 : 0;
  return 0;
}

void fc_pad_state_apply() {
  pad1_bits = scratch.pad1_bits;
  pad2_bits = scratch.pad2_bits;
  pad1_index = scratch.pad1_index;
  pad2_index = scratch.pad2_index;
  pad_strobe = scratch.pad_strobe;
}
