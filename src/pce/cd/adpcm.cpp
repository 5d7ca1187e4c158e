// ADPCM voice of the CD-ROM^2 unit: 64 KB of 4-bit ADPCM (high nibble first)
// filled through $180A or by DMA from the sector buffer, played at
// 32000 / (16 - rate) Hz with the OKI step table, with half-way and end
// interrupts. The renderer adds the voice to the wave generator's frame at the
// output rate; sums are taken in 32 bits and saturated once.
#include "pce/cd/cd.h"
#include "pce/cd/cd_unit.h"
#include "pce/cpu/huc6280.h"
#include "frontend/helpers.h"
#include "frontend/ops.h"

// Stores, transfers and decodes the ADPCM voice, with its state in the shared cd structure.
// Register writes latch addresses and start or stop play, pce_adpcm_dma moves whole sectors from
// the CD buffer into the sample RAM, and pce_adpcm_render decodes nibbles and mixes them into a
// sample record. The half-way and end interrupts are raised while decoding, so they come only as
// the renderer advances.
static s32 adpcm_switch = 1;   // option 23

// The 49 entries are why step_index is held between 0 and 48 wherever it changes or is loaded.
static const s32 step_size[49] = {
  16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,  55,  60,  66,  73,
  80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371,
  408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};
// Odd multiples of an eighth of a step, with bit 3 of the nibble as the sign. The low three bits
// also pick the index change below: small magnitudes shrink the step, large ones grow it.
static const s32 nibble_factor[16] = {1, 3, 5, 7, 9, 11, 13, 15, -1, -3, -5, -7, -9, -11, -13, -15};
static const s32 index_adjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr s32 GAIN = 12;
// Phase is fixed point with 24 fraction bits, and each whole unit consumes one nibble.
constexpr u64 PHASE_ONE = 1u << 24;

void pce_adpcm_reset() {
  // The scalars were cleared with the rest of the unit; the RAM keeps its contents.
  cd.adpcm_playing = 0;
}

static u16 latched_address() { return (u16)(cd.regs[8] | (cd.regs[9] << 8)); }

// The order of the tests matters. Addresses and length are latched before the play bits are looked
// at, so 0x68 both sets the read address and plays from it. The reset bit comes last and overrides
// the rest.
static void control_write(u8 v) {
  u8 *r = cd.regs;
  if (v & 3) cd.adpcm_write_address = latched_address();
  if (v & 8) {
    cd.adpcm_read_latency = 1;
    cd.adpcm_read_address = latched_address();
  }
  if (v & 0x10) cd.adpcm_length = latched_address();
  // Both play bits start the voice and neither stops it, while one alone leaves it as it was.
  if ((v & 0x60) == 0x60) {
    r[PCE_ADPCM_STATUS_180C] = (u8)((r[PCE_ADPCM_STATUS_180C] & 0xF2) | 8);
    cd.adpcm_playing = 1;
    cd.adpcm_play_address = cd.adpcm_read_address;
    // The end wraps with the RAM: read address 0xFFF0 and length 0x20 end at 0x000F.
    cd.adpcm_end_address = (cd.adpcm_read_address + cd.adpcm_length - 1) & 0xFFFF;
    cd.nibble_flag = cd.signal = cd.previous_output = cd.step_index = 0;
  }
  if ((v & 0x60) == 0) {
    r[PCE_ADPCM_STATUS_180C] = (u8)((r[PCE_ADPCM_STATUS_180C] & 0xF2) | 1);
    r[PCE_CD_IRQ_STATUS_1803] &= (u8)~(PCE_CD_IRQ_ADPCM_HALF | PCE_CD_IRQ_ADPCM_END);
    // The signal is left standing on a stop, so that the renderer can let it decay. The reset
    // below zeroes it at once.
    cd.adpcm_playing = 0;
  }
  if (v & 0x80) {
    r[PCE_ADPCM_STATUS_180C] = 0;
    cd.adpcm_playing = 0;
    cd.adpcm_read_address = cd.adpcm_write_address = cd.adpcm_play_address = cd.adpcm_end_address = 0;
    cd.nibble_flag = cd.signal = cd.previous_output = cd.step_index = 0;
  }
  r[PCE_ADPCM_CONTROL_180D] = v;
}

static void fade_write(u8 v) {
  const CdDriveOps *ops = cd_drive_ops;
  // Bit 0 is ignored. 0 lets both sources sound, 8 and 12 stop CD audio, and 10 and 14 mute the
  // ADPCM voice by bringing its gain to 0 at once. Other values are only stored.
  switch (v & 0xE) {
    case 0:
      if (cd.audio_paused && ops && ops->resume) ops->resume();
      cd.audio_paused = 0;
      cd.adpcm_fade = 0;
      break;
    case 8: case 12:
      if (ops && ops->stop) ops->stop();
      cd.audio_paused = 1;
      break;
    case 10: case 14: cd.adpcm_fade = 1; break;
    default: break;
  }
  cd.regs[PCE_ADPCM_FADE_180F] = v;
}

