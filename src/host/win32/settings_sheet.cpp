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
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/input_frame.h"
#include "frontend/settings.h"
#include "frontend/key_names.h"
#include "frontend/menu_logic.h"
#include "frontend/sheet_pages.h"
#include "host/win32/win32_host.h"

namespace {

// The index that sheet_text and sheet_pages take: 0 Japanese, 1 English.
s32 language() { return win32_english() ? 1 : 0; }

const char *label_of(const SheetRow &row) {
  const char *text = sheet_text(row.japanese, row.english, language());
  return text ? text : "";
}

const SheetPage *page_list(s32 *count) { return sheet_pages(language(), count); }

// The id of the small text right of the drive number, which key_timer keeps up to date. It exists
// only on the page with the CD-ROM drive row, and is filled only in English.
constexpr s32 ORDINAL_CONTROL = 1200;
constexpr s32 LABEL_CONTROL = 3000;   // + the row's index: the label of that row

// Kept between openings, so the sheet comes back on the page that was active last.
s32 last_page = 0;
// Set when a page receives PSN_APPLY and read once the sheet's message loop has ended, where it
// decides between keeping and dropping the edits.
s32 sheet_ok = 0;
s32 player_view = 0;   // the Input page's selector value 0..9

// ---------------------------------------------------------------------------
// Page templates, built in memory: two columns of rows.

struct TemplateWriter {
  std::vector<WORD> words;
  // Windows expects every item of a dialog template on a 4-byte boundary, which is an even number
  // of words: 13 words are padded to 14.
  void align() {
    while (words.size() % 2) words.push_back(0);
  }
  void text(const wchar_t *t) {
    for (; *t; t++) words.push_back(*t);
    words.push_back(0);
  }
  // Low word first, the way a DWORD lies in memory on Windows.
  void dword(DWORD v) {
    words.push_back(LOWORD(v));
    words.push_back(HIWORD(v));
  }
  s32 items = 0;
  // Writes one DLGITEMTEMPLATE in its fixed field order. The class is either a name or the word
  // 0xFFFF followed by a predefined atom, so atom is ignored when class_name is given. The atoms
  // used below are 0x0080 button, 0x0081 edit, 0x0082 static and 0x0085 combo box. The last word
  // says that no creation data follows.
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

// In dialog units; a row label is at least LABEL_WIDTH wide, wider when a
// label of its page needs it (fit_texts).
constexpr s16 COLUMN_WIDTH = 150, LINE = 13, LINES_PER_COLUMN = 17, LABEL_WIDTH = 62;

std::vector<WORD> build_template(const SheetRow *rows) {
  TemplateWriter t;
  // DS_SETFONT obliges the template to carry a point size and a typeface after the title; without
  // the flag those words would be read as the first item. DS_CONTROL lets the page work as a child
  // of the sheet, with tabbing across both.
  t.dword(DS_SETFONT | DS_3DLOOK | DS_CONTROL | WS_CHILD | WS_CAPTION);
  t.dword(0);
  // Kept as an index and not as a pointer, because the vector moves its words as it grows.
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
  for (const SheetRow *r = rows; r->kind; r++) {
    wchar_t label[64];
    win32_widen(label_of(*r), label, 64);
    // fit_texts finds the label again by this same sum, so both must be given the same row table.
    s32 label_id = LABEL_CONTROL + (s32)(r - rows);
    s16 x, y;
    switch (r->kind) {
      case SHEET_CHECK:
        place(1, &x, &y);
        t.item(BS_AUTOCHECKBOX | WS_TABSTOP, x, y, COLUMN_WIDTH - 10, 11, r->control, nullptr, 0x0080, label);
        break;
      case SHEET_RADIO: {
        place(2, &x, &y);
        t.item(SS_LEFT, x, y, COLUMN_WIDTH - 10, 9, label_id, nullptr, 0x0082, label);
        s32 n = 0;
        for (const SheetChoice *c = r->choices; c->control; c++) n++;
        // Equal shares of 140 units: three choices get 46 each and are drawn 44 wide. A row
        // without choices divides by 1 instead of 0.
        s16 w = (s16)((COLUMN_WIDTH - 10) / (n > 0 ? n : 1));
        s32 i = 0;
        for (const SheetChoice *c = r->choices; c->control; c++, i++) {
          wchar_t text[32];
          win32_widen(sheet_text(c->japanese, c->english, language()), text, 32);
          // WS_GROUP on the first button starts a new group. Without it the buttons would join
          // those of the radio row before, and choosing one would clear the other row's choice.
          t.item(BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), (s16)(x + i * w), (s16)(y + 10),
                 (s16)(w - 2), 11, c->control, nullptr, 0x0080, text);
        }
        break;
      }
      case SHEET_INFO:
        place(6, &x, &y);
        // The text box has no label and is 290 units wide, across both columns, though place
        // reserves lines in the current one only.
        t.item(ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER, x, y, 2 * COLUMN_WIDTH - 10, 6 * LINE - 3,
               r->control, nullptr, 0x0081, L"");
        break;
      default: {
        // A combo box's field is taller than a line.
        place(r->kind == SHEET_COMBO ? 2 : 1, &x, &y);
        t.item(SS_LEFT, x, (s16)(y + 2), LABEL_WIDTH, 9, label_id, nullptr, 0x0082, label);
        // The label takes 62 units and 2 of space, which leaves 76 for the control and puts its
        // right edge at x + 140, in line with the check boxes.
        s16 cx = (s16)(x + LABEL_WIDTH + 2), cw = (s16)(COLUMN_WIDTH - 12 - LABEL_WIDTH);
        if (r->kind == SHEET_COMBO) {
          // For a combo box the height of 120 includes the opened list, not just the field.
          t.item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, cx, y, cw, 120, r->control, nullptr, 0x0085, L"");
        } else if (r->kind == SHEET_TRACK) {
          t.item(WS_TABSTOP, cx, y, cw, 12, r->control, TRACKBAR_CLASSW, 0, L"");
        } else if (r->kind == SHEET_FOLDER || r->kind == SHEET_FILE) {
          // The edit box gives up 16 units at its right for a 14 unit browse button. That button
          // has the row's extra id, by which WM_COMMAND finds the row again.
          t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, cx, y, (s16)(cw - 16), 11, r->control, nullptr, 0x0081,
                 L"");
          t.item(BS_PUSHBUTTON | WS_TABSTOP, (s16)(cx + cw - 14), y, 14, 11, r->extra, nullptr, 0x0080, L"...");
        } else {
          // A key box is read-only, so a pressed key does not also type its character there;
          // key_timer writes the name instead.
          DWORD style = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | (sheet_is_key_row(*r) ? ES_READONLY : 0);
          t.item(style, cx, y, r->kind == SHEET_NUMBER ? (s16)40 : cw, 11, r->control, nullptr, 0x0081, L"");
          if (r->control == 1059 && sheet_row_slot(*r) == SLOT_CDROM_DRIVE)
            t.item(SS_LEFT, (s16)(cx + 42), (s16)(y + 2), 40, 9, ORDINAL_CONTROL, nullptr, 0x0082, L"");
        }
        break;
      }
    }
  }
  // The number of items is known only after the last row.
  t.words[count_at] = (WORD)t.items;
  return t.words;
}

