// The settings pages' rows, labels and choices, and the rules of their key boxes.
#include "frontend/sheet_pages.h"

#include <cstdio>
#include <cstring>

#include "frontend/input_frame.h"
#include "frontend/key_names.h"
#include "frontend/settings.h"

const char SHEET_VERSION_TEXT[] = "VEXO Version 0.38j";

namespace {

// In a key box Del clears the binding, so it needs its own treatment in sheet_key_box_press.
constexpr s32 KEY_DEL = 46;

// In these lists the second number is the value put in the slot, and an empty entry ends the list.
// The first number repeats between pages (1040 is used for the screen mode, the sound method and
// the Game Boy model), so it is not unique across the lists.
const SheetChoice method_display[] = {{1038, 1, "DirectDraw", "DirectDraw"}, {1039, 0, "GDI", "GDI"}, {}};
const SheetChoice screen_mode[] = {{1045, 0, "ウィンドウ", "Window"}, {1040, 1, "フルスクリーン", "Full"}, {}};
// The values 1 to 3 are exactly the range settings_clamp_value allows for this slot.
const SheetChoice screen_size[] = {{1050, 1, "等倍", "1x"}, {1051, 2, "2倍", "2x"},
                                   {1052, 3, "2倍 (走査線)", "2x lines"}, {}};
// Must agree with the list of legal resolutions in the settings store; a value added only here
// would turn into 640 when applied.
const SheetChoice resolution[] = {{1041, 320, "320", "320"}, {1042, 512, "512", "512"},
                                  {1043, 640, "640", "640"}, {1044, 800, "800", "800"}, {}};
// Bound to the store's list of depths in the same way, with 8 as the fallback.
const SheetChoice depth[] = {{1116, 8, "8", "8"},   {1120, 15, "15", "15"}, {1117, 16, "16", "16"},
                             {1118, 24, "24", "24"}, {1119, 32, "32", "32"}, {}};
const SheetChoice method_sound[] = {{1040, 1, "DirectSound", "DirectSound"}, {1039, 0, "waveOut", "waveOut"}, {}};
const SheetChoice sound_switch[] = {{1041, 1, "ON", "ON"}, {1042, 0, "OFF", "OFF"}, {}};
// These are the four rates the store accepts; another one would be applied as 44100.
const SheetChoice frequency[] = {{1047, 44100, "44100", "44100"}, {1048, 33075, "33075", "33075"},
                                 {1049, 22050, "22050", "22050"}, {1050, 11025, "11025", "11025"}, {}};
const SheetChoice sound_bits[] = {{1045, 16, "16", "16"}, {1051, 8, "8", "8"}, {}};
// The value 2 is skipped because it is not a legal mode, so the value cannot be taken from the
// position in the list.
const SheetChoice gb_mode[] = {{1059, 0, "GB", "GB"}, {1060, 1, "ポケット", "Pocket"}, {1040, 3, "カラー", "Color"}, {}};
// The slot behind this is an on/off switch in the store, so a third choice with value 2 would be
// turned into 1.
const SheetChoice serial_mode[] = {{1109, 0, "高速", "Fast"}, {1110, 1, "正確", "Accurate"}, {}};
// The view number packs two things: view % 5 is the player and view / 5 is 1 for the auto-fire
// bindings. View 7 is therefore player 3 with auto fire (7 % 5 = 2, counted from 0). Reordering
// the entries is harmless, but renumbering them breaks sheet_key_slot.
const SheetChoice player_views[] = {
    {0, 0, "Player 1", "Player 1"},               {0, 1, "Player 2", "Player 2"},
    {0, 2, "Player 3", "Player 3"},               {0, 3, "Player 4", "Player 4"},
    {0, 4, "Player 5", "Player 5"},               {0, 5, "Player 1 (連射)", "Player 1 (Auto Fire)"},
    {0, 6, "Player 2 (連射)", "Player 2 (Auto Fire)"}, {0, 7, "Player 3 (連射)", "Player 3 (Auto Fire)"},
    {0, 8, "Player 4 (連射)", "Player 4 (Auto Fire)"}, {0, 9, "Player 5 (連射)", "Player 5 (Auto Fire)"},
    {}};

// A row names its setting by storage name, and the slot field is then ignored, so the 0 in it
// means nothing. The save folder and the folder-per-extension box are the two rows that
// sheet_row_enabled can turn off when saves go beside the image.
const SheetRow files_rows[] = {
    {"SaveFilePathDefault", 0, SHEET_CHECK,  1090, "イメージと同じフォルダに保存", "Save beside the image", nullptr, 0, 0, 0},
    {"SaveFilePathUseExt",  0, SHEET_CHECK,  1087, "拡張子ごとのフォルダ",       "Folder per extension",  nullptr, 0, 0, 0},
    {"SaveFilePath",        0, SHEET_FOLDER, 1007, "保存フォルダ",               "Save folder",           nullptr, 1080, 0, 0},
    {"SkinFilePath",        0, SHEET_FILE,   1010, "スキン",                     "Skin",                  nullptr, 1083, 0, 0},
    {"NetPortNumber",       0, SHEET_NUMBER, 1011, "ポート番号",                 "Port",                  nullptr, 0, 0, 0},
    {"NetIPAddress",        0, SHEET_TEXT,   1012, "IP アドレス",                "Address",               nullptr, 0, 0, 0},
    {"NormalSpeed",         0, SHEET_NUMBER, 1013, "通常速度 %",                 "Normal %",              nullptr, 0, 0, 0},
    {"TurboSpeed",          0, SHEET_NUMBER, 1014, "ターボ速度 %",               "Turbo %",               nullptr, 0, 0, 0},
    {"SVEXOSpeed",          0, SHEET_NUMBER, 1015, "SVEXO 速度 %",               "SVEXO %",               nullptr, 0, 0, 0},
    {}};
// Radio rows carry their values in a choice list; the check and number rows have none. A frame
// skip of -1 typed here is accepted into pending and becomes 0 on apply.
const SheetRow display_rows[] = {
    {"DisplayMethod",          0, SHEET_RADIO,  0,    "描画方式",             "Method",          method_display, 0, 0, 0},
    {"DisplayScreenMode",      0, SHEET_RADIO,  0,    "表示モード",           "Mode",            screen_mode,    0, 0, 0},
    {"DisplayScreenSize",      0, SHEET_RADIO,  0,    "画面サイズ",           "Size",            screen_size,    0, 0, 0},
    {"DisplayResolution",      0, SHEET_RADIO,  0,    "フルスクリーン解像度", "Full screen",     resolution,     0, 0, 0},
    {"DisplayDepth",           0, SHEET_RADIO,  0,    "色数 (ビット)",        "Bits",            depth,          0, 0, 0},
    {"DisplayStretch",         0, SHEET_CHECK,  1055, "ストレッチ",           "Stretch",         nullptr,        0, 0, 0},
    {"DisplayFrameSkip",       0, SHEET_NUMBER, 1006, "フレームスキップ",     "Frame skip",      nullptr,        0, 0, 0},
    {"DisplayAutoFrameSkip",   0, SHEET_CHECK,  1008, "自動フレームスキップ", "Auto frame skip", nullptr,        0, 0, 0},
    {"DisplayWaitVSync",       0, SHEET_CHECK,  1054, "垂直同期を待つ",       "Wait for V-sync", nullptr,        0, 0, 0},
    {"DisplayUseSystemMemory", 0, SHEET_CHECK,  1009, "システムメモリを使う", "System memory",   nullptr,        0, 0, 0},
    {}};
// The volume track runs from 0 to 1000, the same range the store clamps to. Names are compared
// letter by letter, so "SoundFrequnecy" has to be spelled just as it is in setting_table.
const SheetRow sound_rows[] = {
    {"SoundMethod",        0, SHEET_RADIO,  0,    "出力方式",             "Method",        method_sound, 0, 0, 0},
    {"SoundDeviceSwitch",  0, SHEET_RADIO,  0,    "サウンド",             "Sound",         sound_switch, 0, 0, 0},
    {"SoundVolume",        0, SHEET_TRACK,  1122, "音量",                 "Volume",        nullptr,      0, 0, 1000},
    {"SoundFrequnecy",     0, SHEET_RADIO,  0,    "周波数",               "Rate",          frequency,    0, 0, 0},
    {"SoundBits",          0, SHEET_RADIO,  0,    "ビット数",             "Bits",          sound_bits,   0, 0, 0},
    {"SoundStereo",        0, SHEET_CHECK,  1052, "ステレオ",             "Stereo",        nullptr,      0, 0, 0},
    {"SoundBufferSize",    0, SHEET_NUMBER, 1053, "バッファ (フレーム)",  "Buffer frames", nullptr,      0, 0, 0},
    {"SoundInterpolation", 0, SHEET_CHECK,  1054, "補間",                 "Interpolation", nullptr,      0, 0, 0},
    {}};
// The player rows name player 1's bindings only; sheet_key_slot moves them to the player and the
// auto-fire set of the chosen view, so one set of rows serves all ten views. The row kind decides
// how: hotkeys stay put, directions, Run and Select follow the player, and buttons follow both.
// The player choice itself has no stored name and is given by slot.
const SheetRow input_rows[] = {
    {nullptr, SLOT_INPUT_PAGE_PLAYER, SHEET_COMBO, 1073, "プレイヤー", "Player", player_views, 0, 0, 0},
    {"InputReset",          0, SHEET_HOTKEY, 1020, "リセット",       "Reset",      nullptr, 0, 0, 0},
    {"InputPause",          0, SHEET_HOTKEY, 1123, "ポーズ",         "Pause",      nullptr, 0, 0, 0},
    {"InputTurbo",          0, SHEET_HOTKEY, 1021, "ターボ",         "Turbo",      nullptr, 0, 0, 0},
    {"InputSVEXO",          0, SHEET_HOTKEY, 1025, "SVEXO",          "SVEXO",      nullptr, 0, 0, 0},
    {"InputSaveState",      0, SHEET_HOTKEY, 1022, "ステートセーブ", "Save state", nullptr, 0, 0, 0},
    {"InputLoadState",      0, SHEET_HOTKEY, 1023, "ステートロード", "Load state", nullptr, 0, 0, 0},
    {"InputPlayer1Up",      0, SHEET_PLAYER, 1018, "上",             "Up",         nullptr, 0, 0, 0},
    {"InputPlayer1Down",    0, SHEET_PLAYER, 1007, "下",             "Down",       nullptr, 0, 0, 0},
    {"InputPlayer1Left",    0, SHEET_PLAYER, 1008, "左",             "Left",       nullptr, 0, 0, 0},
    {"InputPlayer1Right",   0, SHEET_PLAYER, 1009, "右",             "Right",      nullptr, 0, 0, 0},
    {"InputPlayer1Run",     0, SHEET_PLAYER, 1011, "ラン",           "Run",        nullptr, 0, 0, 0},
    {"InputPlayer1Select",  0, SHEET_PLAYER, 1010, "セレクト",       "Select",     nullptr, 0, 0, 0},
    {"InputPlayer1Button1", 0, SHEET_BUTTON, 1012, "ボタン 1",       "Button 1",   nullptr, 0, 0, 0},
    {"InputPlayer1Button2", 0, SHEET_BUTTON, 1013, "ボタン 2",       "Button 2",   nullptr, 0, 0, 0},
    {"InputPlayer1Button3", 0, SHEET_BUTTON, 1014, "ボタン 3",       "Button 3",   nullptr, 0, 0, 0},
    {"InputPlayer1Button4", 0, SHEET_BUTTON, 1015, "ボタン 4",       "Button 4",   nullptr, 0, 0, 0},
    {"InputPlayer1Button5", 0, SHEET_BUTTON, 1016, "ボタン 5",       "Button 5",   nullptr, 0, 0, 0},
    {"InputPlayer1Button6", 0, SHEET_BUTTON, 1017, "ボタン 6",       "Button 6",   nullptr, 0, 0, 0},
    {"InputPlayer1ButtonL", 0, SHEET_BUTTON, 1107, "ボタン L",       "Button L",   nullptr, 0, 0, 0},
    {"InputPlayer1ButtonR", 0, SHEET_BUTTON, 1108, "ボタン R",       "Button R",   nullptr, 0, 0, 0},
    {}};
// Display-only rows: they have no name and no label, and their slot numbers are special markers
// rather than places in the settings arrays, so don't index with them.
const SheetRow version_rows[] = {
    {nullptr, SHEET_SLOT_VERSION_TEXT, SHEET_INFO, 1078, nullptr, nullptr, nullptr, 0, 0, 0},
    {nullptr, SHEET_SLOT_INFO_TEXT,    SHEET_INFO, 1077, nullptr, nullptr, nullptr, 0, 0, 0},
    {}};
// The drive number is clamped to -1 to 26 and the CPU speed to 1790 to 21480 on apply, so a typed
// value outside these limits changes when the sheet is confirmed. Channel 7 is shown as ADPCM.
const SheetRow pce_rows[] = {
    {"CDROMDrive",            0, SHEET_NUMBER, 1059, "CD-ROM ドライブ",  "CD-ROM drive", nullptr, 0, 0, 0},
    {"PCEngineCPUSpeed",      0, SHEET_NUMBER, 1058, "CPU 速度 (kHz)",   "CPU kHz",      nullptr, 0, 0, 0},
    {"PCEngineMultiPad",      0, SHEET_CHECK,  1073, "マルチタップ",     "Multitap",     nullptr, 0, 0, 0},
    {"PCEngine6ButtonPad",    0, SHEET_CHECK,  1072, "6 ボタンパッド",   "6-button pad", nullptr, 0, 0, 0},
    {"PCEngineSoundChannel1", 0, SHEET_CHECK,  1022, "チャンネル 1",     "Channel 1",    nullptr, 0, 0, 0},
    {"PCEngineSoundChannel2", 0, SHEET_CHECK,  1023, "チャンネル 2",     "Channel 2",    nullptr, 0, 0, 0},
    {"PCEngineSoundChannel3", 0, SHEET_CHECK,  1024, "チャンネル 3",     "Channel 3",    nullptr, 0, 0, 0},
    {"PCEngineSoundChannel4", 0, SHEET_CHECK,  1025, "チャンネル 4",     "Channel 4",    nullptr, 0, 0, 0},
    {"PCEngineSoundChannel5", 0, SHEET_CHECK,  1026, "チャンネル 5",     "Channel 5",    nullptr, 0, 0, 0},
    {"PCEngineSoundChannel6", 0, SHEET_CHECK,  1027, "チャンネル 6",     "Channel 6",    nullptr, 0, 0, 0},
    {"PCEngineSoundChannel7", 0, SHEET_CHECK,  1028, "ADPCM",            "ADPCM",        nullptr, 0, 0, 0},
    {}};
// The IRQ switch is given by slot because it has no row in setting_table: it is read from the
// running system when the edit begins and published back on apply, but not stored.
const SheetRow fc_rows[] = {
    {nullptr, SLOT_FC_IRQ_IN_VBLANK, SHEET_CHECK, 1032, "VBlank で IRQ を発生", "Make IRQ in VBlank", nullptr, 0, 0, 0},
    {"FAMICOMSoundChannel1", 0, SHEET_CHECK, 1027, "矩形波 1", "Square 1", nullptr, 0, 0, 0},
    {"FAMICOMSoundChannel2", 0, SHEET_CHECK, 1028, "矩形波 2", "Square 2", nullptr, 0, 0, 0},
    {"FAMICOMSoundChannel3", 0, SHEET_CHECK, 1029, "三角波",   "Triangle", nullptr, 0, 0, 0},
    {"FAMICOMSoundChannel4", 0, SHEET_CHECK, 1030, "ノイズ",   "Noise",    nullptr, 0, 0, 0},
    {"FAMICOMSoundChannel5", 0, SHEET_CHECK, 1031, "DPCM",     "DPCM",     nullptr, 0, 0, 0},
    {}};
// The clock rows are also given by slot, for the same reason. They rely on seconds, minutes, hours
// and days lying in four consecutive slots, and they show the cartridge clock as it stood when the
// edit began, not a running one.
const SheetRow gb_rows[] = {
    {"GAMEBOYEmulationMode", 0, SHEET_RADIO, 0,    "機種",                       "Model",                 gb_mode, 0, 0, 0},
    {"GAMEBOYSGBBorder",     0, SHEET_CHECK, 1070, "スーパーゲームボーイの枠",   "Super Game Boy border", nullptr, 0, 0, 0},
    {nullptr, SLOT_GB_CLOCK_SECONDS,     SHEET_NUMBER, 1069, "時計 (秒)", "Clock seconds", nullptr, 0, 0, 0},
    {nullptr, SLOT_GB_CLOCK_SECONDS + 1, SHEET_NUMBER, 1068, "時計 (分)", "Clock minutes", nullptr, 0, 0, 0},
    {nullptr, SLOT_GB_CLOCK_SECONDS + 2, SHEET_NUMBER, 1067, "時計 (時)", "Clock hours",   nullptr, 0, 0, 0},
    {nullptr, SLOT_GB_CLOCK_DAYS,        SHEET_NUMBER, 1066, "時計 (日)", "Clock days",    nullptr, 0, 0, 0},
    {"GAMEBOYSoundChannel1", 0, SHEET_CHECK, 1034, "チャンネル 1", "Channel 1", nullptr,     0, 0, 0},
    {"GAMEBOYSoundChannel2", 0, SHEET_CHECK, 1035, "チャンネル 2", "Channel 2", nullptr,     0, 0, 0},
    {"GAMEBOYSoundChannel3", 0, SHEET_CHECK, 1032, "チャンネル 3", "Channel 3", nullptr,     0, 0, 0},
    {"GAMEBOYSoundChannel4", 0, SHEET_CHECK, 1033, "チャンネル 4", "Channel 4", nullptr,     0, 0, 0},
    {"GAMEBOYSoundChannel5", 0, SHEET_CHECK, 1061, "チャンネル 5", "Channel 5", nullptr,     0, 0, 0},
    {"GAMEBOYSerialMode",    0, SHEET_RADIO, 0,    "通信",         "Serial",    serial_mode, 0, 0, 0},
    {}};
// Every row is an on/off box. The rows follow the screen layout, not slot order, so each one
// depends on its name for finding the slot.
const SheetRow sfc_rows[] = {
    {"SUPERFAMICOMDisplayBG1",    0, SHEET_CHECK, 1124, "BG1",                "BG1",             nullptr, 0, 0, 0},
    {"SUPERFAMICOMDisplayBG2",    0, SHEET_CHECK, 1125, "BG2",                "BG2",             nullptr, 0, 0, 0},
    {"SUPERFAMICOMDisplayBG3",    0, SHEET_CHECK, 1126, "BG3",                "BG3",             nullptr, 0, 0, 0},
    {"SUPERFAMICOMDisplayBG4",    0, SHEET_CHECK, 1127, "BG4",                "BG4",             nullptr, 0, 0, 0},
    {"SUPERFAMICOMDisplaySP",     0, SHEET_CHECK, 1128, "スプライト",         "Sprites",         nullptr, 0, 0, 0},
    {"SUPERFAMICOMShowSubScreen", 0, SHEET_CHECK, 1093, "サブ画面を表示",     "Show sub screen", nullptr, 0, 0, 0},
    {"SUPERFAMICOMHideSubScreen", 0, SHEET_CHECK, 1094, "サブ画面を隠す",     "Hide sub screen", nullptr, 0, 0, 0},
    {"SUPERFAMICOMUseMatrix",     0, SHEET_CHECK, 1088, "回転拡大縮小",       "Matrix",          nullptr, 0, 0, 0},
    {"SUPERFAMICOMUseClipping",   0, SHEET_CHECK, 1090, "クリッピング",       "Clipping",        nullptr, 0, 0, 0},
    {"SUPERFAMICOMUseMosaic",     0, SHEET_CHECK, 1092, "モザイク",           "Mosaic",          nullptr, 0, 0, 0},
    {"SUPERFAMICOMDisplayMode",   0, SHEET_CHECK, 1089, "表示モード",         "Display mode",    nullptr, 0, 0, 0},
    {"SUPERFAMICOMEmulateSPC700", 0, SHEET_CHECK, 1106, "SPC700",             "SPC700",          nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundMain",     0, SHEET_CHECK, 1104, "メインサウンド",     "Main sound",      nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundEcho",     0, SHEET_CHECK, 1105, "エコー",             "Echo",            nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundChannel1", 0, SHEET_CHECK, 1091, "ボイス 1",           "Voice 1",         nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundChannel2", 0, SHEET_CHECK, 1103, "ボイス 2",           "Voice 2",         nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundChannel3", 0, SHEET_CHECK, 1111, "ボイス 3",           "Voice 3",         nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundChannel4", 0, SHEET_CHECK, 1112, "ボイス 4",           "Voice 4",         nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundChannel5", 0, SHEET_CHECK, 1113, "ボイス 5",           "Voice 5",         nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundChannel6", 0, SHEET_CHECK, 1114, "ボイス 6",           "Voice 6",         nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundChannel7", 0, SHEET_CHECK, 1115, "ボイス 7",           "Voice 7",         nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundChannel8", 0, SHEET_CHECK, 1116, "ボイス 8",           "Voice 8",         nullptr, 0, 0, 0},
    {"SUPERFAMICOMSoundHoge",     0, SHEET_CHECK, 1107, "サウンドタイミング", "Sound timing",    nullptr, 0, 0, 0},
    {}};

const SheetPage files_page = {SHEET_PAGE_FILES, files_rows, "ファイル", "Files", 0};
const SheetPage display_page = {SHEET_PAGE_DISPLAY, display_rows, "画面", "Display", 0};
const SheetPage sound_page = {SHEET_PAGE_SOUND, sound_rows, "サウンド", "Sound", 0};
const SheetPage input_page = {SHEET_PAGE_INPUT, input_rows, "入力", "Input", 1};
const SheetPage version_page = {SHEET_PAGE_VERSION, version_rows, "バージョン", "Version", 0};
const SheetPage pce_page = {SHEET_PAGE_PCE, pce_rows, "TG-16", "TG-16", 1};
const SheetPage fc_page = {SHEET_PAGE_FC, fc_rows, "NES", "NES", 0};
const SheetPage gb_page = {SHEET_PAGE_GB, gb_rows, "GameBoy", "GameBoy", 0};
const SheetPage sfc_page = {SHEET_PAGE_SFC, sfc_rows, "SNES", "SNES", 0};

// The order here is the order the caller receives. The arrays hold copies of the page records,
// while the row tables behind them are shared by both languages.
const SheetPage pages_japanese[] = {files_page, display_page, sound_page, input_page, version_page,
                                    pce_page,   fc_page,      gb_page,    sfc_page};
// The Files and Version pages are left out, so the English sheet has seven pages against nine, and
// a page's index differs between the two: Display is 0 here and 1 in the Japanese list. Identify a
// page by its id, not its position.
const SheetPage pages_english[] = {display_page, sound_page, input_page, pce_page, fc_page, gb_page, sfc_page};

}  // namespace

