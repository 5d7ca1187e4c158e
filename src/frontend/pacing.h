// The per-frame host callback: adapts the display to the picture size, presents,
// pushes sound, polls input, pumps messages and holds the chosen speed by sleeping
// when ahead and raising the frame skip when behind. Also the cursor countdown and
// the main window's key handlers. Called once per emulated frame by every system.
#pragma once
#include "frontend/types.h"

extern s32 host_source_width;     // last picture size, width rounded up to a multiple of 4
extern s32 host_source_height;
extern s32 host_speed_percent;    // NormalSpeed, TurboSpeed or SVEXOSpeed for this frame
extern s32 host_turbo;            // toggled by the turbo hotkey
extern s32 host_svexo_mode;       // toggled by the SVEXO hotkey
extern s32 host_pace_error_us;    // lateness: positive behind, negative ahead; waits subtract their time
extern s32 host_skipped_frames;   // frames not drawn since the last one-second mark (counted by the display)

s32 host_frame_done(s32 width, s32 height);   // 0
void host_set_source_size(s32 width, s32 height);
void host_frame_pace();
s32 host_drawn_rate();                        // frames drawn in the last measured second

void host_window_restore();   // the main window back to the stored left and top

constexpr s32 CURSOR_HIDE_FRAMES = 60;
void host_cursor_show();   // mouse activity: show it and restart the countdown
void host_cursor_tick();   // once per frame: hides it when the countdown ends

// Main window key handlers (key codes are Windows virtual-key numbers).
void host_on_key_down(s32 key);       // D raises the debug event
void host_on_sys_key_down(s32 key);   // Alt+Enter toggles full screen through the apply step
void host_on_key_up(s32 key);

void pacing_reset();   // back to the start-up state (tests)
