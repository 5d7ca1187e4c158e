// Expansion sound: the chips' registers are turned into generic wavetable
// channels once per mix and rendered like the sound unit's channels.
#include "fc/expansion.h"
#include "fc/mappers/mapper.h"
#include "fc/memory.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Turns the sound registers of three mappers into up to eight wavetable channels and adds them to
// the sound unit's mix buffer. Register writes are only stored; fc_exsound_mix picks a converter
// by mapper number, which sets waveform, pitch and volume in ex_channels, and fc_exsound_render
// plays them. Position, phase and amplitude stay in ex_channels from one mix to the next, so tones
// run on across frames. State loading goes through scratch copies, with waveform pointers stored
// as a table number and an offset.
ExChannel ex_channels[FC_EXSOUND_CHANNELS];

static s8 pulse_tables[16][32];
static s8 saw_table[32];
static s8 decoded[512];   // mapper 19: 256 samples and their copy; mapper 20: wave then modulation table

static u8 vrc6_registers[3][4];
static s32 fds_wave_gain, fds_mod_gain, fds_wave_frequency, fds_mod_frequency, fds_mod_position;

void fc_exsound_init() {
  // Table k is high for k + 1 entries out of 16, so table 7 is a square wave. As with the saw, 32
  // entries hold two periods.
  for (s32 k = 0; k < 16; k++)
    for (s32 i = 0; i < 32; i++) pulse_tables[k][i] = (s8)((i & 15) <= k ? 16 : -16);
  for (s32 i = 0; i < 32; i++) saw_table[i] = (s8)(((i & 15) - 8) * 2);
  mem_fill(decoded, 0, sizeof decoded);
  mem_fill(vrc6_registers, 0, sizeof vrc6_registers);
  fds_wave_gain = fds_mod_gain = fds_wave_frequency = fds_mod_frequency = fds_mod_position = 0;
  for (ExChannel &channel : ex_channels) {
    channel = ExChannel{};
    // Points at a real table even before a converter has run, so rendering and saving have a valid
    // waveform.
    channel.wave = decoded;
    channel.length = 32;
  }
}

void fc_vrc6_sound_write(u16 address, u8 value) {
  // $9000, $A000 and $B000 become units 0, 1 and 2; other addresses and the fourth register of a
  // unit are ignored.
  s32 unit = ((address >> 12) & 0xF) - 9;
  s32 index = address & 3;
  if (unit >= 0 && unit < 3 && index < 3) vrc6_registers[unit][index] = value;
}

void fc_exsound_fds_write(u16 address, u8 value) {
  if (address >= FC_REG_FDS_WAVE_TABLE && address < FC_REG_FDS_WAVE_TABLE + 64) {
    // Centres the 6-bit sample on zero, giving -32 to 31.
    decoded[address & 0x3F] = (s8)((value & 0x3F) - 32);
    return;
  }
  switch (address) {
    // With bit 7 set the low six bits are the gain; with it clear the gain is taken as 63, the
    // maximum.
    case FC_REG_FDS_VOLUME: fds_wave_gain = (value & 0x80) ? value & 0x3F : 63; break;
    case FC_REG_FDS_MOD_GAIN: fds_mod_gain = (value & 0x80) ? value & 0x3F : 63; break;
    case FC_REG_FDS_FREQ_LOW: fds_wave_frequency = (fds_wave_frequency & 0xF00) | value; break;
    case FC_REG_FDS_FREQ_HIGH: fds_wave_frequency = (fds_wave_frequency & 0xFF) | (value & 0x0F) << 8; break;
    case FC_REG_FDS_MOD_FREQ_LOW: fds_mod_frequency = (fds_mod_frequency & 0xF00) | value; break;
    case FC_REG_FDS_MOD_FREQ_HIGH: fds_mod_frequency = (fds_mod_frequency & 0xFF) | (value & 0x0F) << 8; break;
    case FC_REG_FDS_MOD_TABLE: {
      // Bits 0-2 as a signed 3-bit number, times 4, written twice.
      s8 entry = (s8)((((value & 7) ^ 4) - 4) * 4);
      decoded[64 + fds_mod_position] = entry;
      decoded[64 + fds_mod_position + 1] = entry;
      // Stays even and below 64, so the pair always fits and 32 writes fill the table before it
      // wraps.
      fds_mod_position = (fds_mod_position + 2) & 63;
      break;
    }
  }
}

