// A stand-in WNASPI32.DLL for the Wine tests: one host adapter with a disk at
// target 1 and a CD-ROM drive at target 3 holding a small synthetic disc (a
// data track at LBA 0, an audio track at LBA 1200 marked pre-emphasis and copy
// permitted, the lead-out at 2400). The drive's first command after loading
// answers a unit attention (medium changed), as a drive does after a disc
// change. Commands complete on a second thread and call the request's posting
// routine, as the real library does.
// The request blocks, codes and flags are written here from the published ASPI
// for Win32 interface, apart from the program's own definitions, so that a
// wrong layout or value on either side shows. A request that breaks the
// interface's rules (no posting, a wrong direction, command length or buffer)
// is refused and logged as "bad".
// VEXO_TEST_ASPI_LOG=FILE appends one line per command: target, code, answer.
// VEXO_TEST_ASPI_ADAPTERS=0 reports no host adapter at all.
// VEXO_TEST_ASPI_AT_ONCE=1 completes every request inside the send call.
// VEXO_TEST_ASPI_CHANGE=CODE: the first command of that code (hexadecimal)
// after the first one answers a unit attention, as after a disc change.
// VEXO_TEST_ASPI_LATE=CODE: the first command of that code completes only
// after LATE_MS; a request sent meanwhile is logged "while pending".
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Command codes, request status codes, request flags (ASPI for Win32).
constexpr BYTE SC_HA_INQUIRY = 0x00, SC_GET_DEV_TYPE = 0x01, SC_EXEC_SCSI_CMD = 0x02;
constexpr BYTE SS_PENDING = 0x00, SS_COMP = 0x01, SS_ERR = 0x04, SS_INVALID_CMD = 0x80, SS_INVALID_HA = 0x81,
               SS_NO_DEVICE = 0x82, SS_INVALID_SRB = 0xE0;
constexpr BYTE SRB_POSTING = 0x01, SRB_DIR_IN = 0x08, SRB_DIR_OUT = 0x10;
constexpr BYTE SENSE_LEN = 14;
constexpr BYTE STATUS_GOOD = 0x00, STATUS_CHKCOND = 0x02;

#pragma pack(push, 1)
struct HaInquiry {   // SRB_HAInquiry
  BYTE cmd, status, ha_id, flags;
  DWORD header_reserved;
  BYTE ha_count, ha_scsi_id;
  BYTE manager_id[16], identifier[16], unique[16];
  WORD reserved;
};
struct DeviceType {   // SRB_GDEVBlock
  BYTE cmd, status, ha_id, flags;
  DWORD header_reserved;
  BYTE target, lun, device_type, reserved;
};
struct ExecScsi {   // SRB_ExecSCSICmd
  BYTE cmd, status, ha_id, flags;
  DWORD header_reserved;
  BYTE target, lun;
  WORD reserved1;
  DWORD buffer_length;
  BYTE *buffer;
  BYTE sense_length, cdb_length, ha_status, target_status;
  void(__cdecl *post)(ExecScsi *);
  BYTE reserved2[20];
  BYTE cdb[16];
  BYTE sense[SENSE_LEN + 2];
};
#pragma pack(pop)
static_assert(offsetof(HaInquiry, ha_count) == 8 && offsetof(HaInquiry, manager_id) == 10 &&
                  offsetof(HaInquiry, identifier) == 26 && offsetof(HaInquiry, unique) == 42 && sizeof(HaInquiry) == 60,
              "SRB_HAInquiry");
static_assert(offsetof(DeviceType, target) == 8 && offsetof(DeviceType, device_type) == 10 && sizeof(DeviceType) == 12,
              "SRB_GDEVBlock");
static_assert(offsetof(ExecScsi, target) == 8 && offsetof(ExecScsi, buffer_length) == 12 &&
                  offsetof(ExecScsi, buffer) == 16 && offsetof(ExecScsi, sense_length) == 20 &&
                  offsetof(ExecScsi, ha_status) == 22 && offsetof(ExecScsi, target_status) == 23 &&
                  offsetof(ExecScsi, post) == 24 && offsetof(ExecScsi, cdb) == 48 && offsetof(ExecScsi, sense) == 64 &&
                  sizeof(ExecScsi) == 80,
              "SRB_ExecSCSICmd");

constexpr BYTE DISK_TARGET = 1, CD_TARGET = 3;
constexpr DWORD DATA_SECTORS = 1200, LEAD_OUT = 2400, LATE_MS = 11000;
bool attention_pending = true;
bool change_pending = true;
bool late_pending = true;
LONG outstanding = 0;   // requests sent and not yet completed
HMODULE self = nullptr;
CRITICAL_SECTION lock;

bool flag(const char *name) {
  const char *v = std::getenv(name);
  return v && v[0] == '1';
}

