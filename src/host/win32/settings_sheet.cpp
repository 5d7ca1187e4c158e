// The settings dialog: a property sheet whose pages are built from tables of
// rows, each row binding one settings slot to one kind of control. One page
// procedure fills the controls from the pending settings when a page opens and
// reads them back when it closes; OK applies. The Input and TG-16 pages poll
// the keyboard and joysticks every 30 ms and write the name of a pressed key
// into the focused key box.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/input_frame.h"
#include "frontend/settings.h"
#include "host/win32/key_names.h"
#include "host/win32/menu_logic.h"
#include "host/win32/win32_host.h"

namespace {

enum Kind {
  K_NUMBER = 2, K_COMBO = 3, K_CHECK = 4, K_RADIO = 5, K_TRACK = 6, K_HOTKEY = 7, K_PLAYER = 8, K_BUTTON = 9,
  K_FOLDER = 10, K_FILE = 11, K_TEXT = 12, K_INFO = 13,
};

struct Choice {
  s32 control, value;
  const char *text;
};

struct Row {
  const char *name;   // the setting's value name, or null with slot set
  s32 slot;
  s32 kind;
  s32 control;
  const char *label;
  const Choice *choices;   // radio buttons (ending with control 0)
  s32 extra;               // browse button; trackbar maximum
};

constexpr s32 SLOT_VERSION_TEXT = 221, SLOT_INFO_TEXT = 222;
constexpr s32 ORDINAL_CONTROL = 1200;

const Choice method_display[] = {{1038, 1, "DirectDraw"}, {1039, 0, "GDI"}, {0, 0, nullptr}};
const Choice screen_mode[] = {{1045, 0, "Window"}, {1040, 1, "Full"}, {0, 0, nullptr}};
const Choice screen_size[] = {{1050, 1, "1x"}, {1051, 2, "2x"}, {1052, 3, "2x lines"}, {0, 0, nullptr}};
const Choice resolution[] = {{1041, 320, "320"}, {1042, 512, "512"}, {1043, 640, "640"}, {1044, 800, "800"},
                             {0, 0, nullptr}};
const Choice depth[] = {{1116, 8, "8"}, {1120, 15, "15"}, {1117, 16, "16"}, {1118, 24, "24"}, {1119, 32, "32"},
                        {0, 0, nullptr}};
const Choice method_sound[] = {{1040, 1, "DirectSound"}, {1039, 0, "waveOut"}, {0, 0, nullptr}};
const Choice sound_switch[] = {{1041, 1, "ON"}, {1042, 0, "OFF"}, {0, 0, nullptr}};
const Choice frequency[] = {{1047, 44100, "44100"}, {1048, 33075, "33075"}, {1049, 22050, "22050"},
                            {1050, 11025, "11025"}, {0, 0, nullptr}};
const Choice sound_bits[] = {{1045, 16, "16"}, {1051, 8, "8"}, {0, 0, nullptr}};
const Choice gb_mode[] = {{1059, 0, "GB"}, {1060, 1, "Pocket"}, {1040, 3, "Color"}, {0, 0, nullptr}};
const Choice serial_mode[] = {{1109, 0, "Fast"}, {1110, 1, "Accurate"}, {0, 0, nullptr}};

const Row files_rows[] = {
    {"SaveFilePathDefault", 0, K_CHECK, 1090, "Save beside the image", nullptr, 0},
    {"SaveFilePathUseExt", 0, K_CHECK, 1087, "Folder per extension", nullptr, 0},
    {"SaveFilePath", 0, K_FOLDER, 1007, "Save folder", nullptr, 1080},
    {"SkinFilePath", 0, K_FILE, 1010, "Skin", nullptr, 1083},
    {"NetPortNumber", 0, K_NUMBER, 1011, "Port", nullptr, 0},
    {"NetIPAddress", 0, K_TEXT, 1012, "Address", nullptr, 0},
    {"NormalSpeed", 0, K_NUMBER, 1013, "Normal %", nullptr, 0},
    {"TurboSpeed", 0, K_NUMBER, 1014, "Turbo %", nullptr, 0},
    {"SVEXOSpeed", 0, K_NUMBER, 1015, "SVEXO %", nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, nullptr, 0}};
const Row display_rows[] = {
    {"DisplayMethod", 0, K_RADIO, 0, "Method", method_display, 0},
    {"DisplayScreenMode", 0, K_RADIO, 0, "Mode", screen_mode, 0},
    {"DisplayScreenSize", 0, K_RADIO, 0, "Size", screen_size, 0},
    {"DisplayResolution", 0, K_RADIO, 0, "Full screen", resolution, 0},
    {"DisplayDepth", 0, K_RADIO, 0, "Bits", depth, 0},
    {"DisplayStretch", 0, K_CHECK, 1055, "Stretch", nullptr, 0},
    {"DisplayFrameSkip", 0, K_NUMBER, 1006, "Frame skip", nullptr, 0},
    {"DisplayAutoFrameSkip", 0, K_CHECK, 1008, "Auto frame skip", nullptr, 0},
    {"DisplayWaitVSync", 0, K_CHECK, 1054, "Wait for V-sync", nullptr, 0},
    {"DisplayUseSystemMemory", 0, K_CHECK, 1009, "System memory", nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, nullptr, 0}};
const Row sound_rows[] = {
    {"SoundMethod", 0, K_RADIO, 0, "Method", method_sound, 0},
    {"SoundDeviceSwitch", 0, K_RADIO, 0, "Sound", sound_switch, 0},
    {"SoundVolume", 0, K_TRACK, 1122, "Volume", nullptr, 1000},
    {"SoundFrequnecy", 0, K_RADIO, 0, "Rate", frequency, 0},
    {"SoundBits", 0, K_RADIO, 0, "Bits", sound_bits, 0},
    {"SoundStereo", 0, K_CHECK, 1052, "Stereo", nullptr, 0},
    {"SoundBufferSize", 0, K_NUMBER, 1053, "Buffer frames", nullptr, 0},
    {"SoundInterpolation", 0, K_CHECK, 1054, "Interpolation", nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, nullptr, 0}};
const Row input_rows[] = {
    {nullptr, SLOT_INPUT_PAGE_PLAYER, K_COMBO, 1073, "Player", nullptr, 0},
    {"InputReset", 0, K_HOTKEY, 1020, "Reset", nullptr, 0},
    {"InputPause", 0, K_HOTKEY, 1123, "Pause", nullptr, 0},
    {"InputTurbo", 0, K_HOTKEY, 1021, "Turbo", nullptr, 0},
    {"InputSVEXO", 0, K_HOTKEY, 1025, "SVEXO", nullptr, 0},
    {"InputSaveState", 0, K_HOTKEY, 1022, "Save state", nullptr, 0},
    {"InputLoadState", 0, K_HOTKEY, 1023, "Load state", nullptr, 0},
    {"InputPlayer1Up", 0, K_PLAYER, 1018, "Up", nullptr, 0},
    {"InputPlayer1Down", 0, K_PLAYER, 1007, "Down", nullptr, 0},
    {"InputPlayer1Left", 0, K_PLAYER, 1008, "Left", nullptr, 0},
    {"InputPlayer1Right", 0, K_PLAYER, 1009, "Right", nullptr, 0},
    {"InputPlayer1Run", 0, K_PLAYER, 1011, "Run", nullptr, 0},
    {"InputPlayer1Select", 0, K_PLAYER, 1010, "Select", nullptr, 0},
    {"InputPlayer1Button1", 0, K_BUTTON, 1012, "Button 1", nullptr, 0},
    {"InputPlayer1Button2", 0, K_BUTTON, 1013, "Button 2", nullptr, 0},
    {"InputPlayer1Button3", 0, K_BUTTON, 1014, "Button 3", nullptr, 0},
    {"InputPlayer1Button4", 0, K_BUTTON, 1015, "Button 4", nullptr, 0},
    {"InputPlayer1Button5", 0, K_BUTTON, 1016, "Button 5", nullptr, 0},
    {"InputPlayer1Button6", 0, K_BUTTON, 1017, "Button 6", nullptr, 0},
    {"InputPlayer1ButtonL", 0, K_BUTTON, 1107, "Button L", nullptr, 0},
    {"InputPlayer1ButtonR", 0, K_BUTTON, 1108, "Button R", nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, nullptr, 0}};
const Row version_rows[] = {
    {nullptr, SLOT_VERSION_TEXT, K_INFO, 1078, nullptr, nullptr, 0},
    {nullptr, SLOT_INFO_TEXT, K_INFO, 1077, nullptr, nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, nullptr, 0}};
const Row pce_rows[] = {
    {"CDROMDrive", 0, K_NUMBER, 1059, "CD-ROM drive", nullptr, 0},
    {"PCEngineCPUSpeed", 0, K_NUMBER, 1058, "CPU kHz", nullptr, 0},
    {"PCEngineMultiPad", 0, K_CHECK, 1073, "Multitap", nullptr, 0},
    {"PCEngine6ButtonPad", 0, K_CHECK, 1072, "6-button pad", nullptr, 0},
    {"PCEngineSoundChannel1", 0, K_CHECK, 1022, "Channel 1", nullptr, 0},
    {"PCEngineSoundChannel2", 0, K_CHECK, 1023, "Channel 2", nullptr, 0},
    {"PCEngineSoundChannel3", 0, K_CHECK, 1024, "Channel 3", nullptr, 0},
    {"PCEngineSoundChannel4", 0, K_CHECK, 1025, "Channel 4", nullptr, 0},
    {"PCEngineSoundChannel5", 0, K_CHECK, 1026, "Channel 5", nullptr, 0},
    {"PCEngineSoundChannel6", 0, K_CHECK, 1027, "Channel 6", nullptr, 0},
    {"PCEngineSoundChannel7", 0, K_CHECK, 1028, "ADPCM", nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, nullptr, 0}};
const Row nes_rows[] = {
    {nullptr, SLOT_FC_IRQ_IN_VBLANK, K_CHECK, 1032, "Make IRQ in VBlank", nullptr, 0},
    {"FAMICOMSoundChannel1", 0, K_CHECK, 1027, "Square 1", nullptr, 0},
    {"FAMICOMSoundChannel2", 0, K_CHECK, 1028, "Square 2", nullptr, 0},
    {"FAMICOMSoundChannel3", 0, K_CHECK, 1029, "Triangle", nullptr, 0},
    {"FAMICOMSoundChannel4", 0, K_CHECK, 1030, "Noise", nullptr, 0},
    {"FAMICOMSoundChannel5", 0, K_CHECK, 1031, "DPCM", nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, nullptr, 0}};
const Row gb_rows[] = {
    {"GAMEBOYEmulationMode", 0, K_RADIO, 0, "Model", gb_mode, 0},
    {"GAMEBOYSGBBorder", 0, K_CHECK, 1070, "Super Game Boy border", nullptr, 0},
    {nullptr, SLOT_GB_CLOCK_SECONDS, K_NUMBER, 1069, "Clock seconds", nullptr, 0},
    {nullptr, SLOT_GB_CLOCK_SECONDS + 1, K_NUMBER, 1068, "Clock minutes", nullptr, 0},
    {nullptr, SLOT_GB_CLOCK_SECONDS + 2, K_NUMBER, 1067, "Clock hours", nullptr, 0},
    {nullptr, SLOT_GB_CLOCK_DAYS, K_NUMBER, 1066, "Clock days", nullptr, 0},
    {"GAMEBOYSoundChannel1", 0, K_CHECK, 1034, "Channel 1", nullptr, 0},
    {"GAMEBOYSoundChannel2", 0, K_CHECK, 1035, "Channel 2", nullptr, 0},
    {"GAMEBOYSoundChannel3", 0, K_CHECK, 1032, "Channel 3", nullptr, 0},
    {"GAMEBOYSoundChannel4", 0, K_CHECK, 1033, "Channel 4", nullptr, 0},
    {"GAMEBOYSoundChannel5", 0, K_CHECK, 1061, "Channel 5", nullptr, 0},
    {"GAMEBOYSerialMode", 0, K_RADIO, 0, "Serial", serial_mode, 0},
    {nullptr, 0, 0, 0, nullptr, nullptr, 0}};
const Row snes_rows[] = {
    {"SUPERFAMICOMDisplayBG1", 0, K_CHECK, 1124, "BG1", nullptr, 0},
    {"SUPERFAMICOMDisplayBG2", 0, K_CHECK, 1125, "BG2", nullptr, 0},
    {"SUPERFAMICOMDisplayBG3", 0, K_CHECK, 1126, "BG3", nullptr, 0},
    {"SUPERFAMICOMDisplayBG4", 0, K_CHECK, 1127, "BG4", nullptr, 0},
    {"SUPERFAMICOMDisplaySP", 0, K_CHECK, 1128, "Sprites", nullptr, 0},
    {"SUPERFAMICOMShowSubScreen", 0, K_CHECK, 1093, "Show sub screen", nullptr, 0},
    {"SUPERFAMICOMHideSubScreen", 0, K_CHECK, 1094, "Hide sub screen", nullptr, 0},
    {"SUPERFAMICOMUseMatrix", 0, K_CHECK, 1088, "Matrix", nullptr, 0},
    {"SUPERFAMICOMUseClipping", 0, K_CHECK, 1090, "Clipping", nullptr, 0},
    {"SUPERFAMICOMUseMosaic", 0, K_CHECK, 1092, "Mosaic", nullptr, 0},
    {"SUPERFAMICOMDisplayMode", 0, K_CHECK, 1089, "Display mode", nullptr, 0},
    {"SUPERFAMICOMEmulateSPC700", 0, K_CHECK, 1106, "SPC700", nullptr, 0},
    {"SUPERFAMICOMSoundMain", 0, K_CHECK, 1104, "Main sound", nullptr, 0},
    {"SUPERFAMICOMSoundEcho", 0, K_CHECK, 1105, "Echo", nullptr, 0},
    {"SUPERFAMICOMSoundChannel1", 0, K_CHECK, 1091, "Voice 1", nullptr, 0},
    {"SUPERFAMICOMSoundChannel2", 0, K_CHECK, 1103, "Voice 2", nullptr, 0},
    {"SUPERFAMICOMSoundChannel3", 0, K_CHECK, 1111, "Voice 3", nullptr, 0},
    {"SUPERFAMICOMSoundChannel4", 0, K_CHECK, 1112, "Voice 4", nullptr, 0},
    {"SUPERFAMICOMSoundChannel5", 0, K_CHECK, 1113, "Voice 5", nullptr, 0},
    {"SUPERFAMICOMSoundChannel6", 0, K_CHECK, 1114, "Voice 6", nullptr, 0},
    {"SUPERFAMICOMSoundChannel7", 0, K_CHECK, 1115, "Voice 7", nullptr, 0},
    {"SUPERFAMICOMSoundChannel8", 0, K_CHECK, 1116, "Voice 8", nullptr, 0},
    {"SUPERFAMICOMSoundHoge", 0, K_CHECK, 1107, "Sound timing", nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, nullptr, 0}};

struct Page {
  const Row *rows;
  const char *title_japanese;
  const char *title_english;
  s32 timer;   // polls the keys
};

const Page pages_japanese[] = {
    {files_rows, "ファイル", "Files", 0},      {display_rows, "画面", "Display", 0},
    {sound_rows, "サウンド", "Sound", 0},      {input_rows, "入力", "Input", 1},
    {version_rows, "バージョン", "Version", 0}, {pce_rows, "TG-16", "TG-16", 1},
    {nes_rows, "NES", "NES", 0},               {gb_rows, "GameBoy", "GameBoy", 0},
    {snes_rows, "SNES", "SNES", 0}};
const Page pages_english[] = {{display_rows, "画面", "Display", 0}, {sound_rows, "サウンド", "Sound", 0},
                              {input_rows, "入力", "Input", 1},     {pce_rows, "TG-16", "TG-16", 1},
                              {nes_rows, "NES", "NES", 0},         {gb_rows, "GameBoy", "GameBoy", 0},
                              {snes_rows, "SNES", "SNES", 0}};

const Page *page_list(s32 *count) {
  bool english = win32_english();
  *count = english ? 7 : 9;
  return english ? pages_english : pages_japanese;
}

s32 last_page = 0;
s32 sheet_ok = 0;
s32 player_view = 0;   // the Input page's selector value 0..9

// The slot of a row (the path index for path rows).
s32 row_slot(const Row &row) {
  if (!row.name) return row.slot;
  for (const SettingEntry *e = setting_table; e->option != 0; e++)
    if (std::strcmp(e->name, row.name) == 0) return e->slot;
  return -1;
}

s32 key_slot(const Row &row, s32 view) {
  s32 slot = row_slot(row);
  if (row.kind == K_PLAYER) return slot + INPUT_BINDINGS_PER_PLAYER * (view % 5);
  if (row.kind == K_BUTTON) return slot + INPUT_BINDINGS_PER_PLAYER * (view % 5) + 8 * (view / 5);
  return slot;
}

bool is_key_row(const Row &row) { return row.kind == K_HOTKEY || row.kind == K_PLAYER || row.kind == K_BUTTON; }

// ---------------------------------------------------------------------------
// Page templates, built in memory: two columns of rows.

struct TemplateWriter {
  std::vector<WORD> words;
  void align() {
    while (words.size() % 2) words.push_back(0);
  }
  void text(const wchar_t *t) {
    for (; *t; t++) words.push_back(*t);
    words.push_back(0);
  }
  void dword(DWORD v) {
    words.push_back(LOWORD(v));
    words.push_back(HIWORD(v));
  }
  s32 items = 0;
  void item(DWORD style, s16 x, s16 y, s16 w, s16 h, s32 id, const wchar_t *class_name, WORD atom,
            const wchar_t *title) {
    align();
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    words.push_back((WORD)x), words.push_back((WORD)y), words.push_back((WORD)w), words.push_back((WORD)h);
    words.push_back((WORD)id);
    if (class_name) text(class_name);
    else words.push_back(0xFFFF), words.push_back(atom);
    text(title ? title : L"");
    words.push_back(0);
    items++;
  }
};

constexpr s16 COLUMN_WIDTH = 150, LINE = 13, LINES_PER_COLUMN = 17;

std::vector<WORD> build_template(const Row *rows) {
  TemplateWriter t;
  t.dword(DS_SETFONT | DS_3DLOOK | DS_CONTROL | WS_CHILD | WS_CAPTION);
  t.dword(0);
  size_t count_at = t.words.size();
  t.words.push_back(0);   // item count, filled at the end
  t.words.push_back(0), t.words.push_back(0), t.words.push_back(2 * COLUMN_WIDTH + 10),
      t.words.push_back(LINE * LINES_PER_COLUMN + 14);
  t.words.push_back(0);   // no menu
  t.words.push_back(0);   // default class
  t.words.push_back(0);   // no title
  t.words.push_back(8);
  t.text(L"MS Shell Dlg");
  s16 line = 0, column = 0;
  auto place = [&](s16 lines, s16 *x, s16 *y) {
    if (line + lines > LINES_PER_COLUMN && line > 0) {
      column++;
      line = 0;
    }
    *x = (s16)(7 + column * COLUMN_WIDTH);
    *y = (s16)(7 + line * LINE);
    line = (s16)(line + lines);
  };
  for (const Row *r = rows; r->kind; r++) {
    wchar_t label[64];
    win32_widen(r->label ? r->label : "", label, 64);
    s16 x, y;
    switch (r->kind) {
      case K_CHECK:
        place(1, &x, &y);
        t.item(BS_AUTOCHECKBOX | WS_TABSTOP, x, y, COLUMN_WIDTH - 10, 11, r->control, nullptr, 0x0080, label);
        break;
      case K_RADIO: {
        place(2, &x, &y);
        t.item(SS_LEFT, x, y, COLUMN_WIDTH - 10, 9, -1, nullptr, 0x0082, label);
        s32 n = 0;
        for (const Choice *c = r->choices; c->control; c++) n++;
        s16 w = (s16)((COLUMN_WIDTH - 10) / (n > 0 ? n : 1));
        s32 i = 0;
        for (const Choice *c = r->choices; c->control; c++, i++) {
          wchar_t text[32];
          win32_widen(c->text, text, 32);
          t.item(BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), (s16)(x + i * w), (s16)(y + 10),
                 (s16)(w - 2), 11, c->control, nullptr, 0x0080, text);
        }
        break;
      }
      case K_INFO:
        place(6, &x, &y);
        t.item(ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER, x, y, 2 * COLUMN_WIDTH - 10, 6 * LINE - 3,
               r->control, nullptr, 0x0081, L"");
        break;
      default: {
        place(1, &x, &y);
        t.item(SS_LEFT, x, (s16)(y + 2), 62, 9, -1, nullptr, 0x0082, label);
        s16 cx = (s16)(x + 64), cw = (s16)(COLUMN_WIDTH - 76);
        if (r->kind == K_COMBO) {
          t.item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, cx, y, cw, 120, r->control, nullptr, 0x0085, L"");
        } else if (r->kind == K_TRACK) {
          t.item(WS_TABSTOP, cx, y, cw, 12, r->control, TRACKBAR_CLASSW, 0, L"");
        } else if (r->kind == K_FOLDER || r->kind == K_FILE) {
          t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, cx, y, (s16)(cw - 16), 11, r->control, nullptr, 0x0081,
                 L"");
          t.item(BS_PUSHBUTTON | WS_TABSTOP, (s16)(cx + cw - 14), y, 14, 11, r->extra, nullptr, 0x0080, L"...");
        } else {
          DWORD style = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | (is_key_row(*r) ? ES_READONLY : 0);
          t.item(style, cx, y, r->kind == K_NUMBER ? (s16)40 : cw, 11, r->control, nullptr, 0x0081, L"");
          if (r->control == 1059 && row_slot(*r) == SLOT_CDROM_DRIVE)
            t.item(SS_LEFT, (s16)(cx + 42), (s16)(y + 2), 40, 9, ORDINAL_CONTROL, nullptr, 0x0082, L"");
        }
        break;
      }
    }
  }
  t.words[count_at] = (WORD)t.items;
  return t.words;
}

