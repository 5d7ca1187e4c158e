/*
 * Keeps the emulator's settings in two copies, active (what is in force) and pending (what is
 * being edited), and moves them between storage, the edit sheet, the host's back ends and the
 * emulated systems. Loading and editing fill pending; settings_apply compares the two copies to
 * see which back ends must reopen, commits pending to active, clamps it, reopens what is closed
 * and publishes the numbered options. Saving writes active only. setting_table ties each stored
 * name to its slot and, where there is one, to a system option. Values that change while a game
 * runs must be pulled back with settings_begin_edit before an edit or a save, or stale numbers
 * would be written.
 */
#include "frontend/settings.h"
#include "frontend/disk_drive.h"

#include "frontend/frame.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/input_frame.h"
#include "frontend/pacing.h"
#include "frontend/sound.h"
#include "fc/fc.h"
#include "games/games.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "sfc/sfc.h"

// The values in force. Edits go to settings_pending and arrive here through settings_apply, or
// through settings_save when a deferred edit is waiting; until then the difference between the two
// arrays is the record of what changed.
s32 settings_active[SETTING_SLOTS];
s32 settings_pending[SETTING_SLOTS];
// Path strings follow the same active and pending scheme but have their own index space: path
// index 3 is the state folder, while integer slot 3 is the window width.
char setting_paths[SETTING_PATHS][PATH_CAPACITY];
char setting_paths_pending[SETTING_PATHS][PATH_CAPACITY];

s32 frontend_wait_depth = 0;
s32 settings_apply_deferred = 0;
SettingsDecisions settings_last_decisions = {};

// Open marks of the apply step.
static s32 display_open = 0;
static s32 sound_open = 0;
static s32 input_open = 0;

