// The ".spc" sound-dump player: runs only the Super Famicom sound unit. Its
// samples come from sfc_sound_mix.
#pragma once
#include "frontend/types.h"

s32 spc_player_open();
void spc_player_run();
