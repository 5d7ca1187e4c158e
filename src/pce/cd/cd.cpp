// CD-ROM^2 command interface. The program selects the drive, sends command
// bytes with the REQ/ACK handshake on $1801/$1802 and takes data, status and
// message bytes back the same way (or through $1808). Two countdowns in 1/75 s
// pace the phases: T1 drops BSY, T2 raises REQ and the ready interrupt. Data
// comes from the published CD drive; CD audio is played by the drive itself.
#include "pce/cd/cd.h"
#include "pce/cd/cd_unit.h"
#include "pce/memory.h"
#include "frontend/helpers.h"
#include "frontend/ops.h"
#include "frontend/stream.h"

// Models the drive's side of the CD interface as a phase machine over sixteen registers. Writes to
// $1801 and $1802 collect a command in command_byte, which puts a sector or a short reply into
// cd_sector, and reads then drain it through cd_data_advance and cd_data_buffer_done into the
// status and message phases. pce_cd_tick runs the countdowns, the audio position and the ADPCM
// transfer. pce_cd_open has to succeed first, since a null cd_sector makes register access and
// ticks do nothing. The state functions save this same structure with both buffers.
PceCdScalars cd;
// Holds either a disc sector or a command reply, and data_length tells how much of it is valid.
u8 *cd_sector;
u8 *cd_adpcm_ram;

static u8 to_bcd[256];
static u8 from_bcd[256];

enum : u8 {
  CMD_TEST_UNIT_READY = 0x00,
  CMD_READ = 0x08,
  CMD_SELECT = 0x81,
  CMD_AUDIO_START = 0xD8,
  CMD_AUDIO_END = 0xD9,
  CMD_AUDIO_PAUSE = 0xDA,
  CMD_READ_SUBCHANNEL = 0xDD,
  CMD_READ_TOC = 0xDE,
};

// The half-line rate against which the 75 Hz tick is counted.
constexpr s32 HALF_LINES_PER_SECOND = 31440;
constexpr s32 TICKS_PER_SECOND = 75;

static void build_bcd_tables() {
  for (s32 i = 0; i < 256; i++) {
    // Each full ten adds 6, so 75 becomes 75 + 42 = 117, which is 0x75. The second table undoes
    // this: 117 - 7 * 6 = 75.
    to_bcd[i] = (u8)((i / 10) * 6 + i);
    from_bcd[i] = (u8)(i - (i / 16) * 6);
  }
}

// BCD of a count the drive reported; values outside a byte are clamped.
static u8 bcd(s32 value) { return to_bcd[value < 0 ? 0 : (value > 255 ? 255 : value)]; }

// Frames from start to end of a passage the drive placed anywhere in the s32
// range, as a countdown: a longer passage counts from the largest count.
static s32 passage_frames(s32 start, s32 end) {
  s64 frames = (s64)end - start;
  return frames > 0x7FFFFFFF ? 0x7FFFFFFF : (frames < 0 ? 0 : (s32)frames);
}

static s32 drive_track_start(s32 track) {
  const CdDriveOps *ops = cd_drive_ops;
  return ops && ops->track_start ? ops->track_start(track) : 0;
}

static void drive_play(s32 start, s32 end, s32 mode) {
  const CdDriveOps *ops = cd_drive_ops;
  if (ops && ops->play) ops->play(start, end, mode);
}

// One sector into the buffer. A read the drive reports as failed (past the end
// of the disc, a scratch) delivers zeros rather than the previous sector.
static void load_sector(s32 lba) {
  const CdDriveOps *ops = cd_drive_ops;
  // A nonzero result means the read failed. Without a drive, or one that cannot read sectors, the
  // buffer keeps its contents.
  if (ops && ops->read_sector && ops->read_sector(cd_sector, lba) != 0) mem_fill(cd_sector, 0, PCE_CD_SECTOR_SIZE);
  cd.next_lba = lba + 1;
  // Counts the sectors still to be loaded after this one.
  cd.sectors_left--;
  cd.data_position = 0;
  cd.data_length = PCE_CD_SECTOR_SIZE;
}

