// The Dear ImGui context of the SDL host: its SDL2 platform and SDL_Renderer
// back ends, a font with the Japanese glyphs found through fontconfig (the
// built-in font otherwise, which has the English ones), the routing of window
// events between the controls and the game, and the drawing over the picture.
#include "host/sdl/ui/ui.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/disk_drive.h"
#include "frontend/input_frame.h"
#include "host/sdl/keymap.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/ui/chooser.h"
#include "host/sdl/ui/font_ranges.h"
#include "host/sdl/ui/settings_pages.h"

static bool started = false;
static SDL_Renderer *attached = nullptr;
static const char *layout_file = nullptr;
static std::string layout_now, layout_written;
// Where the window's own mouse events put the pointer: the platform back end's
// reading of the global pointer can lag behind on X servers without raw input.
static bool mouse_inside = false;
static s32 mouse_x = 0, mouse_y = 0;
// The controls read a key as held or not once a frame: a key pressed and
// released between two frames (a quick tap on a busy machine, or a scripted
// one) would never be seen down. Such a release reaches them a frame later.
static bool pressed_this_frame[SDL_NUM_SCANCODES];
static std::vector<SDL_Event> late_releases;

// A font of the system that has hiragana and kanji, by fontconfig's choice for
// Japanese. A configuration of its own is loaded and released again.
static std::string japanese_font_file() {
  std::string found;
  FcConfig *config = FcInitLoadConfigAndFonts();
  if (!config) return found;
  if (FcPattern *pattern = FcNameParse((const FcChar8 *)":lang=ja")) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern *match = FcFontMatch(config, pattern, &result)) {
      FcChar8 *file = nullptr;
      FcCharSet *chars = nullptr;
      // The nearest match may be a font without the glyphs: it must have them.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
          FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch && FcCharSetHasChar(chars, 0x3042) &&
          FcCharSetHasChar(chars, 0x8A2D) && FcCharSetHasChar(chars, 0xFF8C))
        found = (const char *)file;
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return found;
}

static void load_fonts() {
  ImGuiIO &io = ImGui::GetIO();
  std::string file = japanese_font_file();
  ImFontConfig config;
  config.OversampleH = 1;
  config.PixelSnapH = true;
  if (!file.empty() &&
      io.Fonts->AddFontFromFileTTF(file.c_str(), 14.0f, &config, ui_font_glyph_ranges()))
    return;
  std::fprintf(stderr, "vexo: no font with Japanese letters found; the menus show English only\n");
  io.Fonts->AddFontDefault();
}

void ui_init(SDL_Window *window) {
  if (started) return;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;   // nothing of the controls is stored
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  ImGuiStyle &style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.ItemSpacing = ImVec2(6, 2);   // a whole menu fits the smallest window
  style.FramePadding = ImVec2(4, 2);
  load_fonts();
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  layout_file = std::getenv("VEXO_TEST_UI_LAYOUT");
  if (layout_file && !layout_file[0]) layout_file = nullptr;
  started = true;
}

void ui_detach_renderer() {
  if (attached) ImGui_ImplSDLRenderer_Shutdown();
  attached = nullptr;
}

void ui_attach_renderer(SDL_Renderer *renderer) {
  if (!started) return;
  ui_detach_renderer();
  if (renderer && ImGui_ImplSDLRenderer_Init(renderer)) attached = renderer;
}

void ui_shutdown() {
  if (!started) return;
  ui_detach_renderer();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  started = false;
}

bool ui_modal() { return started && (ui_menus_open() || settings_pages_visible()); }

static bool bar_or_menu_shows = false;
bool ui_showing() { return started && (bar_or_menu_shows || ui_modal()); }

static s32 joystick_index(SDL_JoystickID instance) {
  for (s32 i = 0; i < SDL_NumJoysticks() && i < INPUT_JOYSTICKS; i++)
    if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
  return -1;
}

