// The sound unit is not built yet: the player refuses to open.
#include "sfc/spc_player.h"

s32 spc_player_open() { return -1; }
void spc_player_run() {}
