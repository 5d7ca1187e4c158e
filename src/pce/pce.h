// Entry points of the PC-Engine system, called by the command loop's dispatch.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"
#include "frontend/sound.h"
#include "frontend/input.h"

s32 pce_open();
void pce_run();
void pce_soft_reset();
void pce_hard_reset();
s32 pce_state_load();
s32 pce_state_save();
void pce_close();
s32 pce_frame_out(FrameTarget *target);
s32 pce_sound_mix(SampleRecord *record);
void pce_input(InputRecord *record);
s32 pce_option_get(s32 option);
s32 pce_option_set(s32 option, s32 value);
char *pce_info_text(char *buffer);

// Writes the sound chip's section of a ".snd" log header (after the magic and system code).
s32 pce_sound_log_header();