// Language 1 is English and any other value selects Japanese. The arrays live as long as the
// program, so the caller must not free the result, and count must point to a valid integer.
const SheetPage *sheet_pages(s32 language, s32 *count) {
  bool english = language == 1;
  *count = english ? (s32)(sizeof pages_english / sizeof pages_english[0])
                   : (s32)(sizeof pages_japanese / sizeof pages_japanese[0]);
  return english ? pages_english : pages_japanese;
}

// Applies the same rule as sheet_pages, so labels and page set cannot disagree. It returns one of
// the two pointers as given, which for rows without labels is null.
const char *sheet_text(const char *japanese, const char *english, s32 language) {
  return language == 1 ? english : japanese;
}

// A name wins over the slot field. For a path row the result is a path index, not an integer slot:
// "SaveFilePath" gives 2, which as a slot would be the window's top edge. Check sheet_is_path_row
// before indexing. A name missing from setting_table gives -1, which must not be used as an index.
s32 sheet_row_slot(const SheetRow &row) {
  if (!row.name) return row.slot;
  for (const SettingEntry *e = setting_table; e->option != 0; e++)
    if (std::strcmp(e->name, row.name) == 0) return e->slot;
  return -1;
}

// The three kinds whose value is a key code; sheet_key_box_bind accepts no others.
bool sheet_is_key_row(const SheetRow &row) {
  return row.kind == SHEET_HOTKEY || row.kind == SHEET_PLAYER || row.kind == SHEET_BUTTON;
}