int code_of(const char *name) {
  const char *v = std::getenv(name);
  return v && v[0] ? (int)std::strtol(v, nullptr, 16) : -1;
}

BYTE adapter_count() {
  const char *v = std::getenv("VEXO_TEST_ASPI_ADAPTERS");
  return v && v[0] == '0' ? 0 : 1;
}

BYTE byte_of(DWORD lba, DWORD i) { return (BYTE)(lba * 7 + i * 3 + (i >> 8)); }

void log_line(BYTE target, BYTE code, const char *answer) {
  const char *path = std::getenv("VEXO_TEST_ASPI_LOG");
  if (!path || !path[0]) return;
  EnterCriticalSection(&lock);
  if (FILE *f = std::fopen(path, "a")) {
    std::fprintf(f, "%d %02x %s\n", target, code, answer);
    std::fclose(f);
  }
  LeaveCriticalSection(&lock);
}

// The sense data of a check condition, as far as the request's sense area reaches.
void check_condition(ExecScsi *r, BYTE key, BYTE code) {
  BYTE sense[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, code};
  r->status = SS_ERR;
  r->target_status = STATUS_CHKCOND;
  std::memcpy(r->sense, sense, r->sense_length < sizeof r->sense ? r->sense_length : sizeof r->sense);
}

void answer(ExecScsi *r, const BYTE *data, DWORD size, DWORD allocation) {
  DWORD n = size < allocation ? size : allocation;
  std::memcpy(r->buffer, data, n);
  r->status = SS_COMP;
}

void inquiry(ExecScsi *r, BYTE type) {
  BYTE data[36] = {};
  data[0] = type;
  data[2] = 2;
  data[4] = 31;
  std::memcpy(data + 8, type == 5 ? "VEXOTESTStand-in CD-ROM 1.00" : "VEXOTESTStand-in disk    1.00", 28);
  answer(r, data, sizeof data, r->cdb[4]);
}

void read_toc(ExecScsi *r) {
  BYTE toc[4 + 3 * 8] = {0, 2 + 3 * 8, 1, 2};
  const struct {
    BYTE control, track;
    DWORD lba;
  } entries[] = {{0x04, 1, 0}, {0x03, 2, DATA_SECTORS}, {0x00, 0xAA, LEAD_OUT}};
  for (int i = 0; i < 3; i++) {
    BYTE *e = toc + 4 + 8 * i;
    e[1] = (BYTE)(0x10 | entries[i].control);
    e[2] = entries[i].track;
    for (int k = 0; k < 4; k++) e[4 + k] = (BYTE)(entries[i].lba >> (24 - 8 * k));
  }
  answer(r, toc, sizeof toc, (DWORD)r->cdb[7] << 8 | r->cdb[8]);
}

void read_sectors(ExecScsi *r) {
  DWORD lba = (DWORD)r->cdb[2] << 24 | (DWORD)r->cdb[3] << 16 | (DWORD)r->cdb[4] << 8 | r->cdb[5];
  DWORD count = (DWORD)r->cdb[7] << 8 | r->cdb[8];
  if (lba + count > DATA_SECTORS) return check_condition(r, 5, 0x21);   // past the data track
  for (DWORD s = 0; s < count; s++)
    for (DWORD i = 0; i < 2048; i++) r->buffer[s * 2048 + i] = byte_of(lba + s, i);
  r->status = SS_COMP;
}

// The data a command moves into the host, or 0 for a command without data.
DWORD data_in(const BYTE *cdb) {
  switch (cdb[0]) {
    case 0x12: return cdb[4];
    case 0x43: return (DWORD)cdb[7] << 8 | cdb[8];
    case 0x28: return ((DWORD)cdb[7] << 8 | cdb[8]) * 2048;
  }
  return 0;
}

// Why a request breaks the interface's rules, or null.
const char *broken(const ExecScsi *r) {
  if (!(r->flags & SRB_POSTING) || !r->post) return "bad: no posting";
  if ((r->flags & (SRB_DIR_IN | SRB_DIR_OUT)) == (SRB_DIR_IN | SRB_DIR_OUT)) return "bad: both directions";
  if (r->lun != 0) return "bad: lun";
  BYTE group = r->cdb[0] >> 5;
  if (r->cdb_length != (group == 0 ? 6 : group <= 2 ? 10 : 12)) return "bad: command length";
  if (r->sense_length == 0 || r->sense_length > SENSE_LEN) return "bad: sense length";
  DWORD in = data_in(r->cdb);
  if (in && !(r->flags & SRB_DIR_IN)) return "bad: data in without SRB_DIR_IN";
  if (in && (!r->buffer || r->buffer_length < in)) return "bad: buffer";
  if (!in && (r->flags & SRB_DIR_IN)) return "bad: SRB_DIR_IN without data";
  return nullptr;
}

bool take(bool *pending) {
  EnterCriticalSection(&lock);
  bool was = *pending;
  *pending = false;
  LeaveCriticalSection(&lock);
  return was;
}