// How wide a text is drawn is known only once the page has its font, so the
// widths are fitted when it opens: every row label takes the width of the
// page's widest one, and the row's controls move right of it (keeping their
// right edge, a number box its width); radio buttons whose texts do not fit
// their equal shares of the row take each the width of its own text.
RECT rect_in_page(HWND page, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  // Converts both corners from screen to page coordinates, which SetWindowPos expects for a child
  // window.
  MapWindowPoints(nullptr, page, (POINT *)&r, 2);
  return r;
}

// Changes only the left edge and the width. The z-order must stay as it is, because it is also the
// tab order.
void move_to(HWND control, s32 left, const RECT &r, s32 width) {
  SetWindowPos(control, nullptr, left, r.top, width, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void fit_texts(HWND page, const SheetRow *rows) {
  HDC dc = GetDC(page);
  // A fresh device context has the system font, and widths measured with that would not match what
  // the page draws.
  HGDIOBJ old = SelectObject(dc, (HGDIOBJ)SendMessageW(page, WM_GETFONT, 0, 0));
  auto text_width = [&](HWND control) {
    wchar_t text[256];
    SIZE size = {0, 0};
    s32 n = control ? GetWindowTextW(control, text, 256) : 0;
    if (n > 0) GetTextExtentPoint32W(dc, text, n, &size);
    return (s32)size.cx;
  };
  RECT units = {0, 0, 2, LABEL_WIDTH};   // 2 units of space, the least label width
  MapDialogRect(page, &units);
  // What a button needs besides its text: the tick box and a gap on either side.
  const s32 gap = units.right, box = GetSystemMetrics(SM_CXMENUCHECK) + 2 * gap;
  s32 widest = units.bottom;
  for (const SheetRow *r = rows; r->kind; r++)
    if (r->kind != SHEET_CHECK && r->kind != SHEET_RADIO && r->kind != SHEET_INFO) {
      // One pixel more than measured. Check boxes, radio rows and the text box are left out, as
      // they have no label standing left of a control.
      s32 w = text_width(GetDlgItem(page, LABEL_CONTROL + (s32)(r - rows))) + 1;
      if (w > widest) widest = w;
    }
  for (const SheetRow *r = rows; r->kind; r++) {
    if (r->kind == SHEET_RADIO) {
      // One button that is too narrow is enough to lay out the whole row anew.
      bool fits = true;
      for (const SheetChoice *c = r->choices; c->control; c++) {
        HWND button = GetDlgItem(page, c->control);
        RECT b = rect_in_page(page, button);
        fits = fits && text_width(button) + box <= b.right - b.left;
      }
      if (fits) continue;
      // The buttons then follow one another from the first one's left edge. With a gap of 3 and a
      // box of 21, texts of 30 and 60 pixels give widths of 51 and 81, the second button starting
      // 54 pixels after the first.
      s32 x = rect_in_page(page, GetDlgItem(page, r->choices[0].control)).left;
      for (const SheetChoice *c = r->choices; c->control; c++) {
        HWND button = GetDlgItem(page, c->control);
        s32 w = text_width(button) + box;
        move_to(button, x, rect_in_page(page, button), w);
        x += w + gap;
      }
      continue;
    }
    if (r->kind == SHEET_CHECK || r->kind == SHEET_INFO) continue;
    HWND label = GetDlgItem(page, LABEL_CONTROL + (s32)(r - rows));
    RECT l = rect_in_page(page, label);
    move_to(label, l.left, l, widest);
    HWND control = GetDlgItem(page, r->control);
    RECT c = rect_in_page(page, control);
    // With the label at 10, a widest label of 100 and a gap of 3, the control starts at 116. shift
    // is how far that moves it, and the ordinal beside a number box follows by the same amount.
    s32 left = l.left + widest + 2 * gap, shift = left - c.left;
    if (r->kind == SHEET_NUMBER) {
      move_to(control, left, c, c.right - c.left);
      if (HWND ordinal = r->control == 1059 ? GetDlgItem(page, ORDINAL_CONTROL) : nullptr) {
        RECT o = rect_in_page(page, ordinal);
        move_to(ordinal, o.left + shift, o, o.right - o.left);
      }
    } else {
      // The right edge stays in place, so a browse button beside the box need not move.
      move_to(control, left, c, c.right - left);
    }
  }
  // The page's font has to leave the device context before this is released.
  SelectObject(dc, old);
  ReleaseDC(page, dc);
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
  // A text too long for the buffer makes the conversion return 0 and may leave bytes without a
  // closing zero, so the result becomes an empty text.
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, capacity, nullptr, nullptr) == 0) utf8[0] = 0;
}

