// Each system's state file holds its fields where the file layout puts them:
// a machine set to distinct values is saved and the bytes are read at the
// offsets of that layout (section tags in their order, fields in theirs). And a
// state cut short anywhere, inside the last section's fields too, is refused
// with the machine left as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fc/cpu/cpu6502.h"
#include "fc/fc.h"
#include "fc/fc_internal.h"
#include "fc/memory.h"
#include "fc/ppu.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/launch.h"
#include "frontend/settings.h"
#include "frontend/stream.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/gb.h"
#include "gb/lcd.h"
#include "gb/mem.h"
#include "pce/cpu/huc6280.h"
#include "pce/pce.h"
#include "pce/memory.h"
#include "pce/pad.h"
#include "pce/timer.h"
#include "sfc/apu/apu.h"
#include "sfc/bus.h"
#include "sfc/cpu/cpu65816.h"
#include "sfc/memory.h"
#include "sfc/pad.h"
#include "sfc/sfc.h"
#include "fc/fc_test_support.h"
#include "test_host.h"

namespace {

// One system opened on an image as the command loop opens it.
struct Machine {
  std::string dir = test_temp_dir();
  explicit Machine(const std::string &image) {
    test_host_reset();
    frontend_copy_launch_record(&requested_launch, frontend_build_launch_record(image.c_str()));
    EXPECT_EQ(frontend_open_system(), 0) << image;
  }
  ~Machine() { frontend_close_system(); }
  void run(s32 frames) {
    test_host.quit_after_frames = test_host.frames + frames;
    frontend_command = 0;
    frontend_run_system();
    frontend_command = 0;
  }
  std::vector<u8> save() {
    std::string path = dir + "/s.sta";
    text_copy(state_file_name, path.c_str());
    EXPECT_EQ(frontend_save_state(), 0);
    return test_read_file(path);
  }
  // The same state written to memory, without the file's replace and rename.
  std::vector<u8> save_to_memory() {
    s32 (*save)() = frontend_system_type == SYSTEM_PCE  ? pce_state_save
                    : frontend_system_type == SYSTEM_FC ? fc_state_save
                    : frontend_system_type == SYSTEM_GB ? gb_state_save
                                                        : sfc_state_save;
    std::vector<u8> bytes = test_save_to_memory(save);
    EXPECT_FALSE(bytes.empty()) << "the state was not saved";
    return bytes;
  }
  s32 load(const std::vector<u8> &bytes) {
    EXPECT_TRUE(test_write_file(dir + "/l.sta", bytes));
    return load_file(bytes.size());
  }
  // Loads the first n bytes of the file last written by load(), cutting it
  // there (cuts go from the end towards the start).
  s32 load_file(size_t n) {
    std::string path = dir + "/l.sta";
    std::filesystem::resize_file(path, n);
    text_copy(state_file_name, path.c_str());
    return frontend_load_state();
  }
};

u32 read_le(const std::vector<u8> &bytes, size_t at, s32 width) {
  u32 value = 0;
  for (s32 i = 0; i < width && at + (size_t)i < bytes.size(); i++) value |= (u32)bytes[at + (size_t)i] << (8 * i);
  return value;
}

// A field: its section's tag ("" = the file's start), the offset after the
// tag (a negative offset counts back from the tag's first byte, into the
// section before it), width in bytes, value.
struct Field {
  const char *tag;
  long offset;
  s32 width;
  u32 value;
  const char *what;
};

struct Layout {
  const char *name;
  const char *image;                    // in the test data, or "mmc3.nes": the built mapper 4 image
  const char *magic;
  std::vector<const char *> tags;       // in file order
  std::vector<size_t> section_sizes;    // bytes from each tag to the next (0 = not checked)
  std::function<void()> set;            // puts the distinct values into the machine
  std::vector<Field> fields;
};

std::vector<Layout> layouts() {
  std::vector<Layout> l;
  // Famicom: u32 line; CPU: u8 A X Y S, u16 PC, u8 C Z V B D I N, u32 pending,
  // then (0.29) s32 cycles left; Memory: work RAM 2048, pattern RAM 32768,
  // spare 8192, battery 8192, 34 page codes, the mapper block (NROM: none) and
  // 12 1 KB page codes; Video: nametables 8192, sprites 256, 8 page indices,
  // six u32 settings, six u8 registers, u32, u16, u32, u32; Sound: 5 x 22 u32
  // and 3 u32; Pad: u8 u8 u32 u32 u32.
  l.push_back({"Famicom", "nes/homebrew/thwaite.nes", "VEXO FAMICOM State File Version 0.29",
               {"FAMICOM CPU", "FAMICOM Memory", "FAMICOM Video", "FAMICOM Sound", "FAMICOM Pad", "FAMICOM Sound Extra"},
               {11 + 17 + 4, 14 + 2048 + 32768 + 8192 + 8192 + 34 * 4 + 12 * 4,
                13 + 8192 + 256 + 8 * 4 + 6 * 4 + 6 + 4 + 2 + 4 + 4, 13 + 5 * 22 * 4 + 3 * 4, 11 + 2 + 12, 0},
               [] {
                 fc_line = 123;
                 Cpu6502Regs &r = cpu6502;
                 r.a = 0x11, r.x = 0x22, r.y = 0x33, r.s = 0x44, r.pc = 0x5566;
                 r.flag_c = 1, r.flag_z = 0x72, r.flag_v = 0x40, r.flag_b = 0x10, r.flag_d = 0x08, r.flag_i = 0x04;
                 r.flag_n = 0x80, r.pending = 2, r.cycles_left = 57;
                 fc_work_ram[0] = 0xA1, fc_work_ram[2047] = 0xA2, fc_pattern_ram[0] = 0xA3, fc_spare_ram[0] = 0xA4;
                 fc_battery_ram[0] = 0xA5, fc_ppu_nametable_ram[0] = 0xA6, fc_ppu_oam[0] = 0xA7;
                 fc_io_write(0x2006, 0x29);   // nametable 2 from address bits 10-11
                 fc_io_write(0x2006, 0x47);
                 fc_io_write(0x2000, 0x1D);   // nametable bit 0, increment 32, both pattern tables $1000
                 fc_io_write(0x2005, 0x2B);
                 fc_io_write(0x2005, 0x3C);
                 fc_io_write(0x2001, 0x18);
                 fc_io_write(0x2003, 0x5A);
                 InputRecord pads = {};
                 pads.pad[0] = 0xA5, pads.pad[1] = 0x3C;
                 fc_input(&pads);
                 fc_io_write(0x4016, 1);
                 fc_io_write(0x4016, 0);
                 for (s32 i = 0; i < 3; i++) fc_io_read(0x4016);
                 for (s32 i = 0; i < 5; i++) fc_io_read(0x4017);
                 fc_io_write(0x4016, 1);
                 const u16 sound[][2] = {{0x4015, 0x0F}, {0x4000, 0x9A}, {0x4001, 0xD3}, {0x4002, 0x6C}, {0x4003, 0x2D},
                                         {0x4008, 0x45}, {0x400B, 0x18}, {0x400E, 0x87}, {0x4010, 0x8F},
                                         {0x4012, 0x31}, {0x4013, 0x22}};
                 for (const auto &w : sound) fc_io_write(w[0], (u8)w[1]);
               },
               {{"", 36, 4, 123, "line"},
                {"FAMICOM CPU", 0, 1, 0x11, "A"}, {"FAMICOM CPU", 1, 1, 0x22, "X"}, {"FAMICOM CPU", 2, 1, 0x33, "Y"},
                {"FAMICOM CPU", 3, 1, 0x44, "S"}, {"FAMICOM CPU", 4, 2, 0x5566, "PC"}, {"FAMICOM CPU", 6, 1, 1, "C"},
                {"FAMICOM CPU", 7, 1, 0x72, "Z"}, {"FAMICOM CPU", 8, 1, 0x40, "V"}, {"FAMICOM CPU", 9, 1, 0x10, "B"},
                {"FAMICOM CPU", 10, 1, 0x08, "D"}, {"FAMICOM CPU", 11, 1, 0x04, "I"}, {"FAMICOM CPU", 12, 1, 0x80, "N"},
                {"FAMICOM CPU", 13, 4, 2, "pending"}, {"FAMICOM CPU", 17, 4, 57, "cycles left"},
                {"FAMICOM Memory", 0, 1, 0xA1, "work RAM"}, {"FAMICOM Memory", 2047, 1, 0xA2, "work RAM end"},
                {"FAMICOM Memory", 2048, 1, 0xA3, "pattern RAM"}, {"FAMICOM Memory", 2048 + 32768, 1, 0xA4, "spare RAM"},
                {"FAMICOM Memory", 2048 + 32768 + 8192, 1, 0xA5, "battery RAM"},
                {"FAMICOM Video", 0, 1, 0xA6, "nametable RAM"}, {"FAMICOM Video", 8192, 1, 0xA7, "sprite memory"},
                {"FAMICOM Video", 8448 + 32 + 8, 4, 32, "vram_increment"},
                {"FAMICOM Video", 8448 + 32 + 12, 4, 3, "bg_nametable"},
                {"FAMICOM Video", 8448 + 32 + 16, 4, 1, "sprite_table"},
                {"FAMICOM Video", 8448 + 32 + 20, 4, 1, "bg_table"},
                {"FAMICOM Video", 8504, 1, 0x1D, "ppu_ctrl"}, {"FAMICOM Video", 8505, 1, 0x18, "ppu_mask"},
                {"FAMICOM Video", 8507, 1, 0x5A, "oam_address"}, {"FAMICOM Video", 8508, 1, 0x2B, "scroll_x"},
                {"FAMICOM Video", 8509, 1, 0x3C, "scroll_y"}, {"FAMICOM Video", 8510, 4, 0xFFFFFFFF, "scroll_toggle"},
                {"FAMICOM Video", 8514, 2, 0x2947, "vram_address"}, {"FAMICOM Video", 8516, 4, 0, "address_toggle"},
                {"FAMICOM Video", 8520, 4, 0xFFFFFFFF, "read_delay"},
                {"FAMICOM Pad", 0, 1, 0xA5, "pad 1 bits"}, {"FAMICOM Pad", 1, 1, 0x3C, "pad 2 bits"},
                {"FAMICOM Pad", 2, 4, 3, "pad 1 index"}, {"FAMICOM Pad", 6, 4, 5, "pad 2 index"},
                {"FAMICOM Pad", 10, 4, 1, "strobe"},
                // Sound: channel c field i at (22 c + i) x 4.
                {"FAMICOM Sound", 0 * 4, 4, 2, "pulse 1 waveform"}, {"FAMICOM Sound", 4 * 4, 4, 2, "pulse 1 length"},
                {"FAMICOM Sound", 5 * 4, 4, 80, "pulse 1 volume"}, {"FAMICOM Sound", 11 * 4, 4, 1, "pulse 1 enabled"},
                {"FAMICOM Sound", 12 * 4, 4, 1, "pulse 1 control"}, {"FAMICOM Sound", 13 * 4, 4, 10, "pulse 1 volume register"},
                {"FAMICOM Sound", 14 * 4, 4, 0, "pulse 1 envelope on"},
                {"FAMICOM Sound", 15 * 4, 4, 11, "pulse 1 envelope period"},
                {"FAMICOM Sound", 17 * 4, 4, 6, "pulse 1 sweep period"}, {"FAMICOM Sound", 18 * 4, 4, 1, "pulse 1 sweep direction"},
                {"FAMICOM Sound", 19 * 4, 4, 3, "pulse 1 sweep shift"}, {"FAMICOM Sound", 20 * 4, 4, 0x56C, "pulse 1 period"},
                {"FAMICOM Sound", (22 + 11) * 4, 4, 1, "pulse 2 enabled"},
                {"FAMICOM Sound", (44 + 4) * 4, 4, 1, "triangle length"}, {"FAMICOM Sound", (44 + 5) * 4, 4, 160, "triangle volume"},
                {"FAMICOM Sound", (44 + 12) * 4, 4, 1, "triangle control"},
                {"FAMICOM Sound", (44 + 13) * 4, 4, 0x45, "triangle linear reload"},
                {"FAMICOM Sound", (66 + 20) * 4, 4, 7 * 32, "noise period"},
                {"FAMICOM Sound", (88 + 1) * 4, 4, 0, "DMC position"}, {"FAMICOM Sound", (88 + 4) * 4, 4, 1, "DMC length"},
                {"FAMICOM Sound", (88 + 5) * 4, 4, 80, "DMC volume"}, {"FAMICOM Sound", (88 + 20) * 4, 4, 54, "DMC rate"},
                {"FAMICOM Sound", 440, 4, 0x31, "DMC address"}, {"FAMICOM Sound", 444, 4, 0x22, "DMC length register"},
                {"FAMICOM Sound Extra", 0, 4, 0x45 + 512, "triangle linear counter"},
                {"FAMICOM Sound Extra", 8, 4, 1, "DMC IRQ enable"}}});

  // Famicom mapper 4: its block after the 34 page codes of the memory section
  // starts with the select register, R6, the IRQ latch, enable and counter.
  l.push_back({"Famicom mapper 4", "mmc3.nes", "VEXO FAMICOM State File Version 0.29",
               {"FAMICOM CPU", "FAMICOM Memory", "FAMICOM Video"},
               {0, 0, 0},
               [] {
                 const u16 writes[][2] = {{0x8000, 0x46}, {0x8001, 0x03}, {0xC000, 0x17}, {0xC001, 0x29}, {0xE001, 0}};
                 for (const auto &w : writes) FcBus::write(w[0], (u8)w[1]);
               },
               {{"FAMICOM Memory", 51336, 4, 0x46, "select"}, {"FAMICOM Memory", 51340, 4, 3, "R6"},
                {"FAMICOM Memory", 51344, 4, 0x29, "IRQ latch"}, {"FAMICOM Memory", 51348, 4, 1, "IRQ enable"},
                {"FAMICOM Memory", 51352, 4, 0x17, "IRQ counter"}}});

  // PC-Engine: u32 0; CPU: u8 A X Y S, u16 PC, u8 C Z V B D I N, 4 zero bytes,
  // u8 status, u8 mask; Memory: u32 CD RAM flag, backup 8192, work 32768, I/O
  // buffer 8192, 8 MPRs; Timer: u8 reload, u8 counter, u8 enable, u32 phase.
  l.push_back({"PC-Engine", "pce/demos/HelloWorld.pce", "VEXO PC-Engine state file Version 0.39",
               {"PC-Engine CPU", "PC-Engine Memory", "PC-Engine Video", "PC-Engine Sound", "PC-Engine Pad",
                "PC-Engine Timer", "PC-Engine CD-ROM^2", "PC-Engine Extra"},
               {13 + 19, 16 + 4 + 8192 + 32768 + 8192 + 8, 15 + 32 + 1024 + 131072 + 19 + 24 + 64, 15 + 6 * (32 + 16 + 32) + 4,
                13, 15 + 7, 0, 0},
               [] {
                 Huc6280Registers &r = huc6280_regs;
                 r.a = 0x11, r.x = 0x22, r.y = 0x33, r.s = 0x44, r.pc = 0x5566;
                 r.c = 1, r.z = 0x72, r.v = 0x40, r.b = 0x10, r.d = 0x08, r.i = 0x04, r.n = 0x80;
                 huc6280_irq_status = 5, huc6280_irq_mask = 2;
                 pce_backup_ram[0] = 0xA1, pce_work_ram[0] = 0xA2, pce_work_ram[32767] = 0xA3, pce_io_buffer[0] = 0xA4;
                 for (s32 i = 0; i < 8; i++) pce_mpr[i] = (u8)(0xF0 + i);
                 pce_timer_write(0, 0x15);
                 pce_timer_write(1, 1);
                 pce_timer_write(0, 0x2A);
                 pce_io_write(0x0801, 0xC7);   // main volume: register 1 in channel 0's column
                 pce_io_write(0x0800, 2);
                 pce_io_write(0x0802, 0x5A);
                 pce_io_write(0x0804, 0x1F);
                 pce_io_write(0x0805, 0x9B);
                 pce_io_write(0x0000, 7);      // VDC register 7, the horizontal scroll
                 pce_io_write(0x0002, 0x34);
                 pce_io_write(0x0003, 0x01);
                 pce_io_write(0x0402, 0xAB);   // colour table address
                 pce_io_write(0x0403, 0x01);
                 const u8 pad_lines[] = {PCE_PAD_CLR, 0, PCE_PAD_SEL, 0, PCE_PAD_SEL, 0, PCE_PAD_SEL};
                 for (u8 v : pad_lines) pce_pad_write(v);   // multitap port 3, SEL high, phases flipped
               },
               {{"", 38, 4, 0, "header word"},
                {"PC-Engine CPU", 0, 1, 0x11, "A"}, {"PC-Engine CPU", 1, 1, 0x22, "X"}, {"PC-Engine CPU", 2, 1, 0x33, "Y"},
                {"PC-Engine CPU", 3, 1, 0x44, "S"}, {"PC-Engine CPU", 4, 2, 0x5566, "PC"}, {"PC-Engine CPU", 6, 1, 1, "C"},
                {"PC-Engine CPU", 7, 1, 0x72, "Z"}, {"PC-Engine CPU", 8, 1, 0x40, "V"}, {"PC-Engine CPU", 9, 1, 0x10, "B"},
                {"PC-Engine CPU", 10, 1, 0x08, "D"}, {"PC-Engine CPU", 11, 1, 0x04, "I"}, {"PC-Engine CPU", 12, 1, 0x80, "N"},
                {"PC-Engine CPU", 13, 4, 0, "reserved"}, {"PC-Engine CPU", 17, 1, 5, "status"},
                {"PC-Engine CPU", 18, 1, 2, "mask"},
                {"PC-Engine Memory", 4, 1, 0xA1, "backup RAM"}, {"PC-Engine Memory", 4 + 8192, 1, 0xA2, "work RAM"},
                {"PC-Engine Memory", 4 + 8192 + 32767, 1, 0xA3, "work RAM end"},
                {"PC-Engine Memory", 4 + 8192 + 32768, 1, 0xA4, "I/O buffer"},
                {"PC-Engine Memory", 4 + 8192 + 32768 + 8192, 4, 0xF3F2F1F0, "MPR0-3"},
                {"PC-Engine Memory", 4 + 8192 + 32768 + 8192 + 4, 4, 0xF7F6F5F4, "MPR4-7"},
                {"PC-Engine Timer", 0, 1, 0x2A, "reload"}, {"PC-Engine Timer", 1, 1, 0x15, "counter"},
                {"PC-Engine Timer", 2, 1, 1, "enable"},
                {"PC-Engine Sound", 1, 1, 0xC7, "main volume"}, {"PC-Engine Sound", 2 * 80 + 2, 1, 0x5A, "channel 2 frequency"},
                {"PC-Engine Sound", 2 * 80 + 4, 1, 0x1F, "channel 2 control"},
                {"PC-Engine Sound", 2 * 80 + 5, 1, 0x9B, "channel 2 balance"},
                {"PC-Engine Video", 0, 4, 0, "SuperGrafx flag"},
                {"PC-Engine Video", 32 + 1024 + 131072 + 1, 2, 0x1AB, "colour table address"},
                {"PC-Engine Video", 32 + 1024 + 131072 + 19, 1, 7, "register select"},
                {"PC-Engine Video", 32 + 1024 + 131072 + 19 + 24 + 7 * 2, 2, 0x134, "R7"}}});

  // Game Boy: u32 model flags, u32 speed, 512 bytes $FE00-$FFFF; CPU: u16 PC,
  // u16 SP, u8 A, u16 BC, u16 DE, u16 HL, u8 carry, subtract, half, zero
  // result, overflow, interrupts disabled, KEY1, IF, IE; Video: u32 line, u32
  // tick, OAM 256, registers 64, palette 64 u16; Pad: u8 pad, u32 selection,
  // u32 reserved, u8 SB, u8 SC.
  l.push_back({"Game Boy", "gb/gameboy-doctor/06-ld r,r.gb", "VEXO GAMEBOY State File Version 0.28",
               {"GAMEBOY CPU", "GAMEBOY Memory", "GAMEBOY Video", "GAMEBOY Sound", "GAMEBOY Pad", "GAMEBOY Extra"},
               {11 + 20, 0, 469, 13 + 32 + 5 * 24 * 4 + 16, 11 + 11, 0},
               [] {
                 gb_speed = 2;
                 gb_io_image[0] = 0xA1, gb_io_image[511] = 0xA2;
                 GbCpuRegs &r = gb_cpu;
                 r.pc = 0x1234, r.sp = 0xD0F0, r.a = 0x56, r.bc = 0x789A, r.de = 0xBCDE, r.hl = 0xF012;
                 r.flag_carry = 1, r.flag_subtract = 0x42, r.flag_half = 0x24, r.zero_result = 0x99, r.flag_overflow = 0x01;
                 gb_irq_disabled = 0, gb_key1 = 0x7E, gb_irq_flags = 0x15, gb_irq_enable = 0x0A;
                 gb_lcd_tick = 7;
                 gb_hdma_active = 1, gb_window_line_base = 77, gb_ei_delay = 1;
                 gb_oam[0] = 0xB1, gb_lcd_regs[0] = 0xB2, gb_palette_ram[0] = 0x1357, gb_palette_ram[63] = 0x2468;
                 InputRecord pads = {};
                 pads.pad[0] = 0x5A;
                 gb_input(&pads);
                 gb_io_write(0xFF00, 0x20);   // selection 2
                 gb_io_write(0xFF01, 0x77);
                 gb_io_write(0xFF02, 0x01);
                 gb_mbc_write(0x4000, 0x02);  // MBC1: bank_high = 2 << 5
                 gb_mbc_write(0x2000, 0x13);
                 gb_mbc_write(0x6000, 0x01);
                 const u16 sound[][2] = {{0xFF10, 0x5B}, {0xFF12, 0xA6}, {0xFF11, 0x8C}, {0xFF13, 0x4D}, {0xFF14, 0x05},
                                         {0xFF25, 0x21}, {0xFF24, 0x35}, {0xFF1C, 0x40}, {0xFF1B, 0xF0}};
                 for (const auto &w : sound) gb_io_write(w[0], w[1]);
               },
               {{"", 36, 4, 3, "model flags (a Color-compatible cartridge in mode 3)"}, {"", 40, 4, 2, "speed"}, {"", 44, 1, 0xA1, "OAM page"},
                {"", 44 + 511, 1, 0xA2, "high RAM end"},
                {"GAMEBOY CPU", 0, 2, 0x1234, "PC"}, {"GAMEBOY CPU", 2, 2, 0xD0F0, "SP"}, {"GAMEBOY CPU", 4, 1, 0x56, "A"},
                {"GAMEBOY CPU", 5, 2, 0x789A, "BC"}, {"GAMEBOY CPU", 7, 2, 0xBCDE, "DE"}, {"GAMEBOY CPU", 9, 2, 0xF012, "HL"},
                {"GAMEBOY CPU", 11, 1, 1, "carry"}, {"GAMEBOY CPU", 12, 1, 0x42, "subtract"},
                {"GAMEBOY CPU", 13, 1, 0x24, "half"}, {"GAMEBOY CPU", 14, 1, 0x99, "zero result"},
                {"GAMEBOY CPU", 15, 1, 0x01, "overflow"}, {"GAMEBOY CPU", 16, 1, 0, "interrupts disabled"},
                {"GAMEBOY CPU", 17, 1, 0x7E, "KEY1"}, {"GAMEBOY CPU", 18, 1, 0x15, "IF"}, {"GAMEBOY CPU", 19, 1, 0x0A, "IE"},
                {"GAMEBOY Video", 4, 4, 7, "tick"}, {"GAMEBOY Video", 8, 1, 0xB1, "OAM"},
                {"GAMEBOY Video", 8 + 256, 1, 0xB2, "registers"}, {"GAMEBOY Video", 8 + 256 + 64, 2, 0x1357, "palette"},
                {"GAMEBOY Video", 8 + 256 + 64 + 126, 2, 0x2468, "last sprite palette word"},
                {"GAMEBOY Video", -5 * 4, 4, 1, "MBC1 mode"}, {"GAMEBOY Video", -4 * 4, 4, 0x40, "bank high"},
                {"GAMEBOY Video", -3 * 4, 4, 0x13, "bank low"},
                {"GAMEBOY Pad", 0, 1, 0x5A, "pad"}, {"GAMEBOY Pad", 1, 4, 2, "selection"},
                {"GAMEBOY Pad", 5, 4, 0, "reserved"}, {"GAMEBOY Pad", 9, 1, 0x77, "SB"}, {"GAMEBOY Pad", 10, 1, 0x01, "SC"},
                // Sound: the wave samples (32), then channel c field i at 32 + (24 c + i) x 4.
                {"GAMEBOY Sound", 32 + 0 * 4, 4, 2, "channel 1 waveform"}, {"GAMEBOY Sound", 32 + 5 * 4, 4, 10, "channel 1 volume"},
                {"GAMEBOY Sound", 32 + 10 * 4, 4, 6, "channel 1 envelope timer"},
                {"GAMEBOY Sound", 32 + 13 * 4, 4, 1, "channel 1 to output 1"},
                {"GAMEBOY Sound", 32 + 14 * 4, 4, 0, "channel 1 to output 2"},
                {"GAMEBOY Sound", 32 + 15 * 4, 4, 10, "channel 1 initial volume"},
                {"GAMEBOY Sound", 32 + 16 * 4, 4, 0x54D, "channel 1 frequency"},
                {"GAMEBOY Sound", 32 + 17 * 4, 4, 13, "channel 1 length"},
                {"GAMEBOY Sound", 32 + 18 * 4, 4, 1, "channel 1 length off"},
                {"GAMEBOY Sound", 32 + 19 * 4, 4, 6, "channel 1 envelope period"},
                {"GAMEBOY Sound", 32 + 20 * 4, 4, 0xFFFFFFFF, "channel 1 envelope direction"},
                {"GAMEBOY Sound", 32 + 21 * 4, 4, 5, "channel 1 sweep time"},
                {"GAMEBOY Sound", 32 + 22 * 4, 4, 0xFFFFFFFF, "channel 1 sweep direction"},
                {"GAMEBOY Sound", 32 + 23 * 4, 4, 3, "channel 1 sweep shift"},
                {"GAMEBOY Sound", 32 + (24 + 13) * 4, 4, 0, "channel 2 to output 1"},
                {"GAMEBOY Sound", 32 + (24 + 14) * 4, 4, 1, "channel 2 to output 2"},
                {"GAMEBOY Sound", 32 + (48 + 5) * 4, 4, 4, "channel 3 level (bits 6-5 = 2)"},
                {"GAMEBOY Sound", 32 + (48 + 17) * 4, 4, 480, "channel 3 length"},
                {"GAMEBOY Sound", 512, 4, 5, "output 1 level"}, {"GAMEBOY Sound", 516, 4, 3, "output 2 level"}}});

  // Super Famicom: no header; CPU: u16 A X Y S PC D, u32 PBR x $10000, u32 DBR
  // x $10000, u16 P with E in bits 8-15, u32 cycles, u16 pending; Memory: the
  // register image 32768, WRAM 131072, SRAM 8192 (none on this cartridge), u32
  // WRAM port address; Pad: four u32 serial counts, four u16 pad words.
  l.push_back({"Super Famicom", "snes/ppu/HelloWorld.sfc", "VEXO SUPERFAMICOM State File Version 0.37",
               {"SUPER FAMICOM CPU", "SUPER FAMICOM Memory", "SUPER FAMICOM Video", "SUPER FAMICOM Sound",
                "SUPER FAMICOM Pad", "SUPER FAMICOM Extra"},
               {17 + 28, 0, 19 + 887 + 65536 + 65536, 19 + 66918, 17 + 24, 19 + 2 * (8192 + 65536)},
               [] {
                 Cpu65816Registers &r = cpu65816_regs;
                 r.a = 0x1122, r.x = 0x3344, r.y = 0x5566, r.s = 0x01FD, r.d = 0x7788, r.pc = 0x9ABCDE, r.dbr = 0x7E0000;
                 r.n = 0x80, r.v = 1, r.m = 1, r.xflag = 0, r.dflag = 1, r.i = 0, r.z = 0, r.c = 1, r.e = 0;
                 cpu65816_cycles_left = 321, cpu65816_pending = CPU65816_NMI_WAIT1;
                 sfc_io_page[0] = 0xA1, sfc_wram[0] = 0xA2, sfc_wram[131071] = 0xA3, sfc_wram_port_address = 0x1ABCD;
                 for (s32 p = 0; p < 4; p++) sfc_pad_serial_count[p] = (u32)(p + 5), sfc_pad_word[p] = (u16)(0x1111 * (p + 1));
                 const u16 video[][2] = {{0x2115, 0x81}, {0x2116, 0x34}, {0x2117, 0x12}, {0x2121, 0x56}, {0x211B, 0x78},
                                         {0x211B, 0x56}, {0x4207, 0x23}, {0x4208, 0x01}, {0x4209, 0x45}, {0x420A, 0x00},
                                         {0x4320, 0x41}, {0x4321, 0x18}, {0x4322, 0x00}, {0x4323, 0x80}, {0x4324, 0x7E},
                                         {0x4325, 0x34}, {0x4326, 0x12}};
                 for (const auto &w : video) sfc_io_write(w[0], (u8)w[1]);
                 spc700_set_registers(0x1357, 0x11, 0x22, 0x33, 0xEF, 0xED);
                 spc_ram[0x1234] = 0xAB, spc_port_out[5] = 0x99, sfc_dsp_regs[0x2C] = 0x7A;
                 sfc_dsp_voices[3].start = 0x2468, sfc_dsp_voices[3].env_level = 0x1234, sfc_dsp_voices[3].adsr2 = 0x5E;
                 dsp_noise_table[0] = 0x4321, dsp_echo_ring[5] = 0x1234;
               },
               {{"SUPER FAMICOM CPU", 0, 2, 0x1122, "A"}, {"SUPER FAMICOM CPU", 2, 2, 0x3344, "X"},
                {"SUPER FAMICOM CPU", 4, 2, 0x5566, "Y"}, {"SUPER FAMICOM CPU", 6, 2, 0x01FD, "S"},
                {"SUPER FAMICOM CPU", 8, 2, 0xBCDE, "PC"}, {"SUPER FAMICOM CPU", 10, 2, 0x7788, "D"},
                {"SUPER FAMICOM CPU", 12, 4, 0x9A0000, "PBR"}, {"SUPER FAMICOM CPU", 16, 4, 0x7E0000, "DBR"},
                {"SUPER FAMICOM CPU", 20, 2, 0x00EB, "P and E"}, {"SUPER FAMICOM CPU", 22, 4, 321, "cycles"},
                {"SUPER FAMICOM CPU", 26, 2, CPU65816_NMI_WAIT1, "pending"},
                {"SUPER FAMICOM Memory", 0, 1, 0xA1, "register image"}, {"SUPER FAMICOM Memory", 32768, 1, 0xA2, "WRAM"},
                {"SUPER FAMICOM Memory", 32768 + 131071, 1, 0xA3, "WRAM end"},
                {"SUPER FAMICOM Video", -4, 4, 0x1ABCD, "WRAM port address"},
                {"SUPER FAMICOM Video", 57, 1, 0x81, "VMAIN"}, {"SUPER FAMICOM Video", 58, 1, 32, "VRAM increment"},
                {"SUPER FAMICOM Video", 60, 2, 0x1234, "VRAM address"}, {"SUPER FAMICOM Video", 63, 2, 0x5678, "M7A"},
                {"SUPER FAMICOM Video", 75, 1, 0x56, "CGRAM address"}, {"SUPER FAMICOM Video", 730, 2, 0x123, "HTIME"},
                {"SUPER FAMICOM Video", 732, 2, 0x45, "VTIME"}, {"SUPER FAMICOM Video", 734 + 2 * 19, 1, 0x41, "DMA 2 control"},
                {"SUPER FAMICOM Video", 734 + 2 * 19 + 1, 1, 0x18, "DMA 2 B-bus address"},
                {"SUPER FAMICOM Video", 734 + 2 * 19 + 2, 4, 0x7E8000, "DMA 2 A-bus address"},
                {"SUPER FAMICOM Video", 734 + 2 * 19 + 6, 2, 0x1234, "DMA 2 byte count"},
                {"SUPER FAMICOM Sound", 0x1234, 1, 0xAB, "sound RAM"}, {"SUPER FAMICOM Sound", 65604, 2, 0x1357, "SPC700 PC"},
                {"SUPER FAMICOM Sound", 65606, 1, 0x11, "SPC700 A"}, {"SUPER FAMICOM Sound", 65607, 1, 0x22, "SPC700 X"},
                {"SUPER FAMICOM Sound", 65608, 1, 0x33, "SPC700 Y"}, {"SUPER FAMICOM Sound", 65609, 1, 0xEF, "SPC700 SP"},
                {"SUPER FAMICOM Sound", 65610, 1, 1, "SPC700 C"}, {"SUPER FAMICOM Sound", 65612, 2, 0x100, "SPC700 P"},
                {"SUPER FAMICOM Sound", 65621 + 5, 1, 0x99, "port out 5"},
                {"SUPER FAMICOM Sound", 65658 + 0x2C, 1, 0x7A, "DSP register $2C"},
                {"SUPER FAMICOM Sound", 65786 + 3 * 141 + 68, 2, 0x2468, "voice 3 start"},
                {"SUPER FAMICOM Sound", 65786 + 3 * 141 + 126, 4, 0x1234, "voice 3 envelope level"},
                {"SUPER FAMICOM Sound", 65786 + 3 * 141 + 131, 1, 0x5E, "voice 3 ADSR2"},
                {"SUPER FAMICOM Extra", 0, 2, 0x4321, "noise table"}, {"SUPER FAMICOM Extra", 2 * (8192 + 5), 2, 0x1234, "echo ring"},
                {"SUPER FAMICOM Pad", 0, 4, 5, "serial count 1"}, {"SUPER FAMICOM Pad", 12, 4, 8, "serial count 4"},
                {"SUPER FAMICOM Pad", 16, 2, 0x1111, "pad 1"}, {"SUPER FAMICOM Pad", 22, 2, 0x4444, "pad 4"}}});
  return l;
}

std::string image_path(const std::string &image) {
  if (image != "mmc3.nes") return test_data_path(image);
  std::string path = test_temp_dir() + "/" + image;
  EXPECT_TRUE(test_write_file(path, mmc3_image().bytes));
  return path;
}

size_t tag_at(const std::vector<u8> &bytes, const char *tag, size_t from) {
  std::string text(bytes.begin(), bytes.end());
  return text.find(tag, from);
}

}  // namespace

