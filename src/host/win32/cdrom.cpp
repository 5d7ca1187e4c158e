// The CD-ROM drive layer: the machine's CD-ROM drives by letter, SCSI commands
// to the chosen one through the pass-through control code, and CD audio
// through the drive itself or the MCI "cdaudio" device (CDROMUseMCI). Without
// a drive the data operations answer "no data" and the audio ones do nothing.
#include <windows.h>
#include <mmsystem.h>
#include <ntddscsi.h>

#include <cstdio>
#include <cstring>

#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/ops.h"
#include "frontend/settings.h"
#include "host/win32/cdrom_toc.h"
#include "host/win32/win32_host.h"

constexpr s32 DRIVE_LIST = 16;
static char drive_names[DRIVE_LIST][36];
static s32 drive_count = 0;
static HANDLE drive = INVALID_HANDLE_VALUE;
static MCIDEVICEID mci_device = 0;

s32 cdrom_drive_count() { return drive_count; }
const char *cdrom_drive_name(s32 index) { return index >= 0 && index < drive_count ? drive_names[index] : nullptr; }

static void build_drive_list() {
  drive_count = 0;
  for (char letter = 'C'; letter <= 'Z' && drive_count < DRIVE_LIST; letter++) {
    char root[4] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) == DRIVE_CDROM) std::snprintf(drive_names[drive_count++], 36, "%c:", letter);
  }
}

// One SCSI command; 0 when the control call succeeded.
static s32 cdrom_scsi(bool read, void *buffer, u32 length, const u8 *command, s32 command_length) {
  if (drive == INVALID_HANDLE_VALUE) return -1;
  struct {
    SCSI_PASS_THROUGH_DIRECT sptd;
    u8 sense[32];
  } request = {};
  request.sptd.Length = sizeof request.sptd;
  request.sptd.CdbLength = (UCHAR)command_length;
  request.sptd.DataIn = read ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_UNSPECIFIED;
  request.sptd.DataTransferLength = length;
  request.sptd.DataBuffer = buffer;
  request.sptd.TimeOutValue = 4;
  request.sptd.SenseInfoOffset = offsetof(decltype(request), sense);
  request.sptd.SenseInfoLength = sizeof request.sense;
  std::memcpy(request.sptd.Cdb, command, (size_t)command_length);
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request, sizeof request,
                            &returned, nullptr);
  return ok && request.sptd.ScsiStatus == 0 ? 0 : -1;
}

static void mci_close() {
  if (mci_device) mciSendCommandA(mci_device, MCI_CLOSE, 0, 0);
  mci_device = 0;
}

static void cdrom_stop() {
  if (settings_active[SLOT_CDROM_USE_MCI]) {
    std::printf("**** Stop CD (MCI)\n");
    if (mci_device) mciSendCommandA(mci_device, MCI_PAUSE, 0, 0);
    return;
  }
  if (drive == INVALID_HANDLE_VALUE) return;
  std::printf("**** Stop CD\n");
  u8 command[10] = {0x4B};
  cdrom_scsi(false, nullptr, 0, command, 10);
}

static void cdrom_resume() {
  if (settings_active[SLOT_CDROM_USE_MCI]) {
    std::printf("**** Resume CD (MCI)\n");
    if (mci_device) mciSendCommandA(mci_device, MCI_RESUME, 0, 0);
    return;
  }
  if (drive == INVALID_HANDLE_VALUE) return;
  std::printf("**** Resume CD\n");
  u8 command[10] = {0x4B};
  command[8] = 1;
  cdrom_scsi(false, nullptr, 0, command, 10);
}

static void cdrom_finalize() {
  cdrom_stop();
  mci_close();
  if (drive != INVALID_HANDLE_VALUE) CloseHandle(drive);
  drive = INVALID_HANDLE_VALUE;
}

