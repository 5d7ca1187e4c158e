// CD-ROM^2 unit at $1800-$1BFF: the command interface with its REQ/ACK
// handshake, data sectors and CD audio from the published CD drive, the 75 Hz
// tick with its two phase timers, IRQ2, the card signature, and the ADPCM voice.
#pragma once
#include "frontend/types.h"
#include "frontend/sound.h"

// Registers (offset within $1800-$180F, repeated every 16 bytes up to $18C0; the
// bytes above $18C0 read the card signature 00 AA 55 03).
enum : u32 {
  PCE_CD_STATUS_1800 = 0x0,       // read: BSY 7, REQ 6, MSG 5, C/D 4, I/O 3; write $81 selects
  PCE_CD_DATA_1801 = 0x1,         // the byte on the bus (read: current data byte, no advance)
  PCE_CD_CONTROL_1802 = 0x2,      // ACK 7, ready-interrupt enable 6
  PCE_CD_IRQ_STATUS_1803 = 0x3,   // ADPCM half-way 2, ADPCM end 3, transfer done 5, ready 6
  PCE_CD_RESET_1804 = 0x4,        // bit 1: drive reset (maps the CD RAM, opens the drive)
  PCE_CD_DATA_AUTO_1808 = 0x8,    // read: data byte, then advance; write: ADPCM address low
  PCE_ADPCM_ADDRESS_HIGH_1809 = 0x9,
  PCE_ADPCM_DATA_180A = 0xA,      // ADPCM RAM port
  PCE_ADPCM_DMA_180B = 0xB,       // bit 1: sector data to ADPCM RAM
  PCE_ADPCM_STATUS_180C = 0xC,    // stopped 0, DMA busy 2 and 7, playing 3
  PCE_ADPCM_CONTROL_180D = 0xD,   // address latches, play / stop, reset
  PCE_ADPCM_RATE_180E = 0xE,      // 32000 / (16 - rate) samples a second
  PCE_ADPCM_FADE_180F = 0xF,      // CD audio pause / resume, ADPCM mute
};

enum : u32 {
  PCE_CD_BSY = 0x80, PCE_CD_REQ = 0x40, PCE_CD_MSG = 0x20, PCE_CD_CD = 0x10, PCE_CD_IO = 0x08,
  PCE_CD_IRQ_ADPCM_HALF = 0x04, PCE_CD_IRQ_ADPCM_END = 0x08, PCE_CD_IRQ_TRANSFER_DONE = 0x20,
  PCE_CD_IRQ_READY = 0x40,
};

constexpr s32 PCE_CD_SECTOR_SIZE = 2048;
constexpr s32 PCE_ADPCM_RAM_SIZE = 65536;

s32 pce_cd_open();            // allocates the sector buffer and ADPCM RAM; 0 / -1
void pce_cd_reset();          // open and soft reset; the drive is not touched
void pce_cd_close();          // finalises the drive, frees the buffers
u8 pce_cd_read(u32 offset);   // offset 0-$3FF
void pce_cd_write(u32 offset, u8 value);
void pce_cd_tick();           // per half-line: ADPCM DMA, then the 75 Hz tick
u32 pce_cd_irq2_poll();       // IRQ2 request bits since the last poll, cleared
void pce_adpcm_render(SampleRecord *record);   // adds the voice to the mixed frame
s32 pce_adpcm_option_get();   // option 23
void pce_adpcm_option_set(s32 value);

// Every scalar of the unit, in the order the state section stores them.
struct PceCdScalars {
  u8 regs[16];
  u8 command[16];
  s32 command_count;
  s32 data_position, data_length, next_lba, sectors_left;
  s32 audio_start, audio_end, play_mode, audio_position, audio_paused;
  s32 adpcm_read_address, adpcm_write_address, adpcm_length, adpcm_read_latency;
  u32 irq2_request;
  u32 reserved;
  s32 adpcm_fade, adpcm_playing, adpcm_play_address, adpcm_end_address;
  s32 nibble_flag, signal, previous_output;
  u32 decoder_reserved;
  s32 phase, step_index;
  s32 t1, t2;
  // Not stored in the state file.
  s32 track, tick_phase;
};

struct PceCdState {
  PceCdScalars s;
  u8 sector[PCE_CD_SECTOR_SIZE];
  u8 adpcm_ram[PCE_ADPCM_RAM_SIZE];
};
s32 pce_cd_state_parse(PceCdState *out);      // every value checked; nothing applied
void pce_cd_state_apply(const PceCdState *in);   // also resumes the drive's audio
s32 pce_cd_state_save();

// Read-only views for tests and the debugger.
const PceCdScalars *pce_cd_scalars();
const u8 *pce_cd_sector_buffer();
u8 *pce_adpcm_ram();