TEST(StateLayout, every_system_writes_its_fields_where_the_layout_puts_them) {
  for (const Layout &layout : layouts()) {
    SCOPED_TRACE(layout.name);
    Machine machine(image_path(layout.image));
    machine.run(5);
    layout.set();
    std::vector<u8> state = machine.save();
    ASSERT_GT(state.size(), 100u);
    EXPECT_EQ(std::string(state.begin(), state.begin() + (long)text_length(layout.magic)), layout.magic);
    // The sections follow one another in their order, each of its size.
    std::vector<size_t> at;
    size_t from = 0;
    for (const char *tag : layout.tags) {
      size_t found = tag_at(state, tag, from);
      ASSERT_NE(found, std::string::npos) << tag;
      at.push_back(found);
      from = found + 1;
    }
    for (size_t i = 0; i < layout.tags.size(); i++) {
      size_t end = i + 1 < layout.tags.size() ? at[i + 1] : state.size();
      if (layout.section_sizes[i]) {
        EXPECT_EQ(end - at[i], layout.section_sizes[i]) << layout.tags[i];
      }
    }
    for (const Field &f : layout.fields) {
      long base = 0;
      if (f.tag[0]) {
        size_t index = (size_t)(std::find_if(layout.tags.begin(), layout.tags.end(),
                                             [&](const char *t) { return std::string(t) == f.tag; }) -
                                layout.tags.begin());
        base = (long)at[index] + (f.offset < 0 ? 0 : text_length(f.tag));
      }
      EXPECT_EQ(read_le(state, (size_t)(base + f.offset), f.width), f.value) << f.what;
    }
    // And a load puts every field back: the same image opened afresh, run a
    // frame and loaded, saves the same bytes.
    frontend_close_system();
    ASSERT_EQ(frontend_open_system(), 0);
    machine.run(1);
    ASSERT_EQ(machine.load(state), 0);
    EXPECT_TRUE(machine.save() == state) << "a loaded state saves differently";
  }
}

