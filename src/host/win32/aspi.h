// The request blocks of the ASPI library WNASPI32.DLL (Windows 9x): a host
// adapter inquiry and the execution of one SCSI command, with their codes (the
// request status codes are ASPI_STATUS_* of frontend/cdrom_toc.h).
#pragma once
#include <windows.h>

#include "frontend/cdrom_toc.h"

constexpr BYTE SC_HA_INQUIRY = 0x00;
constexpr BYTE SC_EXEC_SCSI_CMD = 0x02;

constexpr BYTE SRB_POSTING = 0x01;
constexpr BYTE SRB_DIR_IN = 0x08;
constexpr BYTE SRB_DIR_OUT = 0x10;

constexpr BYTE ASPI_SENSE_LEN = 14;

#pragma pack(push, 1)
struct SRB_HAInquiry {
  BYTE SRB_Cmd, SRB_Status, SRB_HaId, SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE HA_Count, HA_SCSI_ID;
  BYTE HA_ManagerId[16], HA_Identifier[16], HA_Unique[16];
  WORD HA_Rsvd1;
};

struct SRB_ExecSCSICmd {
  BYTE SRB_Cmd, SRB_Status, SRB_HaId, SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE SRB_Target, SRB_Lun;
  WORD SRB_Rsvd1;
  DWORD SRB_BufLen;
  BYTE *SRB_BufPointer;
  BYTE SRB_SenseLen, SRB_CDBLen, SRB_HaStat, SRB_TargStat;
  void(__cdecl *SRB_PostProc)(SRB_ExecSCSICmd *);
  BYTE SRB_Rsvd2[20];
  BYTE CDBByte[16];
  BYTE SenseArea[ASPI_SENSE_LEN + 2];
};
#pragma pack(pop)

typedef DWORD(__cdecl *AspiSupportInfoFunction)();
typedef DWORD(__cdecl *AspiSendCommandFunction)(void *request);