// The bytes must fit in one sector. Clearing sectors_left makes the status phase follow directly
// after the reply, even if an earlier read was unfinished.
static void reply(const u8 *bytes, s32 n) {
  mem_copy(cd_sector, bytes, (size_t)n);
  cd.data_position = 0;
  cd.data_length = n;
  cd.sectors_left = 0;
}

// Called when the buffer has been used up, and moves one stage on each time: the next sector, then
// the status phase, then the message phase. A data_length of 0 marks that the status phase has
// been reached, so the next call takes the last branch.
void cd_data_buffer_done() {
  u8 last = cd.command[0];
  if (cd.sectors_left > 0) {
    load_sector(cd.next_lba);
  } else if (cd.data_length) {
    // The data ended: the status phase, with GOOD.
    cd.regs[PCE_CD_STATUS_1800] |= PCE_CD_CD;
    if (last == CMD_READ) cd.t1 = 5;
    cd_sector[0] = 0;
    cd.data_position = 0;
    cd.data_length = 0;
  } else {
    // The status byte was taken: the message byte, then bus free when T1 runs out.
    cd.regs[PCE_CD_STATUS_1800] |= PCE_CD_BSY;
    cd.t1 = last == CMD_READ_SUBCHANNEL ? 1 : 5;
    cd_sector[0] = 0;
    cd.data_position = 0;
  }
}

// In the status phase the length is 0, so a single advance is enough to move on.
void cd_data_advance() {
  cd.data_position++;
  if (cd.data_position < cd.data_length) return;
  cd_data_buffer_done();
}

static u8 current_byte() {
  // With a length of 0 this returns 0, which serves as both the status and the message byte.
  if (cd.data_position < 0 || cd.data_position >= cd.data_length) return 0;
  return cd_sector[cd.data_position];
}

// An address in minutes, seconds and frames (BCD bytes 2-4); a whole minute
// names the track of that number instead.
static s32 command_frame() {
  s32 m = from_bcd[cd.command[2]], s = from_bcd[cd.command[3]], f = from_bcd[cd.command[4]];
  // Bytes 02 30 15 give (2 * 60 + 30) * 75 + 15 = 11265, which is used as a frame. Bytes 05 00 00
  // give 22500, a multiple of 4500, and so select the start of track 5.
  s32 frame = (m * 60 + s) * 75 + f;
  if (frame % 4500 == 0) {
    cd.track = m;
    frame = drive_track_start(m);
  }
  return frame;
}

// Replaces the upper five bits of the status register and keeps the lower three.
static void set_phase(u8 bits) { cd.regs[PCE_CD_STATUS_1800] = (u8)((cd.regs[PCE_CD_STATUS_1800] & 7) | bits); }

static void read_subchannel() {
  s32 p = cd.audio_position;
  // The start and position may lie at opposite ends of the s32 range (a drive's answer, a state file).
  s64 r = (s64)p - cd.audio_start;
  if (r < 0) r = 0;   // not playing: no offset into the passage
  u8 minutes = to_bcd[(r / 4500) % 90], seconds = to_bcd[(r / 75) % 60], frames = to_bcd[r % 75];
  u8 track = bcd(cd.track);
  if (p) {
    const u8 bytes[10] = {0, 0, track, 0, minutes, seconds, frames, 0, 0, 0};
    reply(bytes, 10);
  } else {
    const u8 bytes[10] = {2, 0xFF, track, 0xFF, minutes, seconds, frames, 0xFF, 0xFF, 0xFF};
    reply(bytes, 10);
  }
}