// A key box of the settings pages takes the next key or joystick button.
static bool bind_key(const SDL_Event &e) {
  if (!settings_pages_visible() || !settings_pages_wants_key()) return false;
  if (e.type == SDL_KEYDOWN && !e.key.repeat) {
    if (s32 vk = sdl_scancode_to_vk(e.key.keysym.scancode)) settings_pages_key(vk);
    return true;
  }
  if (e.type == SDL_JOYBUTTONDOWN && e.jbutton.button < JOYSTICK_BUTTONS) {
    s32 index = joystick_index(e.jbutton.which);
    if (index >= 0) settings_pages_key(key_joystick_code(index, 4 + e.jbutton.button));
    return true;
  }
  // An axis binds a direction once it is pushed as far as the pads read one.
  u32 position = e.type == SDL_JOYAXISMOTION ? sdl_axis_to_position(e.jaxis.value) : 0x8000;
  if (e.type == SDL_JOYAXISMOTION && e.jaxis.axis < 2 && (position < JOYSTICK_LOW || position > JOYSTICK_HIGH)) {
    s32 index = joystick_index(e.jaxis.which);
    bool low = position < JOYSTICK_LOW;
    s32 input = e.jaxis.axis == 1 ? (low ? 0 : 1) : (low ? 2 : 3);
    if (index >= 0) settings_pages_key(key_joystick_code(index, input));
    return true;
  }
  return e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT;
}

// Window pixels, as the controls are drawn (the events carry the picture's
// logical coordinates in full screen).
static void track_mouse() {
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
  mouse_inside = true;
  mouse_x = x, mouse_y = y;
}

bool ui_event(const SDL_Event &e) {
  if (!started) return false;
  if (bind_key(e)) return true;
  // Escape closes the open menus.
  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE && ui_menus_escape()) return true;
  // In a menu, Enter chooses the item the arrow keys are on, as Space does.
  SDL_Event copy = e;
  if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && ui_menus_showing_items() &&
      (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)) {
    copy.key.keysym.scancode = SDL_SCANCODE_SPACE;
    copy.key.keysym.sym = SDLK_SPACE;
  }
  bool key_event = copy.type == SDL_KEYDOWN || copy.type == SDL_KEYUP;
  s32 scancode = key_event ? (s32)copy.key.keysym.scancode : -1;
  key_event = key_event && scancode >= 0 && scancode < SDL_NUM_SCANCODES;
  if (key_event && copy.type == SDL_KEYDOWN) {
    pressed_this_frame[scancode] = true;
    // Pressed again: a release still waiting would lift the key it now holds.
    std::erase_if(late_releases, [&](const SDL_Event &r) { return r.key.keysym.scancode == copy.key.keysym.scancode; });
  }
  if (key_event && copy.type == SDL_KEYUP && pressed_this_frame[scancode]) late_releases.push_back(copy);
  else ImGui_ImplSDL2_ProcessEvent(&copy);
  ImGuiIO &io = ImGui::GetIO();
  bool modal = ui_modal();
  switch (e.type) {
    case SDL_MOUSEMOTION:
      track_mouse();
      ui_menus_mouse(mouse_y, true);
      return false;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
        mouse_inside = false;
        ui_menus_mouse(0, false);
      }
      return false;
    case SDL_MOUSEBUTTONDOWN:
      track_mouse();
      if (modal) return true;
      if (e.button.button == SDL_BUTTON_RIGHT) {
        ui_menus_popup();
        return true;
      }
      return io.WantCaptureMouse;
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: return modal || io.WantCaptureMouse;
    case SDL_KEYDOWN:
      if (!e.key.repeat && (e.key.keysym.mod & KMOD_ALT) == 0 &&
          (e.key.keysym.sym == SDLK_F10 || (e.key.keysym.sym == SDLK_ESCAPE && sdl_full_screen && !modal))) {
        ui_menus_key();
        return true;
      }
      return modal;
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING: return modal;
  }
  return false;
}

