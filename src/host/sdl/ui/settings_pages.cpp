// The settings pages inside the SDL window: one tab per page of the core's
// page tables, each row drawn as its kind of control and edited straight in
// the pending settings. Key boxes take the next key or joystick button the
// host passes in; OK applies once, Cancel, Escape or closing the window puts
// pending back as it was.
#include "host/sdl/ui/settings_pages.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/key_names.h"
#include "frontend/menu_logic.h"
#include "frontend/settings.h"
#include "frontend/sheet_pages.h"
#include "host/sdl/ui/ui.h"

namespace {

// Draws the settings as one ImGui window over the whole display, rebuilt from the page tables each
// frame. settings_pages_open begins the edit; settings_pages_draw then walks the selected page's
// rows, whose controls write to the pending arrays at once, not on OK. close_pages ends the edit
// either way. The state below carries over between frames: the waiting key box, the browsed folder
// row, the player view and the last page. Keys arrive through settings_pages_key, outside the
// drawing, so a box armed in one frame is bound by a later event.
constexpr s32 KEY_ESCAPE = 27;

bool shown = false;
s32 language = 0;
s32 last_page = 0;          // the page shown when the pages were last closed
bool select_last_page = false;
s32 view = 0;               // the Input page's player view 0..9
// Points into a page's row table and is compared by address, so the tables must stay in place
// while a box waits. Null when none waits.
const SheetRow *armed = nullptr;        // the key box waiting for a key
bool key_box_clicked = false;
bool escape_for_control = false;   // a list or an edit box had Escape in the last frame

// The folder browser of a folder row.
const SheetRow *browsing = nullptr;
// Absolute and normalised, with no slash at the end unless it is the root; the entries are bare
// folder names, sorted.
std::string browse_folder;
std::vector<std::string> browse_entries;

// Gives an empty string instead of null, because the results go straight to %s formats and ImGui
// calls.
const char *text(const char *japanese, const char *english) {
  const char *t = sheet_text(japanese, english, language);
  return t ? t : "";
}

// The skin is drawn by the Windows program only.
bool row_shown(const SheetRow &row) { return row.kind != SHEET_FILE && sheet_row_slot(row) >= 0; }

// Rows with a label of their own before the control (a check box carries its text).
bool has_label(const SheetRow &row) { return row.kind != SHEET_CHECK && row.kind != SHEET_INFO; }

// Widths of the controls, in font heights.
constexpr float NUMBER_EMS = 7, KEY_EMS = 7, WIDE_EMS = 14, FOLDER_EMS = 16, BUTTON_EMS = 6;
float ems(float count) { return ImGui::GetFontSize() * count; }
float text_width(const char *t) { return ImGui::CalcTextSize(t).x; }
// A check box or radio button with its text.
float choice_width(const char *t) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text_width(t);
}

// Where the controls of a page start: past its longest label, so that none reaches into its control.
float label_column(const SheetPage &page) {
  float widest = 0;
  for (const SheetRow *r = page.rows; r->kind; r++)
    if (row_shown(*r) && has_label(*r)) widest = std::max(widest, text_width(text(r->japanese, r->english)));
  return widest + ImGui::GetStyle().ItemSpacing.x * 2;
}
float column = 0;   // of the page being drawn

const char *info_text() {
  static char info[INFO_TEXT_CAPACITY];
  return frontend_info_text(info);
}

float control_width(const SheetRow &row) {
  const ImGuiStyle &style = ImGui::GetStyle();
  switch (row.kind) {
    case SHEET_NUMBER: {
      float w = ems(NUMBER_EMS);
      if (language == 1 && sheet_row_slot(row) == SLOT_CDROM_DRIVE) {
        float hint = 0;
        for (s32 n = 1; n <= 4; n++) hint = std::max(hint, text_width(menu_drive_ordinal(n)));
        w += style.ItemSpacing.x + hint;
      }
      return w;
    }
    case SHEET_HOTKEY:
    case SHEET_PLAYER:
    case SHEET_BUTTON: return ems(KEY_EMS);
    case SHEET_FOLDER: return ems(FOLDER_EMS) + style.ItemSpacing.x + text_width("...") + style.FramePadding.x * 2;
    case SHEET_RADIO: {
      float w = 0;
      for (const SheetChoice *c = row.choices; c->japanese; c++)
        w += (c != row.choices ? style.ItemSpacing.x : 0) + choice_width(text(c->japanese, c->english));
      return w;
    }
    case SHEET_CHECK: return choice_width(text(row.japanese, row.english));
    case SHEET_INFO:
      return text_width(sheet_row_slot(row) == SHEET_SLOT_VERSION_TEXT ? SHEET_VERSION_TEXT : info_text());
  }
  return ems(WIDE_EMS);   // combo box, trackbar, text
}

