// The settings dialog. Until the property sheet exists, Settings shows where
// the settings live; every setting can be changed there or through the menus.
#include "frontend/host.h"
#include "host/win32/win32_host.h"

void settings_sheet_open(HWND) {
  if (win32_english())
    host_message_box("Settings are kept in the registry key HKEY_CURRENT_USER\\Software\\MirvandoleEmulator\\VEXO.",
                     "Settings", HOST_MB_OK);
  else
    host_message_box("設定はレジストリ HKEY_CURRENT_USER\\Software\\MirvandoleEmulator\\VEXO にあります。", "設定",
                     HOST_MB_OK);
}
