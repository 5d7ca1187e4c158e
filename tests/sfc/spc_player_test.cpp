// The ".spc" player with the dumps in snes/spc: each opens through the command
// loop, plays sound that is not silence, the same samples on every run, at every
// output rate and in both mixer modes without wrapping; a dump too short for
// what it needs falls back to the built-in games with "Init Error", whatever its
// signature text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "frontend/frame.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/app.h"
#include "sfc/apu/apu.h"
#include "sfc/spc_player.h"
#include "support/reference.h"
#include "test_host.h"

namespace {

std::vector<std::string> dump_paths() {
  std::vector<std::string> paths;
  std::string folder = test_data_path("snes/spc");
  if (!std::filesystem::is_directory(folder)) return paths;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".spc") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Opens the dump through the command loop (one frame), then plays it the way the
// player and the sound hook do: a frame of scanlines, then one mixer call.
std::vector<s16> play(const std::string &path, s32 rate, s32 interpolate, s32 frames) {
  test_host_reset();
  random_reset();
  test_host.quit_after_frames = 1;
  EXPECT_EQ(app_main(path.c_str()), 0);
  EXPECT_EQ(frontend_system_type, SYSTEM_SPC) << path;
  std::vector<s16> samples;
  s32 count = rate * 736 / 44100;
  std::vector<s16> buffer((size_t)count * 2);
  for (s32 frame = 0; frame < frames; frame++) {
    for (s32 line = 0; line < 262; line++) sfc_apu_run_line();
    SampleRecord record = {buffer.data(), rate, 16, 1, count, interpolate};
    EXPECT_EQ(sfc_sound_mix(&record), 0);
    samples.insert(samples.end(), buffer.begin(), buffer.end());
  }
  return samples;
}

// The mixer saturates to -32767..32767; -32768 can only come from a sum that
// was cut to 16 bits. (Saturation itself is tested with a hand-made loud mix.)
bool out_of_range(const std::vector<s16> &samples) {
  for (s16 s : samples)
    if (s == -32768) return true;
  return false;
}

double energy(const std::vector<s16> &samples) {
  double sum = 0;
  for (s16 s : samples) sum += (double)s * s;
  return samples.empty() ? 0 : sum / samples.size();
}

}  // namespace

TEST(spc_player, every_dump_plays_sound_at_every_rate_inside_the_sample_range) {
  std::vector<std::string> paths = dump_paths();
  ASSERT_FALSE(paths.empty()) << "no .spc dumps in " << test_data_path("snes/spc");
  for (const std::string &path : paths) {
    for (s32 rate : {44100, 33075, 22050, 11025}) {
      for (s32 interpolate : {1, 0}) {
        std::vector<s16> samples = play(path, rate, interpolate, 240);
        EXPECT_GT(energy(samples), 10000.0) << path << " at " << rate << " interpolate " << interpolate;
        EXPECT_FALSE(out_of_range(samples)) << path << " at " << rate << " interpolate " << interpolate;
        // Four seconds of each dump are kept as digests, at the full rate
        // interpolated and at half the rate without.
        if ((rate == 44100) == (interpolate == 1) && (rate == 44100 || rate == 22050)) {
          std::string name = std::filesystem::path(path).stem().string() + "-" + std::to_string(rate);
          std::string failure = check_reference_digest("tests/sfc/references", name, samples_digest(samples));
          EXPECT_TRUE(failure.empty()) << failure;
        }
      }
    }
  }
}

TEST(spc_player, a_dump_plays_the_same_samples_on_every_run) {
  for (const std::string &path : dump_paths()) {
    std::vector<s16> first = play(path, 44100, 1, 120);
    std::vector<s16> second = play(path, 44100, 1, 120);
    EXPECT_TRUE(first == second) << path;
  }
}

TEST(spc_player, the_player_plays_through_the_sound_hook) {
  std::vector<std::string> paths = dump_paths();
  ASSERT_FALSE(paths.empty());
  test_host_reset();
  test_host.keep_samples = true;
  test_host.quit_after_frames = 120;
  EXPECT_EQ(app_main(paths[0].c_str()), 0);
  EXPECT_EQ(test_host.frames, 120);
  EXPECT_GT(energy(test_host.samples), 10000.0);
}

class SpcPlayerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_temp_dir();
    std::vector<std::string> paths = dump_paths();
    ASSERT_FALSE(paths.empty());
    good = test_read_file(paths[0]);
    ASSERT_EQ(good.size(), 0x10200u);
  }
  // The frontend's fallback for a dump that does not open.
  void expect_init_error(const std::vector<u8> &bytes) {
    std::string path = dir + "/bad.spc";
    ASSERT_TRUE(test_write_file(path, bytes));
    test_host_reset();
    test_host.quit_after_frames = 3;
    test_host.on_frame = [](s32) { frontend_frame_skip = 0; };
    EXPECT_EQ(app_main(path.c_str()), 0);
    EXPECT_EQ(frontend_system_type, SYSTEM_GAMES);
    ASSERT_NE(osd_message, nullptr);
    EXPECT_STREQ(osd_message, "Init Error");
  }
  std::string dir;
  std::vector<u8> good;
};

TEST_F(SpcPlayerFiles, a_dump_opens_by_its_size_and_not_its_signature_text) {
  // Header, RAM and DSP registers end at $10180; the 64 bytes of RAM under the
  // boot program follow at $101C0 and are needed only while the dump has the
  // boot program mapped ($F1 bit 7). A dump that opens plays as the same dump
  // with its signature and its whole length.
  ASSERT_EQ(good[0x100 + 0xF1] & 0x80, 0) << "the first dump should have the boot program unmapped";
  struct Case {
    size_t size;
    bool signature;
    u8 control;   // bits ORed into $F1
    bool opens;
  } cases[] = {
      {0x10100, true, 0, false},    // no DSP registers
      {0x1017F, true, 0, false},    // one byte short of them
      {0x10180, true, 0, true},
      {0x101FF, true, 0, true},
      {0x10200, false, 0, true},    // no signature text
      {0x10200, false, 0x80, true},
      {0x10180, false, 0x80, false},   // the RAM under the boot program is missing
      {0x101FF, true, 0x80, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.size << " signature " << c.signature << " $F1 | " << +c.control);
    std::vector<u8> whole = good;
    whole[0x100 + 0xF1] |= c.control;
    std::string reference = dir + "/reference.spc";
    ASSERT_TRUE(test_write_file(reference, whole));
    std::vector<u8> bytes(whole.begin(), whole.begin() + (long)c.size);
    if (!c.signature) std::fill(bytes.begin(), bytes.begin() + 0x25, 0);
    if (!c.opens) {
      expect_init_error(bytes);
      continue;
    }
    std::string path = dir + "/dump.spc";
    ASSERT_TRUE(test_write_file(path, bytes));
    std::vector<s16> expected = play(reference, 44100, 1, 30);
    EXPECT_EQ(play(path, 44100, 1, 30), expected);
  }
}