// The name is the storage key and also what the settings pages look up, so renaming a row orphans
// the value stored under the old name and breaks page rows that use it. Option numbers do not run
// parallel to slots: slot 161 is option 14 and slot 162 is option 13, so always go through the
// row. The end is found by option 0, not slot 0, because slot 0 is the language. Slots without a
// row, such as the window position, the disk side and the Game Boy clock, are not stored.
const SettingEntry setting_table[SETTING_ROWS + 1] = {
    {  0, -1, "Language"},
    {  3, -1, "WindowWidth"},
    {  4, -1, "WindowHeight"},
    {  1, -2, "OpenFilePath"},
    {  2, -2, "SaveFilePath"},
    {  3, -2, "StateFilePath"},
    {  4, -2, "MediaFilePath"},
    {  5, -2, "SkinFilePath"},
    {  5, -1, "SaveFilePathDefault"},
    {  8, -1, "SaveFilePathUseExt"},
    { 11, -1, "NetPortNumber"},
    {  6, -2, "NetIPAddress"},
    { 12, -1, "NormalSpeed"},
    { 13, -1, "TurboSpeed"},
    { 14, -1, "SVEXOSpeed"},
    { 15, -1, "DisplayMethod"},
    { 16, -1, "DisplayScreenMode"},
    { 17, -1, "DisplayScreenSize"},
    { 18, -1, "DisplayStretch"},
    { 19,  1, "DisplayFrameSkip"},
    { 20, -1, "DisplayAutoFrameSkip"},
    { 21, -1, "DisplayResolution"},
    { 22, -1, "DisplayDepth"},
    { 23, -1, "DisplayWaitVSync"},
    { 24, -1, "DisplayUseSystemMemory"},
    { 25, -1, "DisplayUseHalfTone"},
    { 26, -1, "SoundMethod"},
    { 27, -1, "SoundDeviceSwitch"},
    { 28, -1, "SoundFrequnecy"},
    { 29, -1, "SoundBits"},
    { 30, -1, "SoundStereo"},
    { 31,  2, "SoundVolume"},
    { 32, -1, "SoundBufferSize"},
    { 33, -1, "SoundInterpolation"},
    { 35, -1, "InputQuit"},
    { 36, -1, "InputReset"},
    { 37, -1, "InputPause"},
    { 38, -1, "InputTurbo"},
    { 39, -1, "InputSVEXO"},
    { 40, -1, "InputSaveState"},
    { 41, -1, "InputLoadState"},
    { 42, -1, "InputPlayer1Up"},
    { 43, -1, "InputPlayer1Down"},
    { 44, -1, "InputPlayer1Left"},
    { 45, -1, "InputPlayer1Right"},
    { 46, -1, "InputPlayer1Run"},
    { 47, -1, "InputPlayer1Select"},
    { 48, -1, "InputPlayer1Button1"},
    { 49, -1, "InputPlayer1Button2"},
    { 50, -1, "InputPlayer1Button3"},
    { 51, -1, "InputPlayer1Button4"},
    { 52, -1, "InputPlayer1Button5"},
    { 53, -1, "InputPlayer1Button6"},
    { 54, -1, "InputPlayer1ButtonL"},
    { 55, -1, "InputPlayer1ButtonR"},
    { 56, -1, "InputPlayer1AutoFire1"},
    { 57, -1, "InputPlayer1AutoFire2"},
    { 58, -1, "InputPlayer1AutoFire3"},
    { 59, -1, "InputPlayer1AutoFire4"},
    { 60, -1, "InputPlayer1AutoFire5"},
    { 61, -1, "InputPlayer1AutoFire6"},
    { 62, -1, "InputPlayer1AutoFireL"},
    { 63, -1, "InputPlayer1AutoFireR"},
    { 64, -1, "InputPlayer2Up"},
    { 65, -1, "InputPlayer2Down"},
    { 66, -1, "InputPlayer2Left"},
    { 67, -1, "InputPlayer2Right"},
    { 68, -1, "InputPlayer2Run"},
    { 69, -1, "InputPlayer2Select"},
    { 70, -1, "InputPlayer2Button1"},
    { 71, -1, "InputPlayer2Button2"},
    { 72, -1, "InputPlayer2Button3"},
    { 73, -1, "InputPlayer2Button4"},
    { 74, -1, "InputPlayer2Button5"},
    { 75, -1, "InputPlayer2Button6"},
    { 76, -1, "InputPlayer2ButtonL"},
    { 77, -1, "InputPlayer2ButtonR"},
    { 78, -1, "InputPlayer2AutoFire1"},
    { 79, -1, "InputPlayer2AutoFire2"},
    { 80, -1, "InputPlayer2AutoFire3"},
    { 81, -1, "InputPlayer2AutoFire4"},
    { 82, -1, "InputPlayer2AutoFire5"},
    { 83, -1, "InputPlayer2AutoFire6"},
    { 84, -1, "InputPlayer2AutoFireL"},
    { 85, -1, "InputPlayer2AutoFireR"},
    { 86, -1, "InputPlayer3Up"},
    { 87, -1, "InputPlayer3Down"},
    { 88, -1, "InputPlayer3Left"},
    { 89, -1, "InputPlayer3Right"},
    { 90, -1, "InputPlayer3Run"},
    { 91, -1, "InputPlayer3Select"},
    { 92, -1, "InputPlayer3Button1"},
    { 93, -1, "InputPlayer3Button2"},
    { 94, -1, "InputPlayer3Button3"},
    { 95, -1, "InputPlayer3Button4"},
    { 96, -1, "InputPlayer3Button5"},
    { 97, -1, "InputPlayer3Button6"},
    { 98, -1, "InputPlayer3ButtonL"},
    { 99, -1, "InputPlayer3ButtonR"},
    {100, -1, "InputPlayer3AutoFire1"},
    {101, -1, "InputPlayer3AutoFire2"},
    {102, -1, "InputPlayer3AutoFire3"},
    {103, -1, "InputPlayer3AutoFire4"},
    {104, -1, "InputPlayer3AutoFire5"},
    {105, -1, "InputPlayer3AutoFire6"},
    {106, -1, "InputPlayer3AutoFireL"},
    {107, -1, "InputPlayer3AutoFireR"},
    {108, -1, "InputPlayer4Up"},
    {109, -1, "InputPlayer4Down"},
    {110, -1, "InputPlayer4Left"},
    {111, -1, "InputPlayer4Right"},
    {112, -1, "InputPlayer4Run"},
    {113, -1, "InputPlayer4Select"},
    {114, -1, "InputPlayer4Button1"},
    {115, -1, "InputPlayer4Button2"},
    {116, -1, "InputPlayer4Button3"},
    {117, -1, "InputPlayer4Button4"},
    {118, -1, "InputPlayer4Button5"},
    {119, -1, "InputPlayer4Button6"},
    {120, -1, "InputPlayer4ButtonL"},
    {121, -1, "InputPlayer4ButtonR"},
    {122, -1, "InputPlayer4AutoFire1"},
    {123, -1, "InputPlayer4AutoFire2"},
    {124, -1, "InputPlayer4AutoFire3"},
    {125, -1, "InputPlayer4AutoFire4"},
    {126, -1, "InputPlayer4AutoFire5"},
    {127, -1, "InputPlayer4AutoFire6"},
    {128, -1, "InputPlayer4AutoFireL"},
    {129, -1, "InputPlayer4AutoFireR"},
    {130, -1, "InputPlayer5Up"},
    {131, -1, "InputPlayer5Down"},
    {132, -1, "InputPlayer5Left"},
    {133, -1, "InputPlayer5Right"},
    {134, -1, "InputPlayer5Run"},
    {135, -1, "InputPlayer5Select"},
    {136, -1, "InputPlayer5Button1"},
    {137, -1, "InputPlayer5Button2"},
    {138, -1, "InputPlayer5Button3"},
    {139, -1, "InputPlayer5Button4"},
    {140, -1, "InputPlayer5Button5"},
    {141, -1, "InputPlayer5Button6"},
    {142, -1, "InputPlayer5ButtonL"},
    {143, -1, "InputPlayer5ButtonR"},
    {144, -1, "InputPlayer5AutoFire1"},
    {145, -1, "InputPlayer5AutoFire2"},
    {146, -1, "InputPlayer5AutoFire3"},
    {147, -1, "InputPlayer5AutoFire4"},
    {148, -1, "InputPlayer5AutoFire5"},
    {149, -1, "InputPlayer5AutoFire6"},
    {150, -1, "InputPlayer5AutoFireL"},
    {151, -1, "InputPlayer5AutoFireR"},
    {152, -1, "CDROMDrive"},
    {153, -1, "CDROMUseMCI"},
    {155,  5, "VEXO4ZentHighScore"},
    {156,  8, "PCEngineEnableCDROM"},
    {157,  9, "PCEngineCPUSpeed"},
    {158, 10, "PCEngineMultiPad"},
    {159, 11, "PCEngine6ButtonPad"},
    {160, 12, "PCEngineDisplayBG1"},
    {161, 14, "PCEngineDisplaySP1"},
    {162, 13, "PCEngineDisplayBG2"},
    {163, 15, "PCEngineDisplaySP2"},
    {164, 17, "PCEngineSoundChannel1"},
    {165, 18, "PCEngineSoundChannel2"},
    {166, 19, "PCEngineSoundChannel3"},
    {167, 20, "PCEngineSoundChannel4"},
    {168, 21, "PCEngineSoundChannel5"},
    {169, 22, "PCEngineSoundChannel6"},
    {170, 23, "PCEngineSoundChannel7"},
    {171, 24, "PCEngineTimerHoge"},
    {173, 28, "FAMICOMDisplayBG"},
    {174, 29, "FAMICOMDisplaySP"},
    {175, 31, "FAMICOMSoundChannel1"},
    {176, 32, "FAMICOMSoundChannel2"},
    {177, 33, "FAMICOMSoundChannel3"},
    {178, 34, "FAMICOMSoundChannel4"},
    {179, 35, "FAMICOMSoundChannel5"},
    {180, 39, "GAMEBOYEmulationMode"},
    {181, 40, "GAMEBOYSGBBorder"},
    {186, 45, "GAMEBOYDisplayBG"},
    {187, 46, "GAMEBOYDisplayWIN"},
    {188, 47, "GAMEBOYDisplaySP"},
    {189, 49, "GAMEBOYSoundChannel1"},
    {190, 50, "GAMEBOYSoundChannel2"},
    {191, 51, "GAMEBOYSoundChannel3"},
    {192, 52, "GAMEBOYSoundChannel4"},
    {193, 53, "GAMEBOYSoundChannel5"},
    {194, 54, "GAMEBOYTimerHoge"},
    {195, 55, "GAMEBOYSerialMode"},
    {196, 58, "SUPERFAMICOMDisplayBG1"},
    {197, 59, "SUPERFAMICOMDisplayBG2"},
    {198, 60, "SUPERFAMICOMDisplayBG3"},
    {199, 61, "SUPERFAMICOMDisplayBG4"},
    {200, 62, "SUPERFAMICOMDisplaySP"},
    {201, 63, "SUPERFAMICOMShowSubScreen"},
    {202, 64, "SUPERFAMICOMHideSubScreen"},
    {203, 65, "SUPERFAMICOMUseMatrix"},
    {204, 66, "SUPERFAMICOMUseClipping"},
    {205, 67, "SUPERFAMICOMUseMosaic"},
    {206, 68, "SUPERFAMICOMDisplayMode"},
    {207, 69, "SUPERFAMICOMEmulateSPC700"},
    {208, 79, "SUPERFAMICOMSoundMain"},
    {209, 80, "SUPERFAMICOMSoundEcho"},
    {210, 71, "SUPERFAMICOMSoundChannel1"},
    {211, 72, "SUPERFAMICOMSoundChannel2"},
    {212, 73, "SUPERFAMICOMSoundChannel3"},
    {213, 74, "SUPERFAMICOMSoundChannel4"},
    {214, 75, "SUPERFAMICOMSoundChannel5"},
    {215, 76, "SUPERFAMICOMSoundChannel6"},
    {216, 77, "SUPERFAMICOMSoundChannel7"},
    {217, 78, "SUPERFAMICOMSoundChannel8"},
    {219, 81, "SUPERFAMICOMSoundHoge"},
    {0, 0, nullptr},
};

