/*
 * Turns a key code into a short name and a name back into its code. The forward direction asks a
 * fixed table first and computes the name by code range when the table has none. The reverse
 * direction has no table of its own: it generates the names in code order and compares them, so
 * changing a name changes both directions at once. Names must stay distinct, because the lowest
 * matching code wins.
 */
#include "host/win32/key_names.h"

#include <cstdio>
#include <cstring>

#include "frontend/input_frame.h"

// Null means no fixed name, which sends key_name on to its computed ranges.
static const char *named_key(s32 code) {
  switch (code) {
    case 0: return "--";
    case 1: return "MOUSE_L";
    case 2: return "MOUSE_R";
    case 3: return "MOUSE_CANCEL";
    case 4: return "MOUSE_M";
    case 8: return "BS";
    case 9: return "TAB";
    case 12: return "CLEAR";
    case 13: return "ENTER";
    case 16: return "SHIFT";
    case 17: return "CTRL";
    case 18: return "MENU";
    case 19: return "PAUSE";
    case 20: return "CAPS";
    case 27: return "ESC";
    case 32: return "SPACE";
    case 33: return "PRIOR";
    case 34: return "NEXT";
    case 35: return "END";
    case 36: return "HOME";
    case 37: return "LEFT";
    case 38: return "UP";
    case 39: return "RIGHT";
    case 40: return "DOWN";
    case 41: return "SELECT";
    case 42: return "PRINT";
    case 43: return "EXECUTE";
    case 44: return "SNAPSHOT";
    case 45: return "INS";
    case 46: return "DEL";
    case 47: return "HELP";
    case 91: return "LWIN";
    case 92: return "RWIN";
    case 93: return "APPS";
    case 106: return "*";
    case 107: return "+";
    case 108: return "|";
    case 109: return "-";
    case 110: return ".";
    case 111: return "/";
    case 144: return "NUMLOCK";
    case 145: return "SCROLL";
    case 160: return "LSHIFT";
    case 161: return "RSHIFT";
    case 162: return "LCTRL";
    case 163: return "RCTRL";
    case 164: return "LMENU";
    case 165: return "RMENU";
  }
  return nullptr;
}

// A code outside 0..511 gives an empty string.
void key_name(s32 code, char output[16]) {
  output[0] = 0;
  if (code < 0 || code >= 512) return;
  if (const char *n = named_key(code)) {
    std::snprintf(output, 16, "%s", n);
  } else if (code >= 48 && code <= 57) {
    std::snprintf(output, 16, "%c", (char)code);
  } else if (code >= 65 && code <= 90) {
    std::snprintf(output, 16, "%c", (char)code);
  } else if (code >= 96 && code <= 105) {
    std::snprintf(output, 16, "NUM%d", code - 96);
  } else if (code >= 112 && code <= 135) {
    // 112 gives "F1" and 135 gives "F24".
    std::snprintf(output, 16, "F%d", code - 111);
  } else if (code < 256) {
    // The table's own quirks: 29 and 30 swapped, a few without the "h".
    s32 shown = code == 29 ? 30 : code == 30 ? 29 : code;
    bool bare = code == 64 || (code >= 146 && code <= 151) || code == 166 || code == 167 ||
                (code >= 169 && code <= 175);
    // Code 7 gives "07h", code 64 gives "40" and code 29 gives "1Eh".
    std::snprintf(output, 16, bare ? "%02X" : "%02Xh", shown);
  } else {
    // j counts joysticks from 1; k is the input within one: 0..3 are directions, and from 4 on
    // buttons, so k = 4 is shown as button 1.
    s32 j = (code - KEY_JOYSTICK_BASE) / JOYSTICK_CODES + 1, k = (code - KEY_JOYSTICK_BASE) % JOYSTICK_CODES;
    static const char *const arrows[4] = {"↑", "↓", "←", "→"};
    // The blank is dropped from joystick 10 on: "J9 ↑", then "J10↑".
    if (k < 4) std::snprintf(output, 16, j <= 9 ? "J%d %s" : "J%d%s", j, arrows[k]);
    else std::snprintf(output, 16, "J%d-%d", j, k - 3);
  }
}

s32 key_code_of(const char *text) {
  if (!text || !text[0]) return 0;
  char name[16];
  // The match is exact, including case and blanks: "ESC" gives 27, "esc" gives -1.
  for (s32 code = 0; code < 512; code++) {
    key_name(code, name);
    if (std::strcmp(name, text) == 0) return code;
  }
  return -1;
}
