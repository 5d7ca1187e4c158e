// Frame output: the FrameTarget every frame writer fills, the video hook that
// the display back ends call once per presented frame, screen captures and the
// on-screen overlays ("REC.", "Pause", messages).
#pragma once
#include "frontend/types.h"

enum : u32 {
  FRAME_BOTTOM_UP = 0x1,
  FRAME_DOUBLE = 0x2,
  FRAME_SCANLINES = 0x4,     // with FRAME_DOUBLE: every second surface line undrawn
  FRAME_QUERY = 0x100,       // only answer whether this frame would be drawn
};

constexpr s32 PALETTE_CUBE_BASE = 10;   // 8-bit: index 10 + R + 6G + 36B, levels 0..5

struct FrameTarget {
  void *pixels;
  s32 width;
  s32 height;
  s32 pitch;            // bytes from one row to the next in memory
  s32 bits_per_pixel;   // 8, 16, 24 or 32 (15-bit surfaces say 16 with 5-5-5 masks)
  s32 palette_base;
  u32 red_mask;
  u32 green_mask;
  u32 blue_mask;
  u32 flags;
};

extern s32 frontend_frame_skip;   // option 1; -1 draws every frame
extern s32 capture_pending;
extern const char *osd_message;
extern s32 osd_message_frames;
extern s32 osd_shown[3];          // "REC.", "Pause", message drawn on the last drawn frame
extern const u16 osd_colours[4];
extern const u16 osd_erase_colours[4];

s32 frontend_frame_out(FrameTarget *target);   // 0 drawn, -1 skipped / nothing to draw

// Message texts are copied, so callers may pass texts that do not outlive the call.
void osd_show_message(const char *text);        // 100 frames
void osd_show_message_once(const char *text);   // one frame
void osd_reset();

s32 capture_arm();
s32 capture_write_bmp_header(const FrameTarget *target);
s32 capture_write(const FrameTarget *target);   // the whole BMP of a drawn target to capture_file_name

// Shared helpers for frame writers.
// Shift that moves a 5-bit component to the top of a mask (may be negative: shift right).
s32 frame_mask_shift(u32 mask);
u32 frame_pack_rgb5(const FrameTarget *target, u32 r5, u32 g5, u32 b5);   // 0..31 each -> surface pixel
extern const u8 frame_cube_level[32];   // 5-bit component -> cube level 0..5
u8 *frame_row(const FrameTarget *target, s32 surface_row);   // honours FRAME_BOTTOM_UP