float row_height(const SheetRow &row) {
  if (row.kind != SHEET_INFO) return ImGui::GetFrameHeightWithSpacing();
  if (sheet_row_slot(row) == SHEET_SLOT_VERSION_TEXT) return ImGui::GetTextLineHeightWithSpacing();
  return ImGui::GetStyle().ItemSpacing.y * 2 + 1 + ImGui::CalcTextSize(info_text()).y;
}

void close_pages(bool ok) {
  if (ok) sheet_edit_ok();
  else sheet_edit_cancel();
  shown = false;
  armed = nullptr;
  browsing = nullptr;
}

// After a key, the focus moves on to the next key box of the page that takes one.
void arm_next() {
  // The search starts after the box just bound and does not wrap: past the last key row, nothing
  // waits any more. A row of kind 0 ends the table.
  const SheetRow *next = armed ? armed + 1 : nullptr;
  armed = nullptr;
  for (; next && next->kind; next++)
    if (sheet_is_key_row(*next) && sheet_row_enabled(*next, 0, view)) {
      armed = next;
      return;
    }
}

void label(const SheetRow &row, s32 id) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text(row.japanese, row.english));
  ui_layout_add("label", id, row.english, 0);
  ImGui::SameLine(column);   // the controls line up in a second column
}

void read_folder(const std::string &folder) {
  std::error_code error;
  // An empty setting browses the current folder, and a relative one is resolved against it.
  std::filesystem::path path = std::filesystem::absolute(folder.empty() ? "." : folder, error);
  if (error || !std::filesystem::is_directory(path, error)) path = std::filesystem::current_path(error);
  browse_folder = path.lexically_normal().string();
  // With the slash left on, the parent of "/a/b/" would be "/a/b" and ".." would go nowhere. The
  // size test keeps "/" itself.
  if (browse_folder.size() > 1 && browse_folder.back() == '/') browse_folder.pop_back();
  browse_entries.clear();
  // The error-code forms end the loop instead of throwing, so an unreadable folder just shows no
  // entries.
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from the loop's error: an entry whose type cannot be read is left out without
    // ending the listing.
    std::error_code kind;
    if (it->is_directory(kind)) browse_entries.push_back(it->path().filename().string());
  }
  std::sort(browse_entries.begin(), browse_entries.end());
}

