// The ".snd" sound-log player: replays register writes into one sound chip.
#pragma once
#include "frontend/types.h"
#include "frontend/sound.h"

s32 sound_log_open();
void sound_log_run();
void sound_log_close();
s32 sound_log_sound_mix(SampleRecord *record);
