// The SPC700's page-0 registers $F0-$FF (control, DSP address and data, the four
// ports, timer targets and counters) and the DSP register file with the side
// effects of its writes. The core hands every page-0 access here.
#include "sfc/apu/apu.h"
#include "frontend/helpers.h"

u8 sfc_dsp_regs[128];
u32 sfc_dsp_prev_non;

u8 spc700_io_read(u32 address) {
  address &= 0xFF;
  switch (address) {
    case SPC_REG_DSP_DATA_F3: return sfc_dsp_read(spc_ram[SPC_REG_DSP_ADDR_F2] & 0x7F);
    case SPC_REG_COUNTER0_FD: case SPC_REG_COUNTER0_FD + 1: case SPC_REG_COUNTER0_FD + 2: {
      // Reading a counter clears it.
      u8 value = spc_ram[address];
      spc_ram[address] = 0;
      return value;
    }
    default: return spc_ram[address];
  }
}

void spc700_io_write(u32 address, u8 value) {
  address &= 0xFF;
  if (address < SPC_REG_CONTROL_F1) {
    spc_ram[address] = value;
    return;
  }
  switch (address) {
    case SPC_REG_CONTROL_F1: {
      u8 old = spc_ram[SPC_REG_CONTROL_F1];
      // A timer restarts only when its enable bit goes from 0 to 1.
      for (s32 n = 0; n < 3; n++) {
        if (!(old & (1 << n)) && (value & (1 << n))) {
          spc_ram[SPC_REG_COUNTER0_FD + n] = 0;
          spc_timer_stage[n] = 0;
        }
      }
      if (value & 0x10) spc_ram[0xF4] = spc_ram[0xF5] = 0;
      if (value & 0x20) spc_ram[0xF6] = spc_ram[0xF7] = 0;
      sfc_apu_map_boot(value & 0x80);
      spc_ram[SPC_REG_CONTROL_F1] = value;
      break;
    }
    case SPC_REG_DSP_ADDR_F2:
      spc_ram[SPC_REG_DSP_ADDR_F2] = value;
      spc_ram[SPC_REG_DSP_DATA_F3] = sfc_dsp_regs[value & 0x7F];
      break;
    case SPC_REG_DSP_DATA_F3:
      sfc_dsp_write(spc_ram[SPC_REG_DSP_ADDR_F2] & 0x7F, value);
      spc_ram[SPC_REG_DSP_DATA_F3] = value;
      break;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7:
      // Output latches: the SPC700 cannot read back what it wrote here.
      spc_port_out[address - 0xF0] = value;
      break;
    case 0xFA: case 0xFB: case 0xFC:
      spc_ram[address] = value;
      break;
    default:   // $F8, $F9 and the read-only counters $FD-$FF
      debug_trace("APU Unexpected Write %04X <- %02X", (unsigned)address, (unsigned)value);
      spc_port_out[address - 0xF0] = value;
      break;
  }
}

void sfc_apu_map_boot(s32 flag) {
  if (flag && spc_boot_unmapped) {
    mem_copy(spc_boot_shadow, spc_ram + 0xFFC0, 64);
    mem_copy(spc_ram + 0xFFC0, spc_boot_program, 64);
    spc_boot_unmapped = 0;
  } else if (!flag && !spc_boot_unmapped) {
    mem_copy(spc_ram + 0xFFC0, spc_boot_shadow, 64);
    spc_boot_unmapped = 1;
  }
}

u8 sfc_dsp_read(u32 reg) {
  reg &= 0x7F;
  u8 value = sfc_dsp_regs[reg];
  if (reg == DSP_ENDX_7C) sfc_dsp_regs[reg] = 0;
  return value;
}

// The voice's start and loop addresses from its sample-directory entry.
static void load_directory(s32 voice, u8 srcn) {
  u32 entry = (sfc_dsp_regs[DSP_DIR_5D] * 256u + srcn * 4u) & 0xFFFF;
  DspVoice &v = sfc_dsp_voices[voice];
  v.start = (u16)(spc_ram[entry] | (spc_ram[(entry + 1) & 0xFFFF] << 8));
  v.loop = (u16)(spc_ram[(entry + 2) & 0xFFFF] | (spc_ram[(entry + 3) & 0xFFFF] << 8));
}

void sfc_dsp_write(u32 reg, u8 value) {
  reg &= 0x7F;
  if ((reg & 0x0F) == DSP_SRCN_X4 && reg < 0x80) {
    load_directory((s32)(reg >> 4), value);
    sfc_dsp_regs[reg] = value;
    return;
  }
  if ((reg & 0x0F) == DSP_ENVX_X8 || (reg & 0x0F) == DSP_OUTX_X9 || reg == DSP_ENDX_7C) return;
  switch (reg) {
    case DSP_NON_3D: {
      sfc_dsp_regs[reg] = value;
      // A keyed voice whose noise bit changes is keyed again to switch its source.
      u32 changed = (value ^ sfc_dsp_prev_non) & sfc_dsp_regs[DSP_KON_4C];
      for (s32 voice = 0; voice < 8; voice++)
        if (changed & (1u << voice)) sfc_dsp_key_on(voice);
      sfc_dsp_prev_non = value;
      break;
    }
    case DSP_KON_4C:
      // Stored first: a one-block sample without loop ends during its own
      // key-on, and the KON bit that its end clears must stay clear.
      sfc_dsp_regs[reg] = value;
      for (s32 voice = 0; voice < 8; voice++)
        if (value & (1 << voice)) sfc_dsp_key_on(voice);
      break;
    case DSP_EON_4D:
      for (s32 voice = 0; voice < 8; voice++) sfc_dsp_voices[voice].echo_enable = (value >> voice) & 1;
      sfc_dsp_regs[reg] = value;
      break;
    case DSP_KOF_5C:
      for (s32 voice = 0; voice < 8; voice++)
        if (value & (1 << voice)) sfc_dsp_key_off(voice);
      sfc_dsp_regs[reg] = value;
      break;
    default:
      sfc_dsp_regs[reg] = value;
      break;
  }
}
