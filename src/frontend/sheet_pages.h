// The settings pages as data, shared by every host's settings dialog: each page
// is a list of rows binding one settings slot (or path) to one kind of control,
// with the control's labels in both languages, its choices and its range, and
// the rules every host applies the same way (which player's slot a key box
// shows, when a row is greyed, what a key press writes into a key box).
#pragma once
#include "frontend/types.h"

enum SheetKind {
  SHEET_NUMBER = 2,   // number edit: the value as a decimal number
  SHEET_COMBO = 3,    // drop-down list of choices
  SHEET_CHECK = 4,    // check box: not 0 when ticked
  SHEET_RADIO = 5,    // radio buttons, one per choice
  SHEET_TRACK = 6,    // trackbar from minimum to maximum
  SHEET_HOTKEY = 7,   // key box of a hotkey
  SHEET_PLAYER = 8,   // key box of a direction, Run or Select of the viewed player
  SHEET_BUTTON = 9,   // key box of a button of the viewed player (or its auto fire)
  SHEET_FOLDER = 10,  // folder path with a browse button
  SHEET_FILE = 11,    // file path with a "..." button
  SHEET_TEXT = 12,    // text edit of a path slot
  SHEET_INFO = 13,    // read-only text: the version or the running system's information
};

enum SheetPageId {
  SHEET_PAGE_FILES, SHEET_PAGE_DISPLAY, SHEET_PAGE_SOUND, SHEET_PAGE_INPUT, SHEET_PAGE_VERSION,
  SHEET_PAGE_PCE, SHEET_PAGE_FC, SHEET_PAGE_GB, SHEET_PAGE_SFC,
};

// Pseudo-slots of the information rows.
constexpr s32 SHEET_SLOT_VERSION_TEXT = 221;
constexpr s32 SHEET_SLOT_INFO_TEXT = 222;
extern const char SHEET_VERSION_TEXT[];   // "VEXO Version 0.38j"

// A radio button or combo entry; a list ends with an entry whose texts are null.
struct SheetChoice {
  s32 control;   // the Windows dialog's control number (0 for combo entries)
  s32 value;
  const char *japanese;
  const char *english;
};

// A row ends a list when its kind is 0.
struct SheetRow {
  const char *name;   // the setting's value name, or null with slot set
  s32 slot;
  s32 kind;
  s32 control;              // the Windows dialog's control number
  const char *japanese;     // the label (null for the information rows)
  const char *english;
  const SheetChoice *choices;   // radio buttons and combo entries
  s32 extra;                    // browse button of a path row
  s32 minimum, maximum;         // trackbar range
};

struct SheetPage {
  SheetPageId id;
  const SheetRow *rows;
  const char *title_japanese;
  const char *title_english;
  s32 polls_keys;   // has key boxes or a live hint: polled while open
};

// The pages of a language in sheet order: Language 0 nine, Language 1 seven.
const SheetPage *sheet_pages(s32 language, s32 *count);
const char *sheet_text(const char *japanese, const char *english, s32 language);

// The settings slot of a row (the path index for path rows; the pseudo-slot of
// an information row); -1 when its name is not a setting.
s32 sheet_row_slot(const SheetRow &row);
bool sheet_is_key_row(const SheetRow &row);
bool sheet_is_path_row(const SheetRow &row);

// The Input page's player selector: values 0..4 players 1..5, 5..9 their auto
// fire. A key box's slot for the viewed player.
constexpr s32 SHEET_PLAYER_VIEWS = 10;
s32 sheet_key_slot(const SheetRow &row, s32 view);
// Greyed rows: the direction, Run and Select boxes in the auto-fire views; the
// save folder and the per-extension switch while saves go beside the image.
bool sheet_row_enabled(const SheetRow &row, s32 save_beside_image, s32 view);
// A key press in a focused key box that shows `shown`: DEL clears a bound box
// to "--" and binds DEL in a box that already shows "--"; any other key writes
// its name.
void sheet_key_box_press(s32 code, const char *shown, char output[16]);

// An edit of the settings by a settings dialog. Begin when it opens. OK applies
// once (0, or what the apply step returns); Cancel puts the pending settings
// back as they were when the dialog opened, so that an apply deferred from
// before it (during a sound wait) commits nothing of the cancelled edit.
void sheet_edit_begin();
s32 sheet_edit_ok();
void sheet_edit_cancel();
// A key press in a key box of the viewed player, straight into pending (the
// rule of sheet_key_box_press).
void sheet_key_box_bind(const SheetRow &row, s32 view, s32 code);