// ---------------------------------------------------------------------------
// Filling and reading back.

void set_text(HWND page, s32 control, const char *utf8) {
  wchar_t wide[1100];
  win32_widen(utf8, wide, 1100);
  SetDlgItemTextW(page, control, wide);
}

void get_text(HWND page, s32 control, char *utf8, s32 capacity) {
  wchar_t wide[1100];
  GetDlgItemTextW(page, control, wide, 1024);
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, capacity, nullptr, nullptr) == 0) utf8[0] = 0;
}

void fill_key_box(HWND page, const Row &row, s32 view) {
  char name[16];
  key_name(settings_pending[key_slot(row, view)], name);
  set_text(page, row.control, name);
  if (row.kind == K_PLAYER) EnableWindow(GetDlgItem(page, row.control), view < 5);
}

void read_key_box(HWND page, const Row &row, s32 view) {
  if (row.kind == K_PLAYER && view >= 5) return;
  char text[64];
  get_text(page, row.control, text, sizeof text);
  s32 code = key_code_of(text);
  if (code >= 0) settings_pending[key_slot(row, view)] = code;   // another text leaves the slot alone
}

void update_enabling(HWND page, const Row *rows) {
  for (const Row *r = rows; r->kind; r++)
    if (r->control == 1090 && r->kind == K_CHECK && row_slot(*r) == SLOT_SAVE_FILE_PATH_DEFAULT) {
      BOOL on = IsDlgButtonChecked(page, 1090) != BST_CHECKED;
      EnableWindow(GetDlgItem(page, 1007), on);
      EnableWindow(GetDlgItem(page, 1080), on);
      EnableWindow(GetDlgItem(page, 1087), on);
    }
}

