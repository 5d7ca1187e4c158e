// CD-ROM command blocks, the table of contents and the drive answers, apart
// from any device code: READ TOC answers are read only inside the length they
// announce, INQUIRY answers inside the bytes that came back.
#pragma once
#include "frontend/types.h"

constexpr s32 CDROM_TOC_BYTES = 804;

s32 cdrom_toc_last_track(const u8 *toc, s32 size);   // 0 when the header is unusable
// The start of track (1-based position in the descriptor list) in frames + 150,
// negated for a data track (control bit 2); 0 when the entry lies beyond the announced length.
s32 cdrom_toc_track_start(const u8 *toc, s32 size, s32 track);
// PLAY AUDIO MSF from start to end (frames of 1/75 s).
void cdrom_play_command(s32 start, s32 end, u8 command[10]);
// minute | second << 8 | frame << 16, the minute not reduced.
u32 cdrom_msf_packed(s32 frames);

// READ(10) of the one 2048-byte sector at lba.
void cdrom_read_sector_command(s32 lba, u8 command[10]);
// READ TOC, addresses as LBAs, CDROM_TOC_BYTES long.
void cdrom_read_toc_command(u8 command[10]);
// PAUSE/RESUME: resume 1 plays on, 0 pauses.
void cdrom_pause_command(s32 resume, u8 command[10]);

// INQUIRY (6-byte command) for the standard 36 bytes: the device type and the
// 28 characters of vendor, product and revision.
constexpr s32 CDROM_INQUIRY_BYTES = 36;
void cdrom_inquiry_command(u8 command[6]);
// The drive list entry "IDENTIFICATION (adapter:target)" of a CD-ROM device
// (device type 5); false for any other device. Characters that are not
// printable ASCII show as spaces.
bool cdrom_inquiry_entry(const u8 *data, s32 size, s32 adapter, s32 target, char *entry, s32 capacity);

// The ASPI library's request status codes.
enum : u8 {
  ASPI_STATUS_PENDING = 0x00, ASPI_STATUS_DONE = 0x01, ASPI_STATUS_ERROR = 0x04,
  ASPI_STATUS_INVALID_ADAPTER = 0x81, ASPI_STATUS_NO_DEVICE = 0x82,
};
// What a finished ASPI command means: 0 done, 1 the drive reported an error or
// is absent, -1 failure, CDROM_SEND_AGAIN after a unit attention (medium
// changed, reset: sense codes 28h and 29h).
constexpr s32 CDROM_SEND_AGAIN = 2;
s32 cdrom_aspi_outcome(u8 request_status, u8 adapter_status, u8 target_status, const u8 *sense, s32 sense_size);