static void read_toc() {
  const CdDriveOps *ops = cd_drive_ops;
  // Byte 1 selects the answer: the track count, the disc length or the start of one track. Other
  // values leave the buffer as it is.
  switch (cd.command[1]) {
    case 0: {
      const u8 bytes[2] = {0x01, bcd(ops && ops->track_count ? ops->track_count() : 0)};
      reply(bytes, 2);
      break;
    }
    case 1: {
      s32 t = ops && ops->disc_length ? ops->disc_length() : 0;
      if (t < 0) t = 0;
      const u8 bytes[3] = {bcd((t / 4500) % 256), to_bcd[(t / 75) % 60], to_bcd[t % 75]};
      reply(bytes, 3);
      break;
    }
    case 2: {
      s32 t = drive_track_start(from_bcd[cd.command[2]]);
      // A negative start flags the track: it is reported with kind 4 and its magnitude as the
      // address. The most negative value is handled apart because its negation would overflow.
      u8 kind = t < 0 ? 4 : 0;
      if (t < 0) t = t == (s32)0x80000000 ? 0x7FFFFFFF : -t;
      const u8 bytes[4] = {bcd((t / 4500) % 256), to_bcd[(t / 75) % 60], to_bcd[t % 75], kind};
      reply(bytes, 4);
      break;
    }
    default: break;
  }
}

// One command byte from R1, taken at the ACK release of the command phase.
static void command_byte(u8 value) {
  if (cd.command_count < 0 || cd.command_count >= 16) cd.command_count = 0;
  cd.command[cd.command_count] = value;
  if (cd.command_count > 0) {
    set_phase(0xD0);
    cd.t1 = -1;
  }
  cd.t2 = -1;
  cd.command_count++;
  const u8 *c = cd.command;
  s32 n = cd.command_count;
  switch (c[0]) {
    case CMD_TEST_UNIT_READY:
      cd.command_count = 0;
      cd.regs[PCE_CD_STATUS_1800] = 0xD8;
      cd.audio_paused = 0;
      cd.t1 = 15;
      break;
    case CMD_READ:
      if (n < 6) break;
      cd.sectors_left = c[4];
      load_sector(c[1] * 65536 + c[2] * 256 + c[3]);
      set_phase(0x88);
      cd.play_mode = cd.audio_position = cd.audio_paused = 0;
      cd.t1 = -1;
      cd.t2 = 5;
      cd.command_count = 0;
      break;
    case CMD_SELECT:
      cd.regs[PCE_CD_STATUS_1800] = 0x40;
      cd.t1 = -1;
      cd.command_count = 0;
      break;
    case CMD_AUDIO_START:
      if (n < 6) break;
      cd.command_count = 0;
      cd.audio_start = command_frame();
      set_phase(0xD8);
      cd.audio_end = cd.play_mode = cd.audio_position = 0;
      cd.t1 = 5;
      if (c[1] & 1) drive_play(cd.audio_start, 0, c[1]);
      break;
    case CMD_AUDIO_END:
      if (n < 6) break;
      cd.command_count = 0;
      cd.audio_end = command_frame();
      set_phase(0xD8);
      cd.audio_position = cd.audio_start;
      cd.play_mode = c[1] & 7;
      cd.t1 = cd.play_mode == 2 ? passage_frames(cd.audio_start, cd.audio_end) : 5;
      if (cd.audio_end < cd.audio_start) cd.play_mode = cd.audio_position = cd.t1 = 0;
      drive_play(cd.audio_start, cd.audio_end, c[1]);
      break;
    case CMD_AUDIO_PAUSE: {
      cd.command_count = 0;
      set_phase(0xD8);
      cd.play_mode = cd.audio_position = cd.audio_paused = 0;
      cd.t1 = 5;
      const CdDriveOps *ops = cd_drive_ops;
      if (ops && ops->stop) ops->stop();
      break;
    }
    case CMD_READ_SUBCHANNEL:
      if (n < 2) break;
      set_phase(0xC8);
      cd.t1 = 1;
      cd.command_count = 0;
      read_subchannel();
      break;
    case CMD_READ_TOC:
      if (n < 6) break;
      set_phase(0xC8);
      cd.t1 = 5;
      cd.command_count = 0;
      read_toc();
      break;
    default: cd.command_count = 0; break;
  }
}

