// A state saved from a run, loaded into a fresh run of the same image after its
// first frame and run on, must give the run it was saved from: the pictures and
// sound that follow the load are those of a straight run, and a state saved at
// the end is the straight run's state byte for byte. One table over every
// system, with the outside programs and small built images.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/sound.h"
#include "fc/fc_test_support.h"
#include "pce/pce_fixture.h"
#include "test_host.h"

namespace {

// Pad buttons: 1 B1, 2 B2, 4 SELECT, 8 RUN, 10 UP, 20 DOWN, 40 LEFT, 80 RIGHT.
// RUN a few times to pass title screens, then a changing mix of the others.
u32 pads_at(s32 frame) {
  if ((frame >= 20 && frame < 24) || (frame >= 60 && frame < 64) || (frame >= 100 && frame < 104)) return 0x08;
  if (frame < 110) return 0;
  static const u32 mixes[] = {0x01, 0x80, 0x81, 0x02, 0x40, 0x10, 0x20, 0x41, 0x00, 0x11};
  return mixes[(frame / 7) % 10];
}

struct RunOutput {
  std::vector<u64> pictures;               // one per presented frame
  std::vector<std::vector<s16>> sounds;    // the samples pushed with each frame
  std::vector<std::string> messages;
};

u64 hash_bytes(const std::vector<u8> &bytes) {
  u64 hash = 1469598103934665603ull;
  for (u8 b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

struct Row {
  const char *name;
  std::function<std::string(const std::string &dir)> image;   // the file to open ("" = the built-in games)
  std::vector<std::pair<const char *, s32>> settings;
  // The built-in games' state is a replay of the running game, which starts
  // that game over when loaded: only the files are compared.
  bool replay = false;
};

// Runs the image for `frames` host frames with the pads from pads_at(first_pad + frame).
// The state `state_in` is loaded once the first frame was shown; `state_out`
// is saved after the last frame.
RunOutput run(const Row &row, const std::string &image, s32 frames, s32 first_pad, const std::string &state_in,
              const std::string &state_out) {
  test_host_reset();
  test_host.settings_exist = true;
  test_host.settings_ints["DisplayFrameSkip"] = 0;
  test_host.settings_ints["DisplayAutoFrameSkip"] = 0;
  for (auto [name, value] : row.settings) test_host.settings_ints[name] = value;
  for (s32 k = 0; k < frames + 2; k++) {
    InputRecord record = {};
    record.pad[0] = pads_at(first_pad + k);
    test_host.script.push_back(record);
  }
  test_host.keep_samples = true;
  RunOutput out;
  size_t sample_mark = 0;
  bool saved = false;
  test_host.on_frame = [&](s32 frame) {
    if (osd_message && osd_message_frames == 100) out.messages.push_back(osd_message);
    if (frame > 0 && frame <= frames) {
      // What the previous frame showed and played.
      out.pictures.push_back(hash_bytes(test_host.surface));
      out.sounds.emplace_back(test_host.samples.begin() + (long)sample_mark, test_host.samples.end());
      sample_mark = test_host.samples.size();
    }
    if (frame == 0 && !state_in.empty()) {
      EXPECT_EQ(frontend_post_load_state(state_in.c_str()), 0);
    }
    if (frame == frames - 1 && !state_out.empty()) saved = frontend_post_save_state(state_out.c_str()) == 0;
    if (frame >= frames && (saved || state_out.empty())) frontend_post_quit();
  };
  EXPECT_EQ(app_main(image.c_str()), 0);
  EXPECT_TRUE(state_out.empty() || saved);
  return out;
}

std::string first_difference(const std::vector<u8> &a, const std::vector<u8> &b) {
  size_t n = std::min(a.size(), b.size());
  std::string list;
  s32 count = 0;
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) {
      if (count < 8) list += " " + std::to_string(i) + ":" + std::to_string(a[i]) + "/" + std::to_string(b[i]);
      count++;
    }
  if (a.size() != b.size()) list += " sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  return std::to_string(count) + " bytes differ (offset:straight/loaded)" + list;
}

std::string testdata(const char *relative) { return test_data_path(relative); }

std::string write_image(const std::string &dir, const char *name, const std::vector<u8> &bytes) {
  std::string path = dir + "/" + name;
  EXPECT_TRUE(test_write_file(path, bytes));
  return path;
}

// A mapper 24 program: a line IRQ counted at $21, and after about 180 frames
// of waiting both pulses and the sawtooth of the expansion sound turned on
// (so that a fresh machine has not yet set what the state holds).
std::vector<u8> vrc6_sound_image() {
  FcImage image(24, 4, 4);
  image.program({0x78, 0xA9, 0xF0, 0x8D, 0x00, 0xF0, 0xA9, 0x03, 0x8D, 0x01, 0xF0, 0x58, 0xA9, 0x10, 0x85, 0x22,
                 0xA2, 0x00, 0xA0, 0x00, 0x88, 0xD0, 0xFD, 0xCA, 0xD0, 0xF8, 0xC6, 0x22, 0xD0, 0xF2, 0xA9, 0x0F,
                 0x8D, 0x00, 0x90, 0xA9, 0x80, 0x8D, 0x01, 0x90, 0xA9, 0x00, 0x8D, 0x02, 0x90, 0xA9, 0x2A, 0x8D,
                 0x00, 0xB0, 0xA9, 0x40, 0x8D, 0x01, 0xB0, 0xA9, 0x01, 0x8D, 0x02, 0xB0, 0xE6, 0x20, 0x4C, 0x3C,
                 0xC0},
                4);
  const u8 handler[] = {0xE6, 0x21, 0x8D, 0x02, 0xF0, 0x40};
  for (size_t i = 0; i < sizeof handler; i++) image.prg(3, 0x1000 + (int)i) = handler[i];
  image.prg(3, 0x3FFE) = 0x00;
  image.prg(3, 0x3FFF) = 0xD0;
  return image.bytes;
}

// A mapper 19 program: after about 180 frames of waiting, 64 bytes of wave
// data and channel 7's registers written to the sound RAM, which then plays.
std::vector<u8> n163_sound_image() {
  FcImage image(19, 4, 4);
  image.program({0x78, 0xA9, 0x10, 0x85, 0x22, 0xA2, 0x00, 0xA0, 0x00, 0x88, 0xD0, 0xFD, 0xCA, 0xD0, 0xF8, 0xC6,
                 0x22, 0xD0, 0xF2, 0xA9, 0x80, 0x8D, 0x00, 0xF8, 0xA2, 0x40, 0x8A, 0x8D, 0x00, 0x48, 0xCA, 0xD0,
                 0xF9, 0xA9, 0xF8, 0x8D, 0x00, 0xF8, 0xA9, 0x00, 0x8D, 0x00, 0x48, 0xA9, 0x00, 0x8D, 0x00, 0x48,
                 0xA9, 0x40, 0x8D, 0x00, 0x48, 0xA9, 0x00, 0x8D, 0x00, 0x48, 0xA9, 0xE1, 0x8D, 0x00, 0x48, 0xA9,
                 0x00, 0x8D, 0x00, 0x48, 0xA9, 0x00, 0x8D, 0x00, 0x48, 0xA9, 0x0F, 0x8D, 0x00, 0x48, 0xE6, 0x20,
                 0x4C, 0x4E, 0xC0},
                4);
  return image.bytes;
}

// A SuperGrafx program: both video controllers with V-blank interrupts, whose
// handler scrolls both; a wave-generator tone whose frequency the main loop steps.
std::vector<u8> supergrafx_image() {
  TinyRom rom;
  rom.bytes({0x78, 0xD4, 0xA9, 0xFF, 0x53, 0x01, 0xA9, 0xF8, 0x53, 0x02, 0xA2, 0xFF, 0x9A, 0xA9, 0x05, 0x8D, 0x00,
             0x00, 0xA9, 0xC8, 0x8D, 0x02, 0x00, 0xA9, 0x00, 0x8D, 0x03, 0x00, 0xA9, 0x05, 0x8D, 0x10, 0x00, 0xA9,
             0xC8, 0x8D, 0x12, 0x00, 0xA9, 0x00, 0x8D, 0x13, 0x00, 0xA9, 0xFF, 0x8D, 0x01, 0x08, 0xA9, 0x00, 0x8D,
             0x00, 0x08, 0xA9, 0xFF, 0x8D, 0x05, 0x08, 0xA9, 0x00, 0x8D, 0x04, 0x08, 0xA2, 0x20, 0x8A, 0x29, 0x10,
             0x8D, 0x06, 0x08, 0xCA, 0xD0, 0xF7, 0xA9, 0x9F, 0x8D, 0x04, 0x08, 0xA9, 0x80, 0x8D, 0x02, 0x08, 0xA9,
             0x01, 0x8D, 0x03, 0x08, 0x58, 0xEE, 0x00, 0x20, 0xAD, 0x00, 0x20, 0x8D, 0x02, 0x08, 0x4C, 0x5A, 0xE0});
  rom.bytes({0x48, 0xAD, 0x00, 0x00, 0xAD, 0x10, 0x00, 0xEE, 0x01, 0x20, 0xA9, 0x07, 0x8D, 0x00, 0x00, 0xAD, 0x01,
             0x20, 0x8D, 0x02, 0x00, 0xA9, 0x00, 0x8D, 0x03, 0x00, 0xA9, 0x07, 0x8D, 0x10, 0x00, 0xAD, 0x00, 0x20,
             0x8D, 0x12, 0x00, 0xA9, 0x00, 0x8D, 0x13, 0x00, 0x68, 0x40});
  rom.vector(0xFFF8, 0xE066);
  return rom.bank;
}

// A Super Game Boy cartridge: a tone, then after about 150 frames of waiting
// the two packets at $0200 (PAL01) and $0210 (ATTR_BLK) sent through P1, then
// the scroll and the tone's frequency stepped.
std::vector<u8> sgb_image() {
  std::vector<u8> rom(32768, 0);
  const u8 entry[] = {0x00, 0xC3, 0x50, 0x01};
  std::copy(entry, entry + 4, rom.begin() + 0x100);
  rom[0x146] = 3;
  const u8 main[] = {0xF3, 0x31, 0xFE, 0xFF, 0x21, 0x00, 0x80, 0x3E, 0xFF, 0x22, 0x22, 0x3E, 0x0F, 0x22, 0x22, 0x3E,
                     0xF0, 0x22, 0x22, 0x3E, 0x91, 0xE0, 0x40, 0x3E, 0xE4, 0xE0, 0x47, 0x3E, 0x80, 0xE0, 0x26, 0x3E,
                     0x77, 0xE0, 0x24, 0x3E, 0xFF, 0xE0, 0x25, 0x3E, 0xF3, 0xE0, 0x12, 0x3E, 0x87, 0xE0, 0x14, 0x16,
                     0x06, 0x01, 0x00, 0x00, 0x0B, 0x78, 0xB1, 0x20, 0xFB, 0x15, 0x20, 0xF5, 0x21, 0x00, 0x02, 0xCD,
                     0x00, 0x03, 0x21, 0x10, 0x02, 0xCD, 0x00, 0x03, 0x1C, 0x7B, 0xE0, 0x43, 0xE6, 0x3F, 0xE0, 0x13,
                     0x18, 0xF6};
  std::copy(main, main + sizeof main, rom.begin() + 0x150);
  const u8 packets[] = {0x01, 0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x94, 0x52, 0x08, 0x21, 0x00, 0x00, 0x00,
                        0x21, 0x01, 0x07, 0x05, 0x02, 0x02, 0x0A, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::copy(packets, packets + sizeof packets, rom.begin() + 0x200);
  // Sends the 16 bytes at HL, bit 0 first, between a start pulse and a stop bit.
  const u8 send[] = {0x3E, 0x00, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00, 0x0E, 0x10, 0x2A, 0x57, 0x06, 0x08, 0xCB,
                     0x3A, 0x3E, 0x10, 0x38, 0x02, 0x3E, 0x20, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00, 0x05, 0x20,
                     0xEF, 0x0D, 0x20, 0xE8, 0x3E, 0x20, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00, 0xC9};
  std::copy(send, send + sizeof send, rom.begin() + 0x300);
  return rom;
}

constexpr s32 SAVED_AT = 200, END = 300;

const Row all_rows[] = {
    {"PC-Engine blox", [](const std::string &) { return testdata("pce/homebrew/blox.pce"); }, {}},
    {"PC-Engine sample player", [](const std::string &) { return testdata("pce/demos/PlaySample.pce"); }, {}},
    {"PC-Engine beep", [](const std::string &) { return testdata("pce/demos/beep.pce"); }, {}},
    {"SuperGrafx", [](const std::string &dir) { return write_image(dir, "sgx.pce", supergrafx_image()); }, {}},
    {"Famicom NROM thwaite", [](const std::string &) { return testdata("nes/homebrew/thwaite.nes"); }, {}},
    {"Famicom NROM nes15", [](const std::string &) { return testdata("nes/homebrew/nes15-NTSC.nes"); }, {}},
    {"Famicom MMC1", [](const std::string &) { return testdata("nes/homebrew/novathesquirrel.nes"); }, {}},
    {"Famicom MMC3 line IRQ", [](const std::string &dir) { return write_image(dir, "mmc3.nes", mmc3_image().bytes); }, {}},
    {"Famicom VRC6 expansion sound", [](const std::string &dir) { return write_image(dir, "vrc6.nes", vrc6_sound_image()); }, {}},
    {"Famicom N163 expansion sound", [](const std::string &dir) { return write_image(dir, "n163.nes", n163_sound_image()); }, {}},
    {"Disk System", [](const std::string &) { return testdata("nes/fds/fdsirqtests.fds"); }, {}},
    {"Game Boy", [](const std::string &) { return testdata("gb/homebrew/geometrix.gbc"); },
     {{"GAMEBOYEmulationMode", 0}}},
    {"Game Boy test program", [](const std::string &) { return testdata("gb/gameboy-doctor/02-interrupts.gb"); },
     {{"GAMEBOYEmulationMode", 0}}},
    {"Game Boy Color geometrix", [](const std::string &) { return testdata("gb/homebrew/geometrix.gbc"); }, {}},
    {"Game Boy Color ucity", [](const std::string &) { return testdata("gb/homebrew/ucity.gbc"); }, {}},
    {"Game Boy Color brickster", [](const std::string &) { return testdata("gb/homebrew/brickster.gbc"); }, {}},
    {"Super Game Boy", [](const std::string &dir) { return write_image(dir, "sgb.gb", sgb_image()); },
     {{"GAMEBOYEmulationMode", 1}, {"GAMEBOYSGBBorder", 1}}},
    {"Super Famicom", [](const std::string &) { return testdata("snes/homebrew/horizontal-shooter.sfc"); }, {}},
    {"Super Famicom HDMA", [](const std::string &) { return testdata("snes/ppu/Mode7HDMA.sfc"); }, {}},
    // Programs that do not wait for the frame in WAI: a stop lands mid-budget.
    {"Super Famicom ADC", [](const std::string &) { return testdata("snes/cputest-65816/CPUADC.sfc"); }, {}},
    {"Super Famicom WRAM banks", [](const std::string &) { return testdata("snes/ppu/BANKWRAM.sfc"); }, {}},
    {"built-in games", [](const std::string &) { return std::string(); }, {}, true},
};

}  // namespace

// One test per row, so that the rows run side by side; a row shows as its name.
namespace {
void PrintTo(const Row *row, std::ostream *out) { *out << row->name; }
}  // namespace

struct StateRoundTrip : ::testing::TestWithParam<const Row *> {};

std::string row_test_name(const ::testing::TestParamInfo<const Row *> &info) {
  std::string name;
  for (const char *c = info.param->name; *c; c++) name += std::isalnum((unsigned char)*c) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Systems, StateRoundTrip,
                         ::testing::ValuesIn([] {
                           std::vector<const Row *> rows;
                           for (const Row &row : all_rows) rows.push_back(&row);
                           return rows;
                         }()),
                         row_test_name);

TEST_P(StateRoundTrip, a_loaded_state_runs_on_as_the_run_it_was_saved_from) {
  const Row &row = *GetParam();
  {
    std::string dir = test_temp_dir();
    SCOPED_TRACE(std::string(row.name) + " in " + dir);
    std::string image = row.image(dir);
    RunOutput straight = run(row, image, END, 0, "", dir + "/straight.sta");
    run(row, image, SAVED_AT, 0, "", dir + "/saved.sta");
    // Frame k of the loaded run follows frame SAVED_AT + k - 1 of the straight run.
    RunOutput loaded = run(row, image, END - SAVED_AT + 1, SAVED_AT - 1, dir + "/saved.sta", dir + "/loaded.sta");
    EXPECT_EQ(straight.messages, std::vector<std::string>{});
    EXPECT_EQ(loaded.messages, std::vector<std::string>{});
    std::vector<u8> a = test_read_file(dir + "/straight.sta"), b = test_read_file(dir + "/loaded.sta");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << first_difference(a, b);
    ASSERT_EQ(straight.pictures.size(), (size_t)END);
    ASSERT_EQ(loaded.pictures.size(), (size_t)(END - SAVED_AT + 1));
    if (row.replay) return;
    s32 pictures = 0, sounds = 0, first_picture = -1, first_sound = -1;
    for (s32 k = 1; k <= END - SAVED_AT; k++) {
      s32 s = SAVED_AT + k - 1;
      if (straight.pictures[s] != loaded.pictures[k] && pictures++ == 0) first_picture = k;
      if (straight.sounds[s] != loaded.sounds[k] && sounds++ == 0) first_sound = k;
    }
    EXPECT_EQ(pictures, 0) << "frames that differ after the load, the first " << first_picture << " frames on";
    EXPECT_EQ(sounds, 0) << "frames whose sound differs after the load, the first " << first_sound << " frames on";
  }
}
