// The window's controls at the smallest window sizes, under a virtual X server
// against the real vexo: with a Game Boy (160 x 144) and a Famicom
// picture (256 x 224) at 1x, in both languages, every menu item, the file chooser's list,
// name box and buttons, and every page tab, label and row of the settings
// pages are drawn inside the window at a usable size, and the window has its
// own size again once they are closed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sdl/program_support.h"
#include "support/test_host.h"

namespace {

struct Drawn {
  std::string kind, label;
  s32 id = 0, x = 0, y = 0, w = 0, h = 0, checked = 0;
};

std::vector<Drawn> drawn(const std::string &layout) {
  std::vector<Drawn> out;
  std::istringstream in(layout);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Drawn d;
    if (!(fields >> d.kind >> d.id >> d.x >> d.y >> d.w >> d.h >> d.checked)) continue;
    std::getline(fields >> std::ws, d.label);
    out.push_back(d);
  }
  return out;
}

const Drawn *find(const std::vector<Drawn> &all, const std::string &kind, s32 id) {
  for (const Drawn &d : all)
    if (d.kind == kind && d.id == id) return &d;
  return nullptr;
}

bool inside(const Drawn &d, s32 x, s32 y, s32 w, s32 h) {
  return d.x >= x && d.y >= y && d.x + d.w <= x + w && d.y + d.h <= y + h;
}

std::string where(const Drawn &d) {
  return d.kind + " " + std::to_string(d.id) + " '" + d.label + "' at " + std::to_string(d.x) + "," +
         std::to_string(d.y) + " " + std::to_string(d.w) + "x" + std::to_string(d.h);
}

// Every control of a layout lies inside the window; boxes that show a value
// are wide enough to read it.
void expect_all_inside(const std::string &name, const std::vector<Drawn> &all) {
  const Drawn *window = find(all, "window", 0);
  ASSERT_NE(window, nullptr) << name;
  for (const Drawn &d : all) {
    if (d.kind == "window" || d.kind == "drive" || d.kind == "title") continue;
    EXPECT_TRUE(inside(d, 0, 0, window->w, window->h))
        << name << ": " << where(d) << " outside the " << window->w << "x" << window->h << " window";
    bool box = d.kind == "number" || d.kind == "text" || d.kind == "key" || d.kind == "combo" ||
               d.kind == "track" || d.kind == "name";
    if (box) {
      EXPECT_GE(d.w, 60) << name << ": " << where(d) << " too narrow";
    }
  }
}

struct Fit {
  const char *image;
  s32 language, pages;
  s32 width, height;   // the window at 1x
};

void PrintTo(const Fit &fit, std::ostream *out) { *out << fit.image << " Language=" << fit.language; }

class SdlWindowFit : public testing::TestWithParam<Fit> {};

