// Super Game Boy hooks. The border and the command set come later; until then
// complete packets are traced and dropped and the picture is never masked.
#include "gb/sgb.h"
#include "frontend/helpers.h"

s32 sgb_open() { return 0; }
void sgb_reset() {}
void sgb_close() {}
void sgb_packet(const u8 packet[16]) { debug_trace("SGB command %02X\n", packet[0] >> 3); }
s32 sgb_mask_tick() { return 0; }
void sgb_apply_attributes(u8 *) {}
void sgb_draw_border(FrameTarget *) {}
