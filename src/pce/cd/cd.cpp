// CD-ROM^2 register file and state section. With no command interface yet the
// unit answers with its registers and the card signature, and never interrupts.
#include "pce/cd/cd.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

static u8 cd_regs[16];
static u8 cd_command[16];
static u32 cd_command_count;
static u8 *cd_sector;        // 2048 bytes
static u8 *cd_adpcm_ram;     // 65536 bytes
static u32 cd_words_a[9];    // data position, data length, next LBA, sectors left, audio start,
                             // audio end, play mode, audio position, audio paused
static u32 cd_words_b[18];   // ADPCM read/write address, length, latency, IRQ2 request, reserved,
                             // fade, playing, play/end address, six decoder words, T1, T2
static s32 cd_adpcm_switch = 1;

enum { WORD_IRQ2_REQUEST = 4, WORD_T1 = 16, WORD_T2 = 17 };

s32 pce_cd_open() {
  pce_cd_close();
  cd_sector = (u8 *)mem_alloc_zeroed(2048);
  cd_adpcm_ram = (u8 *)mem_alloc_zeroed(65536);
  if (!cd_sector || !cd_adpcm_ram) return -1;
  pce_cd_reset();
  return 0;
}

void pce_cd_reset() {
  mem_fill(cd_regs, 0, sizeof cd_regs);
  mem_fill(cd_command, 0, sizeof cd_command);
  cd_command_count = 0;
  mem_fill(cd_words_a, 0, sizeof cd_words_a);
  mem_fill(cd_words_b, 0, sizeof cd_words_b);
  cd_words_b[WORD_T1] = 0xFFFFFFFFu;
  cd_words_b[WORD_T2] = 0xFFFFFFFFu;
}

void pce_cd_close() {
  mem_free(&cd_sector);
  mem_free(&cd_adpcm_ram);
}

u8 pce_cd_read(u32 offset) {
  offset &= 0x3FF;
  if (offset > 0xC0) {
    static const u8 signature[4] = {0x00, 0xAA, 0x55, 0x03};
    return signature[offset & 3];
  }
  return cd_regs[offset & 0xF];
}

void pce_cd_write(u32, u8) {}

void pce_cd_tick() {}

u32 pce_cd_irq2_poll() {
  u32 request = cd_words_b[WORD_IRQ2_REQUEST];
  cd_words_b[WORD_IRQ2_REQUEST] = 0;
  return request;
}

void pce_adpcm_render(SampleRecord *) {}

s32 pce_adpcm_option_get() { return cd_adpcm_switch; }
void pce_adpcm_option_set(s32 value) { cd_adpcm_switch = value ? 1 : 0; }

s32 pce_cd_state_parse(PceCdState *out) {
  if (stream_expect_tag("PC-Engine CD-ROM^2")) return -1;
  if (stream_read_block(out->regs, 16)) return -1;
  if (stream_read_block(out->command, 16)) return -1;
  out->command_count = stream_read_u32();
  if (out->command_count > 16) out->command_count = 16;
  if (stream_read_block(out->sector, 2048)) return -1;
  for (s32 i = 0; i < 9; i++) out->words_a[i] = stream_read_u32();
  // Data position and length index the 2048-byte sector buffer.
  if (out->words_a[0] > 2048) out->words_a[0] = 0;
  if (out->words_a[1] > 2048) out->words_a[1] = 0;
  if (stream_read_block(out->adpcm_ram, 65536)) return -1;
  for (s32 i = 0; i < 18; i++) out->words_b[i] = stream_read_u32();
  out->words_b[5] = 0;   // the reserved word is read and dropped
  return stream_failed() ? -1 : 0;
}

void pce_cd_state_apply(const PceCdState *in) {
  mem_copy(cd_regs, in->regs, 16);
  mem_copy(cd_command, in->command, 16);
  cd_command_count = in->command_count;
  if (cd_sector) mem_copy(cd_sector, in->sector, 2048);
  mem_copy(cd_words_a, in->words_a, sizeof cd_words_a);
  if (cd_adpcm_ram) mem_copy(cd_adpcm_ram, in->adpcm_ram, 65536);
  mem_copy(cd_words_b, in->words_b, sizeof cd_words_b);
}

s32 pce_cd_state_save() {
  s32 result = stream_write_tag("PC-Engine CD-ROM^2");
  result |= stream_write_block(cd_regs, 16);
  result |= stream_write_block(cd_command, 16);
  result |= stream_write_u32(cd_command_count);
  result |= cd_sector ? stream_write_block(cd_sector, 2048) : -1;
  for (s32 i = 0; i < 9; i++) result |= stream_write_u32(cd_words_a[i]);
  result |= cd_adpcm_ram ? stream_write_block(cd_adpcm_ram, 65536) : -1;
  for (s32 i = 0; i < 18; i++) result |= stream_write_u32(cd_words_b[i]);
  return result ? -1 : 0;
}