// Defaults of the path strings by index; "@" stands for the program's folder.
static const char *const path_defaults[SETTING_PATHS] = {"", "@", "@", "@", "@", "@\\vexo.bmp", "127.0.0.1"};

// Player 1's bindings: arrow keys, X (Run), Z (Select), V and C (buttons 1 and 2).
static const s32 player1_bindings[8] = {38, 40, 37, 39, 88, 90, 86, 67};
// In slot order from SLOT_INPUT_QUIT: quit, reset, pause, turbo, SVEXO, save state, load state.
// Letter keys are coded as their capital letters, so 81 is Q and 82 is R.
static const s32 hotkey_defaults[7] = {81, 82, 80, 16, 79, 83, 76};

// Clears the whole array first, so a slot not named below defaults to 0. That matters for the gaps
// between the ranges near the end: slots 171, 172, 201, 202, 206 and 218 stay off on purpose of
// the ranges chosen, and widening a loop would switch them on.
static void set_defaults(s32 *slots) {
  mem_fill(slots, 0, sizeof(s32) * SETTING_SLOTS);
  slots[SLOT_WINDOW_WIDTH] = 326;
  slots[SLOT_WINDOW_HEIGHT] = 276;
  slots[SLOT_SAVE_FILE_PATH_DEFAULT] = 1;
  slots[SLOT_SAVE_FILE_PATH_USE_EXT] = 1;
  slots[SLOT_NET_PORT_NUMBER] = 4649;
  slots[SLOT_NORMAL_SPEED] = 100;
  slots[SLOT_TURBO_SPEED] = 200;
  slots[SLOT_SVEXO_SPEED] = 300;
  slots[SLOT_DISPLAY_METHOD] = 1;
  slots[SLOT_DISPLAY_SCREEN_SIZE] = 1;
  slots[SLOT_DISPLAY_FRAME_SKIP] = 10;
  slots[SLOT_DISPLAY_AUTO_FRAME_SKIP] = 1;
  slots[SLOT_DISPLAY_RESOLUTION] = 640;
  slots[SLOT_DISPLAY_DEPTH] = 8;
  slots[SLOT_SOUND_METHOD] = 1;
  slots[SLOT_SOUND_DEVICE_SWITCH] = 1;
  slots[SLOT_SOUND_FREQUENCY] = 44100;
  slots[SLOT_SOUND_BITS] = 16;
  slots[SLOT_SOUND_STEREO] = 1;
  slots[SLOT_SOUND_VOLUME] = 300;
  slots[SLOT_SOUND_BUFFER_SIZE] = 10;
  slots[SLOT_SOUND_INTERPOLATION] = 1;
  // Relies on the seven hotkey slots being consecutive (35 to 41); the next loop does the same for
  // the first eight of player 1's 22 binding slots, 42 to 49. The other players start with no
  // bindings.
  for (s32 i = 0; i < 7; i++) slots[SLOT_INPUT_QUIT + i] = hotkey_defaults[i];
  for (s32 i = 0; i < 8; i++) slots[SLOT_INPUT_PLAYER1 + i] = player1_bindings[i];
  slots[SLOT_CDROM_DRIVE] = 1;
  // -1 means no side is selected; settings_apply accepts it even when the drive reports no sides.
  slots[SLOT_DISK_SIDE] = -1;
  slots[SLOT_PCE_CPU_SPEED] = 7160;
  // Layer and channel switches default to on.
  for (s32 slot = 160; slot <= 170; slot++) slots[slot] = 1;
  for (s32 slot = 173; slot <= 179; slot++) slots[slot] = 1;
  slots[SLOT_GB_EMULATION_MODE] = 3;
  slots[SLOT_GB_SGB_BORDER] = 1;
  for (s32 slot = 186; slot <= 193; slot++) slots[slot] = 1;
  for (s32 slot = 196; slot <= 200; slot++) slots[slot] = 1;
  for (s32 slot = 203; slot <= 205; slot++) slots[slot] = 1;
  for (s32 slot = 207; slot <= 217; slot++) slots[slot] = 1;
  slots[219] = 1;
}