void ui_layout_add(const char *kind, s32 id, const char *label, s32 checked, const ImVec2 *place) {
  // A window that opens is laid out once unseen, to learn its size, and may
  // move before it shows: only what is drawn is reported.
  if (!layout_file || ImGui::GetCurrentWindowRead()->Hidden) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  if (place) {
    b = ImVec2(place->x + ImGui::CalcTextSize(label).x + 8, place->y + ImGui::GetFrameHeight());
    a = *place;
  }
  char line[512];
  std::snprintf(line, sizeof line, "%s %d %d %d %d %d %d %s\n", kind, (int)id, (int)a.x, (int)a.y, (int)(b.x - a.x),
                (int)(b.y - a.y), (int)checked, label);
  layout_now += line;
}

static s32 room_width = 0, room_height = 0;

static void measure_room() {
  float w = 0, h = 0;
  if (bar_or_menu_shows || ui_modal()) {
    ui_menus_room(&w, &h);
    float dialog_w = 0, dialog_h = 0;
    if (chooser_visible()) chooser_room(&dialog_w, &dialog_h);
    else if (settings_pages_visible()) settings_pages_room(&dialog_w, &dialog_h);
    w = std::max(w, dialog_w);
    h = std::max(h, dialog_h);
  }
  room_width = (s32)std::ceil(w);
  room_height = (s32)std::ceil(h);
}

void ui_controls_room(s32 *width, s32 *height) {
  *width = started ? room_width : 0;
  *height = started ? room_height : 0;
}

static void write_layout() {
  if (!layout_file || layout_now == layout_written) return;
  std::string temporary = std::string(layout_file) + ".new";
  if (FILE *f = std::fopen(temporary.c_str(), "w")) {
    std::fputs(layout_now.c_str(), f);
    std::fclose(f);
    std::rename(temporary.c_str(), layout_file);
    layout_written = layout_now;
  }
}

void ui_render(SDL_Renderer *renderer) {
  if (!started || renderer != attached) return;
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  if (mouse_inside) ImGui::GetIO().MousePos = ImVec2((float)mouse_x, (float)mouse_y);
  ImGui::NewFrame();
  layout_now.clear();
  ui_menus_draw();
  if (settings_pages_visible()) settings_pages_draw();
  chooser_draw();
  ImGui::Render();
  // This frame has seen the keys pressed in it down: now they may go up.
  std::fill(std::begin(pressed_this_frame), std::end(pressed_this_frame), false);
  for (SDL_Event &release : late_releases) ImGui_ImplSDL2_ProcessEvent(&release);
  late_releases.clear();
  if (layout_file) {
    // The side the Disk System reads, for the tests of the side items.
    char line[64];
    std::snprintf(line, sizeof line, "drive 0 0 0 0 0 %d side\n", (int)disk_drive_selected_side());
    layout_now += line;
    // The window's size as the controls were laid out in it.
    ImVec2 size = ImGui::GetIO().DisplaySize;
    std::snprintf(line, sizeof line, "window 0 0 0 %d %d 0 size\n", (int)size.x, (int)size.y);
    layout_now += line;
  }
  write_layout();
  ImDrawData *data = ImGui::GetDrawData();
  bar_or_menu_shows = data && data->TotalVtxCount > 0;
  measure_room();
  // Text boxes get typed letters only while one has the focus.
  if (ImGui::GetIO().WantTextInput != (SDL_IsTextInputActive() == SDL_TRUE)) {
    if (ImGui::GetIO().WantTextInput) SDL_StartTextInput();
    else SDL_StopTextInput();
  }
  if (!bar_or_menu_shows) return;
  // The controls are drawn in window pixels, not in the picture's logical size.
  int logical_w = 0, logical_h = 0;
  SDL_RenderGetLogicalSize(renderer, &logical_w, &logical_h);
  SDL_RenderSetLogicalSize(renderer, 0, 0);
  SDL_RenderSetScale(renderer, 1.0f, 1.0f);
  SDL_RenderSetViewport(renderer, nullptr);
  ImGui_ImplSDLRenderer_RenderDrawData(data);
  if (logical_w > 0) SDL_RenderSetLogicalSize(renderer, logical_w, logical_h);
}
