// Names of the 512 key codes as the settings dialog shows them: "--" for no
// key, the virtual keys by name or as hexadecimal with "h", joystick
// directions "J1 ↑" .. "J16→" and buttons "J1-1" .. "J16-12" (UTF-8).
#pragma once
#include "frontend/types.h"

void key_name(s32 code, char output[16]);
// The code whose name is text; 0 for an empty text; -1 for an unknown name.
s32 key_code_of(const char *text);
