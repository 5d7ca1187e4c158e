// Disk System: the mapper-20 registers, the per-line timer and disk transfer,
// the BIOS patch in program RAM and the BIOS services behind its traps.
#include "fc/fds.h"
#include "fc/cpu/cpu6502.h"
#include "fc/expansion.h"
#include "fc/fc_internal.h"
#include "fc/mappers/mapper.h"
#include "fc/memory.h"
#include "fc/ppu.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/ops.h"
#include "frontend/stream.h"

s32 fds_timer_reload, fds_timer_counter, fds_timer_enable;
u8 fds_status, fds_io_enable, fds_write_data, fds_read_data, fds_control;
s32 fds_transfer_skip, fds_crc_flag;

static const s32 PRG_RAM_SIZE = 32768;

static inline u8 cpu_peek(u16 address) { return fc_cpu_page_table[address >> 11][address & 0x7FF]; }
static inline void cpu_poke(u16 address, u8 value) { fc_cpu_page_table[address >> 11][address & 0x7FF] = value; }
static inline u16 cpu_peek_word(u16 address) {
  return (u16)(cpu_peek(address) | cpu_peek((u16)(address + 1)) << 8);
}

// ---------------------------------------------------------------------------
// The BIOS patch: records of {address high, address low, length, bytes},
// ended by a high byte of 0.

static const u8 BIOS_PATCH[] = {
    // Disk ID for the boot load: any maker and game, side 0 of disk 0.
    0xE0, 0x00, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
    // Common exit: DEC $00..$03 until each is 0, then RTS.
    0xE0, 0x10, 17, 0xC6, 0x00, 0xD0, 0xFC, 0xC6, 0x01, 0xD0, 0xF8, 0xC6, 0x02, 0xD0, 0xF4, 0xC6, 0x03, 0xD0, 0xF0,
    0x60,
    0xEE, 0x24, 2, 0x0B, 0x00,   // reset
    // A failed boot load waits for the next V-blank (BIT $2002; BPL) and tries again.
    0xEE, 0x26, 8, 0x2C, 0x02, 0x20, 0x10, 0xFB, 0x4C, 0x24, 0xEE,
    // A boot load cut short by the game's NMI waits here for that NMI.
    0xEE, 0x2E, 3, 0x4C, 0x2E, 0xEE,
    0xE1, 0x8B, 2, 0x0B, 0x01,   // NMI
    0xE1, 0xC7, 3, 0x0B, 0x02, 0x40,   // IRQ, and the RTI of an IRQ the game does not take
    0xE1, 0x49, 2, 0x0B, 0x10,
    0xE1, 0x53, 2, 0x0B, 0x11,
    0xE1, 0xF8, 2, 0x0B, 0x20,   // load files
    0xE3, 0x01, 2, 0x0B, 0x26,   // file count := A + 1
    0xE3, 0x05, 2, 0x0B, 0x27,   // file count := A
    0xE9, 0xB1, 2, 0x0B, 0x30,
    0xEA, 0x1A, 2, 0x0B, 0x31,
    0xEA, 0x1F, 2, 0x0B, 0x32,
    0xEA, 0x84, 2, 0x0B, 0x33,
    0xFF, 0xFA, 6, 0x8B, 0xE1, 0x24, 0xEE, 0xC7, 0xE1,   // NMI, reset and IRQ vectors
    0x00,
};

static void apply_bios_patch() {
  // Every BIOS entry point without a trap returns at once (RTS) instead of
  // running into empty RAM.
  for (u32 address = 0xE000; address < 0x10000; address++) cpu_poke((u16)address, 0x60);
  const u8 *record = BIOS_PATCH;
  while (record[0]) {
    u16 address = (u16)(record[0] << 8 | record[1]);
    s32 length = record[2];
    for (s32 i = 0; i < length; i++) cpu_poke((u16)(address + i), record[3 + i]);
    debug_trace("%04X\n", (unsigned)(u16)(address + length));
    record += 3 + length;
  }
}

void fds_install() {
  fds_control = fds_status = fds_io_enable = 0;
  fds_transfer_skip = fds_timer_enable = fds_timer_counter = fds_timer_reload = 0;
  fc_prg_16k(0, 0);
  fc_prg_16k(1, 1);
  if (fds_boot_flag) apply_bios_patch();
}

// ---------------------------------------------------------------------------
// Registers.

u8 fds_read_low(u16 address) {
  switch (address) {
    case FDS_REG_STATUS: {
      u8 value = fds_status;
      fds_status &= 0xFE;
      return value;
    }
    case FDS_REG_READ_DATA: {
      u8 value = fds_read_data;
      fds_read_data = 0;
      return value;
    }
    case FDS_REG_DRIVE_STATUS: return disk_drive_ops && disk_drive_ops->disk_present() ? 0x40 : 0x47;
    case FDS_REG_EXTERNAL: return 0x80;
  }
  if (address >= 0x6000) return cpu_peek(address);
  return 0;
}