// A file cut short at any offset is refused and changes nothing: every offset
// of the small fields and around each tag, and a sample inside the big blocks.
// One test per system, so that they run side by side.
struct StateCut : ::testing::TestWithParam<size_t> {};
INSTANTIATE_TEST_SUITE_P(Systems, StateCut, ::testing::Range((size_t)0, layouts().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           std::string name;
                           for (const char *c = layouts()[info.param].name; *c; c++)
                             name += std::isalnum((unsigned char)*c) ? *c : '_';
                           return name;
                         });

TEST_P(StateCut, a_state_cut_anywhere_is_refused_and_leaves_the_machine_as_it_was) {
  const Layout layout = layouts()[GetParam()];
  {
    SCOPED_TRACE(layout.name);
    Machine machine(image_path(layout.image));
    machine.run(20);
    std::vector<u8> state = machine.save();
    std::vector<bool> cut(state.size(), false);
    auto mark = [&](size_t from, size_t n) {
      for (size_t i = from; i < from + n && i < state.size(); i++) cut[i] = true;
    };
    mark(0, 160);
    for (size_t i = 0; i < state.size(); i += 8191) cut[i] = true;
    size_t from = 0;
    for (const char *tag : layout.tags) {
      size_t found = tag_at(state, tag, from);
      ASSERT_NE(found, std::string::npos);
      // The small fields that end the section before the tag, the tag, and the first fields after it.
      mark(found > 128 ? found - 128 : 0, 128 + (size_t)text_length(tag) + 40);
      from = found + 1;
    }
    mark(state.size() > 256 ? state.size() - 256 : 0, 256);
    // The machine runs on a little, so that a load that applied part of the
    // file would show in the next save.
    machine.run(3);
    std::vector<u8> before = machine.save_to_memory();
    ASSERT_NE(before, state);
    ASSERT_EQ(machine.load(state), 0);
    ASSERT_EQ(machine.save_to_memory(), state);
    machine.run(3);
    before = machine.save_to_memory();
    s32 cuts = 0;
    for (size_t n = state.size(); n-- > 0;) {
      if (!cut[n]) continue;
      cuts++;
      ASSERT_EQ(machine.load_file(n), -1) << "cut at " << n << " of " << state.size();
      ASSERT_EQ(machine.save_to_memory(), before) << "a load cut at " << n << " changed the machine";
    }
    EXPECT_GT(cuts, 500);
  }
}

