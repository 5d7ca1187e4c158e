// A stand-in WNASPI32.DLL for the Wine tests: one host adapter with a disk at
// target 1 and a CD-ROM drive at target 3 holding a small synthetic disc (a
// data track at LBA 0, an audio track at LBA 1200, the lead-out at 2400). The
// drive's first command after loading answers a unit attention (medium
// changed), as a drive does after a disc change. Commands complete on a second thread and
// call the request's posting routine, as the real library does.
// VEXO_TEST_ASPI_LOG=FILE appends one line per command: its code and the answer.
// VEXO_TEST_ASPI_ADAPTERS=0 reports no host adapter at all.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/win32/aspi.h"

namespace {

constexpr BYTE DISK_TARGET = 1, CD_TARGET = 3;
constexpr DWORD DATA_SECTORS = 1200, LEAD_OUT = 2400;
bool attention_pending = true;
HMODULE self = nullptr;
CRITICAL_SECTION lock;

BYTE adapter_count() {
  const char *v = std::getenv("VEXO_TEST_ASPI_ADAPTERS");
  return v && v[0] == '0' ? 0 : 1;
}

BYTE byte_of(DWORD lba, DWORD i) { return (BYTE)(lba * 7 + i * 3 + (i >> 8)); }

void log_line(const BYTE *cdb, BYTE target, const char *answer) {
  const char *path = std::getenv("VEXO_TEST_ASPI_LOG");
  if (!path || !path[0]) return;
  if (FILE *f = std::fopen(path, "a")) {
    std::fprintf(f, "%d %02x %s\n", target, cdb[0], answer);
    std::fclose(f);
  }
}

void check_condition(SRB_ExecSCSICmd *r, BYTE key, BYTE code) {
  r->SRB_Status = ASPI_STATUS_ERROR;
  r->SRB_TargStat = 2;
  std::memset(r->SenseArea, 0, sizeof r->SenseArea);
  r->SenseArea[0] = 0x70;
  r->SenseArea[2] = key;
  r->SenseArea[7] = 6;
  r->SenseArea[12] = code;
}

// Copies an answer into the request's buffer, as far as both lengths allow.
void answer(SRB_ExecSCSICmd *r, const BYTE *data, DWORD size, DWORD allocation) {
  DWORD n = size < allocation ? size : allocation;
  if (n > r->SRB_BufLen) n = r->SRB_BufLen;
  if (r->SRB_BufPointer && n) std::memcpy(r->SRB_BufPointer, data, n);
  r->SRB_Status = ASPI_STATUS_DONE;
}

void inquiry(SRB_ExecSCSICmd *r, BYTE type) {
  BYTE data[36] = {};
  data[0] = type;
  data[2] = 2;
  data[4] = 31;
  std::memcpy(data + 8, type == 5 ? "VEXOTESTStand-in CD-ROM 1.00" : "VEXOTESTStand-in disk    1.00", 28);
  answer(r, data, sizeof data, r->CDBByte[4]);
}

void read_toc(SRB_ExecSCSICmd *r) {
  BYTE toc[4 + 3 * 8] = {0, 2 + 3 * 8, 1, 2};
  const struct {
    BYTE control, track;
    DWORD lba;
  } entries[] = {{0x04, 1, 0}, {0x00, 2, DATA_SECTORS}, {0x00, 0xAA, LEAD_OUT}};
  for (int i = 0; i < 3; i++) {
    BYTE *e = toc + 4 + 8 * i;
    e[1] = (BYTE)(0x10 | entries[i].control);
    e[2] = entries[i].track;
    for (int k = 0; k < 4; k++) e[4 + k] = (BYTE)(entries[i].lba >> (24 - 8 * k));
  }
  answer(r, toc, sizeof toc, (DWORD)r->CDBByte[7] << 8 | r->CDBByte[8]);
}

void read_sectors(SRB_ExecSCSICmd *r) {
  DWORD lba = (DWORD)r->CDBByte[2] << 24 | (DWORD)r->CDBByte[3] << 16 | (DWORD)r->CDBByte[4] << 8 | r->CDBByte[5];
  DWORD count = (DWORD)r->CDBByte[7] << 8 | r->CDBByte[8];
  if (lba + count > DATA_SECTORS) return check_condition(r, 5, 0x21);   // past the data track
  if (!r->SRB_BufPointer || r->SRB_BufLen < count * 2048) return check_condition(r, 5, 0x24);
  for (DWORD s = 0; s < count; s++)
    for (DWORD i = 0; i < 2048; i++) r->SRB_BufPointer[s * 2048 + i] = byte_of(lba + s, i);
  r->SRB_Status = ASPI_STATUS_DONE;
}

void execute(SRB_ExecSCSICmd *r) {
  r->SRB_HaStat = 0;
  r->SRB_TargStat = 0;
  if (r->SRB_HaId >= adapter_count() || (r->SRB_Target != CD_TARGET && r->SRB_Target != DISK_TARGET)) {
    r->SRB_Status = ASPI_STATUS_NO_DEVICE;
    return;
  }
  if (r->SRB_Target == DISK_TARGET) {
    if (r->CDBByte[0] == 0x12) inquiry(r, 0);
    else check_condition(r, 5, 0x20);
    return;
  }
  EnterCriticalSection(&lock);
  bool attention = attention_pending;
  attention_pending = false;
  LeaveCriticalSection(&lock);
  if (attention) return check_condition(r, 6, 0x28);
  switch (r->CDBByte[0]) {
    case 0x12: inquiry(r, 5); break;
    case 0x43: read_toc(r); break;
    case 0x28: read_sectors(r); break;
    case 0x47:
    case 0x4B: r->SRB_Status = ASPI_STATUS_DONE; break;
    default: check_condition(r, 5, 0x20);
  }
}

DWORD WINAPI complete(void *parameter) {
  SRB_ExecSCSICmd *r = (SRB_ExecSCSICmd *)parameter;
  BYTE cdb = r->CDBByte[0], target = r->SRB_Target;
  Sleep(1);
  execute(r);
  const char *what = r->SRB_Status == ASPI_STATUS_DONE ? "done"
                     : r->SRB_Status == ASPI_STATUS_NO_DEVICE ? "none"
                     : r->SenseArea[12] == 0x28 ? "attention"
                                                : "error";
  log_line(&cdb, target, what);
  // The request may be gone once the posting routine has run.
  if ((r->SRB_Flags & SRB_POSTING) && r->SRB_PostProc) r->SRB_PostProc(r);
  return 0;
}

// The thread holds the library, which the program may free as soon as the
// posting routine has run.
DWORD WINAPI complete_and_release(void *parameter) {
  complete(parameter);
  FreeLibraryAndExitThread(self, 0);
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) DWORD __cdecl GetASPI32SupportInfo() {
  return (DWORD)ASPI_STATUS_DONE << 8 | adapter_count();
}

extern "C" __declspec(dllexport) DWORD __cdecl SendASPI32Command(void *request) {
  if (!request) return ASPI_STATUS_ERROR;
  BYTE *header = (BYTE *)request;
  if (header[0] == SC_HA_INQUIRY) {
    SRB_HAInquiry *r = (SRB_HAInquiry *)request;
    if (r->SRB_HaId >= adapter_count()) return r->SRB_Status = ASPI_STATUS_INVALID_ADAPTER;
    r->HA_Count = adapter_count();
    r->HA_SCSI_ID = 7;
    std::memcpy(r->HA_ManagerId, "ASPI for WIN32  ", 16);
    std::memcpy(r->HA_Identifier, "VEXO stand-in   ", 16);
    return r->SRB_Status = ASPI_STATUS_DONE;
  }
  if (header[0] != SC_EXEC_SCSI_CMD) return header[1] = ASPI_STATUS_ERROR;
  SRB_ExecSCSICmd *r = (SRB_ExecSCSICmd *)request;
  r->SRB_Status = ASPI_STATUS_PENDING;
  HMODULE held = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void *)complete, &held);
  HANDLE thread = held ? CreateThread(nullptr, 0, complete_and_release, r, 0, nullptr) : nullptr;
  if (!thread) {
    if (held) FreeLibrary(held);
    complete(r);
    return r->SRB_Status;
  }
  CloseHandle(thread);
  return ASPI_STATUS_PENDING;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    InitializeCriticalSection(&lock);
  }
  if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&lock);
  return TRUE;
}
