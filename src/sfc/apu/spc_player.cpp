// The ".spc" sound-dump player: loads a snapshot of the sound unit (SPC700
// registers, 64 KB of RAM, the DSP registers and the RAM under the boot
// program) and runs the unit alone, a frame of 262 scanlines at a time.
#include "sfc/spc_player.h"
#include "sfc/apu/apu.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// File layout.
constexpr s32 SPC_FILE_SIZE = 0x10200;       // header, RAM, DSP, 64 unused, 64 boot-area RAM
constexpr s32 SPC_MINIMUM_SIZE = 0x10180;    // header, RAM and DSP registers
constexpr s32 SPC_OFFSET_REGISTERS = 0x25;
constexpr s32 SPC_OFFSET_RAM = 0x100;
constexpr s32 SPC_OFFSET_EXTRA_RAM = 0x101C0;
static_assert(SPC_OFFSET_RAM + 65536 + 128 == SPC_MINIMUM_SIZE, "dump layout");
static_assert(SPC_OFFSET_RAM + 65536 + 128 + 64 == SPC_OFFSET_EXTRA_RAM, "dump layout");
static_assert(SPC_OFFSET_EXTRA_RAM + 64 == SPC_FILE_SIZE, "dump layout");

s32 spc_player_open() {
  if (sfc_apu_init() != 0) return -1;
  s32 size = stream_open(nullptr, 0);
  // The header is not checked (dumps carry all kinds of signature text); the
  // file must hold the RAM and the DSP registers.
  u8 header[SPC_OFFSET_RAM];
  u8 dsp[128];
  if (size < SPC_MINIMUM_SIZE || stream_read_block(header, SPC_OFFSET_RAM) != 0 ||
      stream_read_block(spc_ram, 65536) != 0 || stream_read_block(dsp, 128) != 0) {
    stream_close();
    sfc_apu_reset();
    return -1;
  }
  // The RAM under the boot program comes from the block at the end. It is
  // needed only while the dump has the boot program mapped: unmapped, the RAM
  // image holds those bytes itself.
  bool boot_mapped = (spc_ram[SPC_REG_CONTROL_F1] & 0x80) != 0;
  u8 unused[64];
  u8 extra[64];
  bool has_extra = size >= SPC_FILE_SIZE && stream_read_block(unused, 64) == 0 && stream_read_block(extra, 64) == 0;
  if (boot_mapped && !has_extra) {
    stream_close();
    sfc_apu_reset();
    return -1;
  }
  stream_close();

  const u8 *r = header + SPC_OFFSET_REGISTERS;
  spc700_set_registers(r[0] | (r[1] << 8), r[2], r[3], r[4], r[6], r[5]);
  mem_copy(sfc_dsp_regs, dsp, 128);

  // The boot program is mapped as the dump's control register says. The RAM
  // under it is the dump's extra block; while it is unmapped the RAM image
  // keeps its own bytes there.
  if (has_extra) mem_copy(spc_boot_shadow, extra, 64);
  if (boot_mapped) {
    spc_boot_unmapped = 0;
    mem_copy(spc_ram + 0xFFC0, spc_boot_program, 64);
  } else {
    spc_boot_unmapped = 1;
  }

  for (s32 voice = 0; voice < 8; voice++) sfc_dsp_write(voice * 16 + DSP_SRCN_X4, dsp[voice * 16 + DSP_SRCN_X4]);
  sfc_dsp_write(DSP_KON_4C, dsp[DSP_KON_4C]);
  sfc_dsp_write(DSP_NON_3D, dsp[DSP_NON_3D]);
  sfc_dsp_write(DSP_KOF_5C, dsp[DSP_KOF_5C]);
  sfc_dsp_write(DSP_EON_4D, dsp[DSP_EON_4D]);
  return 0;
}

void spc_player_run() {
  while (frontend_running) {
    for (s32 line = 0; line < 262; line++) sfc_apu_run_line();
    sfc_end_frame(sfc_frame_width, sfc_frame_height);
  }
}