// Either both buffers exist afterwards or neither does. Any earlier session is closed first, so
// calling it again does not leak.
s32 pce_cd_open() {
  pce_cd_close();
  cd_sector = (u8 *)mem_alloc_zeroed(PCE_CD_SECTOR_SIZE);
  cd_adpcm_ram = (u8 *)mem_alloc_zeroed(PCE_ADPCM_RAM_SIZE);
  if (!cd_sector || !cd_adpcm_ram) {
    mem_free(&cd_sector);
    mem_free(&cd_adpcm_ram);
    return -1;
  }
  pce_cd_reset();
  return 0;
}

void pce_cd_reset() {
  mem_fill(&cd, 0, sizeof cd);
  // -1 means idle. The 0 left by the fill would fire both countdowns at the next tick.
  cd.t1 = cd.t2 = -1;
  build_bcd_tables();
  pce_adpcm_reset();
}

void pce_cd_close() {
  const CdDriveOps *ops = cd_drive_ops;
  // The buffer pointer doubles as the open flag, so closing twice finalizes the drive only once.
  if (cd_sector && ops && ops->finalize) ops->finalize();
  mem_free(&cd_sector);
  mem_free(&cd_adpcm_ram);
  cd.adpcm_playing = 0;
  cd.signal = 0;
}

u8 pce_cd_read(u32 offset) {
  // The registers repeat every 0x400 bytes. Above 0xC0 a four-byte pattern answers instead, even
  // while the unit is closed; offset 0xC5 gives 0xAA.
  offset &= 0x3FF;
  if (offset > 0xC0) {
    static const u8 signature[4] = {0x00, 0xAA, 0x55, 0x03};
    return signature[offset & 3];
  }
  if (!cd_sector) return 0;
  switch (offset & 0xF) {
    case PCE_CD_DATA_1801: return current_byte();
    case PCE_CD_DATA_AUTO_1808: {
      u8 value = current_byte();
      // This port needs no handshake: a read returns the byte and advances, which may also load
      // the next sector or change the phase.
      cd_data_advance();
      return value;
    }
    case PCE_ADPCM_DATA_180A: return pce_adpcm_read_data();
    default: return cd.regs[offset & 0xF];
  }
}

void pce_cd_write(u32 offset, u8 value) {
  if (!cd_sector) return;
  u8 *r = cd.regs;
  switch (offset & 0xF) {
    case PCE_CD_STATUS_1800:
      if (value == 0x81) {
        r[0] = 0xD0;
        cd.t1 = -1;
      }
      break;
    case PCE_CD_DATA_1801:
      if (cd.command_count == 0 && value == 0x81) {
        r[0] = 0x40;
        cd.t1 = -1;
      }
      r[1] = value;
      break;
    case PCE_CD_CONTROL_1802: {
      u8 old = r[2];
      r[2] = value;
      // Only edges of bit 7 act. Its rise drops REQ; its fall raises REQ again and completes one
      // byte, in the direction given by the IO bit.
      if (!(old & 0x80) && (value & 0x80)) {
        r[0] &= (u8)~PCE_CD_REQ;
      } else if ((old & 0x80) && !(value & 0x80)) {
        r[0] |= PCE_CD_REQ;
        if (r[0] & PCE_CD_IO) {
          // IO together with CD is the status phase. MSG is set before the advance, so the program
          // next sees the message phase.
          if (r[0] & PCE_CD_CD) r[0] |= PCE_CD_MSG;
          cd_data_advance();
        } else {
          command_byte(r[1]);
        }
      }
      break;
    }
    case PCE_CD_RESET_1804:
      if (value & 2) {
        pce_cd_ram_map();
        const CdDriveOps *ops = cd_drive_ops;
        if (ops && ops->init) ops->init();
      }
      r[4] = value;
      // Stops both countdowns, so a command cut off by the reset raises no late REQ or ready
      // interrupt.
      cd.t1 = cd.t2 = -1;
      cd.play_mode = cd.audio_position = cd.audio_paused = 0;
      r[3] = 0;
      r[PCE_ADPCM_STATUS_180C] = 1;
      r[PCE_ADPCM_CONTROL_180D] = 0;
      cd.adpcm_playing = cd.adpcm_fade = 0;
      break;
    case 3: case 5: case 6: case 7: case PCE_ADPCM_STATUS_180C: break;
    default: pce_adpcm_write(offset & 0xF, value); break;
  }
}

