// Expansion sound of the mappers. The register images are kept so that the
// games' writes land somewhere; the channels themselves add nothing yet.
#include "fc/apu.h"
#include "frontend/helpers.h"

static u8 vrc6_registers[3][4];

void fc_expansion_sound_init() { mem_fill(vrc6_registers, 0, sizeof vrc6_registers); }

void fc_vrc6_sound_write(u16 address, u8 value) {
  s32 unit = ((address >> 12) & 0xF) - 9;
  if (unit >= 0 && unit < 3) vrc6_registers[unit][address & 3] = value;
}

void fc_expansion_sound_mix(s32 *, s32, s32, s32) {}
