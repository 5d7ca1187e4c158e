// The menu bar and the right-click popup of the SDL window, drawn from the
// core's menu trees in the language of the settings: check marks from the
// radio groups, greyed items, the CD drives and Disk System sides listed at
// run time. A chosen command runs through the core; what it leaves to the
// host (a file to choose, the settings pages, a link) is done here.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "frontend/disk_drive.h"
#include "frontend/host.h"
#include "frontend/menu_logic.h"
#include "frontend/settings.h"
#include "host/posix/cdrom.h"
#include "host/posix/link.h"
#include "host/sdl/ui/chooser.h"
#include "host/sdl/ui/settings_pages.h"
#include "host/sdl/ui/ui.h"

static bool pinned = false;          // F10 (or Escape in full screen) opened the bar
static bool open_first = false;      // and its first menu opens in the next frame
static bool close_all = false;
static bool popup_wanted = false;
static bool mouse_near_top = false;
static s32 mouse_y = -1;
static s32 chosen = 0;               // the command chosen in the last frame
static bool any_menu_open = false;   // a menu of the bar or the popup was open in the last frame
static bool bar_menu_open = false;   // a menu of the bar was
static u8 disabled[128];            // greyed by host_menu_enable: commands 40000..40127
static const char *POPUP_ID = "##vexo-popup";
static float bar_room = 0;           // the width the bar's menus took in the last frame (0: no bar)
static std::map<std::string, ImVec2> submenu_place;   // test hook: where each submenu label was

static u8 *disabled_flag(s32 command) {
  if (command >= 40000 && command < 40128) return &disabled[command - 40000];
  return nullptr;
}

void host_menu_enable(s32 id, s32 on) {
  if (u8 *flag = disabled_flag(id)) *flag = on ? 0 : 1;
}
void host_menu_check(s32, s32) {}   // the check marks follow the active settings when drawn

// The lists built at run time: the CD drives and the sides of the image in the drive.
void host_menus_reload(s32) {
  menu_set_cd_drive_count(cdrom_drive_count());
  s32 sides = disk_drive_side_count();
  menu_set_disk_side_count(sides);
  host_menu_enable(CMD_ID_DISK_SAVE, 0);
  host_menu_enable(CMD_ID_DISK_FREE, sides > 0);
}
void host_destroy_menus() {}

static s32 language() { return settings_active[SLOT_LANGUAGE] == 1 ? 1 : 0; }

static bool is_checked(s32 command) {
  for (s32 group = 0; group < RADIO_GROUPS; group++)
    if (menu_radio_holds(group, command)) return menu_radio_checked(group, settings_active) == command;
  return false;
}

static void item(s32 command, const char *label, const char *english, bool grayed) {
  char text[160];
  menu_label_text(label, text, sizeof text);
  std::string id = std::string(text) + "##" + std::to_string(command);
  u8 *flag = disabled_flag(command);
  bool enabled = !grayed && !(flag && *flag);
  bool checked = is_checked(command);
  if (ImGui::MenuItem(id.c_str(), nullptr, checked, enabled)) chosen = command;
  char plain[160];
  menu_label_text(english, plain, sizeof plain);
  ui_layout_add("item", command, plain, checked);
}

static void dynamic_items(s32 before) {
  if (before == CMD_ID_CD_NONE) {
    s32 count = cdrom_drive_count();
    for (s32 i = 0; i < count && i < MENU_CD_DRIVES; i++) {
      const char *name = cdrom_drive_name(i);
      item(CMD_ID_CD_FIRST + i, name && name[0] ? name : "?", name && name[0] ? name : "?", false);
    }
  } else if (before == CMD_ID_DISK_EJECT) {
    s32 sides = disk_drive_side_count();
    for (s32 k = 0; k < sides && k < MENU_DISK_SIDES; k++) {
      char label[32];
      menu_disk_side_label(k, label, sizeof label);
      item(CMD_ID_SIDE_FIRST + k, label, label, false);
    }
  }
}

// The items of one menu up to its end; submenus open on hover or click.
static void draw_items(const MenuNode *tree, const MenuNode *node) {
  for (; node->kind != MENU_END; node = menu_node_next(node)) {
    if (node->kind == MENU_SEPARATOR) {
      ImGui::Separator();
    } else if (node->kind == MENU_ITEM) {
      dynamic_items(node->command);
      item(node->command, menu_node_label(node, language()), menu_node_label(node, 1), node->grayed);
    } else {
      char text[160], plain[160];
      menu_label_text(menu_node_label(node, language()), text, sizeof text);
      menu_label_text(menu_node_label(node, 1), plain, sizeof plain);
      std::string id = std::string(text) + "##menu" + std::to_string(node - tree);
      if (open_first && node == tree) ImGui::OpenPopup(id.c_str());
      // An open submenu's label is no longer the last item: the place it had
      // while closed is reported.
      ImVec2 at = ImGui::GetCursorScreenPos();
      bool open = ImGui::BeginMenu(id.c_str());
      if (!open) submenu_place[id] = at;
      ui_layout_add("menu", (s32)(node - tree), plain, 0, open ? &submenu_place[id] : nullptr);
      if (open) {
        any_menu_open = true;
        draw_items(tree, node + 1);
        ImGui::EndMenu();
      }
    }
  }
}

