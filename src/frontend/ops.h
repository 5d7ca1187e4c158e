// The three published operation tables: the link between two running copies,
// the machine's CD-ROM drive and the Disk System disk-image drive. A null
// pointer means the service is absent; readers test it at every use.
#pragma once
#include "frontend/types.h"

struct LinkOps {
  // Sends one message as a unit; 0, or -1 when the link failed.
  s32 (*send)(const u8 *data, s32 length);
  // Waits up to timeout_ms for one message of at most capacity bytes; longer
  // messages are dropped. *length = 0 when nothing arrived; -1 when the link broke.
  s32 (*receive)(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms);
};

struct CdDriveOps {
  s32 (*init)();
  void (*finalize)();
  s32 (*read_sector)(u8 *buffer, s32 lba);     // 2048 bytes; 0 on success
  s32 (*disc_length)();                         // lead-out start in frames
  s32 (*track_start)(s32 track);                // frames, negated for a data track
  s32 (*track_count)();
  void (*play)(s32 start_frame, s32 end_frame, s32 mode);
  void (*stop)();
  void (*resume)();
};

struct DiskDriveOps {
  s32 (*read_byte)(u8 *out);
  s32 (*write_byte)(u32 value);
  s32 (*rewind)();
  s32 (*step_forward)();
  s32 (*step_back)();
  s32 (*disk_present)();
};

extern const LinkOps *link_ops;
extern const CdDriveOps *cd_drive_ops;
extern const DiskDriveOps *disk_drive_ops;

const LinkOps *frontend_set_link_ops(const LinkOps *ops);
void frontend_set_cd_drive_ops(const CdDriveOps *ops);
void frontend_set_disk_drive_ops(const DiskDriveOps *ops);
