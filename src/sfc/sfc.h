// Entry points of the Super Famicom system, called by the command loop's dispatch.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"
#include "frontend/sound.h"
#include "frontend/input.h"

s32 sfc_open();
void sfc_run();
void sfc_soft_reset();
void sfc_hard_reset();
s32 sfc_state_load();
s32 sfc_state_save();
void sfc_close();
s32 sfc_frame_out(FrameTarget *target);
s32 sfc_sound_mix(SampleRecord *record);
void sfc_input(InputRecord *record);
s32 sfc_option_get(s32 option);
s32 sfc_option_set(s32 option, s32 value);
char *sfc_info_text(char *buffer);