void fill_key_box(HWND page, const SheetRow &row, s32 view) {
  char name[16];
  // The same box stands for a different slot in each view, so its text has to be filled again
  // whenever player_view changes.
  key_name(settings_pending[sheet_key_slot(row, view)], name);
  set_text(page, row.control, name);
  // Player rows can be without meaning in some views, and their box is greyed there.
  if (row.kind == SHEET_PLAYER) EnableWindow(GetDlgItem(page, row.control), sheet_row_enabled(row, 0, view));
}

void read_key_box(HWND page, const SheetRow &row, s32 view) {
  // A box greyed in this view must not write its text into a slot.
  if (!sheet_row_enabled(row, 0, view)) return;
  char text[64];
  get_text(page, row.control, text, sizeof text);
  s32 code = key_code_of(text);
  if (code >= 0) settings_pending[sheet_key_slot(row, view)] = code;   // another text leaves the slot alone
}

// The save folder and its switch are greyed while saves go beside the image.
void update_enabling(HWND page, const SheetRow *rows) {
  // Reads the check box itself and not the pending setting, which lags behind until the page is
  // read back. On a page without that box beside stays 0.
  s32 beside = 0;
  for (const SheetRow *r = rows; r->kind; r++)
    if (r->kind == SHEET_CHECK && sheet_row_slot(*r) == SLOT_SAVE_FILE_PATH_DEFAULT)
      beside = IsDlgButtonChecked(page, r->control) == BST_CHECKED;
  for (const SheetRow *r = rows; r->kind; r++) {
    // A row that is enabled even with beside at 1 does not depend on the switch and is passed
    // over, so only the dependent rows are touched. The state of player rows belongs to
    // fill_key_box.
    if (r->kind == SHEET_PLAYER || sheet_row_enabled(*r, 1, 0)) continue;
    BOOL on = sheet_row_enabled(*r, beside, 0);
    EnableWindow(GetDlgItem(page, r->control), on);
    if (r->extra) EnableWindow(GetDlgItem(page, r->extra), on);
  }
}