// The path defaults are copied unexpanded, so the active paths still begin with "@" until
// settings_load has expanded them into pending and an apply has committed them. The open marks are
// cleared without closing anything, so call this only while no back end is open; otherwise
// settings_close_back_ends would no longer know about it.
void settings_reset_defaults() {
  set_defaults(settings_active);
  for (s32 i = 0; i < SETTING_PATHS; i++) text_copy(setting_paths[i], path_defaults[i]);
  mem_copy(settings_pending, settings_active, sizeof settings_active);
  mem_copy(setting_paths_pending, setting_paths, sizeof setting_paths);
  display_open = sound_open = input_open = 0;
  frontend_wait_depth = 0;
  settings_apply_deferred = 0;
  settings_last_decisions = {};
}

s32 settings_display_is_open() { return display_open; }
s32 settings_sound_is_open() { return sound_open; }

// ---------------------------------------------------------------------------
// Legal values.

static s32 clamp_range(s32 value, s32 low, s32 high) { return value < low ? low : value > high ? high : value; }
// Exact match or fallback, with no rounding to the nearest entry: a sound rate of 48000 becomes
// 44100, and so does 11000, although 11025 is close.
static s32 one_of(s32 value, const s32 *list, s32 count, s32 fallback) {
  for (s32 i = 0; i < count; i++)
    if (list[i] == value) return value;
  return fallback;
}
static s32 switch_value(s32 value) { return value != 0 ? 1 : 0; }

