// Keyboard state and joystick positions for the core's input frame: the
// virtual-key table of the thread and up to sixteen joysticks (two axes,
// twelve buttons) through the multimedia joystick functions.
#include <windows.h>
#include <mmsystem.h>

#include "frontend/host.h"
#include "frontend/input.h"
#include "host/win32/win32_host.h"

void host_keyboard_state(u8 held[256]) {
  BYTE state[256];
  if (!GetKeyboardState(state)) {
    for (s32 i = 0; i < 256; i++) held[i] = 0;
    return;
  }
  for (s32 i = 0; i < 256; i++) held[i] = (state[i] & 0x80) ? 1 : 0;
}

s32 host_joystick_read(s32 index, u32 *x, u32 *y, u32 *buttons) {
  if (index < 0 || index >= 16) return -1;
  JOYINFOEX info = {};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  if (joyGetPosEx(JOYSTICKID1 + (UINT)index, &info) != JOYERR_NOERROR) return -1;
  *x = info.dwXpos > 0xFFFF ? 0xFFFF : info.dwXpos;
  *y = info.dwYpos > 0xFFFF ? 0xFFFF : info.dwYpos;
  *buttons = info.dwButtons & 0xFFF;
  return 0;
}

// Pads come from the keys and joysticks, or from the test hook VEXO_TEST_PAD.
void host_input_override(InputRecord *record) {
  if (win32_test.pad) record->pad[0] = (u32)win32_test.pad;
}