static void write_control(u8 value) {
  const DiskDriveOps *ops = disk_drive_ops;
  if ((value & 2) && ops) ops->rewind();
  fc_set_mirroring(!(value & 8));
  u8 rising = (u8)(value & ~fds_control);
  if (rising & 0x10) fds_crc_flag = 1;
  if (rising & 0x80) fds_transfer_skip = (fds_control & 4) ? 1 : 2;
  if ((fds_control & 0x80) && !(value & 0x80) && ops) {
    ops->step_back();
    if (fds_control & 0x10) ops->step_forward();
  }
  fds_control = value;
}

void fds_write(u16 address, u8 value) {
  if (address >= 0x6000) {
    // $E000-$FFFF holds the BIOS and is read-only.
    if (address < 0xE000) cpu_poke(address, value);
    return;
  }
  if (address >= FC_REG_FDS_WAVE_TABLE && address < FC_REG_FDS_WAVE_TABLE + 64) {
    fc_exsound_fds_write(address, value);
    return;
  }
  switch (address) {
    case FDS_REG_TIMER_LOW: fds_timer_reload = (fds_timer_reload & 0xFF00) | value; break;
    case FDS_REG_TIMER_HIGH: fds_timer_reload = (fds_timer_reload & 0x00FF) | value << 8; break;
    case FDS_REG_TIMER_CONTROL:
      fds_timer_counter = fds_timer_reload;
      fds_timer_enable = value;
      break;
    case FDS_REG_IO_ENABLE: fds_io_enable = value & 1; break;
    case FDS_REG_WRITE_DATA: fds_write_data = value; break;
    case FDS_REG_CONTROL: write_control(value); break;
    case FC_REG_FDS_VOLUME:
    case FC_REG_FDS_FREQ_LOW:
    case FC_REG_FDS_FREQ_HIGH:
    case FC_REG_FDS_MOD_GAIN:
    case FC_REG_FDS_MOD_FREQ_LOW:
    case FC_REG_FDS_MOD_FREQ_HIGH:
    case FC_REG_FDS_MOD_TABLE: fc_exsound_fds_write(address, value); break;
  }
}

s32 fds_line_irq() {
  const DiskDriveOps *ops = disk_drive_ops;
  // The drive counts its side-change delay in these calls.
  if (ops) ops->disk_present();
  if (fds_timer_enable) {
    fds_timer_counter -= 113;
    if (fds_timer_counter > 0) return 0;
    // One shot: the reload is not re-armed.
    fds_timer_enable = 0;
    fds_status |= 1;
    return 1;
  }
  if (!(fds_control & 0x80)) return 0;
  bool read_mode = (fds_control & 4) != 0;
  if (fds_control & 0x10) return read_mode ? 1 : 0;
  // One disk byte moves per scanline.
  if (ops) {
    if (!read_mode && fds_transfer_skip == 0) ops->write_byte(fds_write_data);
    if (fds_transfer_skip == 0) ops->step_forward();
    if (read_mode) ops->read_byte(&fds_read_data);
  }
  if (fds_transfer_skip > 0) fds_transfer_skip--;
  return 1;
}

// ---------------------------------------------------------------------------
// BIOS services.

s32 fds_read_block(u8 *buffer, s32 n) {
  const DiskDriveOps *ops = disk_drive_ops;
  if (!ops || !ops->disk_present()) return -1;
  for (s32 i = 0; i < n; i++) {
    buffer[i] = 0;
    ops->read_byte(&buffer[i]);
    ops->step_forward();
  }
  return 0;
}

// Reads block 1 and compares the disk ID with the pattern at id_pointer
// ($FF matches any byte).
static s32 read_disk_header(u16 id_pointer, u8 *block) {
  if (disk_drive_ops) disk_drive_ops->rewind();
  if (fds_read_block(block, 56) || block[0] != 1) return -1;
  for (s32 i = 0; i < 10; i++) {
    u8 pattern = cpu_peek((u16)(id_pointer + i));
    if (pattern != 0xFF && pattern != block[15 + i]) return -1;
  }
  return 0;
}

static bool file_listed(u16 list_pointer, u8 id) {
  // The list ends at $FF; no list is longer than the 256 possible IDs.
  for (s32 i = 0; i < 256; i++) {
    u8 entry = cpu_peek((u16)(list_pointer + i));
    if (entry == id) return true;
    if (entry == 0xFF) return false;
  }
  return false;
}