// These lists hold the values that survive clamping. A choice offered on a settings page must also
// be here, or applying it gives the fallback instead.
static const s32 sound_rates[4] = {44100, 33075, 22050, 11025};
static const s32 resolutions[4] = {320, 512, 640, 800};
static const s32 depths[5] = {8, 15, 16, 24, 32};
// Mode 2 is not legal and turns into 3, the default.
static const s32 gb_modes[3] = {0, 1, 3};

// Works on one slot without looking at the others, so it can be used on a single stored value or
// over a whole array. Ranges clip to the nearest end, lists use their fallback, and a slot number
// outside the array returns the value unchanged.
s32 settings_clamp_value(s32 slot, s32 value) {
  switch (slot) {
    case SLOT_WINDOW_LEFT:
    case SLOT_WINDOW_TOP: return clamp_range(value, -16384, 16384);
    case SLOT_WINDOW_WIDTH:
    case SLOT_WINDOW_HEIGHT: return clamp_range(value, 16, 16384);
    case SLOT_NET_PORT_NUMBER: return clamp_range(value, 1, 65535);
    // The sound back ends divide by the speed: never 0 or negative.
    case SLOT_NORMAL_SPEED:
    case SLOT_TURBO_SPEED:
    case SLOT_SVEXO_SPEED: return clamp_range(value, 10, 1000);
    case SLOT_DISPLAY_SCREEN_SIZE: return clamp_range(value, 1, 3);
    // -1 is the menu's automatic entry; it is stored as 0.
    case SLOT_DISPLAY_FRAME_SKIP: return clamp_range(value, 0, 100);
    case SLOT_DISPLAY_RESOLUTION: return one_of(value, resolutions, 4, 640);
    case SLOT_DISPLAY_DEPTH: return one_of(value, depths, 5, 8);
    case SLOT_SOUND_FREQUENCY: return one_of(value, sound_rates, 4, 44100);
    // The back ends always render 16-bit stereo; the silence fill reads this.
    case SLOT_SOUND_BITS: return 16;
    case SLOT_SOUND_VOLUME: return clamp_range(value, 0, 1000);
    case SLOT_SOUND_BUFFER_SIZE: return clamp_range(value, 5, 40);
    case SLOT_INPUT_PAGE_PLAYER: return clamp_range(value, 0, SETTING_PLAYERS - 1);
    // -1 is "No Drive"; drives are counted from 1.
    case SLOT_CDROM_DRIVE: return clamp_range(value, -1, 26);
    // Only a coarse limit. The real number of sides depends on the loaded disk, so settings_apply
    // narrows it further.
    case SLOT_DISK_SIDE: return clamp_range(value, -1, 15);
    case SLOT_HIGH_SCORE: return clamp_range(value, 0, 9999999);
    // The limits are a quarter of the default 7160 and three times it.
    case SLOT_PCE_CPU_SPEED: return clamp_range(value, 1790, 21480);
    case SLOT_GB_EMULATION_MODE: return one_of(value, gb_modes, 3, 3);
    // Seconds and minutes share the limit 59; hours and days follow in the next two slots with
    // their own limits.
    case SLOT_GB_CLOCK_SECONDS:
    case SLOT_GB_CLOCK_SECONDS + 1: return clamp_range(value, 0, 59);
    case SLOT_GB_CLOCK_SECONDS + 2: return clamp_range(value, 0, 23);
    case SLOT_GB_CLOCK_DAYS: return clamp_range(value, 0, 1023);
    case 218: return 0;   // unused
  }
  // Hotkeys and bindings: a code outside the key-code space binds nothing.
  if (slot >= SLOT_INPUT_QUIT && slot < SLOT_INPUT_PLAYER1 + BINDINGS_PER_PLAYER * SETTING_PLAYERS)
    return value >= 0 && value < KEY_CODES ? value : 0;
  // Everything else is an on/off switch.
  if (slot >= 0 && slot < SETTING_SLOTS) return switch_value(value);
  // Reached only for a slot below 0 or at 220 and above.
  return value;
}

// Clamping twice gives the same result as clamping once, so values already checked by
// settings_load pass through unchanged.
static void clamp_all(s32 *slots) {
  for (s32 slot = 0; slot < SETTING_SLOTS; slot++) slots[slot] = settings_clamp_value(slot, slots[slot]);
}

// ---------------------------------------------------------------------------
// Options by number.

s32 frontend_option_get(s32 option) {
  if (option == OPT_FRAME_SKIP) return frontend_frame_skip;
  if (option == OPT_VOLUME) return frontend_volume;
  if (option == OPT_HIGH_SCORE) return games_option_get(option);
  if (option >= 8 && option <= 24) return pce_option_get(option);
  if (option >= 27 && option <= 36) return fc_option_get(option);
  if (option >= 39 && option <= 55) return gb_option_get(option);
  if (option >= 58 && option <= 82) return sfc_option_get(option);
  return 0;
}

