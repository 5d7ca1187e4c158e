// Entry points of the built-in games system, called by the command loop's dispatch.
#pragma once
#include "frontend/types.h"
#include "frontend/frame.h"
#include "frontend/sound.h"
#include "frontend/input.h"

s32 games_open();
void games_run();
void games_soft_reset();
void games_hard_reset();
s32 games_state_load();
s32 games_state_save();
void games_close();
s32 games_frame_out(FrameTarget *target);
s32 games_sound_mix(SampleRecord *record);
void games_input(InputRecord *record);
s32 games_option_get(s32 option);
s32 games_option_set(s32 option, s32 value);
char *games_info_text(char *buffer);