TEST_P(SdlWindowFit, menus_chooser_and_settings_pages_fit_a_1x_window_which_gets_its_size_back) {
  const Fit &fit = GetParam();
  std::string image = test_data_path(fit.image);
  ASSERT_FALSE(read_file(image).empty()) << "test data missing: " << image;
  std::string tabs;
  for (s32 i = 0; i < fit.pages; i++)
    tabs += " click tab " + std::to_string(i) + "; until_shown tab " + std::to_string(i) + " 1; snap page" +
            std::to_string(i) + ".txt;";
  // The File menu, the longest submenu (Settings > Frame Skip), the chooser of
  // Capture Screen, then each settings page; Cancel closes the pages.
  std::string steps =
      // A submenu opens when the pointer rests on its label, or else at a click.
      "submenu() { for i in 1 2 3; do xdotool mousemove --window $w $(at menu - $1); sleep 0.6;"
      " [ -n \"$(at item $2)\" ] && break; xdotool click 1; sleep 0.6; [ -n \"$(at item $2)\" ] && break; done;"
      " until_shown item $2; }\n"
      "snap start.txt; xdotool windowfocus --sync $w; f10 item 40026; until_shown item 40026; snap file.txt\n"
      "submenu Settings 40041; submenu Frame 40039; snap skip.txt; xdotool key Escape; until_gone item 40026\n"
      "f10 item 40026; until_shown item 40026; submenu Capture 40063; click item 40063; until_shown name 0;"
      " snap chooser.txt; xdotool key Escape; until_gone name 0\n"
      "settings;" + tabs + " click button 2; until_gone tab 0; snap end.txt\n";
  PagesRun run = run_pages("Language=" + std::to_string(fit.language) + "\nDisplayScreenSize=1\n", steps,
                           shell_quoted(image));
  ASSERT_EQ(run.status, 0) << "3: did not quit, 4: a control was not drawn\n" << run.out;
  auto layout = [&](const std::string &name) { return drawn(read_file(run.folder + "/" + name)); };

  auto first = layout("start.txt");
  const Drawn *start = find(first, "window", 0);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->w, fit.width);
  EXPECT_EQ(start->h, fit.height);

  for (const char *name : {"file.txt", "skip.txt", "chooser.txt"}) expect_all_inside(name, layout(name));
  auto chooser = layout("chooser.txt");
  for (const char *kind : {"list", "name"}) EXPECT_NE(find(chooser, kind, 0), nullptr) << kind;
  if (const Drawn *name = find(chooser, "name", 0)) {
    EXPECT_GE(name->w, 120) << "the typed name shows";
  }
  for (s32 button : {1, 2, 3}) EXPECT_NE(find(chooser, "button", button), nullptr) << button;

  for (s32 i = 0; i < fit.pages; i++) {
    std::string name = "page" + std::to_string(i) + ".txt";
    auto all = layout(name);
    expect_all_inside(name, all);
    const Drawn *page = find(all, "page", i);
    ASSERT_NE(page, nullptr) << name << " shows its page";
    for (const Drawn &d : all) {
      // A tab is as wide as its title.
      if (d.kind == "tab") {
        const Drawn *title = find(all, "title", d.id);
        ASSERT_NE(title, nullptr);
        EXPECT_GE(d.w, title->w) << name << ": " << where(d) << " cuts its title '" << title->label << "'";
      }
      // Every row is in the page's visible area, and no label reaches into the
      // control of its row.
      bool row = d.kind == "label" || d.kind == "check" || d.kind == "radio" || d.kind == "number" ||
                 d.kind == "text" || d.kind == "browse" || d.kind == "key" || d.kind == "combo" || d.kind == "track";
      if (row) {
        EXPECT_TRUE(inside(d, page->x, page->y, page->w, page->h)) << name << ": " << where(d);
      }
      if (d.kind != "label") continue;
      for (const Drawn &c : all) {
        if (c.kind != "label" && c.kind != "page" && c.id == d.id && c.y < d.y + d.h && d.y < c.y + c.h) {
          EXPECT_LE(d.x + d.w, c.x) << name << ": label " << where(d) << " overlaps " << where(c);
        }
      }
    }
  }
  auto end = layout("end.txt");
  EXPECT_EQ(find(end, "tab", 0), nullptr) << "the pages closed";
  const Drawn *after = find(end, "window", 0);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->w, fit.width) << "the window has its own size again";
  EXPECT_EQ(after->h, fit.height);
}

INSTANTIATE_TEST_SUITE_P(GameBoyAndFamicom, SdlWindowFit,
                         testing::Values(Fit{"gb/homebrew/brickster.gbc", 0, 9, 160, 144},
                                         Fit{"gb/homebrew/brickster.gbc", 1, 7, 160, 144},
                                         Fit{"nes/homebrew/thwaite.nes", 0, 9, 256, 224},
                                         Fit{"nes/homebrew/thwaite.nes", 1, 7, 256, 224}),
                         [](const testing::TestParamInfo<Fit> &info) {
                           return std::string(info.param.image[0] == 'g' ? "gameboy" : "famicom") +
                                  (info.param.language ? "_english" : "_japanese");
                         });

}  // namespace
