// Entry points of the Game Boy system, called by the command loop's dispatch.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"
#include "frontend/sound.h"
#include "frontend/input.h"

s32 gb_open();
void gb_run();
void gb_soft_reset();
void gb_hard_reset();
s32 gb_state_load();
s32 gb_state_save();
void gb_close();
s32 gb_frame_out(FrameTarget *target);
s32 gb_sound_mix(SampleRecord *record);
void gb_input(InputRecord *record);
s32 gb_option_get(s32 option);
s32 gb_option_set(s32 option, s32 value);
char *gb_info_text(char *buffer);

// End of an emulated frame: present, sound frame step, cartridge clock.
void gb_end_frame();
// Ticks since the last frame ended; a frame that is two periods overdue ends
// without V-blank (a program that keeps restarting the LCD never reaches it).
extern s32 gb_ticks_since_frame;
constexpr s32 GB_FRAME_OVERDUE_TICKS = 2 * 154 * 12;

// Writes the sound chip's section of a ".snd" log header (after the magic and system code).
s32 gb_sound_log_header();
