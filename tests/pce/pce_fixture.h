// Shared helpers for the PC-Engine tests: images written to a temporary
// folder and opened as the command loop would, frames run through the test
// host, and a tiny one-bank program builder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/launch.h"
#include "frontend/stream.h"
#include "pce/pce.h"
#include "support/test_host.h"

struct PceFixture : ::testing::Test {
  std::string dir;
  void SetUp() override {
    test_host_reset();
    dir = test_temp_dir();
  }
  void TearDown() override { pce_close(); }

  // Opens a file the way the command loop does; the system type is set too.
  s32 open_file(const std::string &path, u32 flags = LAUNCH_WRITABLE) {
    LaunchRecord *launch = frontend_build_launch_record(path.c_str());
    launch->flags = flags;
    frontend_copy_launch_record(&current_launch, launch);
    frontend_system_type = SYSTEM_PCE;
    return pce_open();
  }
  s32 open_image(const std::vector<u8> &bytes, const std::string &name = "game.pce") {
    std::string path = dir + "/" + name;
    if (!test_write_file(path, bytes)) return -2;
    return open_file(path);
  }
  // Runs the machine for n more frames (the test host posts quit after them).
  void run_frames(s32 n) {
    test_host.quit_after_frames = test_host.frames + n;
    frontend_command = 0;
    pce_run();
  }
  // Saves the running machine's state file; its bytes.
  std::vector<u8> save_state(const std::string &name) {
    std::string path = dir + "/" + name;
    EXPECT_EQ(file_open_replace(path.c_str()), 1);
    EXPECT_EQ(pce_state_save(), 0);
    EXPECT_EQ(file_commit(), 0);
    return test_read_file(path);
  }
  s32 load_state(const std::string &path) {
    if (file_open(path.c_str(), 0) == 0) return -1;
    s32 result = pce_state_load();
    file_close();
    return result;
  }
};

// One 8 KB bank holding a program at $E000 (bank 0 is mapped at MPR7 after
// reset), with the reset vector and optional interrupt vectors pointing into it.
struct TinyRom {
  std::vector<u8> bank = std::vector<u8>(8192, 0);
  u16 here = 0xE000;
  TinyRom() { vector(0xFFFE, 0xE000); }
  TinyRom &bytes(std::initializer_list<u8> list) {
    for (u8 b : list) bank[(here++) & 0x1FFF] = b;
    return *this;
  }
  TinyRom &vector(u16 address, u16 target) {
    bank[address & 0x1FFF] = (u8)target;
    bank[(address + 1) & 0x1FFF] = (u8)(target >> 8);
    return *this;
  }
  TinyRom &at(u16 address) {
    here = address;
    return *this;
  }
};
