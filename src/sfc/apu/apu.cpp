// The sound unit's outer shell: allocation and reset, the 65816's ports
// $2140-$2143, the once-a-scanline step (SPC700, envelopes, timers), the
// reply generator used while the SPC700 is switched off, the state section
// "SUPER FAMICOM Sound" and the unit's options.
#include "sfc/apu/apu.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Keeps the SPC700 and its timers in step with the 65816 and moves their state to and from the
// stream. Control enters once a scanline through sfc_apu_run_line and, in between, through the
// port functions, which let the SPC700 catch up before they touch a port. The two port directions
// are stored apart: 65816 writes land in spc_ram at $F4-$F7, SPC700 writes in spc_port_out. Both
// processors therefore use the same port numbers without overwriting each other. Most entries
// depend on sfc_apu_init having allocated spc_ram and return early while it is null.
u8 *spc_ram;
u8 spc_boot_shadow[64];
s32 spc_boot_unmapped;
u8 spc_port_out[16];
u8 spc_timer_stage[3];
s32 spc_timer_acc_8k;
s32 spc_timer_acc_64k;

// Options 69..81 by id - 66; all start at 1.
s32 sfc_apu_options[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

static u8 reply_seed;
static u8 reply_count;
// Port address at which the reply generator continues its current pattern; 0 means no pattern is
// pending.
static s32 reply_expect;
static s32 reply_toggle;

static const char SOUND_TAG[] = "SUPER FAMICOM Sound";

// Id 70 has a slot in the table but is not an option: get returns 0 for it and set ignores it.
static inline bool option_valid(s32 id) { return id == OPT_SFC_EMULATE_SPC700 || (id >= 71 && id <= 81); }

// Unchecked lookup for internal callers: an id outside 66..81 would index past the table.
s32 sfc_apu_option(s32 id) { return sfc_apu_options[id - 66]; }

s32 sfc_apu_option_get(s32 id) { return option_valid(id) ? sfc_apu_options[id - 66] : 0; }

void sfc_apu_option_set(s32 id, s32 value) {
  if (option_valid(id)) sfc_apu_options[id - 66] = value;
}

// The result is used as a divisor in sfc_apu_run_line, so a measured speed of zero or less falls
// back to 100.
s32 sfc_apu_speed() {
  if (!sfc_apu_option(OPT_SFC_SOUND_HOGE)) return 100;
  return frontend_speed_percent > 0 ? frontend_speed_percent : 100;
}

// ---------------------------------------------------------------------------
s32 sfc_apu_init() {
  mem_free(&spc_ram);
  spc_ram = (u8 *)mem_alloc_zeroed(65536);
  if (!spc_ram) return -1;
  sfc_apu_reset();
  return 0;
}

void sfc_apu_reset() {
  if (!spc_ram) return;
  mem_fill(spc_ram, 0, 65536);
  spc_boot_unmapped = 0;
  mem_copy(spc_ram + 0xFFC0, spc_boot_program, 64);
  // The shadow starts as a copy of the boot program too, so unmapping it before anything else is
  // stored there leaves the same 64 bytes visible, and both areas are saved as zeros.
  mem_copy(spc_boot_shadow, spc_boot_program, 64);
  spc700_reset();
  mem_fill(spc_port_out, 0, sizeof spc_port_out);
  mem_fill(spc_timer_stage, 0, sizeof spc_timer_stage);
  spc_timer_acc_8k = spc_timer_acc_64k = 0;
  reply_seed = reply_count = 0;
  reply_expect = reply_toggle = 0;
  mem_fill(sfc_dsp_regs, 0, sizeof sfc_dsp_regs);
  sfc_dsp_reset();
}

void sfc_apu_close() { mem_free(&spc_ram); }

// ---------------------------------------------------------------------------
void sfc_apu_port_write(u16 address, u8 value) {
  if (!sfc_apu_option(OPT_SFC_EMULATE_SPC700) || !spc_ram) return;
  // The SPC700 must first run up to this moment with the old port value; storing first would let
  // it see the new value too early.
  spc700_catch_up();
  spc_ram[0xF4 + (address & 3)] = value;
}

u8 sfc_apu_port_read(u16 address) {
  // This test comes before the null check because the reply generator does not need the SPC700's
  // RAM.
  if (!sfc_apu_option(OPT_SFC_EMULATE_SPC700)) return sfc_apu_port_reply(address);
  if (!spc_ram) return 0;
  spc700_catch_up();
  return spc_port_out[4 + (address & 3)];
}

// A 24-bit read the way the 65816 sees the bus.
static u8 read_cpu_byte(u32 address) {
  address &= 0xFFFFFF;
  // The tables hold one entry per 8 KB page, so $7EF6AD is page $3F7, offset $16AD.
  u32 page = address >> 13;
  if (sfc_page_type[page] == SFC_PAGE_IO) return sfc_io_read(address & 0xFFFF);
  const u8 *memory = sfc_page_table[page];
  return memory ? memory[address & 0x1FFF] : 0;
}

static inline u8 byte_for(s32 value, u16 address) { return (u8)((address & 1) ? (value >> 8) : value); }

// Each read either continues a pattern, when it hits the port in reply_expect, or steps reply_seed
// and starts a new one chosen by the seed's range. From reset the seed runs 0, 7, $2A, $D9: the
// first read returns 0, the second returns reply_count and expects the same port again, and a
// repeat there gets the same count without stepping the seed.
u8 sfc_apu_port_reply(u16 address) {
  // Seeds from $F8 up answer their first read with X at the end of the function and leave
  // reply_expect at 0, so their multi-read pattern is armed here on the following read.
  if (reply_seed >= 0xF8 && reply_expect == 0) {
    if (reply_seed == 0xFA || reply_seed == 0xFB) reply_expect = 0x2143;
    else if (reply_seed == 0xFC || reply_seed == 0xFD) reply_expect = 0x2141;
    else reply_expect = 0x2140;
  }
  u32 pc = (u32)cpu65816_get_pc();
  if ((s32)(address & 0xFFFF) == reply_expect) {
    u8 s = reply_seed;
    if (s < 0x40) {
      reply_expect = 0;
      return reply_count;
    }
    if (s < 0x80) {
      reply_expect = 0;
      // This range sets an expectation only after returning $DD, and the count has moved on since,
      // so subtracting one repeats the $DD.
      return (u8)(reply_count - 1);
    }
    if (s < 0xE0) {
      reply_expect = 0;
      return byte_for(cpu65816_get_a(), address);
    }
    if (s < 0xFA) {
      // The pattern moves up one port per matching read and has no end of its own; the first read
      // of a different port drops it.
      reply_expect++;
      return read_cpu_byte(pc + 1);
    }
    u8 result;
    if (s < 0xFC) {
      result = read_cpu_byte(0x7FFE40 + (address & 3));
      // Each port is answered twice before the expectation moves, here downwards from $2143; the
      // toggle marks that the first of the two reads is done.
      if (reply_toggle) {
        reply_toggle = 0;
        reply_expect--;
      } else {
        reply_toggle = 1;
      }
      return result;
    }
    if (s < 0xFE) result = read_cpu_byte(reply_toggle ? pc + 3 : pc + 6);
    else result = read_cpu_byte(0x7EF6AD);
    if (reply_toggle) {
      reply_toggle = 0;
      reply_expect++;
    } else {
      reply_toggle = 1;
    }
    return result;
  }
  reply_expect = 0;
  reply_toggle = 0;
  // Arithmetic modulo 256; with multiplier 5 and an odd increment the seed visits all 256 values
  // before it repeats.
  reply_seed = (u8)(reply_seed * 5 + 7);
  u8 s = reply_seed;
  if (s < 0x20) return 0;
  if (s < 0x40) {
    reply_expect = address;
    return reply_count;
  }
  if (s < 0x80) {
    u8 result = reply_count++;
    if (result == 0xDD) reply_expect = address;
    return result;
  }
  if (s < 0xC0) return (address & 1) ? 0xBB : 0xAA;
  if (s < 0xE0) {
    // Expects the other half of a 16-bit read: with A = $1234, port $2140 gives $34 and $2141 then
    // gives $12.
    reply_expect = address ^ 1;
    return byte_for(cpu65816_get_a(), address);
  }
  return byte_for(cpu65816_get_x(), address);
}

// ---------------------------------------------------------------------------
void sfc_apu_tick_timer(s32 timer) {
  spc_timer_stage[timer]++;
  // The stage is 8 bits wide and wraps, so target 0 matches on the 256th tick. A target lowered
  // below the current stage is likewise met only after the wrap.
  if (spc_timer_stage[timer] == spc_ram[SPC_REG_TARGET0_FA + timer]) {
    spc_timer_stage[timer] = 0;
    spc_ram[SPC_REG_COUNTER0_FD + timer] = (spc_ram[SPC_REG_COUNTER0_FD + timer] + 1) & 15;
  }
}

void sfc_apu_run_line() {
  if (!sfc_apu_option(OPT_SFC_EMULATE_SPC700) || !spc_ram) return;
  spc700_run_line();
  sfc_dsp_step_envelopes();
  s32 speed = sfc_apu_speed();
  // A tick costs 31440 units. At speed 100 a line adds 16000, or about 0.51 ticks, and the fast
  // timer gets eight times that; at speed 50 both amounts double.
  spc_timer_acc_8k += 1600000 / speed;
  spc_timer_acc_64k += 12800000 / speed;
  // Read after the SPC700 has run, so a timer enabled during this line already receives the line's
  // ticks.
  u8 control = spc_ram[SPC_REG_CONTROL_F1];
  // The loop stops at zero or just below, and the debt carries into the next line: 0 + 16000 ticks
  // once and leaves -15440. It also drains while the timers are disabled, so no ticks pile up for
  // a later enable.
  while (spc_timer_acc_8k > 0) {
    spc_timer_acc_8k -= 31440;
    if (control & 1) sfc_apu_tick_timer(0);
    if (control & 2) sfc_apu_tick_timer(1);
  }
  while (spc_timer_acc_64k > 0) {
    spc_timer_acc_64k -= 31440;
    if (control & 4) sfc_apu_tick_timer(2);
  }
}

// ---------------------------------------------------------------------------
// The boot area and the shadow are stored XOR the boot program, so an untouched
// boot area is stored as zeros.
static void xor_boot_area() {
  for (s32 i = 0; i < 64; i++) {
    spc_ram[0xFFC0 + i] ^= spc_boot_program[i];
    spc_boot_shadow[i] ^= spc_boot_program[i];
  }
}

s32 sfc_apu_state_save() {
  if (!spc_ram) return -1;
  if (stream_write_tag(SOUND_TAG) != 0) return -1;
  // The XOR is its own inverse, so the second call restores the live RAM. Leaving the function
  // between the two calls would leave the boot area scrambled.
  xor_boot_area();
  stream_write_block(spc_ram, 65536);
  stream_write_block(spc_boot_shadow, 64);
  xor_boot_area();
  stream_write_u32((u32)spc_boot_unmapped);
  spc700_state_save();
  stream_write_block(spc_port_out, 16);
  stream_write_block(spc_timer_stage, 3);
  stream_write_u32((u32)spc_timer_acc_8k);
  stream_write_u32((u32)spc_timer_acc_64k);
  stream_write_u8(reply_count);
  stream_write_u8(reply_seed);
  stream_write_u32((u32)reply_expect);
  stream_write_u32((u32)reply_toggle);
  stream_write_block(sfc_dsp_regs, 128);
  for (s32 voice = 0; voice < 8; voice++) {
    const DspVoice &v = sfc_dsp_voices[voice];
    for (s32 i = 0; i < DSP_RING_LENGTH; i++) stream_write_u16((u16)v.ring[i]);
    stream_write_u32(v.position);
    stream_write_u16(v.start);
    stream_write_u16(v.loop);
    stream_write_u16(v.block);
    stream_write_u32((u32)v.last_nibble);
    stream_write_u32((u32)v.history1);
    stream_write_u32((u32)v.history2);
    // Fills the place of the reserved field, which loading reads and discards; dropping it would
    // shift everything after it.
    stream_write_u32(0);
    stream_write_u32((u32)v.keyed);
    // One global value, written with each of the eight voices; on loading the last copy wins.
    stream_write_u32(sfc_dsp_prev_non);
    stream_write_u32((u32)v.echo_enable);
    stream_write_u32((u32)v.prev_step);
    stream_write_u32(v.phase);
    stream_write_u32((u32)v.gain_left);
    stream_write_u32((u32)v.gain_right);
    stream_write_u32((u32)v.prev_left);
    stream_write_u32((u32)v.prev_right);
    stream_write_u32((u32)v.env_level);
    stream_write_u8(v.adsr1);
    stream_write_u8(v.adsr2);
    stream_write_u8(v.gain);
    stream_write_u32((u32)v.env_phase);
    stream_write_u32((u32)v.env_time);
  }
  stream_write_u32((u32)dsp_echo_pos);
  return 0;
}

static s32 clamp_value(s32 value, s32 low, s32 high) { return value < low ? low : value > high ? high : value; }

s32 sfc_apu_state_load() {
  if (!spc_ram) return -1;
  if (stream_expect_tag(SOUND_TAG) != 0) return -1;
  stream_read_block(spc_ram, 65536);
  stream_read_block(spc_boot_shadow, 64);
  xor_boot_area();
  spc_boot_unmapped = stream_read_u32() ? 1 : 0;
  spc700_state_load();
  stream_read_block(spc_port_out, 16);
  stream_read_block(spc_timer_stage, 3);
  // The bound keeps a damaged file from making the next line run a long burst of ticks or overflow
  // the sum.
  spc_timer_acc_8k = clamp_value((s32)stream_read_u32(), -31440, 31440);
  spc_timer_acc_64k = clamp_value((s32)stream_read_u32(), -31440, 31440);
  reply_count = (u8)stream_read_u8();
  reply_seed = (u8)stream_read_u8();
  reply_expect = (s32)stream_read_u32();
  reply_toggle = stream_read_u32() ? 1 : 0;
  // Loaded before the voices because sfc_dsp_select_source, called for each of them below, picks
  // the ring or the noise table from NON. The source pointer and length are not in the section.
  stream_read_block(sfc_dsp_regs, 128);
  for (s32 voice = 0; voice < 8; voice++) {
    DspVoice &v = sfc_dsp_voices[voice];
    for (s32 i = 0; i < DSP_RING_LENGTH; i++) v.ring[i] = (s16)stream_read_u16();
    v.position = stream_read_u32();
    v.start = (u16)stream_read_u16();
    v.loop = (u16)stream_read_u16();
    v.block = (u16)stream_read_u16();
    v.last_nibble = (s32)stream_read_u32();
    v.history1 = clamp_value((s32)stream_read_u32(), -0x3FFFFFF, 0x3FFFFFF);
    v.history2 = clamp_value((s32)stream_read_u32(), -0x3FFFFFF, 0x3FFFFFF);
    v.reserved = 0;
    stream_read_u32();
    v.keyed = stream_read_u32() ? 1 : 0;
    sfc_dsp_prev_non = stream_read_u32() & 0xFF;
    v.echo_enable = stream_read_u32() ? 1 : 0;
    v.prev_step = (s32)stream_read_u32();
    v.phase = stream_read_u32() & 0xFFFFFF;
    // Gains and products are bounded by the largest volume products
    // (128 x 127 x 128 / 1024 = 2032), which keeps the mixer's sums in 32 bits.
    v.gain_left = clamp_value((s32)stream_read_u32(), -2032, 2032);
    v.gain_right = clamp_value((s32)stream_read_u32(), -2032, 2032);
    v.prev_left = clamp_value((s32)stream_read_u32(), -32768 * 2032, 32768 * 2032);
    v.prev_right = clamp_value((s32)stream_read_u32(), -32768 * 2032, 32768 * 2032);
    // The mixer uses this value shifted right by 8, so $7FFF gives the 127 in the volume bound
    // above.
    v.env_level = clamp_value((s32)stream_read_u32(), 0, 0x7FFF);
    v.adsr1 = (u8)stream_read_u8();
    v.adsr2 = (u8)stream_read_u8();
    v.gain = (u8)stream_read_u8();
    v.env_phase = clamp_value((s32)stream_read_u32(), 0, 2);
    v.env_time = clamp_value((s32)stream_read_u32(), -(1 << 20), 1 << 20);
    // The source follows NON; the position is kept inside it.
    sfc_dsp_select_source(voice);
  }
  // The ring holds left and right samples in turn; clearing bit 0 keeps the position on a left
  // sample.
  dsp_echo_pos = (s32)(stream_read_u32() & 0xFFFE);
  sfc_dsp_build_noise();
  // The echo ring is not in this section, so it is emptied here rather than replaying echo from
  // before the load; sfc_apu_extra_load can fill it afterwards.
  mem_fill(dsp_echo_ring, 0, sizeof dsp_echo_ring);
  // A section cut short is a bad file: the caller puts back what ran before.
  return stream_failed() ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Section "SUPER FAMICOM Extra", after the pad section: the noise table and
// the echo ring, which "SUPER FAMICOM Sound" leaves out.

static const char EXTRA_TAG[] = "SUPER FAMICOM Extra";

s32 sfc_apu_extra_save() {
  if (stream_write_tag(EXTRA_TAG)) return -1;
  s32 e = 0;
  for (s16 v : dsp_noise_table) e |= stream_write_u16((u16)v);
  for (s16 v : dsp_echo_ring) e |= stream_write_u16((u16)v);
  return e ? -1 : 0;
}

// Read whole before anything is applied.
s32 sfc_apu_extra_load() {
  if (stream_expect_tag(EXTRA_TAG)) return -1;
  // Static because its 147456 bytes would be a heavy load on the stack; calls must therefore not
  // overlap.
  static u8 bytes[2 * (DSP_NOISE_LENGTH + 65536)];
  if (stream_read_block(bytes, sizeof bytes)) return -1;
  // Joins two bytes, low one first, into a signed sample: $FF $FF becomes -1.
  auto word = [&](s32 i) { return (s16)(u16)(bytes[2 * i] | bytes[2 * i + 1] << 8); };
  for (s32 i = 0; i < DSP_NOISE_LENGTH; i++) dsp_noise_table[i] = word(i);
  for (s32 i = 0; i < 65536; i++) dsp_echo_ring[i] = word(DSP_NOISE_LENGTH + i);
  return 0;
}
