// The in-window file chooser. Open starts in the remembered OpenFilePath
// folder (the folder a file was opened from is remembered), Disk System Open
// there too, and the save requests in MediaFilePath. Folders come first; a
// double click or Enter opens a folder or chooses a file; Up / Down move
// through the list; Escape or Cancel closes it without a choice. A saved name
// gets the request's extension when it has none, and an existing file is only
// replaced after a second confirmation.
#include "host/sdl/ui/chooser.h"

#include <dirent.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/helpers.h"
#include "frontend/menu_logic.h"
#include "frontend/settings.h"
#include "host/sdl/ui/ui.h"

namespace {

struct Entry {
  std::string name;
  bool folder;
};

// Also selects the file filter, the start folder and the title, so it must be set before any of
// them is asked for.
s32 request = 0;                 // 0: closed, else a MENU_CHOOSE_* request
bool focus_name = false;
std::string folder;
std::vector<Entry> entries;
// Index into entries, -1 for none; it is reset whenever the list is rebuilt.
s32 selected = -1;
char name_field[PATH_CAPACITY];
std::string error;
std::string confirm_replace;     // the name waiting for Yes
s32 pending_request = 0;         // chosen this frame, handed over after it
std::string pending_name, pending_folder;

bool english() { return settings_active[SLOT_LANGUAGE] == 1; }
const char *say(const char *japanese, const char *english_text) { return english() ? english_text : japanese; }
bool saving() { return request == MENU_CHOOSE_RAW || request == MENU_CHOOSE_WAV || request == MENU_CHOOSE_BMP; }

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_folder(const std::string &path) {
  struct stat s;
  return !path.empty() && stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool exists(const std::string &path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

// An absolute name replaces the base, which lets a full path be typed in the name box. The root is
// handled apart to avoid a double slash.
std::string joined(const std::string &base, const std::string &name) {
  if (!name.empty() && name[0] == '/') return name;
  return base == "/" ? "/" + name : base + "/" + name;
}

// The folder without "." and ".." steps and trailing slashes.
std::string tidy(const std::string &path) {
  // Works on the text alone, without looking at the disk: "/home/a/../b/" leaves the parts home
  // and b and gives "/home/b". A ".." at the root is dropped, and an empty path gives "/".
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string &p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The folder changes even when it cannot be opened; the list is then empty with an error shown,
// and Up still leads out.
void list_folder(const std::string &path) {
  folder = tidy(path);
  entries.clear();
  selected = -1;
  error.clear();
  DIR *dir = opendir(folder.c_str());
  if (!dir) {
    error = say("フォルダを開けません", "The folder cannot be read");
    return;
  }
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    // Skips hidden names along with "." and "..".
    if (name.empty() || name[0] == '.') continue;
    bool sub = is_folder(joined(folder, name));
    // Folders are listed whatever the request; files only when they suit it.
    if (sub || menu_choose_shows(request, name.c_str())) entries.push_back({name, sub});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
    if (a.folder != b.folder) return a.folder;
    return text_compare_nocase(a.name.c_str(), b.name.c_str()) < 0;
  });
}

// Falls back to the working directory when the remembered folder is gone, and to "/" when that is
// unknown too.
std::string start_folder() {
  const char *remembered = saving() ? setting_paths[PATH_MEDIA_FILE] : setting_paths[PATH_OPEN_FILE];
  char here[PATH_CAPACITY];
  bool have_here = getcwd(here, sizeof here) != nullptr;
  // A folder named relative to where the program runs is listed from there.
  if (is_folder(remembered)) return remembered[0] == '/' || !have_here ? remembered : joined(here, remembered);
  return have_here ? here : "/";
}

void close() {
  request = 0;
  entries.clear();
  confirm_replace.clear();
}

void choose(const std::string &path) {
  // A path of exactly PATH_CAPACITY bytes is refused as well, since the ending zero needs room.
  // The chooser stays open with the error.
  if (path.size() >= (size_t)PATH_CAPACITY) {
    error = say("名前が長すぎます", "The name is too long");
    return;
  }
  // Copied before close(), which zeroes the request and clears confirm_replace; path may refer to
  // that very string.
  pending_request = request;
  pending_name = path;
  pending_folder = folder;
  close();
}

// Enter, a double click or the button: a folder is opened, a file chosen.
void accept(const std::string &typed) {
  if (typed.empty()) return;
  std::string path = joined(folder, typed);
  if (is_folder(path)) {
    list_folder(path);
    // The typed name belonged to the folder just left, so the box is emptied and focused for the
    // next one.
    name_field[0] = 0;
    focus_name = true;
    return;
  }
  if (!saving()) {
    if (!exists(path)) {
      error = say("ファイルがありません", "There is no such file");
      return;
    }
    choose(path);
    return;
  }
  std::string extension = text_extension(path.c_str());
  // Added before the existence check, so that the question concerns the file that will really be
  // written.
  if (extension.empty()) path += std::string(".") + menu_choose_extension(request);
  // The first attempt on an existing file only stores its path. Accepting the same path again
  // counts as Yes, while another existing name asks anew.
  if (exists(path) && confirm_replace != path) {
    confirm_replace = path;
    return;
  }
  choose(path);
}

void select(s32 index) {
  if (entries.empty()) return;
  // Clamping lets callers step past either end: one below the first entry stays on the first.
  selected = std::clamp(index, 0, (s32)entries.size() - 1);
  text_copy_bounded(name_field, entries[(size_t)selected].name.c_str(), PATH_CAPACITY - 1);
}

// Up and Down in the name box walk the list and put the name in the box.
int name_callback(ImGuiInputTextCallbackData *data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackHistory || entries.empty()) return 0;
  // With nothing selected, Up and Down both land on the first entry, as -1 + 1 is 0.
  select(data->EventKey == ImGuiKey_UpArrow ? (selected < 0 ? 0 : selected - 1) : selected + 1);
  // ImGui edits its own copy of the text while the box is active, so the new name must go in
  // through data; writing name_field alone would not show.
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, name_field);
  return 0;
}