// Files of the previous layouts, without the extra section the current one
// ends with, still load: their sections come back as they were.
TEST(StateLayout, files_of_the_previous_layout_still_load) {
  struct Old {
    const char *image, *magic, *old_magic, *extra_tag;
  } cases[] = {
      {"pce/demos/HelloWorld.pce", "VEXO PC-Engine state file Version 0.39", "VEXO PC-Engine state file Version 0.38",
       "PC-Engine Extra"},
      {"gb/homebrew/geometrix.gbc", "VEXO GAMEBOY State File Version 0.28", "VEXO GAMEBOY State File Version 0.27",
       "GAMEBOY Extra"},
      {"snes/ppu/HelloWorld.sfc", "VEXO SUPERFAMICOM State File Version 0.37", "VEXO SUPERFAMICOM State File Version 0.36",
       "SUPER FAMICOM Extra"},
  };
  for (const Old &c : cases) {
    SCOPED_TRACE(c.image);
    Machine machine(test_data_path(c.image));
    machine.run(30);
    std::vector<u8> state = machine.save();
    size_t extra = tag_at(state, c.extra_tag, 0);
    ASSERT_NE(extra, std::string::npos);
    std::vector<u8> old(state.begin(), state.begin() + (long)extra);
    std::copy(c.old_magic, c.old_magic + text_length(c.old_magic), old.begin());
    machine.run(5);
    ASSERT_EQ(machine.load(old), 0);
    std::vector<u8> again = machine.save();
    EXPECT_EQ(std::string(again.begin(), again.begin() + (long)text_length(c.magic)), c.magic);
    EXPECT_TRUE(std::equal(old.begin() + (long)text_length(c.old_magic), old.end(),
                           again.begin() + (long)text_length(c.magic)));
    machine.run(5);
  }
}