void fill_rows(HWND page, const Row *rows) {
  for (const Row *r = rows; r->kind; r++) {
    s32 slot = row_slot(*r);
    if (slot < 0) continue;
    switch (r->kind) {
      case K_NUMBER: SetDlgItemInt(page, r->control, (UINT)settings_pending[slot], TRUE); break;
      case K_COMBO: {
        HWND combo = GetDlgItem(page, r->control);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (s32 v = 0; v < 10; v++) {
          char text[48];
          if (v < 5) std::snprintf(text, sizeof text, "Player %d", v + 1);
          else std::snprintf(text, sizeof text, win32_english() ? "Player %d (Auto Fire)" : "Player %d (連射)", v - 4);
          wchar_t wide[48];
          win32_widen(text, wide, 48);
          SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)wide);
        }
        SendMessageW(combo, CB_SETCURSEL, (WPARAM)player_view, 0);
        break;
      }
      case K_CHECK: CheckDlgButton(page, r->control, settings_pending[slot] ? BST_CHECKED : BST_UNCHECKED); break;
      case K_RADIO:
        for (const Choice *c = r->choices; c->control; c++)
          CheckDlgButton(page, c->control, c->value == settings_pending[slot] ? BST_CHECKED : BST_UNCHECKED);
        break;
      case K_TRACK:
        SendDlgItemMessageW(page, r->control, TBM_SETRANGE, TRUE, MAKELPARAM(0, r->extra));
        SendDlgItemMessageW(page, r->control, TBM_SETPOS, TRUE, settings_pending[slot]);
        break;
      case K_HOTKEY:
      case K_PLAYER:
      case K_BUTTON: fill_key_box(page, *r, player_view); break;
      case K_FOLDER:
      case K_FILE:
      case K_TEXT:
        if (slot < SETTING_PATHS) SetDlgItemTextA(page, r->control, setting_paths_pending[slot]);
        break;
      case K_INFO:
        if (slot == SLOT_VERSION_TEXT) {
          set_text(page, r->control, "VEXO Version 0.38j");
        } else {
          static char info[INFO_TEXT_CAPACITY];
          frontend_info_text(info);
          std::string crlf;
          for (const char *p = info; *p; p++) crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
          set_text(page, r->control, crlf.c_str());
        }
        break;
    }
  }
  update_enabling(page, rows);
}