void fill_rows(HWND page, const SheetRow *rows) {
  for (const SheetRow *r = rows; r->kind; r++) {
    s32 slot = sheet_row_slot(*r);
    // A negative slot marks a row that is bound to no setting.
    if (slot < 0) continue;
    switch (r->kind) {
      case SHEET_NUMBER: SetDlgItemInt(page, r->control, (UINT)settings_pending[slot], TRUE); break;
      case SHEET_COMBO: {
        HWND combo = GetDlgItem(page, r->control);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        // Combo choices have no control ids, so their list ends at a missing Japanese text; the
        // lists of radio choices end at control 0.
        for (const SheetChoice *c = r->choices; c->japanese; c++) {
          wchar_t wide[48];
          win32_widen(sheet_text(c->japanese, c->english, language()), wide, 48);
          SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)wide);
        }
        // The selection is the view being edited, not the pending slot, so that the selector
        // agrees with the key boxes filled from player_view.
        SendMessageW(combo, CB_SETCURSEL, (WPARAM)player_view, 0);
        break;
      }
      case SHEET_CHECK: CheckDlgButton(page, r->control, settings_pending[slot] ? BST_CHECKED : BST_UNCHECKED); break;
      case SHEET_RADIO:
        // Each button is set on its own: if the pending value matches none of the choices, the
        // whole row stays unchecked.
        for (const SheetChoice *c = r->choices; c->control; c++)
          CheckDlgButton(page, c->control, c->value == settings_pending[slot] ? BST_CHECKED : BST_UNCHECKED);
        break;
      case SHEET_TRACK:
        // The range goes first, since a track bar forces a position into the range it has at that
        // moment.
        SendDlgItemMessageW(page, r->control, TBM_SETRANGE, TRUE, MAKELPARAM(r->minimum, r->maximum));
        SendDlgItemMessageW(page, r->control, TBM_SETPOS, TRUE, settings_pending[slot]);
        break;
      case SHEET_HOTKEY:
      case SHEET_PLAYER:
      case SHEET_BUTTON: fill_key_box(page, *r, player_view); break;
      case SHEET_FOLDER:
      case SHEET_FILE:
      case SHEET_TEXT:
        // Paths are held in the ANSI code page of the file functions, hence the A call here and
        // not set_text, which takes UTF-8.
        if (slot < SETTING_PATHS) SetDlgItemTextA(page, r->control, setting_paths_pending[slot]);
        break;
      case SHEET_INFO:
        if (slot == SHEET_SLOT_VERSION_TEXT) {
          set_text(page, r->control, SHEET_VERSION_TEXT);
        } else {
          static char info[INFO_TEXT_CAPACITY];
          frontend_info_text(info);
          std::string crlf;
          // A multi-line edit control breaks lines at CR LF only, so each lone line feed becomes
          // the pair.
          for (const char *p = info; *p; p++) crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
          set_text(page, r->control, crlf.c_str());
        }
        break;
    }
  }
  // Comes last because it looks at the check box filled above.
  update_enabling(page, rows);
}