void pce_cd_tick() {
  if (!cd_sector) return;
  pce_adpcm_dma();
  cd.tick_phase += TICKS_PER_SECOND;
  if (cd.tick_phase < HALF_LINES_PER_SECOND) return;
  cd.tick_phase -= HALF_LINES_PER_SECOND;
  u8 *r = cd.regs;
  if (cd.t1 == 0) r[0] &= (u8)~PCE_CD_BSY;
  if (cd.t1 > -1) cd.t1--;
  if (cd.t2 == 0) {
    r[0] |= PCE_CD_REQ;
    if (r[2] & 0x40) {
      r[3] = (u8)((r[3] & 0x9F) | PCE_CD_IRQ_READY);
      cd.irq2_request |= PCE_CD_IRQ_READY;
    }
  }
  if (cd.t2 > -1) cd.t2--;
  if (!cd.audio_paused && cd.audio_position) {
    // The end may be the last frame of the range: the next position is not stored past it.
    if ((s64)cd.audio_position + 1 >= cd.audio_end) {
      if (cd.play_mode == 1) {
        drive_play(cd.audio_start, cd.audio_end, 1);
        cd.audio_position = cd.audio_start;
      } else {
        cd.audio_position = 0;
      }
    } else {
      cd.audio_position++;
    }
  }
}

// Taking the requests clears them, so each is delivered once. The bits in register 3 stay until
// something else clears them.
u32 pce_cd_irq2_poll() {
  u32 request = cd.irq2_request;
  cd.irq2_request = 0;
  cd.reserved = 0;
  return request;
}

const PceCdScalars *pce_cd_scalars() { return &cd; }
const u8 *pce_cd_sector_buffer() { return cd_sector; }
u8 *pce_adpcm_ram() { return cd_adpcm_ram; }

// State section. The word order is fixed by the stored files.
static s32 *words_a(PceCdScalars &s, s32 i) {
  // Reading and saving both use these two lists, so a change of order or count alters the file
  // format in both directions. The index must stay below 9 here and below 18 in words_b.
  s32 *w[9] = {&s.data_position, &s.data_length, &s.next_lba, &s.sectors_left, &s.audio_start,
               &s.audio_end, &s.play_mode, &s.audio_position, &s.audio_paused};
  return w[i];
}
static u32 *words_b(PceCdScalars &s, s32 i) {
  u32 *w[18] = {(u32 *)&s.adpcm_read_address, (u32 *)&s.adpcm_write_address, (u32 *)&s.adpcm_length,
                (u32 *)&s.adpcm_read_latency, &s.irq2_request, &s.reserved,
                (u32 *)&s.adpcm_fade, (u32 *)&s.adpcm_playing, (u32 *)&s.adpcm_play_address,
                (u32 *)&s.adpcm_end_address, (u32 *)&s.nibble_flag, (u32 *)&s.signal,
                (u32 *)&s.previous_output, &s.decoder_reserved, (u32 *)&s.phase,
                (u32 *)&s.step_index, (u32 *)&s.t1, (u32 *)&s.t2};
  return w[i];
}

static s32 clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

