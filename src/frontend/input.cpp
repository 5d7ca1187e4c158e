#include "frontend/input.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/ops.h"
#include "fc/fc.h"
#include "games/games.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "sfc/sfc.h"

s32 netplay_role = NETPLAY_OFF;

void frontend_input(InputRecord *record) {
  switch (frontend_system_type) {
    case SYSTEM_GAMES: games_input(record); break;
    case SYSTEM_PCE: pce_input(record); break;
    case SYSTEM_FC: fc_input(record); break;
    case SYSTEM_GB: gb_input(record); break;
    case SYSTEM_SFC: sfc_input(record); break;
  }
}

void netplay_reset() { netplay_role = NETPLAY_OFF; }

s32 netplay_receive(s32) { return 0; }

void netplay_send_pad(u32, u32) {}

void netplay_exchange_pads(const InputRecord *local, InputRecord *out) {
  *out = *local;
  netplay_receive(0);
  if (out->flags & INPUT_RESET) frontend_post_soft_reset();
}