// Sets what the registers decide and leaves position, phase, step and amplitude alone; resetting
// those here would restart the tone at each mix.
static void set_channel(s32 c, const s8 *wave, s32 length, s32 frequency, s32 volume, s32 enable) {
  ExChannel &channel = ex_channels[c];
  channel.wave = wave;
  channel.length = length;
  channel.frequency = frequency;
  channel.volume = volume;
  channel.enable = enable;
}

// Decodes the sound RAM again for each mix, since it holds both the samples and the channel
// registers. The low half of a byte is the earlier sample.
static s32 convert_n163() {
  const u8 *ram = n163_sound_ram;
  // Each byte holds two 4-bit samples; the copy at +256 lets a waveform run
  // past the end of the sound RAM.
  for (s32 a = 0; a < 128; a++) {
    s8 low = (s8)(((ram[a] & 15) - 8) * 2);
    s8 high = (s8)(((ram[a] >> 4) - 8) * 2);
    decoded[2 * a] = decoded[256 + 2 * a] = low;
    decoded[2 * a + 1] = decoded[256 + 2 * a + 1] = high;
  }
  // Bits 4-6 of the last byte give the number of active channels less one, and the
  // highest-numbered ones are active: a field of 3 means four, channels 4 to 7.
  s32 active = ((ram[0x7F] >> 4) & 7) + 1;
  for (s32 j = 0; j < 8; j++) {
    const u8 *r = ram + 0x40 + 8 * j;
    s64 frequency = r[0] | r[2] << 8 | (r[4] & 3) << 16;
    // The 18-bit frequency is shared among the active channels, so more of them lower the pitch.
    // 65536 with four active gives 29952 samples a second, or 936 Hz at length 32. Lengths run
    // from 4 to 32 in steps of 4; a start of up to 255 plus 32 samples stays inside the doubled
    // table.
    set_channel(j, decoded + r[6], 32 - (r[4] & 0x1C), (s32)((frequency * 468 / active) >> 8), (r[7] & 15) * 16,
                j >= 8 - active ? 1 : 0);
  }
  return 8;
}

// Plays the two halves of the decoded area as 64-entry waveforms. Frequency 1024 gives 1024 * 3528
// / 256 = 14112 entries a second.
static s32 convert_fds() {
  set_channel(0, decoded, 64, fds_wave_frequency * 3528 / 256, fds_wave_gain, 1);
  set_channel(1, decoded + 64, 64, fds_mod_frequency * 3528 / 256, fds_mod_gain, 1);
  return 2;
}

static s32 convert_vrc6() {
  for (s32 unit = 0; unit < 3; unit++) {
    const u8 *r = vrc6_registers[unit];
    s32 period = (r[2] & 15) * 256 + r[1];
    s32 enable = (r[0] & 0x80) ? 0 : 1;
    if (unit < 2)
      set_channel(unit, pulse_tables[(r[0] >> 4) & 7], 32, 903168000 / (period + 1) / 500, (r[0] & 15) * 16, enable);
    else
      set_channel(unit, saw_table, 32, 903168000 / ((period * 7 >> 3) + 1) / 500, (r[0] & 0x3F) * 16, enable);
  }
  return 3;
}

s32 fc_exsound_mix(s32 *mix, s32 count, s32 rate, s32 interpolate) {
  // A sound-log replay drives the sound unit only; a mapper left over from the
  // last game must not sound.
  if (frontend_system_type != SYSTEM_FC) return 0;
  s32 channels = 0;
  switch (fc_mapper_number) {
    case 19: channels = convert_n163(); break;
    case 20: channels = convert_fds(); break;
    case 24: channels = convert_vrc6(); break;
    default: return 0;
  }
  return fc_exsound_render(mix, count, rate, interpolate, channels);
}