void execute(ExecScsi *r) {
  r->ha_status = 0;
  r->target_status = STATUS_GOOD;
  if (r->ha_id >= adapter_count()) {
    r->status = SS_INVALID_HA;
    return;
  }
  if (r->target != CD_TARGET && r->target != DISK_TARGET) {
    r->status = SS_NO_DEVICE;
    return;
  }
  if (r->target == DISK_TARGET) {
    if (r->cdb[0] == 0x12) inquiry(r, 0);
    else check_condition(r, 5, 0x20);
    return;
  }
  if (take(&attention_pending)) return check_condition(r, 6, 0x28);
  if (r->cdb[0] == code_of("VEXO_TEST_ASPI_CHANGE") && take(&change_pending)) return check_condition(r, 6, 0x28);
  switch (r->cdb[0]) {
    case 0x12: inquiry(r, 5); break;
    case 0x43: read_toc(r); break;
    case 0x28: read_sectors(r); break;
    case 0x47:
    case 0x4B: r->status = SS_COMP; break;
    default: check_condition(r, 5, 0x20);
  }
}

const char *outcome(const ExecScsi *r) {
  if (r->status == SS_COMP) return "done";
  if (r->status == SS_NO_DEVICE) return "none";
  return r->target_status == STATUS_CHKCOND && r->sense_length > 12 && r->sense[12] == 0x28 ? "attention" : "error";
}

struct Job {
  ExecScsi *request;
  DWORD delay;
};

DWORD WINAPI complete(void *parameter) {
  Job job = *(Job *)parameter;
  delete (Job *)parameter;
  ExecScsi *r = job.request;
  BYTE code = r->cdb[0], target = r->target;
  Sleep(job.delay);
  // The program keeps a request it sent, untouched, until it completes.
  if (r->status != SS_PENDING || r->cdb[0] != code) log_line(target, code, "bad: request changed while pending");
  execute(r);
  log_line(target, code, outcome(r));
  InterlockedDecrement(&outstanding);
  // The request may be gone once the posting routine has run.
  r->post(r);
  FreeLibraryAndExitThread(self, 0);   // the thread held the library
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) DWORD __cdecl GetASPI32SupportInfo() {
  return (DWORD)SS_COMP << 8 | adapter_count();
}

extern "C" __declspec(dllexport) DWORD __cdecl SendASPI32Command(void *request) {
  if (!request) return SS_INVALID_SRB;
  BYTE *header = (BYTE *)request;
  if (header[0] == SC_HA_INQUIRY) {
    HaInquiry *r = (HaInquiry *)request;
    if (r->ha_id >= adapter_count()) return r->status = SS_INVALID_HA;
    r->ha_count = adapter_count();
    r->ha_scsi_id = 7;
    std::memcpy(r->manager_id, "ASPI for WIN32  ", 16);
    std::memcpy(r->identifier, "VEXO stand-in   ", 16);
    return r->status = SS_COMP;
  }
  if (header[0] == SC_GET_DEV_TYPE) {
    DeviceType *r = (DeviceType *)request;
    if (r->ha_id >= adapter_count()) return r->status = SS_INVALID_HA;
    if (r->target != CD_TARGET && r->target != DISK_TARGET) return r->status = SS_NO_DEVICE;
    r->device_type = r->target == CD_TARGET ? 5 : 0;
    return r->status = SS_COMP;
  }
  if (header[0] != SC_EXEC_SCSI_CMD) return header[1] = SS_INVALID_CMD;
  ExecScsi *r = (ExecScsi *)request;
  if (const char *why = broken(r)) {
    log_line(r->target, r->cdb[0], why);
    return r->status = SS_INVALID_SRB;
  }
  if (InterlockedCompareExchange(&outstanding, 0, 0) > 0) log_line(r->target, r->cdb[0], "sent while pending");
  if (flag("VEXO_TEST_ASPI_AT_ONCE")) {
    execute(r);
    log_line(r->target, r->cdb[0], outcome(r));
    return r->status;
  }
  bool late = r->target == CD_TARGET && r->cdb[0] == code_of("VEXO_TEST_ASPI_LATE") && take(&late_pending);
  if (late) log_line(r->target, r->cdb[0], "late");
  r->status = SS_PENDING;
  HMODULE held = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void *)complete, &held);
  InterlockedIncrement(&outstanding);
  HANDLE thread = held ? CreateThread(nullptr, 0, complete, new Job{r, late ? LATE_MS : 1}, 0, nullptr) : nullptr;
  if (!thread) {
    InterlockedDecrement(&outstanding);
    if (held) FreeLibrary(held);
    return r->status = SS_ERR;
  }
  CloseHandle(thread);
  return SS_PENDING;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    InitializeCriticalSection(&lock);
  }
  if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&lock);
  return TRUE;
}
