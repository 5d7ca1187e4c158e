// The Famicom Disk System as mapper 20: 32 KB of program RAM at $8000-$FFFF,
// the drive and timer registers at $4020-$4033, a per-line timer and byte
// transfer, and the BIOS emulated by $0B traps so that no BIOS image is needed.
#pragma once
#include "frontend/types.h"

constexpr u16 FDS_REG_TIMER_LOW = 0x4020;      // timer reload, low byte
constexpr u16 FDS_REG_TIMER_HIGH = 0x4021;     // timer reload, high byte
constexpr u16 FDS_REG_TIMER_CONTROL = 0x4022;  // nonzero starts the timer from the reload
constexpr u16 FDS_REG_IO_ENABLE = 0x4023;      // bit 0 disk I/O enable (stored only)
constexpr u16 FDS_REG_WRITE_DATA = 0x4024;     // the byte the next write transfer puts on disk
constexpr u16 FDS_REG_CONTROL = 0x4025;        // bit 1 rewind, 2 read mode, 3 mirroring, 4 CRC, 7 transfer
constexpr u16 FDS_REG_STATUS = 0x4030;         // bit 0 timer IRQ; cleared by reading
constexpr u16 FDS_REG_READ_DATA = 0x4031;      // the byte the last transfer read; 0 after reading
constexpr u16 FDS_REG_DRIVE_STATUS = 0x4032;   // $40 disk inserted, $47 no disk
constexpr u16 FDS_REG_EXTERNAL = 0x4033;       // always $80 (battery good)

// BIOS addresses of the patch in program RAM.
constexpr u16 FDS_BIOS_ID_PATTERN = 0xE000;    // disk ID the boot load requires
constexpr u16 FDS_BIOS_COMMON_EXIT = 0xE010;   // counts $00-$03 down, then RTS
constexpr u16 FDS_BIOS_RESET = 0xEE24;
constexpr u16 FDS_BIOS_BOOT_WAIT = 0xEE26;     // waits a frame and tries the boot load again
constexpr u16 FDS_BIOS_NMI_WAIT = 0xEE2E;     // a boot load the game's NMI cut short waits here
constexpr u16 FDS_BIOS_NMI = 0xE18B;
constexpr u16 FDS_BIOS_IRQ = 0xE1C7;
constexpr u16 FDS_BIOS_IRQ_RETURN = 0xE1C9;    // RTI
constexpr u16 FDS_GAME_VECTORS = 0xDFF6;       // the game's NMI 1-3, reset and IRQ vectors

extern s32 fds_timer_reload, fds_timer_counter, fds_timer_enable;
extern u8 fds_status, fds_io_enable, fds_write_data, fds_read_data, fds_control;
extern s32 fds_transfer_skip, fds_crc_flag;

void fds_install();                   // mapper 20's init: registers cleared, RAM mapped, BIOS patch
u8 fds_read_low(u16 address);         // $4018-$7FFF
void fds_write(u16 address, u8 value);   // $4018-$FFFF
s32 fds_line_irq();                   // once per line end; nonzero requests the IRQ

// The BIOS services (the trap hook is declared in fc_internal.h).
s32 fds_bios_command(u8 service);
s32 fds_read_block(u8 *buffer, s32 n);                 // 0 / -1
s32 fds_load_files(u16 id_pointer, u16 list_pointer);  // 0 / -1; Y := files loaded
s32 fds_write_file(u16 id_pointer, u8 file_count);     // 0 / -1
u8 fds_shift_bits();

// The register block of "FAMICOM Memory": program RAM, then (0.28) the registers.
s32 fds_state_save();
s32 fds_state_load(s32 version);      // into scratch
void fds_state_apply();