void draw_folder_browser() {
  if (!browsing) return;
  const char *title = "Select Folder###vexo-select-folder";
  // The popup follows the browsing pointer: it is opened here in the first frame after a folder
  // row set it.
  if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGuiIO &io = ImGui::GetIO();
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * 0.8f, io.DisplaySize.y * 0.8f), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) return;
  ImGui::TextUnformatted(browse_folder.c_str());
  float footer = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
  ImGui::BeginChild("folders", ImVec2(0, -footer), true);
  // The choice is only noted here and read after the list is drawn, since read_folder clears the
  // very vector the loop walks.
  std::string next;
  if (browse_folder != "/" && ImGui::Selectable(".."))
    next = std::filesystem::path(browse_folder).parent_path().string();
  for (const std::string &entry : browse_entries)
    if (ImGui::Selectable((entry + "/").c_str())) next = (std::filesystem::path(browse_folder) / entry).string();
  ImGui::EndChild();
  bool done = false;
  if (ImGui::Button("OK")) {
    s32 slot = sheet_row_slot(*browsing);
    // Changes the pending path only; the pages' own OK or Cancel still decides whether it is kept.
    text_copy_bounded(setting_paths_pending[slot], browse_folder.c_str(), PATH_CAPACITY - 1);
    done = true;
  }
  ImGui::SameLine();
  if (ImGui::Button(text("キャンセル", "Cancel"))) done = true;
  if (!next.empty()) read_folder(next);
  if (done) {
    // Must go together with closing the popup: with browsing still set, the next frame would open
    // it again.
    browsing = nullptr;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_key_box(const SheetRow &row) {
  s32 slot = sheet_key_slot(row, view);
  label(row, slot);
  bool enabled = sheet_row_enabled(row, 0, view);
  char name[16];
  key_name(settings_pending[slot], name);
  bool waiting = armed == &row;
  char shown_text[48];
  std::snprintf(shown_text, sizeof shown_text, "%s###key", waiting ? "..." : name);
  ImGui::BeginDisabled(!enabled);
  if (waiting) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  if (ImGui::Button(shown_text, ImVec2(ems(KEY_EMS), 0))) {
    key_box_clicked = true;
    armed = waiting ? nullptr : &row;
  }
  if (waiting) ImGui::PopStyleColor();
  ImGui::EndDisabled();
  // The box the focus moved on to is scrolled into view.
  if (waiting && !ImGui::IsItemVisible()) ImGui::SetScrollHereY(0.5f);
  ui_layout_add("key", slot, name, waiting);
}

void draw_row(const SheetRow &row, s32 save_beside_image) {
  s32 slot = sheet_row_slot(row);
  if (!row_shown(row)) return;
  ImGui::PushID(&row);
  bool enabled = sheet_row_enabled(row, save_beside_image, view);
  switch (row.kind) {
    case SHEET_NUMBER: {
      label(row, slot);
      int value = settings_pending[slot];
      ImGui::SetNextItemWidth(ems(NUMBER_EMS));
      // The box takes unsigned numbers: a typed minus sign leaves the value as it was.
      if (ImGui::InputInt("##number", &value, 0, 0) && value >= 0) settings_pending[slot] = value;
      ui_layout_add("number", slot, row.english, settings_pending[slot]);
      if (language == 1 && slot == SLOT_CDROM_DRIVE) {
        ImGui::SameLine();
        ImGui::TextUnformatted(menu_drive_ordinal(settings_pending[slot]));
      }
      break;
    }
    case SHEET_COMBO: {
      label(row, slot);
      const SheetChoice *current = row.choices;
      for (const SheetChoice *c = row.choices; c->japanese; c++)
        if (c->value == view) current = c;
      ImGui::SetNextItemWidth(ems(WIDE_EMS));
      if (ImGui::BeginCombo("##combo", text(current->japanese, current->english))) {
        for (const SheetChoice *c = row.choices; c->japanese; c++) {
          if (ImGui::Selectable(text(c->japanese, c->english), c->value == view)) {
            view = c->value;
            settings_pending[slot] = c->value;
            armed = nullptr;
          }
          ui_layout_add("choice", c->value, c->english, c->value == view);
        }
        ImGui::EndCombo();
      }
      ui_layout_add("combo", slot, current->english, view);
      break;
    }
    case SHEET_CHECK: {
      bool ticked = settings_pending[slot] != 0;
      ImGui::BeginDisabled(!enabled);
      if (ImGui::Checkbox(text(row.japanese, row.english), &ticked)) settings_pending[slot] = ticked ? 1 : 0;
      ImGui::EndDisabled();
      ui_layout_add("check", slot, row.english, ticked);
      break;
    }
    case SHEET_RADIO:
      label(row, slot);
      for (const SheetChoice *c = row.choices; c->japanese; c++) {
        if (c != row.choices) ImGui::SameLine();
        if (ImGui::RadioButton(text(c->japanese, c->english), settings_pending[slot] == c->value))
          settings_pending[slot] = c->value;
        ui_layout_add("radio", slot, c->english, settings_pending[slot] == c->value);
      }
      break;
    case SHEET_TRACK: {
      label(row, slot);
      int value = std::clamp(settings_pending[slot], row.minimum, row.maximum);
      ImGui::SetNextItemWidth(ems(WIDE_EMS));
      if (ImGui::SliderInt("##track", &value, row.minimum, row.maximum)) settings_pending[slot] = value;
      ui_layout_add("track", slot, row.english, settings_pending[slot]);
      break;
    }
    case SHEET_HOTKEY:
    case SHEET_PLAYER:
    case SHEET_BUTTON: draw_key_box(row); break;
    case SHEET_FOLDER:
    case SHEET_TEXT: {
      label(row, slot);
      ImGui::BeginDisabled(!enabled);
      ImGui::SetNextItemWidth(ems(row.kind == SHEET_FOLDER ? FOLDER_EMS : WIDE_EMS));
      ImGui::InputText("##text", setting_paths_pending[slot], PATH_CAPACITY);
      ui_layout_add("text", slot, row.english, 0);
      if (row.kind == SHEET_FOLDER) {
        ImGui::SameLine();
        if (ImGui::Button("...")) {
          browsing = &row;
          read_folder(setting_paths_pending[slot]);
        }
        ui_layout_add("browse", slot, row.english, 0);
      }
      ImGui::EndDisabled();
      break;
    }
    case SHEET_INFO:
      if (slot == SHEET_SLOT_VERSION_TEXT) {
        ImGui::TextUnformatted(SHEET_VERSION_TEXT);
      } else {
        ImGui::Separator();
        ImGui::TextUnformatted(info_text());
      }
      break;
  }
  ImGui::PopID();
}

void draw_page(const SheetPage &page) {
  s32 save_beside_image = 0;
  for (const SheetRow *r = page.rows; r->kind; r++)
    if (r->kind == SHEET_CHECK && sheet_row_slot(*r) == SLOT_SAVE_FILE_PATH_DEFAULT)
      save_beside_image = settings_pending[SLOT_SAVE_FILE_PATH_DEFAULT];
  column = label_column(page);
  for (const SheetRow *r = page.rows; r->kind; r++) draw_row(*r, save_beside_image);
}

}  // namespace