// Must keep the same ranges as frontend_option_get, or a value would be written to one system and
// read from another. Nothing is clamped here, so callers pass values that have already been
// through settings_clamp_value. A number in a gap is ignored and gives 0.
s32 frontend_option_set(s32 option, s32 value) {
  if (option == OPT_FRAME_SKIP) return frontend_frame_skip = value;
  if (option == OPT_VOLUME) return frontend_volume = value;
  if (option == OPT_HIGH_SCORE) return games_option_set(option, value);
  if (option >= 8 && option <= 24) return pce_option_set(option, value);
  if (option >= 27 && option <= 36) return fc_option_set(option, value);
  if (option >= 39 && option <= 55) return gb_option_set(option, value);
  if (option >= 58 && option <= 82) return sfc_option_set(option, value);
  return 0;
}

// ---------------------------------------------------------------------------
// Load, save, delete.

// "@" at the start stands for the program's folder; backslashes in the rest of
// a default become the host's separator.
static void expand_path_default(char *output, const char *text) {
  output[0] = 0;
  if (text[0] != '@') {
    text_copy_bounded(output, text, PATH_CAPACITY - 1);
    return;
  }
  // If the host cannot name its folder, an empty one is used and only the text after "@" remains,
  // so a plain "@" becomes an empty path.
  char folder[PATH_CAPACITY];
  if (host_program_folder(folder, PATH_CAPACITY) != 0) folder[0] = 0;
  text_copy(output, folder);
  s32 length = text_length(output);
  char separator = host_path_separator();
  // Starts after the "@" and stops one short of the capacity to leave room for the terminator, so
  // a long folder cuts the tail off. With folder "C:\emu" and separator "\", the skin default
  // becomes "C:\emu\vexo.bmp".
  for (const char *p = text + 1; *p && length < PATH_CAPACITY - 1; p++) output[length++] = *p == '\\' ? separator : *p;
  output[length] = 0;
}

// Fills pending only; nothing takes effect until settings_apply runs. Integers start from the
// active values and paths from the expanded defaults, so call settings_reset_defaults first if
// missing entries should mean defaults. The result is 0 whether or not stored settings exist.
s32 settings_load() {
  mem_copy(settings_pending, settings_active, sizeof settings_active);
  for (s32 i = 0; i < SETTING_PATHS; i++) expand_path_default(setting_paths_pending[i], path_defaults[i]);
  if (host_settings_begin_read() != 0) return 0;   // first run: defaults
  for (const SettingEntry *row = setting_table; row->option != 0; row++) {
    if (row->option == SETTING_PATH) {
      // A text that does not fit or is not a text keeps the default.
      char text[PATH_CAPACITY];
      // Reads into a local buffer so that a failed read cannot damage the default already in
      // pending. For these rows the slot is a path index.
      if (host_settings_read_text(row->name, text, PATH_CAPACITY) == 0) text_copy(setting_paths_pending[row->slot], text);
    } else {
      s32 value;
      // Clamped at once, because a stored number may be out of range; for example, a stored normal
      // speed of 0 becomes 10.
      if (host_settings_read_int(row->name, &value) == 0)
        settings_pending[row->slot] = settings_clamp_value(row->slot, value);
    }
  }
  host_settings_end_read();
  return 0;
}

// Writes active, not pending, so an edit in progress is not stored. If the write cannot begin,
// storage is left as it was and the caller is not told.
static void write_rows() {
  if (host_settings_begin_write() != 0) return;
  for (const SettingEntry *row = setting_table; row->option != 0; row++) {
    if (row->option == SETTING_PATH) host_settings_write_text(row->name, setting_paths[row->slot]);
    else host_settings_write_int(row->name, settings_active[row->slot]);
  }
  host_settings_commit_write();
}

void settings_save() {
  // An edit still waiting for its deferred apply is kept: the back ends are
  // being closed anyway, so it only needs committing.
  if (settings_apply_deferred) {
    // The flag has to be cleared before settings_begin_edit below, which would otherwise take its
    // deferred branch and leave pending out of step with active.
    settings_apply_deferred = 0;
    mem_copy(settings_active, settings_pending, sizeof settings_active);
    mem_copy(setting_paths, setting_paths_pending, sizeof setting_paths);
    clamp_all(settings_active);
  }
  // Called here for its side effect of pulling the live values into active, so the high score
  // written is the current one.
  settings_begin_edit();
  write_rows();
}

// Removes only what is stored. The values in memory stay in force, and a later settings_save would
// write them again.
void settings_delete() {
  settings_begin_edit();
  host_settings_delete_all();
}

// ---------------------------------------------------------------------------
// Editing and applying.

// The values that live in the systems (high score, the Famicom IRQ switch, the
// Game Boy cartridge clock) are pulled back before every edit.
static void pull_live_options(s32 *slots) {
  slots[SLOT_HIGH_SCORE] = frontend_option_get(OPT_HIGH_SCORE);
  slots[SLOT_FC_IRQ_IN_VBLANK] = frontend_option_get(OPT_FC_IRQ_IN_VBLANK);
  for (s32 i = 0; i < 4; i++) slots[SLOT_GB_CLOCK_SECONDS + i] = frontend_option_get(OPT_GB_CLOCK_SECONDS + i);
}