// These rows read and write setting_paths_pending. The plain text kind belongs here too, because
// the network address is kept among the path strings.
bool sheet_is_path_row(const SheetRow &row) {
  return row.kind == SHEET_FOLDER || row.kind == SHEET_FILE || row.kind == SHEET_TEXT;
}

// Button 1 starts at slot 48; in view 7 it becomes 48 + 22 * 2 + 8 * 1 = 100, the slot of
// "InputPlayer3AutoFire1". This works because each player has 22 slots in the same order, with
// eight buttons followed directly by their eight auto-fire bindings. A hotkey ignores the view.
s32 sheet_key_slot(const SheetRow &row, s32 view) {
  s32 slot = sheet_row_slot(row);
  if (row.kind == SHEET_PLAYER) return slot + INPUT_BINDINGS_PER_PLAYER * (view % 5);
  // A button's auto-fire binding is 8 slots after it.
  if (row.kind == SHEET_BUTTON) return slot + INPUT_BINDINGS_PER_PLAYER * (view % 5) + 8 * (view / 5);
  return slot;
}

bool sheet_row_enabled(const SheetRow &row, s32 save_beside_image, s32 view) {
  // Directions, Run and Select have no auto-fire slots. In views 5 to 9 they would fall back to
  // the normal binding, so they are disabled there to keep it from being changed by mistake.
  if (row.kind == SHEET_PLAYER) return view < 5;
  s32 slot = sheet_row_slot(row);
  // The kind is tested together with the number because path indexes and integer slots overlap;
  // the number alone could match an unrelated row.
  if ((row.kind == SHEET_FOLDER && slot == PATH_SAVE_FILE) ||
      (row.kind == SHEET_CHECK && slot == SLOT_SAVE_FILE_PATH_USE_EXT))
    return save_beside_image == 0;
  return true;
}

