// The CD-ROM drive layer: the machine's CD-ROM drives, SCSI commands to the
// chosen one, and CD audio through the drive itself or the MCI "cdaudio"
// device (CDROMUseMCI). Windows NT reaches the drives by letter through the
// pass-through control code; Windows 9x by adapter and target through the ASPI
// library WNASPI32.DLL. Without a drive the data operations answer "no data"
// and the audio ones do nothing.
#include <windows.h>
#include <mmsystem.h>
#include <ntddscsi.h>

#include <cstdio>
#include <cstring>

#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/ops.h"
#include "frontend/settings.h"
#include "frontend/cdrom_toc.h"
#include "host/win32/aspi.h"
#include "host/win32/win32_host.h"

constexpr s32 DRIVE_LIST = 16;
constexpr s32 ASPI_TARGETS = 7;             // targets 0..6 of each host adapter
constexpr DWORD ASPI_WAIT_MS = 10000;       // a command that never completes fails
constexpr s32 ASPI_SEND_LIMIT = 4;          // unit attentions answered in a row
static char drive_names[DRIVE_LIST][36];
static s32 drive_count = 0;
static HANDLE drive = INVALID_HANDLE_VALUE;   // Windows NT: the open device
static MCIDEVICEID mci_device = 0;

// Windows 9x: the library, its completion event and the open drive's address.
struct Aspi {
  HMODULE library;
  AspiSupportInfoFunction support_info;
  AspiSendCommandFunction send;
  HANDLE done;
  s32 adapters;
  s32 open;   // a drive is open at (adapter, target)
  BYTE adapter, target;
};
static Aspi aspi = {};

s32 cdrom_drive_count() { return drive_count; }
const char *cdrom_drive_name(s32 index) { return index >= 0 && index < drive_count ? drive_names[index] : nullptr; }

// Windows 9x reports its version with the top bit set.
static bool windows_9x() { return (GetVersion() & 0x80000000u) != 0; }

static bool drive_open() { return windows_9x() ? aspi.open != 0 : drive != INVALID_HANDLE_VALUE; }

// ---------------------------------------------------------------------------
// ASPI (Windows 9x).

static void __cdecl aspi_posted(SRB_ExecSCSICmd *) {
  if (aspi.done) SetEvent(aspi.done);
}

// The request and its data are kept outside the stack: a command that timed
// out may still complete later, and while it has not, no other is sent. Once
// the library is released, nothing can complete it any more.
static SRB_ExecSCSICmd aspi_request;
static u8 aspi_data[4096];
static bool aspi_timed_out = false;   // the last request was left pending
static_assert(CDROM_TOC_BYTES <= sizeof aspi_data && CDROM_INQUIRY_BYTES <= sizeof aspi_data, "transfer sizes");

static void aspi_release() {
  if (aspi.library) FreeLibrary(aspi.library);
  aspi_timed_out = false;
  if (aspi.done) CloseHandle(aspi.done);
  aspi = {};
}

// Loads the library and asks for its host adapters; quiet gives no message
// boxes (the drive list at start-up). 0 when at least one adapter answered.
static s32 aspi_load(bool quiet) {
  aspi_release();
  auto fail = [&](const char *english, const char *japanese) {
    if (!quiet) win32_error_box(english, japanese);
    aspi_release();
    return -1;
  };
  aspi.library = win32_load_library("WNASPI32.DLL");
  if (!aspi.library) return fail("LoadLibrary : WNASPI32.DLL", "WNASPI32.DLL が見つかりません");
  aspi.send = (AspiSendCommandFunction)(void *)GetProcAddress(aspi.library, "SendASPI32Command");
  if (!aspi.send) return fail("GetProcAddress : SendASPI32Command", "関数 SendASPI32Command が見つかりません");
  aspi.support_info = (AspiSupportInfoFunction)(void *)GetProcAddress(aspi.library, "GetASPI32SupportInfo");
  if (!aspi.support_info)
    return fail("GetProcAddress : GetASPI32SupportInfo", "関数 GetASPI32SupportInfo が見つかりません");
  // The status is the second byte of the answer, the adapter count the first.
  DWORD support = aspi.support_info();
  if (((support >> 8) & 0xFF) != ASPI_STATUS_DONE) return aspi_release(), -1;
  aspi.done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!aspi.done) return aspi_release(), -1;
  SRB_HAInquiry inquiry = {};
  inquiry.SRB_Cmd = SC_HA_INQUIRY;
  inquiry.SRB_HaId = 0;
  if (aspi.send(&inquiry) == ASPI_STATUS_INVALID_ADAPTER || inquiry.SRB_Status == ASPI_STATUS_INVALID_ADAPTER)
    return aspi_release(), -1;
  aspi.adapters = inquiry.HA_Count;
  return aspi.adapters > 0 ? 0 : (aspi_release(), -1);
}