// Call this before changing settings_pending. Normally pending becomes a fresh copy of active,
// which drops an earlier edit that was abandoned; only an edit waiting for its deferred apply
// survives.
void settings_begin_edit() {
  pull_live_options(settings_active);
  if (settings_apply_deferred) {
    // pending already holds an edit that waits for its apply: edit on top of it.
    pull_live_options(settings_pending);
    return;
  }
  mem_copy(settings_pending, settings_active, sizeof settings_active);
  mem_copy(setting_paths_pending, setting_paths, sizeof setting_paths);
}

// Covers table rows with option 8 and up, which leaves out frame skip, volume and the high score.
// The Famicom IRQ switch and the Game Boy clock have no row, so the running values are not
// overwritten.
void settings_publish_system_options() {
  for (const SettingEntry *row = setting_table; row->option != 0; row++)
    if (row->option >= OPT_FIRST_SYSTEM) frontend_option_set(row->option, settings_active[row->slot]);
}

void settings_publish() {
  // Brings clamped values and back-end fallbacks into pending as well. Without it the next apply
  // would see them as changes and reopen a back end for nothing.
  mem_copy(settings_pending, settings_active, sizeof settings_active);
  for (const SettingEntry *row = setting_table; row->option != 0; row++)
    if (row->option > 0) frontend_option_set(row->option, settings_active[row->slot]);
  frontend_option_set(OPT_HIGH_SCORE, settings_active[SLOT_HIGH_SCORE]);
  // The IRQ switch and the clock have no row in the table, so the loop above does not reach them.
  frontend_option_set(OPT_FC_IRQ_IN_VBLANK, settings_active[SLOT_FC_IRQ_IN_VBLANK]);
  for (s32 i = 0; i < 4; i++) frontend_option_set(OPT_GB_CLOCK_SECONDS + i, settings_active[SLOT_GB_CLOCK_SECONDS + i]);
}

// Only meaningful before settings_apply copies pending over active; after that it reports no
// change.
static bool slot_changed(s32 slot) { return settings_pending[slot] != settings_active[slot]; }

static s32 side_count() { return disk_drive_side_count(); }

// Reads the language from active, which already holds the new choice, because the back ends are
// opened after the commit.
static void show_fallback_message(const char *english, const char *japanese) {
  if (settings_active[SLOT_LANGUAGE] == 1) host_message_box(english, "Error", HOST_MB_OK | HOST_MB_ICONERROR);
  else host_message_box(japanese, "エラー", HOST_MB_OK | HOST_MB_ICONERROR);
}

// Tries the chosen mode, then once more with a plain fallback (method 0, windowed, size 1, 640, 8
// bits). Each failed attempt is followed by a close to release whatever was partly opened. The
// user is told only if the fallback works; if it fails too, -1 goes up and settings_apply stops.
static s32 open_display() {
  if (host_display_open() == 0) return 0;
  host_display_close();
  settings_active[SLOT_DISPLAY_METHOD] = 0;
  settings_active[SLOT_DISPLAY_SCREEN_MODE] = 0;
  settings_active[SLOT_DISPLAY_SCREEN_SIZE] = 1;
  settings_active[SLOT_DISPLAY_FRAME_SKIP] = 10;
  settings_active[SLOT_DISPLAY_AUTO_FRAME_SKIP] = 1;
  settings_active[SLOT_DISPLAY_RESOLUTION] = 640;
  settings_active[SLOT_DISPLAY_DEPTH] = 8;
  settings_active[SLOT_DISPLAY_WAIT_VSYNC] = 0;
  settings_active[SLOT_DISPLAY_USE_SYSTEM_MEMORY] = 0;
  settings_active[SLOT_DISPLAY_USE_HALFTONE] = 0;
  if (host_display_open() != 0) {
    host_display_close();
    return -1;
  }
  show_fallback_message("Display Initialize Error",
                        "画面モードの初期化に失敗しました\nデフォルトの設定を使用します");
  return 0;
}

// Same scheme as open_display, with method 0 as the fallback. The volume is not touched, and the
// device switch is turned on again even if the user had it off.
static s32 open_sound() {
  if (host_sound_open() == 0) return 0;
  host_sound_close();
  settings_active[SLOT_SOUND_METHOD] = 0;
  settings_active[SLOT_SOUND_DEVICE_SWITCH] = 1;
  settings_active[SLOT_SOUND_FREQUENCY] = 44100;
  settings_active[SLOT_SOUND_BITS] = 16;
  settings_active[SLOT_SOUND_STEREO] = 1;
  settings_active[SLOT_SOUND_BUFFER_SIZE] = 10;
  settings_active[SLOT_SOUND_INTERPOLATION] = 1;
  if (host_sound_open() != 0) {
    host_sound_close();
    return -1;
  }
  show_fallback_message("Sound Initialize Error",
                        "サウンドの初期化に失敗しました\nデフォルトの設定を使用します");
  return 0;
}

