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

// The window around the menus and dialogs drawn in it: a box on the screen.
struct WindowBox {
  s32 x, y, w, h;
};
// While the controls need more room than the window has, the window grows from
// its own box to hold `need_w` x `need_h` (never below its own size), within the
// screen's usable area: no bigger than it, and moved back inside when growing
// would reach past its right or bottom edge.
WindowBox controls_window_box(const WindowBox &own, s32 need_w, s32 need_h, const WindowBox &screen);
// The picture in a window grown around it: the window's own size scaled by the
// largest whole factor that fits (shrunk to fit when even 1 does not), centred,
// so the picture keeps the shape and sharpness it had.
WindowBox picture_box(s32 own_w, s32 own_h, s32 window_w, s32 window_h);

// Sound: sample pairs per frame at 100 %, the queue size above which a push
// waits (the buffer less three frames of room, in bytes), and the pairs one
// push asks for at a speed in per cent.
s32 sound_frame_samples(s32 rate);
u32 sound_queue_limit_bytes(s32 rate, s32 buffer_frames);
s32 sound_request_samples(s32 rate, s32 speed_percent);