const char *title() {
  switch (request) {
    case MENU_CHOOSE_DISK: return say("ディスクシステム - 開く", "Disk System - Open");
    case MENU_CHOOSE_RAW: return say("録音 - 生形式", "Record Sound - Raw Data");
    case MENU_CHOOSE_WAV: return say("録音 - WAV 形式", "Record Sound - WAV Format");
    case MENU_CHOOSE_BMP: return say("画面保存 - BMP 形式", "Capture Screen - BMP Format");
  }
  return say("開く", "Open");
}

}  // namespace

void chooser_open(s32 kind) {
  // Set first, because start_folder() and list_folder() both read it.
  request = kind;
  list_folder(start_folder());
  name_field[0] = 0;
  confirm_replace.clear();
  focus_name = true;
}

bool chooser_visible() { return request != 0; }

// Room for long names in the list and the name box, and a page of entries.
void chooser_room(float *width, float *height) {
  *width = 640;
  *height = 480;
}

void chooser_draw() {
  if (!request) return;
  ImGuiIO &io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  std::string window_id = std::string(title()) + "###vexo-chooser";
  ImGui::Begin(window_id.c_str(), nullptr,
               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings);
  if (ImGui::Button(say("上へ", "Up"))) list_folder(folder + "/..");
  ui_layout_add("button", 1, "Up", 0);
  ImGui::SameLine();
  ImGui::TextUnformatted(folder.c_str());

  float below = ImGui::GetFrameHeightWithSpacing() * (confirm_replace.empty() && error.empty() ? 2 : 3);
  ImGui::BeginChild("##entries", ImVec2(0, -below), true);
  std::string open_entry;
  for (size_t i = 0; i < entries.size(); i++) {
    const Entry &e = entries[i];
    std::string label = e.folder ? "[" + e.name + "]" : e.name;
    label += "##entry" + std::to_string(i);
    if (ImGui::Selectable(label.c_str(), selected == (s32)i, ImGuiSelectableFlags_AllowDoubleClick)) {
      select((s32)i);
      if (ImGui::IsMouseDoubleClicked(0)) open_entry = e.name;
    }
    ui_layout_add(e.folder ? "folder" : "file", (s32)i, e.name.c_str(), selected == (s32)i);
    if (selected == (s32)i && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
  }
  ImGui::EndChild();
  ui_layout_add("list", 0, "entries", 0);

  if (!error.empty()) ImGui::TextUnformatted(error.c_str());
  if (!confirm_replace.empty()) {
    ImGui::TextUnformatted(say("上書きしますか？", "Replace the file?"));
    ImGui::SameLine();
    if (ImGui::Button(say("はい", "Yes"))) choose(confirm_replace);
    ImGui::SameLine();
    if (ImGui::Button(say("いいえ", "No"))) confirm_replace.clear();
  }
  if (!request) {   // chosen just now
    ImGui::End();
    return;
  }
  ImGui::TextUnformatted(say("ファイル名", "File name"));
  ImGui::SameLine();
  float button_width = ImGui::CalcTextSize(say("キャンセル", "Cancel")).x + ImGui::CalcTextSize("Open").x + 48;
  ImGui::SetNextItemWidth(-button_width);
  if (focus_name) ImGui::SetKeyboardFocusHere();
  focus_name = false;
  bool entered = ImGui::InputText("##name", name_field, sizeof name_field,
                                  ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackHistory,
                                  name_callback);
  ui_layout_add("name", 0, name_field, 0);
  ImGui::SameLine();
  bool pressed = ImGui::Button(saving() ? say("保存", "Save") : say("開く", "Open"));
  ui_layout_add("button", 2, "OK", 0);
  ImGui::SameLine();
  bool cancelled = ImGui::Button(say("キャンセル", "Cancel"));
  ui_layout_add("button", 3, "Cancel", 0);
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) cancelled = true;
  if (entered) focus_name = true;
  ImGui::End();
  if (cancelled) close();
  else if (!open_entry.empty()) accept(open_entry);
  else if (entered || pressed) accept(name_field);
}

void chooser_run_pending() {
  s32 kind = pending_request;
  // Cleared before the handler runs, so a choice is handed over once even if the handler leads
  // back here. A handler may open the chooser again, as that leaves the pending strings alone.
  pending_request = 0;
  if (!kind) return;
  if (kind == MENU_CHOOSE_OPEN) menu_open_chosen(pending_name.c_str(), pending_folder.c_str());
  else if (kind == MENU_CHOOSE_DISK) menu_disk_chosen(pending_name.c_str());
  else menu_media_chosen(kind, pending_name.c_str());
}