void pce_adpcm_write(u32 reg, u8 value) {
  u8 *r = cd.regs;
  switch (reg) {
    case PCE_CD_DATA_AUTO_1808: case PCE_ADPCM_ADDRESS_HIGH_1809: case PCE_ADPCM_RATE_180E: r[reg] = value; break;
    case PCE_ADPCM_DATA_180A:
      // Data is dropped while either low control bit is set, the bits that load the write address.
      if (r[PCE_ADPCM_CONTROL_180D] & 3) break;
      cd_adpcm_ram[cd.adpcm_write_address] = value;
      cd.adpcm_write_address = (cd.adpcm_write_address + 1) & 0xFFFF;
      break;
    case PCE_ADPCM_DMA_180B:
      if (value & 2) {
        r[PCE_CD_IRQ_STATUS_1803] &= (u8)~PCE_CD_IRQ_TRANSFER_DONE;
        r[PCE_ADPCM_STATUS_180C] |= 0x84;
        // The read address moves to where the transfer begins, so the new data can be read or
        // played from its start. The copying itself happens later in pce_adpcm_dma.
        cd.adpcm_read_address = cd.adpcm_write_address;
      } else if (value == 0) {
        r[PCE_CD_STATUS_1800] = (u8)((r[PCE_CD_STATUS_1800] & 7) | 0xD8);
        r[PCE_CD_IRQ_STATUS_1803] &= (u8)~PCE_CD_IRQ_TRANSFER_DONE;
        cd.t1 = 5;
      }
      r[PCE_ADPCM_DMA_180B] = value;
      break;
    case PCE_ADPCM_CONTROL_180D: control_write(value); break;
    case PCE_ADPCM_FADE_180F: fade_write(value); break;
    default: break;
  }
}

// After the read address is loaded, the first read returns 0 and does not advance; later reads
// return RAM bytes in turn. While control bit 3 stays set, neither the latency nor the address
// changes.
u8 pce_adpcm_read_data() {
  u8 value = cd.adpcm_read_latency ? 0 : cd_adpcm_ram[cd.adpcm_read_address];
  if (!(cd.regs[PCE_ADPCM_CONTROL_180D] & 8)) {
    if (cd.adpcm_read_latency) cd.adpcm_read_latency = 0;
    else cd.adpcm_read_address = (cd.adpcm_read_address + 1) & 0xFFFF;
  }
  return value;
}

// True only for a full, untouched sector, so short command replies and half-read sectors do not
// enter the transfer.
static bool whole_sector_waits() { return cd.data_length == PCE_CD_SECTOR_SIZE && cd.data_position == 0; }

void pce_adpcm_dma() {
  u8 *r = cd.regs;
  if (!(r[PCE_ADPCM_DMA_180B] & 2) || !whole_sector_waits()) return;
  // At most four sectors are moved in a call. cd_data_buffer_done loads the next one, which makes
  // the condition true again until the read is finished.
  for (s32 i = 0; i < 4 && whole_sector_waits(); i++) {
    u32 to = (u32)cd.adpcm_write_address;
    // A sector that crosses the end of the RAM is split. With 2048-byte sectors and a write
    // address of 0xFC00, 1024 bytes go to the end and 1024 to address 0.
    u32 first = PCE_ADPCM_RAM_SIZE - to < (u32)PCE_CD_SECTOR_SIZE ? PCE_ADPCM_RAM_SIZE - to : PCE_CD_SECTOR_SIZE;
    mem_copy(cd_adpcm_ram + to, cd_sector, first);
    if (first < (u32)PCE_CD_SECTOR_SIZE) mem_copy(cd_adpcm_ram, cd_sector + first, PCE_CD_SECTOR_SIZE - first);
    cd.adpcm_write_address = (cd.adpcm_write_address + PCE_CD_SECTOR_SIZE) & 0xFFFF;
    cd.data_position = cd.data_length;
    cd_data_buffer_done();
  }
  // More sectors are waiting, so the transfer goes on at the next call and the completion
  // interrupt is held back.
  if (whole_sector_waits()) return;
  // The transfer has ended.
  r[PCE_ADPCM_STATUS_180C] &= 0x7B;
  r[PCE_CD_IRQ_STATUS_1803] = (u8)((r[PCE_CD_IRQ_STATUS_1803] & 0x9F) | PCE_CD_IRQ_TRANSFER_DONE);
  cd.adpcm_end_address = (cd.adpcm_write_address - 1) & 0xFFFF;
  r[PCE_CD_STATUS_1800] |= PCE_CD_CD;
  cd.irq2_request |= PCE_CD_IRQ_TRANSFER_DONE;
  huc6280_request_break();
}