// Adds the first channel_count channels to mix, which must hold count values. It does not clear
// the buffer or clip the sum.
s32 fc_exsound_render(s32 *mix, s32 count, s32 rate, s32 interpolate, s32 channel_count) {
  if (rate <= 0 || count <= 0) return 0;
  if (channel_count > FC_EXSOUND_CHANNELS) channel_count = FC_EXSOUND_CHANNELS;
  for (s32 c = 0; c < channel_count; c++) {
    ExChannel &channel = ex_channels[c];
    const s8 *wave = channel.wave;
    s32 length = channel.length > 0 ? channel.length : 1;
    // At frequency 0 the old step stays, so the waveform keeps moving while the amplitude falls to
    // zero. The cap on step leaves room to add a phase below 1 << 24 without wrapping 32 bits.
    if (channel.frequency > 0) {
      s64 step = ((s64)channel.frequency << 24) / rate;
      channel.step = (s32)(step > 0x7FFFFFFF ? 0x7FFFFFFF : step);
    }
    s32 target = channel.frequency > 0 ? channel.enable * channel.volume : 0;
    u32 step = (u32)(channel.step > 0 ? channel.step : 0);
    // The waveform may have become shorter since the last mix, so the old position is folded into
    // the new length before it is used as an index.
    s32 position = (s32)((u32)channel.position % (u32)length);
    u32 phase = channel.phase & 0xFFFFFF;
    if (!interpolate) {
      // As in mix_plain, the previous amplitude holds until the first waveform step.
      s32 value = channel.amplitude * wave[position];
      for (s32 i = 0; i < count; i++) {
        mix[i] += value;
        phase += step;
        if (phase >> 24) {
          position = (s32)((position + (phase >> 24)) % (u32)length);
          phase &= 0xFFFFFF;
          value = wave[position] * target;
        }
      }
      channel.amplitude = target;
      channel.last = value;
    } else {
      s32 amplitude = channel.amplitude, value = channel.last, previous = channel.prev;
      for (s32 i = 0; i < count; i++) {
        s32 f = (s32)((phase >> 16) & 0xFF);
        mix[i] += ((256 - f) * previous + value * f) >> 8;
        // One unit per sample, so a volume change of 240 is spread over 240 samples and does not
        // click.
        if (amplitude < target) amplitude++;
        else if (amplitude > target) amplitude--;
        phase += step;
        if (phase >> 24) {
          position = (s32)((position + (phase >> 24)) % (u32)length);
          phase &= 0xFFFFFF;
          previous = value;
          value = wave[position] * amplitude;
        }
      }
      channel.amplitude = amplitude;
      channel.last = value;
      channel.prev = previous;
    }
    channel.position = position;
    channel.phase = phase;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// State: the waveform pointer of a channel is stored as its table and offset.

enum { TABLE_PULSE = 0, TABLE_SAW = 1, TABLE_DECODED = 2 };

// A pointer has no meaning in a saved state, so it is split into table and offset. One outside the
// three tables is stored as the start of decoded.
static void wave_to_table(const s8 *wave, u32 *table, u32 *offset) {
  const s8 *pulses = &pulse_tables[0][0];
  if (wave >= pulses && wave < pulses + sizeof pulse_tables) *table = TABLE_PULSE, *offset = (u32)(wave - pulses);
  else if (wave >= saw_table && wave < saw_table + sizeof saw_table) *table = TABLE_SAW, *offset = (u32)(wave - saw_table);
  else if (wave >= decoded && wave < decoded + sizeof decoded) *table = TABLE_DECODED, *offset = (u32)(wave - decoded);
  else *table = TABLE_DECODED, *offset = 0;
}

// Words per channel in the state: table and offset, then the ten fields listed in channel_fields,
// whose order is part of the format.
static const s32 EX_FIELDS = 12;

static s32 *channel_fields(ExChannel &c, s32 i) {
  s32 *fields[EX_FIELDS - 2] = {&c.length, &c.frequency, &c.volume, &c.enable, &c.position,
                                (s32 *)&c.phase, &c.step, &c.amplitude, &c.last, &c.prev};
  return fields[i];
}

s32 fc_exsound_state_save() {
  stream_write_block(vrc6_registers, sizeof vrc6_registers);
  const s32 fds[5] = {fds_wave_gain, fds_mod_gain, fds_wave_frequency, fds_mod_frequency, fds_mod_position};
  for (s32 v : fds) stream_write_u32((u32)v);
  stream_write_block(decoded, sizeof decoded);
  for (ExChannel &channel : ex_channels) {
    u32 table = 0, offset = 0;
    wave_to_table(channel.wave, &table, &offset);
    stream_write_u32(table);
    stream_write_u32(offset);
    for (s32 i = 0; i < EX_FIELDS - 2; i++) stream_write_u32((u32)*channel_fields(channel, i));
  }
  return stream_failed() ? -1 : 0;
}

static u8 scratch_vrc6[3][4];
static s32 scratch_fds[5];
static s8 scratch_decoded[512];
static ExChannel scratch_ex[FC_EXSOUND_CHANNELS];

s32 fc_exsound_state_load() {
  if (stream_read_block(scratch_vrc6, sizeof scratch_vrc6)) return -1;
  for (s32 &v : scratch_fds) v = (s32)stream_read_u32();
  if (stream_read_block(scratch_decoded, sizeof scratch_decoded)) return -1;
  static const u32 table_sizes[3] = {sizeof pulse_tables, sizeof saw_table, sizeof decoded};
  for (ExChannel &channel : scratch_ex) {
    u32 table = stream_read_u32(), offset = stream_read_u32();
    for (s32 i = 0; i < EX_FIELDS - 2; i++) *channel_fields(channel, i) = (s32)stream_read_u32();
    if (table > TABLE_DECODED || offset >= table_sizes[table]) return -1;
    // Points into the live tables and not scratch_decoded, so the pointer is right once
    // fc_exsound_state_apply has copied the samples over.
    const s8 *base = table == TABLE_PULSE ? &pulse_tables[0][0] : table == TABLE_SAW ? saw_table : decoded;
    channel.wave = base + offset;
    // The renderer reads length samples from the waveform and steps through
    // them; the values that scale samples stay in the ranges they can reach.
    if (channel.length < 1 || (u32)channel.length > table_sizes[table] - offset) return -1;
    channel.position = (s32)((u32)channel.position % (u32)channel.length);
    auto clamp = [](s32 &v, s32 low, s32 high) { v = v < low ? low : v > high ? high : v; };
    clamp(channel.frequency, 0, 1 << 24);
    clamp(channel.volume, 0, 1024);
    clamp(channel.enable, 0, 1);
    clamp(channel.step, 0, 1 << 30);
    // The largest volume a converter sets is the saw's 63 * 16 = 1008, which fits under this
    // limit.
    clamp(channel.amplitude, 0, 1024);
    clamp(channel.last, -1 << 16, 1 << 16);
    clamp(channel.prev, -1 << 16, 1 << 16);
  }
  if (stream_failed()) return -1;
  for (s32 i = 0; i < 4; i++)
    if (scratch_fds[i] < 0 || scratch_fds[i] > 0xFFF) return -1;
  // An odd or larger modulation position would let the next pair of writes run past the 64-entry
  // table.
  return (u32)scratch_fds[4] < 64 && (scratch_fds[4] & 1) == 0 ? 0 : -1;
}

// Call after fc_exsound_state_load has returned 0; after a failure the scratch data may be half
// filled.
void fc_exsound_state_apply() {
  mem_copy(vrc6_registers, scratch_vrc6, sizeof vrc6_registers);
  fds_wave_gain = scratch_fds[0];
  fds_mod_gain = scratch_fds[1];
  fds_wave_frequency = scratch_fds[2];
  fds_mod_frequency = scratch_fds[3];
  fds_mod_position = scratch_fds[4];
  mem_copy(decoded, scratch_decoded, sizeof decoded);
  for (s32 c = 0; c < FC_EXSOUND_CHANNELS; c++) ex_channels[c] = scratch_ex[c];
}