// The chooser and the settings pages are modal, as the Windows dialogs are:
// while one is open the bar and the popup neither open nor run commands (a
// command would begin an edit of the settings and throw away the pages' one).
static bool dialog_open() { return chooser_visible() || settings_pages_visible(); }

bool ui_menus_open() { return any_menu_open || popup_wanted || open_first || chooser_visible(); }

void ui_menus_key() {
  if (dialog_open()) return;
  if (any_menu_open || pinned) {
    close_all = true;
    pinned = false;
    return;
  }
  pinned = true;
  open_first = true;
}

bool ui_menus_showing_items() { return any_menu_open; }

// A submenu closed alone would open again at once under a resting mouse: Escape
// closes the menus.
bool ui_menus_escape() {
  if (!any_menu_open) return false;
  close_all = true;
  pinned = false;
  return true;
}

void ui_menus_popup() { popup_wanted = !dialog_open(); }

void ui_menus_mouse(s32 y, bool inside) {
  mouse_y = inside ? y : -1;
}

static void run_link(const char *mode) {
  if (posix_link_start(mode) == 0) return;
  if (language() == 1) host_message_box("No link was made", "Net", HOST_MB_OK | HOST_MB_ICONERROR);
  else host_message_box("接続できませんでした", "通信", HOST_MB_OK | HOST_MB_ICONERROR);
}

// What the core leaves to the host after a command.
static void carry_out(s32 request) {
  switch (request) {
    case MENU_CHOOSE_OPEN:
    case MENU_CHOOSE_DISK:
    case MENU_CHOOSE_RAW:
    case MENU_CHOOSE_WAV:
    case MENU_CHOOSE_BMP: chooser_open(request); break;
    case MENU_SHOW_SETTINGS: settings_pages_open(); break;
    case MENU_LINK_LOCAL: run_link("local"); break;
    case MENU_LINK_SERVER: run_link("server"); break;
    case MENU_LINK_CLIENT: run_link("client"); break;
    case MENU_LINK_DISCONNECT: posix_link_disconnect(); break;
  }
}

void ui_run_pending() {
  s32 command = chosen;
  chosen = 0;
  if (command && !dialog_open()) carry_out(menu_run_command(command));
  chooser_run_pending();
}

// The room of the bar and of the open menus: each menu at its whole size (a
// menu is cut to the window when it has less), the first where it opened and
// each submenu beside the one before it. Submenus move up to fit, so only
// their height counts.
void ui_menus_room(float *width, float *height) {
  *width = bar_room;
  *height = bar_room > 0 ? ImGui::GetFrameHeight() : 0;
  if (dialog_open()) return;   // the dialogs' own lists
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImGuiContext &g = *ImGui::GetCurrentContext();
  ImVec2 margin(style.DisplaySafeAreaPadding.x * 2 + 2, style.DisplaySafeAreaPadding.y * 2 + 2);
  float right = 0;
  for (int i = 0; i < g.OpenPopupStack.Size; i++) {
    const ImGuiWindow *menu = g.OpenPopupStack[i].Window;
    if (!menu || !menu->Active) continue;
    ImVec2 whole(menu->ContentSizeIdeal.x + style.WindowPadding.x * 2, menu->ContentSizeIdeal.y + style.WindowPadding.y * 2);
    if (right == 0) {
      right = menu->Pos.x;
      *height = std::max(*height, menu->Pos.y + whole.y + margin.y);
    }
    right += whole.x;
    *height = std::max(*height, whole.y + margin.y);
  }
  if (right > 0) *width = std::max(*width, right + margin.x);
}

void ui_menus_draw() {
  bool was_open = bar_menu_open;
  any_menu_open = false;
  if (close_all) {
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
    close_all = false;
  }

  bool dialog = dialog_open();
  if (dialog) pinned = open_first = popup_wanted = false;
  bar_room = 0;
  float bar_height = ImGui::GetFrameHeight();
  mouse_near_top = mouse_y >= 0 && mouse_y < (s32)bar_height + 8;
  if ((pinned || mouse_near_top || was_open) && !dialog && ImGui::BeginMainMenuBar()) {
    draw_items(menu_tree(MENU_TREE_BAR), menu_tree(MENU_TREE_BAR));
    bar_room = ImGui::GetCursorPosX() + ImGui::GetStyle().ItemSpacing.x;
    ImGui::EndMainMenuBar();
  }
  // (The bar stays while one of its menus is open; the popup shows without it,
  // since a bar appearing would take the focus and close the popup.)
  bar_menu_open = any_menu_open;
  open_first = false;
  // Not in the frame of the click itself, which closes the popups the mouse is not over.
  if (popup_wanted && !ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
    ImGui::OpenPopup(POPUP_ID);
    popup_wanted = false;
  }
  if (!dialog && ImGui::BeginPopup(POPUP_ID)) {
    any_menu_open = true;
    const MenuNode *tree = menu_tree(MENU_TREE_POPUP);
    draw_items(tree, tree + 1);   // the items of "Main"
    ImGui::EndPopup();
  }
  // The bar opened by a key goes away with its menus (not in the frames where
  // the keys move from one of its menus to the next).
  static s32 frames_closed = 0;
  frames_closed = any_menu_open ? 0 : frames_closed + 1;
  if (pinned && frames_closed > 3) pinned = false;
}
