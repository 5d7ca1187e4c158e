// Real programs from the test data: the 65816 instruction tests and the bank
// tests print PASS / FAIL rows; after a bounded run their screens must show
// the same text as the expected screens. The text is compared as a mask of
// lit pixels, so the frame writer's colour scaling does not matter.
//
// Where this design differs from the chip on purpose, a program's screen is
// compared only above the row where the difference shows:
// - WDM is one byte long here (the byte after it runs as an opcode); the
//   miscellaneous test checks it as two bytes, from its WDM row on.
// - RDNMI ($4210) reads bits 4-6 from the register image, where the chip
//   has open bus; the push/pull test's PLP case takes V from a BIT of that
//   register, from its PLP row on.
#include <algorithm>
#include <filesystem>

#include "frontend/frontend.h"
#include "frontend/launch.h"
#include "sfc_test_support.h"
#include "support/reference.h"
#include "support/test_host.h"

namespace {

struct Program {
  std::string path;
  std::string name;
};
void PrintTo(const Program &program, std::ostream *out) { *out << program.name; }

std::vector<Program> programs() {
  std::vector<Program> list;
  for (const char *folder : {"snes/cputest-65816", "snes/ppu"}) {
    std::string path = sfc_testdata(folder);
    if (!std::filesystem::is_directory(path)) continue;
    for (const auto &entry : std::filesystem::directory_iterator(path)) {
      std::string stem = entry.path().stem().string();
      bool wanted = std::string(folder) == "snes/ppu" ? stem.rfind("BANK", 0) == 0 : true;
      if (entry.path().extension() == ".sfc" && wanted) list.push_back({entry.path().string(), stem});
    }
  }
  std::sort(list.begin(), list.end(), [](const Program &a, const Program &b) { return a.name < b.name; });
  return list;
}

// The first picture row from which a program's screen is not compared
// (the rules above); the whole screen otherwise.
int compared_rows(const std::string &name) {
  if (name == "CPUMSC") return 63;   // the WDM row
  if (name == "CPUPHL") return 31;   // the PLP page, from its heading on
  return 224;
}

bool lit(u32 rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) > 300; }

struct SfcPrograms : ::testing::TestWithParam<Program> {
  std::string dir;
  void SetUp() override {
    test_host_reset();
    dir = test_temp_dir();
  }
  void TearDown() override { sfc_close(); }
};

}  // namespace

TEST(SfcProgramsFolder, holds_the_instruction_and_bank_tests) {
  EXPECT_GE(programs().size(), 28u) << "test data missing under " << sfc_testdata("snes");
}

TEST_P(SfcPrograms, screen_shows_the_expected_text) {
  const Program &program = GetParam();
  // A copy, so that nothing is ever written beside the test data.
  std::string copy = dir + "/" + program.name + ".smc";
  std::filesystem::copy_file(program.path, copy);
  LaunchRecord *launch = frontend_build_launch_record(copy.c_str());
  launch->flags = LAUNCH_WRITABLE;
  frontend_copy_launch_record(&current_launch, launch);
  frontend_system_type = SYSTEM_SFC;
  ASSERT_EQ(sfc_open(), 0);
  test_host.quit_after_frames = 240;
  frontend_command = 0;
  sfc_run();
  ASSERT_GE(test_host.frames, 240);

  std::string png_path = program.path.substr(0, program.path.size() - 4) + ".png";
  Picture expected;
  ASSERT_TRUE(png_decode(test_read_file(png_path), expected)) << png_path;

  const FrameTarget &t = test_host.target;
  ASSERT_EQ(t.bits_per_pixel, 32);
  s32 width = std::min(t.width, 256), height = std::min(t.height, (s32)sfc_frame_height);
  s32 left = (t.width - width) / 2, top = (t.height - height) / 2;
  s32 rows = std::min({height, expected.height, compared_rows(program.name)});
  s32 differing = 0, first_row = -1;
  for (s32 y = 0; y < rows; y++)
    for (s32 x = 0; x < std::min(width, expected.width); x++) {
      const u8 *p = test_host.surface.data() + (size_t)(y + top) * (size_t)t.pitch + (size_t)(x + left) * 4;
      u32 got = (u32)(p[0] | p[1] << 8 | p[2] << 16);
      if (lit(got) != lit(expected.pixels[(size_t)y * (size_t)expected.width + (size_t)x])) {
        differing++;
        if (first_row < 0) first_row = y;
      }
    }
  EXPECT_EQ(differing, 0) << program.name << ": first differing row " << first_row;
}

INSTANTIATE_TEST_SUITE_P(Snes, SfcPrograms, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<Program> &info) { return info.param.name; });

// A homebrew HiROM game whose image is trimmed (not whole 8 KB units): it
// boots and plays like its references, with the ship moved up and down and
// firing (enemy columns shot through, the game lost and started again).
TEST(SfcHomebrew, trimmed_hirom_game_plays_like_its_references) {
  test_host_reset();
  std::string dir = test_temp_dir();
  std::string source = sfc_testdata("snes/homebrew/horizontal-shooter.sfc");
  ASSERT_TRUE(std::filesystem::exists(source)) << "test data missing: " << source;
  std::string copy = dir + "/shooter.smc";
  std::filesystem::copy_file(source, copy);
  LaunchRecord *launch = frontend_build_launch_record(copy.c_str());
  frontend_copy_launch_record(&current_launch, launch);
  frontend_system_type = SYSTEM_SFC;
  ASSERT_EQ(sfc_open(), 0);
  EXPECT_EQ(sfc_map_kind, SFC_MAP_HIROM);
  const s32 frames = 760;
  for (s32 f = 0; f < frames; f++) {
    InputRecord r{};
    s32 phase = f % 120;
    if (phase % 60 < 20) r.pad[0] = phase < 60 ? PAD_UP : PAD_DOWN;
    if ((f / 6) % 2) r.pad[0] |= PAD_B1 | PAD_B2 | PAD_B3 | PAD_B4;
    if (f % 600 >= 590) r.pad[0] = PAD_RUN;
    test_host.script.push_back(r);
  }
  // It plays no sound: its digest is of silence.
  ReferenceFrames references{"tests/sfc/references", "horizontal-shooter", {75, 225, 300, 750}, false};
  test_host.keep_samples = true;
  test_host.on_frame = [&](s32 frame) { references.on_frame(frame); };
  test_host.quit_after_frames = frames;
  frontend_command = 0;
  sfc_run();
  std::string failures = references.check(test_host.samples);
  EXPECT_TRUE(failures.empty()) << failures;
  sfc_close();
}