// The order matters: decide while the copies still differ, close with the old values in force,
// commit, then open with the new ones. Returns 0 on success and also when the apply was deferred,
// so 0 does not prove that the edit is in force. A -1 means a back end could not be opened even
// with its fallback; active has been changed by then, but the open mark stays 0, so the next apply
// tries again.
s32 settings_apply() {
  SettingsDecisions decide = {};
  // Only these display changes need a reopen. Size, stretch, frame skip and the like take effect
  // without closing the display.
  decide.display_reopen = slot_changed(SLOT_DISPLAY_METHOD) || slot_changed(SLOT_DISPLAY_SCREEN_MODE) ||
                          slot_changed(SLOT_DISPLAY_RESOLUTION) || slot_changed(SLOT_DISPLAY_DEPTH) ||
                          text_compare(setting_paths_pending[PATH_SKIN_FILE], setting_paths[PATH_SKIN_FILE]) != 0;
  decide.sound_reopen = slot_changed(SLOT_SOUND_METHOD) || slot_changed(SLOT_SOUND_FREQUENCY) ||
                        slot_changed(SLOT_SOUND_BITS) || slot_changed(SLOT_SOUND_STEREO) ||
                        slot_changed(SLOT_SOUND_BUFFER_SIZE);
  decide.machine_reset = slot_changed(SLOT_GB_EMULATION_MODE) || slot_changed(SLOT_GB_SGB_BORDER);

  // Closing a back end from inside one of its own waits would pull the buffer
  // out from under it: leave the edit in pending and apply it next frame.
  bool closes = (decide.display_reopen && display_open) || (decide.sound_reopen && sound_open);
  if (closes && frontend_wait_depth > 0) {
    settings_apply_deferred = 1;
    // Leaves active and settings_last_decisions untouched, so the retry compares the same two
    // copies and reaches the decisions afresh.
    return 0;
  }
  settings_apply_deferred = 0;
  settings_last_decisions = decide;

  // Must come before the closes, while the sound back end still exists. It also covers switching
  // the sound off, where the back end stays open, and display reopens, during which old sound
  // could go on playing.
  if ((decide.display_reopen || decide.sound_reopen || settings_pending[SLOT_SOUND_DEVICE_SWITCH] == 0) && sound_open)
    host_sound_silence();
  if (decide.display_reopen && display_open) {
    host_display_close();
    display_open = 0;
  }
  if (decide.sound_reopen && sound_open) {
    host_sound_close();
    sound_open = 0;
  }
  input_open = 0;

  mem_copy(settings_active, settings_pending, sizeof settings_active);
  mem_copy(setting_paths, setting_paths_pending, sizeof setting_paths);
  clamp_all(settings_active);   // a pending frame skip of -1 (the menu's automatic entry) becomes 0
  // Needs the committed value and the drive's current count. With two sides a stored 5 becomes 1;
  // with no sides the upper limit is -1, so the result is -1.
  settings_active[SLOT_DISK_SIDE] = clamp_range(settings_active[SLOT_DISK_SIDE], -1, side_count() - 1);

  host_menus_reload(settings_active[SLOT_LANGUAGE]);
  host_window_set_title(settings_active[SLOT_LANGUAGE] == 1 ? "TG-16 Emulator" : "Shooting Game");

  // Also the path for the first apply after start-up, when nothing is open and so nothing was
  // closed above.
  if (!display_open) {
    if (open_display() != 0) return -1;
    display_open = 1;
  }
  if (!sound_open) {
    if (open_sound() != 0) return -1;
    sound_open = 1;
  }
  // Done on every apply, since a changed binding is not among the decisions above.
  input_init();   // clears the key tables and marks the joysticks the bindings name
  input_open = 1;

  disk_drive_select_side(settings_active[SLOT_DISK_SIDE]);
  settings_publish();
  // Before a picture size is known both numbers are 0 or less and there is nothing to fit the
  // display to.
  if (host_source_width > 0 && host_source_height > 0) host_display_resize(host_source_width, host_source_height);
  host_window_restore();

  // Posted last, after the new Game Boy model and border have been published, so the reset starts
  // with the new options.
  if (decide.machine_reset) frontend_post_soft_reset();
  return 0;
}

// Call between frames. settings_apply clears the flag itself; its result is dropped here.
void settings_run_deferred() {
  if (settings_apply_deferred && frontend_wait_depth == 0) settings_apply();
}

// A counter rather than a flag, so a wait nested in another one does not end the protection early:
// begin, begin, end leaves 1, and a reopen is still deferred.
void frontend_wait_begin() { frontend_wait_depth++; }
void frontend_wait_end() {
  // An end without a begin is ignored, because a negative depth would cancel the next real wait.
  if (frontend_wait_depth > 0) frontend_wait_depth--;
}

// Goes by the open marks, so it can be called twice or after a failed apply without closing
// something that is not open.
void settings_close_back_ends() {
  if (display_open) host_display_close();
  if (sound_open) host_sound_close();
  display_open = sound_open = input_open = 0;
}
