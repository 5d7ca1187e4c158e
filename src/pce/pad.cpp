// Pad words are kept inverted: a 0 bit reads as a pressed button.
#include "pce/pad.h"
#include "frontend/stream.h"

static u32 pad_words[5];
static u8 pad_sel;
static u8 pad_port;
static u8 pad_phase[5];
static s32 pad_multitap;
static s32 pad_six_button;

void pce_pad_init() {
  for (s32 i = 0; i < 5; i++) { pad_words[i] = 0; pad_phase[i] = 0; }
  pad_sel = 0;
  pad_port = 0;
  pad_multitap = 0;
  pad_six_button = 0;
}

void pce_pad_write(u8 value) {
  // SEL has to go from 0 to 1 to step the port, so holding it high over several writes steps once.
  // The step also runs with the multitap off, when pce_pad_read uses pad 0 regardless.
  if (pad_sel == 0 && (value & PCE_PAD_SEL)) pad_port = (u8)((pad_port + 1) % 5);
  pad_sel = value & PCE_PAD_SEL;
  // CLR acts on each write that carries it, not on an edge. It is handled after the SEL step, so
  // writing 3 still ends on port 0.
  if (value & PCE_PAD_CLR) {
    for (s32 i = 0; i < 5; i++) pad_phase[i] ^= 1;
    pad_port = 0;
  }
}

u8 pce_pad_read() {
  s32 p = pad_multitap ? pad_port : 0;
  u32 word = pad_words[p];
  if (pad_six_button && pad_phase[p]) {
    if (pad_sel == 0) return (u8)(0xD0 | ((word >> 8) & 0xF));
    // In the flipped phase a read with SEL high has its low four bits at 0, as if all four
    // directions were held.
    return 0xD0;
  }
  if (pad_sel == 0) return (u8)(0xD0 | (word & 0xF));
  // Moves word bits 4, 7, 5 and 6 into result bits 0 to 3. With bit 7 alone pressed, result bit 1
  // is 0 and the read gives 0xDD.
  return (u8)(0xD0 | ((word >> 4) & 1) | (((word >> 7) & 1) << 1) | (((word >> 5) & 1) << 2) |
              (((word >> 6) & 1) << 3));
}

void pce_pad_input(const u32 words[5]) {
  for (s32 i = 0; i < 5; i++) pad_words[i] = ~words[i];
}

s32 pce_pad_option_get(s32 option) {
  if (option == 10) return pad_multitap;
  if (option == 11) return pad_six_button;
  return 0;
}

void pce_pad_option_set(s32 option, s32 value) {
  if (option == 10) pad_multitap = value ? 1 : 0;
  if (option == 11) pad_six_button = value ? 1 : 0;
}

s32 pce_pad_state_parse() { return stream_expect_tag("PC-Engine Pad") ? -1 : 0; }
s32 pce_pad_state_save() { return stream_write_tag("PC-Engine Pad") ? -1 : 0; }

s32 pce_pad_extra_save() {
  s32 result = stream_write_u8(pad_sel) | stream_write_u8(pad_port);
  for (u8 phase : pad_phase) result |= stream_write_u8(phase);
  return result ? -1 : 0;
}

s32 pce_pad_extra_parse(PcePadExtra *out) {
  out->sel = (u8)stream_read_u8();
  out->port = (u8)stream_read_u8();
  for (u8 &phase : out->phase) phase = (u8)stream_read_u8();
  // The port indexes pad_words in pce_pad_read, so a loaded value above 4 must be refused.
  if (stream_failed() || (out->sel & ~PCE_PAD_SEL) || out->port > 4) return -1;
  for (u8 phase : out->phase)
    if (phase > 1) return -1;
  return 0;
}

void pce_pad_extra_apply(const PcePadExtra *in) {
  pad_sel = in->sel;
  pad_port = in->port;
  for (s32 i = 0; i < 5; i++) pad_phase[i] = in->phase[i];
}