void settings_pages_open() {
  // Opening again while shown must do nothing, or a second edit would begin on top of the changes
  // already pending.
  if (shown) return;
  // Taken from the active settings and fixed until the next opening, so a language picked in the
  // pages does not relabel them midway.
  language = settings_active[SLOT_LANGUAGE] == 1 ? 1 : 0;
  sheet_edit_begin();
  view = 0;
  armed = nullptr;
  browsing = nullptr;
  select_last_page = true;
  escape_for_control = false;
  shown = true;
}

bool settings_pages_visible() { return shown; }

void settings_pages_room(float *width, float *height) {
  const ImGuiStyle &style = ImGui::GetStyle();
  s32 count = 0;
  const SheetPage *pages = sheet_pages(language, &count);
  float widest = ems(BUTTON_EMS) * 2 + style.ItemSpacing.x, longest = 0, tabs = 0;
  for (s32 i = 0; i < count; i++) {
    float at = label_column(pages[i]), rows = 0;
    for (const SheetRow *r = pages[i].rows; r->kind; r++) {
      if (!row_shown(*r)) continue;
      widest = std::max(widest, (has_label(*r) ? at : 0) + control_width(*r) + style.ScrollbarSize);
      rows += row_height(*r);
    }
    longest = std::max(longest, rows);
    // A tab is its title, the frame padding on both sides and a pixel, then the gap to the next.
    tabs += text_width(text(pages[i].title_japanese, pages[i].title_english)) + style.FramePadding.x * 2 + 1 +
            style.ItemInnerSpacing.x;
  }
  float frame = ImGui::GetFrameHeightWithSpacing();
  *width = std::max(widest, tabs) + style.WindowPadding.x * 2 + 2;
  // The title bar, the tabs, the rows and the buttons under them.
  *height = longest + frame * 3 + style.WindowPadding.y * 2 + style.ItemSpacing.y * 2 + 2;
}

bool settings_pages_wants_key() { return shown && armed != nullptr; }

void settings_pages_key(s32 virtual_key) {
  if (!armed) return;
  // Escape leaves the box as it was and stops waiting.
  if (virtual_key == KEY_ESCAPE) {
    // As Escape always ends here, it cannot itself be bound through a key box.
    armed = nullptr;
    return;
  }
  // Binding comes first, as arm_next replaces the row it reads.
  sheet_key_box_bind(*armed, view, virtual_key);
  arm_next();
}

void settings_pages_draw() {
  if (!shown) return;
  ImGuiIO &io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
  char title[64];
  std::snprintf(title, sizeof title, "%s###vexo-settings", text("設定", "Settings"));
  bool open = true;
  if (!ImGui::Begin(title, &open,
                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                        ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::End();
    if (!open) close_pages(false);
    return;
  }
  key_box_clicked = false;
  s32 count = 0;
  const SheetPage *pages = sheet_pages(language, &count);
  if (last_page >= count) last_page = 0;
  float footer = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
  if (ImGui::BeginTabBar("pages")) {
    for (s32 i = 0; i < count; i++) {
      ImGuiTabItemFlags flags = select_last_page && i == last_page ? ImGuiTabItemFlags_SetSelected : 0;
      char tab[64];
      std::snprintf(tab, sizeof tab, "%s###page%d", text(pages[i].title_japanese, pages[i].title_english), i);
      ImVec2 tab_place = ImGui::GetCursorScreenPos();
      bool selected = ImGui::BeginTabItem(tab, nullptr, flags);
      ui_layout_add("tab", i, pages[i].title_english, selected);
      // What the tab's title needs, for the tests to compare the tab with.
      ui_layout_add("title", i, text(pages[i].title_japanese, pages[i].title_english), 0, &tab_place);
      if (!selected) continue;
      if (last_page != i) armed = nullptr;
      last_page = i;
      ImGui::BeginChild("rows", ImVec2(0, -footer));
      draw_page(pages[i]);
      ImGui::EndChild();
      ui_layout_add("page", i, pages[i].title_english, 0);
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  select_last_page = false;
  // A click anywhere but in a key box stops the waiting box.
  if (armed && !key_box_clicked && ImGui::IsMouseClicked(0)) armed = nullptr;
  bool ok = ImGui::Button("OK", ImVec2(ems(BUTTON_EMS), 0));
  ui_layout_add("button", 1, "OK", 0);
  ImGui::SameLine();
  bool cancel = ImGui::Button(text("キャンセル", "Cancel"), ImVec2(ems(BUTTON_EMS), 0));
  ui_layout_add("button", 2, "Cancel", 0);
  // Escape cancels the pages, unless it closed a list or ended the editing of a
  // box in this frame.
  bool escape_taken = escape_for_control || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  if (!browsing && !escape_taken && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) cancel = true;
  draw_folder_browser();
  escape_for_control = ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  ImGui::End();
  if (ok) close_pages(true);
  else if (cancel || !open) close_pages(false);
}