// One nibble into the signal; true when the end address was reached.
static bool decode_nibble(s32 limit) {
  u8 *r = cd.regs;
  bool ended = false;
  u32 address = (u32)cd.adpcm_play_address;
  u8 byte = cd_adpcm_ram[address];
  s32 n;
  if (!cd.nibble_flag) {
    // The half-way point lies 32 KB from the end address: an end of 0x9FFF gives 0x1FFF. Both
    // addresses are tested on the high nibble only, so a byte raises its interrupt once.
    if (address == ((u32)cd.adpcm_end_address ^ 0x8000)) {
      r[PCE_CD_IRQ_STATUS_1803] = (u8)((r[PCE_CD_IRQ_STATUS_1803] & 0x93) | PCE_CD_IRQ_ADPCM_HALF);
      cd.irq2_request |= PCE_CD_IRQ_ADPCM_HALF;
    }
    if (address == (u32)cd.adpcm_end_address) {
      r[PCE_CD_IRQ_STATUS_1803] = (u8)((r[PCE_CD_IRQ_STATUS_1803] & 0x93) | PCE_CD_IRQ_ADPCM_END);
      cd.irq2_request |= PCE_CD_IRQ_ADPCM_END;
      r[PCE_ADPCM_STATUS_180C] = (u8)((r[PCE_ADPCM_STATUS_180C] & 0xF2) | 8);
      ended = true;
    }
    n = byte >> 4;
    cd.nibble_flag = 1;
  } else {
    n = byte & 0xF;
    cd.nibble_flag = 0;
    cd.adpcm_play_address = (cd.adpcm_play_address + 1) & 0xFFFF;
  }
  // The old index scales the change and is then updated. From signal 0 and index 0, nibble 7 adds
  // 15 * 16 / 8 = 30 and moves the index to 8; nibble 8 then adds -34 / 8 = -4, giving 26 and
  // index 7.
  s32 signal = cd.signal + nibble_factor[n] * step_size[cd.step_index] / 8;
  cd.signal = signal > limit ? limit : (signal < -limit ? -limit : signal);
  s32 index = cd.step_index + index_adjust[n & 7];
  cd.step_index = index < 0 ? 0 : (index > 48 ? 48 : index);
  return ended;
}

static inline void add_saturated(s16 *pair, s32 value) {
  s32 left = pair[0] + value, right = pair[1] + value;
  pair[0] = (s16)(left > 32767 ? 32767 : (left < -32767 ? -32767 : left));
  pair[1] = (s16)(right > 32767 ? 32767 : (right < -32767 ? -32767 : right));
}

// The signal falls back to silence one step a sample, so a stop never clicks.
static void decay(s16 *out, s32 from, s32 count, s32 gain) {
  // What remains of the signal is kept in cd, so a long decay continues in the next record. It
  // falls even when the gain is 0.
  for (s32 n = from; n < count && cd.signal; n++) {
    add_saturated(out + 2 * n, gain * cd.signal);
    cd.signal += cd.signal > 0 ? -1 : 1;
  }
}

void pce_adpcm_render(SampleRecord *record) {
  if (!cd_adpcm_ram || !record || record->count <= 0 || record->rate <= 0) return;
  s32 count = record->count;
  s16 *out = record->samples;
  s32 gain = adpcm_switch && !cd.adpcm_fade ? GAIN : 0;
  if (!cd.adpcm_playing) {
    decay(out, 0, count, gain);
    return;
  }
  // The divisor lies between 1 and 16. Rate 14 gives 16000 nibbles a second, which at 44100 Hz
  // makes a step of 6086971, about 0.36 nibble a sample.
  u64 rate = 32000 / (16 - (cd.regs[PCE_ADPCM_RATE_180E] & 0xF));
  u64 step = (rate << 24) / (u64)record->rate;
  u64 phase = (u64)(u32)cd.phase & (PHASE_ONE - 1);
  if (!record->interpolate) {
    for (s32 n = 0; n < count; n++) {
      add_saturated(out + 2 * n, gain * cd.signal);
      for (phase += step; phase >= PHASE_ONE; phase -= PHASE_ONE) {
        cd.previous_output = gain * cd.signal;
        decode_nibble(1024);
      }
    }
  } else {
    for (s32 n = 0; n < count; n++) {
      s32 f = (s32)((phase >> 16) & 0xFF);
      // previous_output already includes the gain and cd.signal does not, so only the latter is
      // multiplied here. With f = 64 the mix is three quarters of the old level and one quarter of
      // the new.
      add_saturated(out + 2 * n, ((256 - f) * cd.previous_output + f * gain * cd.signal) / 256);
      bool ended = false;
      for (phase += step; phase >= PHASE_ONE; phase -= PHASE_ONE) {
        cd.previous_output = gain * cd.signal;
        if (decode_nibble(2048)) ended = true;
      }
      if (ended) {
        decay(out, n + 1, count, gain);
        break;
      }
    }
  }
  // Only the fraction is left after the loops, and keeping it makes the pitch continuous across
  // records.
  cd.phase = (s32)phase;
}

s32 pce_adpcm_option_get() { return adpcm_switch; }
void pce_adpcm_option_set(s32 value) { adpcm_switch = value ? 1 : 0; }
