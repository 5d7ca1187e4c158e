// The SDL display's arithmetic, apart from SDL: from the display settings and
// the picture size, the surface the frame writers fill (size, pitch, depth,
// masks, flags), the window's client size, the 8-bit palette, and the sound
// queue's sizes. Pure functions, tested on their own.
#pragma once
#include "frontend/frame.h"
#include "frontend/types.h"

struct DisplayChoice {
  s32 depth;           // DisplayDepth: 8, 15, 16, 24 or 32
  s32 screen_size;     // DisplayScreenSize: 1 single, 2 double, 3 double with scanlines
  s32 stretch;         // DisplayStretch
  s32 full_screen;     // DisplayScreenMode 1
  s32 resolution;      // DisplayResolution: full-screen width (height = width x 3 / 4)
  s32 window_width;    // WindowWidth / WindowHeight: the resizable window's size
  s32 window_height;
};

struct DisplayLayout {
  FrameTarget target;  // everything but pixels
  s32 bytes_per_pixel; // of the memory surface
  s32 client_width;    // windowed: the client area the window gets
  s32 client_height;
  s32 resizable;
  s32 logical_width;   // full screen: the 4:3 area the surface is scaled to (0 windowed)
  s32 logical_height;
};

s32 display_choice_valid(const DisplayChoice &choice);   // 1 when the depth and resolution are known ones
DisplayLayout display_layout(const DisplayChoice &choice, s32 source_width, s32 source_height, s32 svexo);
// The SVEXO tint: green narrowed to green AND (green >> 2), blue to blue AND (blue >> 1).
void display_tint_masks(FrameTarget *target);
// The 8-bit palette as 0xAARRGGBB: the colour cube at 10..225, black elsewhere;
// tinted when built while the SVEXO mode is on.
void display_build_palette(u32 palette[256], s32 svexo);

// Sound: sample pairs per frame at 100 %, the queue size above which a push
// waits (the buffer less three frames of room, in bytes), and the pairs one
// push asks for at a speed in per cent.
s32 sound_frame_samples(s32 rate);
u32 sound_queue_limit_bytes(s32 rate, s32 buffer_frames);
s32 sound_request_samples(s32 rate, s32 speed_percent);