// The loader itself; with stop_at_nmi (the boot load) it stops after a file
// that enabled the NMI and answers 1: on the machine that NMI interrupts the
// loader at the next V-blank, which disks use to enter the game early.
static s32 load_files(u16 id_pointer, u16 list_pointer, bool stop_at_nmi) {
  u8 block[56];
  if (read_disk_header(id_pointer, block)) return -1;
  u8 boot_number = block[25];
  debug_trace("Block (1) ipl:%02X side:%d\n", block[25], block[21]);
  u8 count_block[2];
  if (fds_read_block(count_block, 2) || count_block[0] != 2) return -1;
  bool boot_load = cpu_peek(list_pointer) == 0xFF;
  s32 loaded = 0;
  const DiskDriveOps *ops = disk_drive_ops;
  for (s32 file = 0; file < count_block[1]; file++) {
    u8 header[16];
    if (fds_read_block(header, 16) || header[0] != 3) return -1;
    u8 id = header[2];
    u16 destination = (u16)(header[11] | header[12] << 8);
    s32 size = header[13] | header[14] << 8;
    u8 kind = header[15];
    bool selected = boot_load ? id <= boot_number : file_listed(list_pointer, id);
    u8 data_code;
    if (fds_read_block(&data_code, 1) || data_code != 4) return -1;
    if (selected && kind > 0) {
      fc_io_write(FC_REG_PPUCTRL, (u8)(fc_ppu_ctrl() & 0xFB));   // address increment 1
      fc_io_read(FC_REG_PPUSTATUS);                              // resets the address latch
      fc_io_write(FC_REG_PPUADDR, (u8)(destination >> 8));
      fc_io_write(FC_REG_PPUADDR, (u8)destination);
    }
    for (s32 i = 0; i < size; i++) {
      u8 byte = 0;
      ops->read_byte(&byte);
      ops->step_forward();
      if (!selected) continue;
      if (kind > 0) {
        fc_io_write(FC_REG_PPUDATA, byte);
        continue;
      }
      // The destination wraps at 16 bits.
      u16 address = (u16)(destination + i);
      if (address < 0x2000) cpu_poke(address, byte);
      else if (address < 0x8000) fc_io_write(address, byte);
      else fc_mapper_write(address, byte);
    }
    if (selected) loaded++;
    if (stop_at_nmi && (fc_ppu_ctrl() & 0x80)) {
      debug_trace("read files %d, NMI enabled\n", loaded);
      cpu6502_set_y((u8)loaded);
      return 1;
    }
  }
  debug_trace("read files %d\n", loaded);
  cpu6502_set_y((u8)loaded);
  return 0;
}

s32 fds_load_files(u16 id_pointer, u16 list_pointer) { return load_files(id_pointer, list_pointer, false) ? -1 : 0; }

s32 fds_write_file(u16 id_pointer, u8 file_count) {
  u8 block[56];
  if (read_disk_header(id_pointer, block)) return -1;
  u8 count_block[2];
  if (fds_read_block(count_block, 2) || count_block[0] != 2) return -1;
  disk_drive_ops->step_back();
  disk_drive_ops->write_byte(file_count);
  return 0;
}

u8 fds_shift_bits() {
  u8 *ram = fc_work_ram;
  u8 x = cpu6502_get_x();
  s32 count = cpu6502_get_y();
  u8 carry = (u8)(((ram[(u8)(x + 1)] ^ ram[x]) & 2) << 6);
  u8 old = ram[x];
  for (s32 i = 0; i < count; i++) {
    old = ram[x];
    ram[x] = (u8)((old >> 1) | carry);
    carry = (u8)((old & 1) << 7);
  }
  return old;
}