void read_rows(HWND page, const Row *rows) {
  for (const Row *r = rows; r->kind; r++) {
    s32 slot = row_slot(*r);
    if (slot < 0) continue;
    switch (r->kind) {
      case K_NUMBER: {
        BOOL ok = FALSE;
        UINT v = GetDlgItemInt(page, r->control, &ok, FALSE);
        if (ok) settings_pending[slot] = (s32)v;
        break;
      }
      case K_COMBO: {
        LRESULT v = SendDlgItemMessageW(page, r->control, CB_GETCURSEL, 0, 0);
        if (v >= 0 && v < 10) settings_pending[slot] = (s32)v;
        break;
      }
      case K_CHECK: settings_pending[slot] = IsDlgButtonChecked(page, r->control) == BST_CHECKED ? 1 : 0; break;
      case K_RADIO: {
        s32 value = 0;
        for (const Choice *c = r->choices; c->control; c++)
          if (IsDlgButtonChecked(page, c->control) == BST_CHECKED) value = c->value;
        settings_pending[slot] = value;
        break;
      }
      case K_TRACK: settings_pending[slot] = (s32)SendDlgItemMessageW(page, r->control, TBM_GETPOS, 0, 0); break;
      case K_HOTKEY:
      case K_PLAYER:
      case K_BUTTON: read_key_box(page, *r, player_view); break;
      case K_FOLDER:
      case K_FILE:
      case K_TEXT:
        if (slot < SETTING_PATHS) {
          char text[PATH_CAPACITY];
          GetDlgItemTextA(page, r->control, text, PATH_CAPACITY);
          text[PATH_CAPACITY - 1] = 0;
          text_copy(setting_paths_pending[slot], text);
        }
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Key capture and the browse buttons.

const Row *key_row_of(const Row *rows, s32 control) {
  for (const Row *r = rows; r->kind; r++)
    if (is_key_row(*r) && r->control == control) return r;
  return nullptr;
}

void key_timer(HWND page, const Row *rows) {
  for (const Row *r = rows; r->kind; r++) {
    if (r->kind != K_COMBO) continue;
    LRESULT v = SendDlgItemMessageW(page, r->control, CB_GETCURSEL, 0, 0);
    if (v >= 0 && v < 10 && v != player_view) {
      for (const Row *k = rows; k->kind; k++)
        if (is_key_row(*k)) read_key_box(page, *k, player_view);
      player_view = (s32)v;
      for (const Row *k = rows; k->kind; k++)
        if (is_key_row(*k)) fill_key_box(page, *k, player_view);
    }
  }
  input_poll();
  s32 pressed = -1;
  for (s32 code = KEY_CODES - 1; code > 0; code--)
    if (input_edge[code]) {
      pressed = code;
      break;
    }
  if (pressed >= 0) {
    HWND focus = GetFocus();
    const Row *row = focus && GetParent(focus) == page ? key_row_of(rows, GetDlgCtrlID(focus)) : nullptr;
    if (row) {
      char name[16], shown[64];
      get_text(page, row->control, shown, sizeof shown);
      if (pressed == 46) std::snprintf(name, sizeof name, "%s", std::strcmp(shown, "--") == 0 ? "DEL" : "--");
      else key_name(pressed, name);
      set_text(page, row->control, name);
      SendMessageW(page, WM_NEXTDLGCTL, 0, FALSE);
    }
  }
  if (win32_english() && GetDlgItem(page, ORDINAL_CONTROL)) {
    BOOL ok = FALSE;
    UINT n = GetDlgItemInt(page, 1059, &ok, FALSE);
    SetDlgItemTextA(page, ORDINAL_CONTROL, ok ? menu_drive_ordinal((s32)n) : "");
  }
}

void browse_folder(HWND page, s32 edit) {
  BROWSEINFOW b = {};
  b.hwndOwner = page;
  b.lpszTitle = L"Select Folder";
  b.ulFlags = BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&b);
  if (!list) return;
  char path[MAX_PATH];
  if (SHGetPathFromIDListA(list, path)) SetDlgItemTextA(page, edit, path);
  CoTaskMemFree(list);
}

void browse_file(HWND page, s32 edit) {
  char name[PATH_CAPACITY];
  GetDlgItemTextA(page, edit, name, PATH_CAPACITY);
  OPENFILENAMEA o = {};
  o.lStructSize = sizeof o;
  o.hwndOwner = page;
  o.lpstrFilter = "BMP File (.bmp)\0*.bmp\0";
  o.lpstrFile = name;
  o.nMaxFile = PATH_CAPACITY;
  o.Flags = OFN_HIDEREADONLY;
  if (GetOpenFileNameA(&o)) SetDlgItemTextA(page, edit, name);
}

INT_PTR CALLBACK page_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  s32 count = 0;
  const Page *pages = page_list(&count);
  s32 index = (s32)GetWindowLongPtrW(page, DWLP_USER);
  switch (message) {
    case WM_INITDIALOG: {
      index = (s32)((const PROPSHEETPAGEW *)lparam)->lParam;
      SetWindowLongPtrW(page, DWLP_USER, index);
      // Keys already held when the page opens do not count as presses.
      input_mark_joysticks(1);
      input_poll();
      input_poll();
      player_view = 0;
      fill_rows(page, pages[index].rows);
      if (pages[index].timer) SetTimer(page, 1, 30, nullptr);
      return TRUE;
    }
    case WM_TIMER: key_timer(page, pages[index].rows); return TRUE;
    case WM_COMMAND: {
      s32 id = LOWORD(wparam);
      for (const Row *r = pages[index].rows; r->kind; r++)
        if ((r->kind == K_FOLDER || r->kind == K_FILE) && r->extra == id) {
          if (r->kind == K_FOLDER) browse_folder(page, r->control);
          else browse_file(page, r->control);
        }
      if (id == 1090) update_enabling(page, pages[index].rows);
      return FALSE;
    }
    case WM_NOTIFY: {
      const NMHDR *n = (const NMHDR *)lparam;
      switch (n->code) {
        case PSN_SETACTIVE:
          last_page = index;
          // Test hook: key capture starts in player 1's Up box.
          if (win32_test.sheet == 3 && GetDlgItem(page, 1018))
            PostMessageW(page, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(page, 1018), TRUE);
          break;
        case PSN_KILLACTIVE: read_rows(page, pages[index].rows); break;
        case PSN_APPLY:
          read_rows(page, pages[index].rows);
          sheet_ok = 1;
          break;
      }
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    case WM_DESTROY: KillTimer(page, 1); break;
  }
  return FALSE;
}

}  // namespace

static HWND open_sheet = nullptr;
static void CALLBACK press_ok(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (open_sheet) PostMessageW(open_sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
}

void settings_sheet_open(HWND window) {
  static bool controls_ready = false;
  if (!controls_ready) {
    INITCOMMONCONTROLSEX c = {sizeof c, ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&c);
    controls_ready = true;
  }
  s32 count = 0;
  const Page *pages = page_list(&count);
  std::vector<std::vector<WORD>> templates;
  std::vector<PROPSHEETPAGEW> sheet_pages((size_t)count);
  std::vector<std::wstring> titles;
  for (s32 i = 0; i < count; i++) {
    templates.push_back(build_template(pages[i].rows));
    wchar_t title[64];
    win32_widen(win32_english() ? pages[i].title_english : pages[i].title_japanese, title, 64);
    titles.push_back(title);
  }
  for (s32 i = 0; i < count; i++) {
    PROPSHEETPAGEW &p = sheet_pages[(size_t)i];
    p = {};
    p.dwSize = sizeof p;
    p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
    p.hInstance = win32_instance;
    p.pResource = (LPCDLGTEMPLATEW)templates[(size_t)i].data();
    p.pfnDlgProc = page_procedure;
    p.pszTitle = titles[(size_t)i].c_str();
    p.lParam = i;
  }
  wchar_t caption[32];
  win32_widen(win32_english() ? "Settings" : "設定", caption, 32);
  PROPSHEETHEADERW h = {};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_NOAPPLYNOW;
  h.hwndParent = window;
  h.pszCaption = caption;
  h.nPages = (UINT)count;
  h.nStartPage = (UINT)(last_page >= 0 && last_page < count ? last_page : 0);
  h.ppsp = sheet_pages.data();

  settings_begin_edit();
  // A 320 x 240 full screen cannot show the sheet: windowed meanwhile, and OK
  // returns to full screen.
  if (settings_active[SLOT_DISPLAY_RESOLUTION] == 320 && settings_active[SLOT_DISPLAY_SCREEN_MODE] == 1) {
    settings_pending[SLOT_DISPLAY_SCREEN_MODE] = 0;
    settings_apply();
    settings_begin_edit();
    settings_pending[SLOT_DISPLAY_SCREEN_MODE] = 1;
  }
  sheet_ok = 0;
  HWND sheet = (HWND)PropertySheetW(&h);
  if (!sheet) return;
  open_sheet = sheet;
  if (win32_test.sheet == 3) {
    // Test hook: the Input page for eight seconds of key presses, then OK.
    for (s32 i = 0; i < count; i++)
      if (pages[i].rows == input_rows) PostMessageW(sheet, PSM_SETCURSEL, (WPARAM)i, 0);
    SetTimer(nullptr, 0, 8000, press_ok);
  } else if (win32_test.sheet) {
    // Test hook: visit every page, then OK.
    std::printf("settings sheet: %d pages\n", count);
    std::fflush(stdout);
    for (s32 i = 0; i < count; i++) PostMessageW(sheet, PSM_SETCURSEL, (WPARAM)i, 0);
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  }
  // The emulation waits while the sheet is open; the main window takes no commands.
  EnableWindow(window, FALSE);
  MSG m;
  while (SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) {
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) break;
    if (!SendMessageW(sheet, PSM_ISDIALOGMESSAGE, 0, (LPARAM)&m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  EnableWindow(window, TRUE);
  DestroyWindow(sheet);
  open_sheet = nullptr;
  SetForegroundWindow(window);
  if (sheet_ok) settings_apply();
  input_mark_joysticks(0);
  if (win32_test.sheet) {
    std::printf("settings sheet closed: %s\n", sheet_ok ? "OK" : "Cancel");
    std::fflush(stdout);
  }
}
