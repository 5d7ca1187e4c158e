// Entry points of the Famicom system, called by the command loop's dispatch.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"
#include "frontend/sound.h"
#include "frontend/input.h"

s32 fc_open();
void fc_run();
void fc_soft_reset();
void fc_hard_reset();
s32 fc_state_load();
s32 fc_state_save();
void fc_close();
s32 fc_frame_out(FrameTarget *target);
s32 fc_sound_mix(SampleRecord *record);
void fc_input(InputRecord *record);
s32 fc_option_get(s32 option);
s32 fc_option_set(s32 option, s32 value);
char *fc_info_text(char *buffer);

// Writes the sound chip's section of a ".snd" log header (after the magic and system code).
s32 fc_sound_log_header();