s32 fds_bios_command(u8 service) {
  u8 *ram = fc_work_ram;
  u8 s = cpu6502_get_s();
  // The return address the JSR pushed, pointing at the JSR's last byte; the
  // stack stays in page 1 and every pointer wraps at 16 bits.
  u8 *low = &ram[0x100 + (u8)(s + 1)];
  u8 *high = &ram[0x100 + (u8)(s + 2)];
  u16 r = (u16)(*low | *high << 8);
  u16 p1 = cpu_peek_word((u16)(r + 1));
  u16 p2 = cpu_peek_word((u16)(r + 3));
  if (service > 2) debug_trace("Disk System Command %02X %04X %04X\n", service, p1, p2);
  u16 pc = FDS_BIOS_COMMON_EXIT;
  if (fds_boot_flag) {
    switch (service) {
      case 0x00: {
        // $0102-$0103 = $35 $AC or $35 $53: the game is in RAM already and
        // asks to be restarted without loading.
        bool warm = ram[0x102] == 0x35 && (ram[0x103] == 0xAC || ram[0x103] == 0x53);
        s32 result = warm ? 0 : load_files(FDS_BIOS_ID_PATTERN, FDS_BIOS_ID_PATTERN, true);
        if (result >= 0) ram[0x100] = 0xC0;
        if (result == 0) pc = cpu_peek_word(0xDFFC);
        else if (result == 1) pc = FDS_BIOS_NMI_WAIT;
        else pc = FDS_BIOS_BOOT_WAIT;   // no bootable disk (yet): wait a frame and try again
        break;
      }
      case 0x01:
        switch (ram[0x100] & 0xC0) {
          case 0x00:
          case 0x40: pc = cpu_peek_word(0xDFF6); break;
          case 0x80: pc = cpu_peek_word(0xDFF8); break;
          default: pc = cpu_peek_word(0xDFFA); break;
        }
        break;
      case 0x02:
        // An IRQ the game does not take returns with RTI, not through the
        // subroutine exit, which would unbalance the stack.
        pc = (ram[0x101] & 0xC0) == 0xC0 ? cpu_peek_word(0xDFFE) : FDS_BIOS_IRQ_RETURN;
        break;
      case 0x20:
        cpu6502_set_a(fds_load_files(p1, p2) ? 0xFF : 0x00);
        r = (u16)(r + 4);
        break;
      case 0x26:
        cpu6502_set_a(fds_write_file(p1, (u8)(cpu6502_get_a() + 1)) ? 0xFF : 0x00);
        r = (u16)(r + 2);
        break;
      case 0x27:
        cpu6502_set_a(fds_write_file(p1, cpu6502_get_a()) ? 0xFF : 0x00);
        r = (u16)(r + 2);
        break;
      case 0x30:
      case 0x31:
      case 0x32: cpu6502_set_a(fds_shift_bits()); break;
      default: break;
    }
  }
  cpu6502_set_pc(pc);
  // Only a service that returns through the common exit gets its return
  // address and the exit's counters: an interrupt or the boot entering the
  // game must not touch the game's zero page.
  if (pc == FDS_BIOS_COMMON_EXIT) {
    *low = (u8)r;
    *high = (u8)(r >> 8);
    ram[0] = ram[1] = ram[2] = ram[3] = 1;
  }
  return 0;
}

void fds_bios_trap(u8 service) {
  if (fc_mapper_number != 20) return;
  fds_bios_command(service);
}

// ---------------------------------------------------------------------------
// State: program RAM, then the registers.

static u8 scratch_ram[PRG_RAM_SIZE];
static s32 scratch_registers[10];
static s32 scratch_has_registers;

static s32 *const REGISTER_FIELDS[] = {&fds_timer_reload, &fds_timer_counter, &fds_timer_enable, &fds_transfer_skip,
                                       &fds_crc_flag};
static u8 *const REGISTER_BYTES[] = {&fds_status, &fds_io_enable, &fds_write_data, &fds_read_data, &fds_control};

// 32 KB in Disk System mode; a one-bank image of this mapper has 16 KB.
static s32 prg_ram_size() { return fc_prg_count >= 2 ? PRG_RAM_SIZE : fc_prg_count * 16384; }

s32 fds_state_save() {
  if (!fc_prg_rom) return -1;
  stream_write_block(fc_prg_rom, prg_ram_size());
  for (s32 *field : REGISTER_FIELDS) stream_write_u32((u32)*field);
  for (u8 *field : REGISTER_BYTES) stream_write_u32(*field);
  return stream_failed() ? -1 : 0;
}

s32 fds_state_load(s32 version) {
  if (!fc_prg_rom) return -1;
  if (stream_read_block(scratch_ram, prg_ram_size())) return -1;
  scratch_has_registers = 0;
  if (version < FC_STATE_VERSION_PAGES) return 0;
  u8 words[10 * 4];
  if (stream_read_block(words, sizeof words)) return -1;
  for (s32 i = 0; i < 10; i++)
    scratch_registers[i] = (s32)((u32)words[i * 4] | (u32)words[i * 4 + 1] << 8 | (u32)words[i * 4 + 2] << 16 |
                                 (u32)words[i * 4 + 3] << 24);
  // Keep the values inside the ranges the registers can hold.
  scratch_registers[0] &= 0xFFFF;
  if (scratch_registers[1] < -0x10000 || scratch_registers[1] > 0xFFFF) scratch_registers[1] = 0;
  if (scratch_registers[3] < 0 || scratch_registers[3] > 2) scratch_registers[3] = 0;
  scratch_registers[4] = scratch_registers[4] ? 1 : 0;
  scratch_has_registers = 1;
  return 0;
}

void fds_state_apply() {
  mem_copy(fc_prg_rom, scratch_ram, (size_t)prg_ram_size());
  if (!scratch_has_registers) return;
  for (s32 i = 0; i < 5; i++) *REGISTER_FIELDS[i] = scratch_registers[i];
  for (s32 i = 0; i < 5; i++) *REGISTER_BYTES[i] = (u8)scratch_registers[5 + i];
}