// Turns a key press into the text the box shows next. The first Del on a bound box gives "--"; a
// second Del, with "--" showing, gives "DEL", so Del itself can still be bound. Other keys replace
// the text at once. The output must hold 16 characters.
void sheet_key_box_press(s32 code, const char *shown, char output[16]) {
  if (code == KEY_DEL) std::snprintf(output, 16, "%s", std::strcmp(shown, "--") == 0 ? "DEL" : "--");
  else key_name(code, output);
}

// A snapshot of pending, not of active, because pending may already hold an edit waiting for its
// deferred apply, and cancelling the sheet must not lose that one.
static s32 pending_at_begin[SETTING_SLOTS];
static char paths_at_begin[SETTING_PATHS][PATH_CAPACITY];

// The snapshot is taken after settings_begin_edit so that it includes the live values just pulled
// from the systems. It must run before sheet_edit_cancel, which would otherwise restore an old or
// empty snapshot. There is one snapshot, so edits cannot be nested.
void sheet_edit_begin() {
  settings_begin_edit();
  std::memcpy(pending_at_begin, settings_pending, sizeof pending_at_begin);
  std::memcpy(paths_at_begin, setting_paths_pending, sizeof paths_at_begin);
}

// Passes on the result of settings_apply: -1 if a back end could not be opened, and 0 also when
// the change is only deferred to a later frame.
s32 sheet_edit_ok() { return settings_apply(); }

// Needs no apply, since the sheet changes only pending and nothing has reached the back ends yet.
void sheet_edit_cancel() {
  std::memcpy(settings_pending, pending_at_begin, sizeof pending_at_begin);
  std::memcpy(setting_paths_pending, paths_at_begin, sizeof paths_at_begin);
}

void sheet_key_box_bind(const SheetRow &row, s32 view, s32 code) {
  // The 0 for saving beside the image has no effect, because that rule concerns no key row; what
  // counts here is the view, which keeps a direction from being bound in an auto-fire view.
  if (!sheet_is_key_row(row) || !sheet_row_enabled(row, 0, view)) return;
  s32 slot = sheet_key_slot(row, view);
  char shown[16], written[16];
  key_name(settings_pending[slot], shown);
  // The code goes to text and back so that a binding follows the same Del rule as the box on
  // screen. With X bound, pressing Del gives "--"; pressing V gives V's name, which is then looked
  // up again.
  sheet_key_box_press(code, shown, written);
  s32 bound = key_code_of(written);
  // A negative result means the text names no key, and the old binding stays. The change is made
  // in pending and takes effect with sheet_edit_ok.
  if (bound >= 0) settings_pending[slot] = bound;
}