void read_rows(HWND page, const SheetRow *rows) {
  for (const SheetRow *r = rows; r->kind; r++) {
    s32 slot = sheet_row_slot(*r);
    if (slot < 0) continue;
    switch (r->kind) {
      case SHEET_NUMBER: {
        BOOL ok = FALSE;
        UINT v = GetDlgItemInt(page, r->control, &ok, FALSE);
        // An empty box, other text or a number out of range leaves ok false, and the slot keeps
        // its former value.
        if (ok) settings_pending[slot] = (s32)v;
        break;
      }
      case SHEET_COMBO: {
        LRESULT v = SendDlgItemMessageW(page, r->control, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when nothing is selected, and the slot then stays.
        if (v >= 0 && v < SHEET_PLAYER_VIEWS) settings_pending[slot] = (s32)v;
        break;
      }
      case SHEET_CHECK: settings_pending[slot] = IsDlgButtonChecked(page, r->control) == BST_CHECKED ? 1 : 0; break;
      case SHEET_RADIO: {
        // Stays 0 if no button of the row is checked.
        s32 value = 0;
        for (const SheetChoice *c = r->choices; c->control; c++)
          if (IsDlgButtonChecked(page, c->control) == BST_CHECKED) value = c->value;
        settings_pending[slot] = value;
        break;
      }
      case SHEET_TRACK: settings_pending[slot] = (s32)SendDlgItemMessageW(page, r->control, TBM_GETPOS, 0, 0); break;
      case SHEET_HOTKEY:
      case SHEET_PLAYER:
      // The boxes are stored under the view they were filled for, so player_view may change only
      // after they have been read.
      case SHEET_BUTTON: read_key_box(page, *r, player_view); break;
      case SHEET_FOLDER:
      case SHEET_FILE:
      case SHEET_TEXT:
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

const SheetRow *key_row_of(const SheetRow *rows, s32 control) {
  // Null for a control that is not a key box, which makes key_timer drop the key press.
  for (const SheetRow *r = rows; r->kind; r++)
    if (sheet_is_key_row(*r) && r->control == control) return r;
  return nullptr;
}

void key_timer(HWND page, const SheetRow *rows) {
  for (const SheetRow *r = rows; r->kind; r++) {
    if (r->kind != SHEET_COMBO) continue;
    LRESULT v = SendDlgItemMessageW(page, r->control, CB_GETCURSEL, 0, 0);
    if (v >= 0 && v < SHEET_PLAYER_VIEWS && v != player_view) {
      // On a change of view the boxes are first read into the slots of the old view, then
      // player_view changes, then they are filled for the new one. In any other order one player's
      // keys would land in another player's slots.
      for (const SheetRow *k = rows; k->kind; k++)
        if (sheet_is_key_row(*k)) read_key_box(page, *k, player_view);
      player_view = (s32)v;
      for (const SheetRow *k = rows; k->kind; k++)
        if (sheet_is_key_row(*k)) fill_key_box(page, *k, player_view);
    }
  }
  input_poll();
  s32 pressed = -1;
  // One key is taken per tick, the highest code if several go down together. Code 0 is never taken
  // as a press.
  for (s32 code = KEY_CODES - 1; code > 0; code--)
    if (input_edge[code]) {
      pressed = code;
      break;
    }
  if (pressed >= 0) {
    HWND focus = GetFocus();
    // The focus must be in a key box of this very page. A page that was left keeps its timer until
    // it is destroyed, and this test stops it from writing keys.
    const SheetRow *row = focus && GetParent(focus) == page ? key_row_of(rows, GetDlgCtrlID(focus)) : nullptr;
    if (row) {
      char name[16], shown[64];
      get_text(page, row->control, shown, sizeof shown);
      sheet_key_box_press(pressed, shown, name);
      set_text(page, row->control, name);
      // Moves the focus on to the next control, so that a row of boxes can be filled by pressing
      // one key after another.
      SendMessageW(page, WM_NEXTDLGCTL, 0, FALSE);
    }
  }
  // Looked up on each tick, so the ordinal follows the number while it is being typed and goes
  // blank while the box holds no number. Pages without the ordinal text skip this.
  if (win32_english() && GetDlgItem(page, ORDINAL_CONTROL)) {
    BOOL ok = FALSE;
    UINT n = GetDlgItemInt(page, 1059, &ok, FALSE);
    SetDlgItemTextA(page, ORDINAL_CONTROL, ok ? menu_drive_ordinal((s32)n) : "");
  }
}

// The folder browser opens at the folder in the edit box.
int CALLBACK browser_event(HWND browser, UINT message, LPARAM parameter, LPARAM start) {
  if (message == BFFM_INITIALIZED) {
    // start points to browse_folder's own array, which outlives the browser because
    // SHBrowseForFolderW returns only after the window has closed. An empty text leaves the
    // browser at its own start.
    if (start && ((const wchar_t *)start)[0]) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, start);
    // Test hook: a scripted sheet takes the folder the browser shows.
    if (win32_test.sheet_script) PostMessageW(browser, WM_COMMAND, IDOK, 0);
  } else if (message == BFFM_SELCHANGED && win32_test.sheet_script) {
    // Starts empty because a virtual folder has no path, and the call then fails.
    char path[MAX_PATH] = "";
    SHGetPathFromIDListA((PIDLIST_ABSOLUTE)parameter, path);
    std::printf("folder browser selection: %s\n", path);
    std::fflush(stdout);
  }
  return 0;
}

void browse_folder(HWND page, s32 edit) {
  wchar_t start[MAX_PATH] = L"";
  GetDlgItemTextW(page, edit, start, MAX_PATH);
  BROWSEINFOW b = {};
  b.hwndOwner = page;
  b.lpszTitle = L"Select Folder";
  b.ulFlags = BIF_RETURNONLYFSDIRS;
  b.lpfn = browser_event;
  b.lParam = (LPARAM)start;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&b);
  // Null means cancelled, and the edit box keeps its text.
  if (!list) return;
  char path[MAX_PATH];
  if (SHGetPathFromIDListA(list, path)) SetDlgItemTextA(page, edit, path);
  // The shell allocates the item list and leaves it to the caller to free.
  CoTaskMemFree(list);
}

void browse_file(HWND page, s32 edit) {
  char name[PATH_CAPACITY];
  // The same buffer gives the dialog its first name and takes the chosen one; on cancel the edit
  // box is not written.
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
  const SheetPage *pages = page_list(&count);
  // Reads 0 until WM_INITDIALOG has stored the page's number. The few messages that arrive
  // earlier, such as WM_SETFONT, use no page and fall through to FALSE.
  s32 index = (s32)GetWindowLongPtrW(page, DWLP_USER);
  switch (message) {
    case WM_INITDIALOG: {
      // The sheet passes the page's PROPSHEETPAGEW here; its lParam is the index that
      // settings_sheet_open stored.
      index = (s32)((const PROPSHEETPAGEW *)lparam)->lParam;
      SetWindowLongPtrW(page, DWLP_USER, index);
      // Keys already held when the page opens do not count as presses.
      input_mark_joysticks(1);
      input_poll();
      input_poll();
      // The Input page opens on player 1; another page leaves its view alone.
      if (pages[index].id == SHEET_PAGE_INPUT) player_view = 0;
      // By now the page has its font and all controls with their texts, which is what the fitting
      // measures.
      fit_texts(page, pages[index].rows);
      fill_rows(page, pages[index].rows);
      if (pages[index].polls_keys) SetTimer(page, 1, 30, nullptr);
      return TRUE;
    }
    case WM_TIMER: key_timer(page, pages[index].rows); return TRUE;
    case WM_COMMAND: {
      s32 id = LOWORD(wparam);
      // A browse button is found by the extra id of its row, and the result goes into the row's
      // own control.
      for (const SheetRow *r = pages[index].rows; r->kind; r++)
        if ((r->kind == SHEET_FOLDER || r->kind == SHEET_FILE) && r->extra == id) {
          if (r->kind == SHEET_FOLDER) browse_folder(page, r->control);
          else browse_file(page, r->control);
        }
      // Control 1090 is the one whose commands bring the greying up to date at once, without
      // waiting for the page to be filled again.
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
        // Leaving a page stores its controls in the pending settings, so a page opened afterwards
        // is filled with values that include these edits.
        case PSN_KILLACTIVE: read_rows(page, pages[index].rows); break;
        case PSN_APPLY:
          // The active page has not been left when OK is pressed, so its controls are read here.
          read_rows(page, pages[index].rows);
          sheet_ok = 1;
          break;
      }
      // Together with TRUE, a result of 0 tells the sheet that the notification is accepted: the
      // page may be left and the sheet may close.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    // On a page that never started a timer this call fails without effect.
    case WM_DESTROY: KillTimer(page, 1); break;
  }
  return FALSE;
}

}  // namespace

// Null whenever no sheet is open, which is how a timer callback that fires late knows to do
// nothing.
static HWND open_sheet = nullptr;
static void CALLBACK press_ok(HWND, UINT, UINT_PTR id, DWORD) {
  // The timer would repeat, so it ends itself on its first tick. It belongs to no window and is
  // known only by the id it is given.
  KillTimer(nullptr, id);
  if (open_sheet) PostMessageW(open_sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
}

// Test hook: the steps of VEXO_TEST_SHEET_SCRIPT, one per tick. A step that
// opens a modal window (a browse button) finishes before the next one runs.
static const char *script_at = nullptr;
// A browse dialog runs a message loop of its own, which also delivers script_tick. This flag makes
// those ticks return while the step that opened the dialog is still waiting.
static bool script_busy = false;

static BOOL CALLBACK print_label(HWND control, LPARAM) {
  wchar_t text[256];
  char utf8[768];
  if (GetWindowTextW(control, text, 256) > 0 &&
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr) > 0)
    std::printf("label %d: %s\n", GetDlgCtrlID(control), utf8);
  return TRUE;
}

// The parameter carries the caller's vector through EnumChildWindows; TRUE goes on to the next
// control.
static BOOL CALLBACK collect_control(HWND control, LPARAM list) {
  ((std::vector<HWND> *)list)->push_back(control);
  return TRUE;
}

// Test hook: every text of the page measured with its control's font against
// the control's client area (a check box or radio button also holds its box),
// and every two controls that overlap.
static void print_fit(HWND page) {
  std::vector<HWND> controls;
  EnumChildWindows(page, collect_control, (LPARAM)&controls);
  s32 cut = 0, overlapping = 0;
  for (HWND c : controls) {
    wchar_t kind[32] = L"", text[256] = L"";
    GetClassNameW(c, kind, 32);
    s32 n = GetWindowTextW(c, text, 256);
    // The low style bits hold a button's type, but mean other things in other classes, so the
    // class name is compared as well.
    DWORD type = (DWORD)GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
    bool box = lstrcmpiW(kind, L"Button") == 0 && (type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON);
    if (n <= 0 || (lstrcmpiW(kind, L"Static") != 0 && !box)) continue;
    HDC dc = GetDC(c);
    HFONT font = (HFONT)SendMessageW(c, WM_GETFONT, 0, 0);
    // A control that reports no font draws with the system font.
    HGDIOBJ old = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(SYSTEM_FONT));
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, n, &size);
    SelectObject(dc, old);
    ReleaseDC(c, dc);
    RECT client;
    GetClientRect(c, &client);
    s32 room = client.right - (box ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 0);
    if (size.cx > room || size.cy > client.bottom) {
      char utf8[768];
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
      std::printf("cut %d: %s (%ldx%ld in %dx%ld)\n", GetDlgCtrlID(c), utf8, size.cx, size.cy, room, client.bottom);
      cut++;
    }
  }
  for (size_t i = 0; i < controls.size(); i++)
    for (size_t k = i + 1; k < controls.size(); k++) {
      RECT a, b, both;
      GetWindowRect(controls[i], &a);
      GetWindowRect(controls[k], &b);
      if (IntersectRect(&both, &a, &b)) {
        std::printf("overlap %d %d\n", GetDlgCtrlID(controls[i]), GetDlgCtrlID(controls[k]));
        overlapping++;
      }
    }
  std::printf("fit: %d cut, %d overlapping\n", cut, overlapping);
}

