// Super Game Boy hooks: packets gathered from P1, the picture mask, the
// attribute palettes and the border. The border and its commands are not built
// yet: packets are accepted and dropped, nothing is masked or drawn.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"

s32 sgb_open();
void sgb_reset();
void sgb_close();
void sgb_packet(const u8 packet[16]);
s32 sgb_mask_tick();
void sgb_apply_attributes(u8 *frame);
void sgb_draw_border(FrameTarget *target);