static s32 cdrom_init() {
  cdrom_finalize();
  mci_device = 0;
  s32 wanted = settings_active[SLOT_CDROM_DRIVE];
  char letter = 0;
  s32 found = 0;
  for (char l = 'C'; l <= 'Z'; l++) {
    char root[4] = {l, ':', '\\', 0};
    if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
    letter = l;
    if (++found >= wanted) break;
  }
  if (!letter) return -1;
  char device[8];
  std::snprintf(device, sizeof device, "\\\\.\\%c:", letter);
  drive = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE)
    drive = CreateFileA(device, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  return drive == INVALID_HANDLE_VALUE ? -1 : 0;
}

static s32 cdrom_read_sector(u8 *buffer, s32 lba) {
  if (drive == INVALID_HANDLE_VALUE) return 0;
  u8 command[10] = {0x28};
  command[2] = (u8)(lba >> 24), command[3] = (u8)(lba >> 16), command[4] = (u8)(lba >> 8), command[5] = (u8)lba;
  command[8] = 1;
  return cdrom_scsi(true, buffer, 2048, command, 10);
}

static s32 read_toc(u8 toc[CDROM_TOC_BYTES]) {
  std::memset(toc, 0, CDROM_TOC_BYTES);
  u8 command[10] = {0x43};
  command[7] = (u8)(CDROM_TOC_BYTES >> 8), command[8] = (u8)CDROM_TOC_BYTES;
  return cdrom_scsi(true, toc, CDROM_TOC_BYTES, command, 10);
}

static s32 cdrom_track_count() {
  if (drive == INVALID_HANDLE_VALUE) return 0;
  u8 toc[CDROM_TOC_BYTES];
  if (read_toc(toc) != 0) return 0;
  return cdrom_toc_last_track(toc, CDROM_TOC_BYTES);
}

static s32 cdrom_track_start(s32 track) {
  if (drive == INVALID_HANDLE_VALUE || track <= 0 || track >= 100) return 0;
  u8 toc[CDROM_TOC_BYTES];
  if (read_toc(toc) != 0) return 0;
  return cdrom_toc_track_start(toc, CDROM_TOC_BYTES, track);
}

static s32 cdrom_disc_length() {
  s32 start = cdrom_track_start(cdrom_track_count() + 1);
  return start < 0 ? -start : start;
}

static void cdrom_play(s32 start, s32 end, s32) {
  if (end == 0) end = cdrom_disc_length();
  if (settings_active[SLOT_CDROM_USE_MCI]) {
    std::printf("**** Play CD Frame %d %d (MCI)\n", start, end);
    mci_close();
    MCI_OPEN_PARMSA open = {};
    open.lpstrDeviceType = "cdaudio";
    if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, (DWORD_PTR)&open) != 0) return;
    mci_device = open.wDeviceID;
    MCI_SET_PARMS set = {};
    set.dwTimeFormat = MCI_FORMAT_MSF;
    MCI_PLAY_PARMS play = {};
    play.dwFrom = cdrom_msf_packed(start);
    play.dwTo = cdrom_msf_packed(end);
    if (mciSendCommandA(mci_device, MCI_SET, MCI_SET_TIME_FORMAT, (DWORD_PTR)&set) != 0 ||
        mciSendCommandA(mci_device, MCI_PLAY, MCI_FROM | MCI_TO, (DWORD_PTR)&play) != 0)
      mci_close();
    return;
  }
  if (drive == INVALID_HANDLE_VALUE) return;
  std::printf("**** Play CD Frame %d %d\n", start, end);
  u8 command[10];
  cdrom_play_command(start, end, command);
  cdrom_scsi(false, nullptr, 0, command, 10);
}

static const CdDriveOps cd_ops = {cdrom_init,      cdrom_finalize,   cdrom_read_sector,
                                  cdrom_disc_length, cdrom_track_start, cdrom_track_count,
                                  cdrom_play,      cdrom_stop,       cdrom_resume};

s32 host_cdrom_layer_init() {
  build_drive_list();
  frontend_set_cd_drive_ops(&cd_ops);
  return 0;
}

void host_cdrom_layer_shutdown() {
  cdrom_finalize();
  frontend_set_cd_drive_ops(nullptr);
}