static void run_script_step(const std::string &step) {
  HWND page = (HWND)SendMessageW(open_sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
  // A step reads verb:id:value, with id and value optional. "text:1059:2" gives the verb text,
  // control 1059 and the value "2", also as the number 2. Only the first two colons divide, so a
  // value such as C:\GAMES keeps its own. Without a colon the whole step is the verb and the id is
  // 0.
  size_t colon = step.find(':');
  std::string verb = step.substr(0, colon);
  s32 id = colon == std::string::npos ? 0 : std::atoi(step.c_str() + colon + 1);
  size_t second = colon == std::string::npos ? std::string::npos : step.find(':', colon + 1);
  std::string value = second == std::string::npos ? "" : step.substr(second + 1);
  s32 number = std::atoi(value.c_str());
  // A verb that needs a control does nothing when the current page has none with that id.
  HWND control = page ? GetDlgItem(page, id) : nullptr;
  if (verb == "page") {
    SendMessageW(open_sheet, PSM_SETCURSEL, (WPARAM)id, 0);
  } else if (verb == "text" && control) {
    wchar_t wide[PATH_CAPACITY];
    win32_widen(value.c_str(), wide, PATH_CAPACITY);
    SetWindowTextW(control, wide);
  } else if (verb == "check" && control) {
    CheckDlgButton(page, id, number ? BST_CHECKED : BST_UNCHECKED);
    // CheckDlgButton sends no notification, so the click is reported by hand; otherwise the page
    // would not update its greying.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)control);
  } else if (verb == "click" && control) {
    // Returns only after the click is fully handled, including any dialog it opens.
    SendMessageW(control, BM_CLICK, 0, 0);
  } else if (verb == "select" && control) {
    SendMessageW(control, CB_SETCURSEL, (WPARAM)number, 0);
    // CB_SETCURSEL does not notify the parent either.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)control);
  } else if (verb == "track" && control) {
    SendMessageW(control, TBM_SETPOS, TRUE, number);
  } else if (verb == "labels" && page) {
    EnumChildWindows(page, print_label, 0);
  } else if (verb == "fit" && page) {
    print_fit(page);
  } else if (verb == "ok") {
    // Posted, not sent, so that this step is finished before the sheet begins to close.
    PostMessageW(open_sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  } else if (verb == "escape") {
    // As the key arrives: through the sheet's message loop to the focused control.
    HWND focus = GetFocus();
    HWND target = focus && (focus == open_sheet || IsChild(open_sheet, focus)) ? focus : page;
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, (LPARAM)0xC0010001);
  } else if (verb == "cancel") {
    PostMessageW(open_sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  } else if (verb == "close") {
    PostMessageW(open_sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  std::fflush(stdout);
}

static void CALLBACK script_tick(HWND, UINT, UINT_PTR id, DWORD) {
  if (script_busy) return;
  // Ends the timer when the script is used up or the sheet has closed before its end.
  if (!open_sheet || !script_at || !*script_at) {
    KillTimer(nullptr, id);
    return;
  }
  const char *end = std::strchr(script_at, ',');
  std::string step(script_at, end ? (size_t)(end - script_at) : std::strlen(script_at));
  // Moves past the step before running it. With "page:1,ok" the first tick takes page:1 and the
  // second ok, after which the text is used up. Commas divide the steps, so a value cannot contain
  // one.
  script_at = end ? end + 1 : script_at + step.size();
  script_busy = true;
  std::printf("sheet step %s\n", step.c_str());
  run_script_step(step);
  script_busy = false;
}

void settings_sheet_open(HWND window) {
  static bool controls_ready = false;
  // The track bar and tab classes need to be registered only once per process.
  if (!controls_ready) {
    INITCOMMONCONTROLSEX c = {sizeof c, ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&c);
    controls_ready = true;
  }
  s32 count = 0;
  const SheetPage *pages = page_list(&count);
  std::vector<std::vector<WORD>> templates;
  std::vector<PROPSHEETPAGEW> sheet_pages((size_t)count);
  std::vector<std::wstring> titles;
  for (s32 i = 0; i < count; i++) {
    templates.push_back(build_template(pages[i].rows));
    wchar_t title[64];
    win32_widen(sheet_text(pages[i].title_japanese, pages[i].title_english, language()), title, 64);
    titles.push_back(title);
  }
  // A second loop, because the pages take pointers into templates and titles. Were they taken
  // while titles still grows, a reallocation could move short strings and leave pointers to freed
  // memory. Both vectors live until the sheet is gone.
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
  // PSH_MODELESS makes PropertySheetW return the window at once, so the message loop below is run
  // here and the sheet has to be destroyed here.
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_NOAPPLYNOW;
  h.hwndParent = window;
  h.pszCaption = caption;
  h.nPages = (UINT)count;
  // The page count is asked for at each opening, so a remembered page beyond it falls back to the
  // first.
  h.nStartPage = (UINT)(last_page >= 0 && last_page < count ? last_page : 0);
  h.ppsp = sheet_pages.data();

  // An apply still waiting from before the sheet goes first: the sheet edits
  // the settings in force, and Cancel cannot leave an edit of its own behind.
  settings_run_deferred();
  // A 320 x 240 full screen cannot show the sheet: windowed meanwhile, and
  // full screen again after it, whichever way it closes.
  bool windowed = win32_small_full_screen();
  // Done before the edit begins, so that the switch to a window is not one of the sheet's own
  // edits.
  if (windowed) win32_set_screen_mode(0);
  sheet_edit_begin();
  // The pending mode asks for full screen again, so OK brings it back with the other settings.
  // Cancel drops this edit and needs the direct call at the end.
  if (windowed) settings_pending[SLOT_DISPLAY_SCREEN_MODE] = 1;
  // Both are reset before the sheet exists, since its pages read and set them as they are created
  // and closed.
  player_view = 0;
  sheet_ok = 0;
  HWND sheet = (HWND)PropertySheetW(&h);
  // Without a window the edit is closed and full screen restored at once, as no later code would
  // do it.
  if (!sheet) {
    sheet_edit_cancel();
    if (windowed) win32_set_screen_mode(1);
    return;
  }
  open_sheet = sheet;
  if (win32_test.sheet || win32_test.sheet_script) {
    std::printf("settings sheet open: full screen %d\n", display_full_screen);
    std::fflush(stdout);
  }
  if (win32_test.sheet_script) {
    script_at = win32_test.sheet_script;
    // A timer without a window: its ticks are delivered by whichever message loop is running, that
    // of a browse dialog included.
    SetTimer(nullptr, 0, 150, script_tick);
  } else if (win32_test.sheet == 3) {
    // Test hook: the Input page for eight seconds of key presses, then OK.
    for (s32 i = 0; i < count; i++)
      if (pages[i].id == SHEET_PAGE_INPUT) PostMessageW(sheet, PSM_SETCURSEL, (WPARAM)i, 0);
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
  // After OK or Cancel a modeless sheet stays in existence and reports no current page; that is
  // the sign to leave the loop and destroy it.
  while (SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) {
    // 0 stands for WM_QUIT and -1 for an error; either one ends the sheet, as a cancel if OK had
    // not been pressed.
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) break;
    // Lets the sheet handle Tab, Enter and Escape. What it has handled must not be dispatched a
    // second time.
    if (!SendMessageW(sheet, PSM_ISDIALOGMESSAGE, 0, (LPARAM)&m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // The owner is enabled before the sheet is destroyed. Windows cannot activate a disabled window
  // and would bring another program's window to the front.
  EnableWindow(window, TRUE);
  DestroyWindow(sheet);
  open_sheet = nullptr;
  SetForegroundWindow(window);
  if (sheet_ok) {
    sheet_edit_ok();
  } else {
    sheet_edit_cancel();
    if (windowed) win32_set_screen_mode(1);
  }
  // Takes back the mark that the pages set when they opened, whichever way the sheet was closed.
  input_mark_joysticks(0);
  if (win32_test.sheet || win32_test.sheet_script) {
    std::printf("settings sheet closed: %s\n", sheet_ok ? "OK" : "Cancel");
    std::fflush(stdout);
  }
}