// One command to (adapter, target), waiting for its completion; a unit
// attention sends it again. 0 / 1 / -1 as cdrom_aspi_outcome.
static s32 aspi_execute(BYTE adapter, BYTE target, bool read, void *buffer, u32 length, const u8 *command,
                        s32 command_length) {
  SRB_ExecSCSICmd &request = aspi_request;
  u8 *data = aspi_data;
  if (!aspi.send || !aspi.done || command_length > 16 || length > sizeof aspi_data) return -1;
  if (aspi_timed_out && request.SRB_Status == ASPI_STATUS_PENDING) return -1;
  aspi_timed_out = false;
  for (s32 attempt = 0; attempt < ASPI_SEND_LIMIT; attempt++) {
    request = {};
    request.SRB_Cmd = SC_EXEC_SCSI_CMD;
    request.SRB_HaId = adapter;
    request.SRB_Target = target;
    request.SRB_Flags = (BYTE)(SRB_POSTING | (read ? SRB_DIR_IN : 0));
    request.SRB_BufLen = length;
    request.SRB_BufPointer = data;
    if (!read && buffer) std::memcpy(data, buffer, length);
    request.SRB_SenseLen = ASPI_SENSE_LEN;
    request.SRB_CDBLen = (BYTE)command_length;
    request.SRB_PostProc = aspi_posted;
    std::memcpy(request.CDBByte, command, (size_t)command_length);
    ResetEvent(aspi.done);
    if (aspi.send(&request) == ASPI_STATUS_PENDING || request.SRB_Status == ASPI_STATUS_PENDING)
      if (WaitForSingleObject(aspi.done, ASPI_WAIT_MS) != WAIT_OBJECT_0) {
        aspi_timed_out = true;
        return -1;
      }
    s32 outcome = cdrom_aspi_outcome(request.SRB_Status, request.SRB_HaStat, request.SRB_TargStat,
                                     request.SenseArea, ASPI_SENSE_LEN);
    if (outcome == 0 && read && buffer) std::memcpy(buffer, data, length);
    if (outcome != CDROM_SEND_AGAIN) return outcome;
  }
  return -1;
}

// Calls found(adapter, target, entry) for each CD-ROM device of each adapter,
// in order, until it answers false.
template <typename Found>
static void aspi_scan(Found found) {
  for (s32 a = 0; a < aspi.adapters; a++)
    for (s32 t = 0; t < ASPI_TARGETS; t++) {
      u8 data[CDROM_INQUIRY_BYTES] = {};
      u8 command[6];
      cdrom_inquiry_command(command);
      char entry[36];
      if (aspi_execute((BYTE)a, (BYTE)t, true, data, sizeof data, command, 6) != 0) continue;
      if (!cdrom_inquiry_entry(data, sizeof data, a, t, entry, sizeof entry)) continue;
      if (!found(a, t, entry)) return;
    }
}

static s32 aspi_init() {
  if (aspi_load(false) != 0) return -1;
  s32 wanted = settings_active[SLOT_CDROM_DRIVE], found = 0;
  aspi_scan([&](s32 a, s32 t, const char *) {
    aspi.adapter = (BYTE)a, aspi.target = (BYTE)t, aspi.open = 1;
    return ++found < wanted;
  });
  if (!aspi.open) return aspi_release(), -1;
  return 0;
}

// ---------------------------------------------------------------------------
// The device handle (Windows NT).

static s32 nt_scsi(bool read, void *buffer, u32 length, const u8 *command, s32 command_length) {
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

static s32 nt_init() {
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

// ---------------------------------------------------------------------------
// The operations, the same on both.

static void build_drive_list() {
  drive_count = 0;
  if (windows_9x()) {
    if (aspi_load(true) != 0) return;
    aspi_scan([](s32, s32, const char *entry) {
      text_copy_bounded(drive_names[drive_count++], entry, 35);
      return drive_count < DRIVE_LIST;
    });
    aspi_release();
    return;
  }
  for (char letter = 'C'; letter <= 'Z' && drive_count < DRIVE_LIST; letter++) {
    char root[4] = {letter, ':', '\\', 0};
    if (GetDriveTypeA(root) == DRIVE_CDROM) std::snprintf(drive_names[drive_count++], 36, "%c:", letter);
  }
}

// One SCSI command to the open drive: 0 done, 1 the drive reported an error, -1 failure.
static s32 cdrom_scsi(bool read, void *buffer, u32 length, const u8 *command, s32 command_length) {
  if (windows_9x())
    return aspi.open ? aspi_execute(aspi.adapter, aspi.target, read, buffer, length, command, command_length) : -1;
  return nt_scsi(read, buffer, length, command, command_length);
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
  if (!drive_open()) return;
  std::printf("**** Stop CD\n");
  u8 command[10];
  cdrom_pause_command(0, command);
  cdrom_scsi(false, nullptr, 0, command, 10);
}

static void cdrom_resume() {
  if (settings_active[SLOT_CDROM_USE_MCI]) {
    std::printf("**** Resume CD (MCI)\n");
    if (mci_device) mciSendCommandA(mci_device, MCI_RESUME, 0, 0);
    return;
  }
  if (!drive_open()) return;
  std::printf("**** Resume CD\n");
  u8 command[10];
  cdrom_pause_command(1, command);
  cdrom_scsi(false, nullptr, 0, command, 10);
}

static void cdrom_finalize() {
  cdrom_stop();
  mci_close();
  if (drive != INVALID_HANDLE_VALUE) CloseHandle(drive);
  drive = INVALID_HANDLE_VALUE;
  aspi_release();
}

static s32 cdrom_init() {
  cdrom_finalize();
  mci_device = 0;
  return windows_9x() ? aspi_init() : nt_init();
}

static s32 cdrom_read_sector(u8 *buffer, s32 lba) {
  if (!drive_open()) return 0;
  u8 command[10];
  cdrom_read_sector_command(lba, command);
  return cdrom_scsi(true, buffer, 2048, command, 10);
}

static s32 read_toc(u8 toc[CDROM_TOC_BYTES]) {
  std::memset(toc, 0, CDROM_TOC_BYTES);
  u8 command[10];
  cdrom_read_toc_command(command);
  return cdrom_scsi(true, toc, CDROM_TOC_BYTES, command, 10);
}

static s32 cdrom_track_count() {
  if (!drive_open()) return 0;
  u8 toc[CDROM_TOC_BYTES];
  if (read_toc(toc) != 0) return 0;
  return cdrom_toc_last_track(toc, CDROM_TOC_BYTES);
}

static s32 cdrom_track_start(s32 track) {
  if (!drive_open() || track <= 0 || track >= 100) return 0;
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
  if (!drive_open()) return;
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