TEST_F(SpcPlayerFiles, dump_registers_and_the_boot_area_come_from_the_file) {
  std::vector<u8> bytes = good;
  // PC $1234, A $11, X $22, Y $33, PSW with P (bit 5) and I (bit 2), SP $EE.
  bytes[0x25] = 0x34; bytes[0x26] = 0x12;
  bytes[0x27] = 0x11; bytes[0x28] = 0x22; bytes[0x29] = 0x33; bytes[0x2A] = 0x24; bytes[0x2B] = 0xEE;
  // Control register with the boot program unmapped; distinct bytes at $FFC0.
  bytes[0x100 + 0xF1] = 0x00;
  for (s32 i = 0; i < 64; i++) {
    bytes[0x100 + 0xFFC0 + i] = (u8)(0x40 + i);
    bytes[0x101C0 + i] = (u8)(0x80 + i);
  }
  std::string path = dir + "/regs.spc";
  ASSERT_TRUE(test_write_file(path, bytes));
  test_host_reset();
  ASSERT_EQ(frontend_copy_launch_record(&current_launch, frontend_build_launch_record(path.c_str())), 0);
  ASSERT_EQ(spc_player_open(), 0);
  Spc700Registers regs;
  spc700_get_registers(&regs);
  EXPECT_EQ(regs.pc, 0x1234);
  EXPECT_EQ(regs.a, 0x11);
  EXPECT_EQ(regs.x, 0x22);
  EXPECT_EQ(regs.y, 0x33);
  EXPECT_EQ(regs.sp, 0xEE);
  EXPECT_EQ(regs.p, 0x100);
  EXPECT_EQ(spc700_get_psw() & 0x04, 0);   // the status byte keeps no I bit
  // Unmapped: the RAM keeps the dump's own bytes at $FFC0, and writes land.
  EXPECT_EQ(spc_boot_unmapped, 1);
  EXPECT_EQ(spc_ram[0xFFC0], 0x40);
  EXPECT_EQ(spc_ram[0xFFFF], 0x7F);

  // Mapped: the boot program shows, the RAM under it is the dump's extra block,
  // and unmapping later reveals it.
  bytes[0x100 + 0xF1] = 0x80;
  ASSERT_TRUE(test_write_file(path, bytes));
  ASSERT_EQ(spc_player_open(), 0);
  EXPECT_EQ(spc_boot_unmapped, 0);
  EXPECT_EQ(spc_ram[0xFFC0], spc_boot_program[0]);
  sfc_apu_map_boot(0);
  EXPECT_EQ(spc_ram[0xFFC0], 0x80);
  EXPECT_EQ(spc_ram[0xFFFF], 0xBF);
}

TEST_F(SpcPlayerFiles, dump_key_on_and_key_off_take_effect_at_open) {
  std::vector<u8> bytes = good;
  u8 *dsp = bytes.data() + 0x10100;
  dsp[DSP_KON_4C] = 0x03;   // voices 0 and 1 keyed...
  dsp[DSP_KOF_5C] = 0x02;   // ...and voice 1 keyed off again: it starts in release
  dsp[DSP_EON_4D] = 0x01;
  std::string path = dir + "/keys.spc";
  ASSERT_TRUE(test_write_file(path, bytes));
  test_host_reset();
  ASSERT_EQ(frontend_copy_launch_record(&current_launch, frontend_build_launch_record(path.c_str())), 0);
  ASSERT_EQ(spc_player_open(), 0);
  EXPECT_EQ(sfc_dsp_voices[0].keyed, 1);
  EXPECT_EQ(sfc_dsp_voices[1].keyed, 0);
  EXPECT_EQ(sfc_dsp_voices[0].echo_enable, 1);
  EXPECT_EQ(sfc_dsp_voices[1].echo_enable, 0);
  EXPECT_EQ(sfc_dsp_regs[DSP_KON_4C] & 0x02, 0);
}

namespace {
std::string run_headless(const std::string &arguments, int *status) {
  std::string command = std::string("'") + VEXO_HEADLESS_PATH + "' " + arguments + " 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  *status = pipe ? pclose(pipe) : -1;
  return out;
}
}  // namespace

TEST(spc_player, headless_records_the_same_sound_twice) {
  std::vector<std::string> paths = dump_paths();
  ASSERT_FALSE(paths.empty());
  std::string dir = test_temp_dir();
  std::vector<u8> wavs[2];
  for (s32 run = 0; run < 2; run++) {
    std::string wav = dir + "/run" + std::to_string(run) + ".wav";
    int status = 0;
    std::string out = run_headless("--frames 120 --wav '" + wav + "' '" + paths.back() + "'", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("system=5"), std::string::npos) << out;
    wavs[run] = test_read_file(wav);
  }
  ASSERT_GT(wavs[0].size(), 44u + 100 * 736 * 4);
  EXPECT_TRUE(wavs[0] == wavs[1]);
  std::vector<s16> samples((wavs[0].size() - 44) / 2);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = (s16)(wavs[0][44 + 2 * i] | (wavs[0][45 + 2 * i] << 8));
  EXPECT_GT(energy(samples), 10000.0);
}