s32 pce_cd_state_parse(PceCdState *out) {
  // Fills the caller's structure and leaves the running unit alone, so a failed read cannot leave
  // it half loaded. pce_cd_state_apply makes the result current.
  PceCdScalars &s = out->s;
  if (stream_expect_tag("PC-Engine CD-ROM^2")) return -1;
  if (stream_read_block(s.regs, 16)) return -1;
  if (stream_read_block(s.command, 16)) return -1;
  s.command_count = (s32)stream_read_u32();
  if (stream_read_block(out->sector, PCE_CD_SECTOR_SIZE)) return -1;
  for (s32 i = 0; i < 9; i++) *words_a(s, i) = (s32)stream_read_u32();
  if (stream_read_block(out->adpcm_ram, PCE_ADPCM_RAM_SIZE)) return -1;
  for (s32 i = 0; i < 18; i++) *words_b(s, i) = stream_read_u32();
  // The single-word reads are not checked one by one, so a failure in any of them is caught here.
  if (stream_failed()) return -1;
  // Everything that indexes a buffer or a table is brought into range.
  if (s.command_count < 0 || s.command_count >= 16) s.command_count = 0;
  // A position equal to the sector size is accepted, because current_byte checks it against the
  // length before reading.
  if (s.data_length < 0 || s.data_length > PCE_CD_SECTOR_SIZE) s.data_length = 0;
  if (s.data_position < 0 || s.data_position > PCE_CD_SECTOR_SIZE) s.data_position = 0;
  s.adpcm_read_address &= 0xFFFF;
  s.adpcm_write_address &= 0xFFFF;
  s.adpcm_length &= 0xFFFF;
  s.adpcm_play_address &= 0xFFFF;
  s.adpcm_end_address &= 0xFFFF;
  s.adpcm_read_latency = s.adpcm_read_latency ? 1 : 0;
  s.irq2_request &= PCE_CD_IRQ_ADPCM_HALF | PCE_CD_IRQ_ADPCM_END | PCE_CD_IRQ_TRANSFER_DONE | PCE_CD_IRQ_READY;
  s.reserved = 0;   // read and dropped
  s.adpcm_fade = s.adpcm_fade ? 1 : 0;
  s.adpcm_playing = s.adpcm_playing ? 1 : 0;
  s.nibble_flag = s.nibble_flag ? 1 : 0;
  // 2048 is the wider of the two limits the decoder uses.
  s.signal = clamp(s.signal, -2048, 2048);
  s.previous_output = clamp(s.previous_output, -32767, 32767);
  s.phase &= 0xFFFFFF;
  s.step_index = clamp(s.step_index, 0, 48);
  if (s.t1 < -1) s.t1 = -1;
  if (s.t2 < -1) s.t2 = -1;
  return 0;
}

void pce_cd_state_apply(const PceCdState *in) {
  // The file does not hold the track and the tick phase, so the live values are carried across the
  // copy.
  s32 track = cd.track, tick_phase = cd.tick_phase;
  cd = in->s;
  cd.track = track;
  cd.tick_phase = tick_phase;
  if (cd_sector) mem_copy(cd_sector, in->sector, PCE_CD_SECTOR_SIZE);
  if (cd_adpcm_ram) mem_copy(cd_adpcm_ram, in->adpcm_ram, PCE_ADPCM_RAM_SIZE);
  // CD audio that played when the state was saved goes on from where it was.
  if (cd.audio_position && !cd.audio_paused) drive_play(cd.audio_position, cd.audio_end, 0);
}

s32 pce_cd_state_save() {
  if (!cd_sector || !cd_adpcm_ram) return -1;
  PceCdScalars s = cd;
  // Errors are gathered with OR, so the remaining writes are still attempted and any failure turns
  // the result into -1.
  s32 result = stream_write_tag("PC-Engine CD-ROM^2");
  result |= stream_write_block(s.regs, 16);
  result |= stream_write_block(s.command, 16);
  result |= stream_write_u32((u32)s.command_count);
  result |= stream_write_block(cd_sector, PCE_CD_SECTOR_SIZE);
  for (s32 i = 0; i < 9; i++) result |= stream_write_u32((u32)*words_a(s, i));
  result |= stream_write_block(cd_adpcm_ram, PCE_ADPCM_RAM_SIZE);
  for (s32 i = 0; i < 18; i++) result |= stream_write_u32(*words_b(s, i));
  return result ? -1 : 0;
}
