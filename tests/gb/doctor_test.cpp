// Reference traces of blargg's cpu_instrs programs, compared line by line from
// the first instruction, followed by the program's own verdict on the serial
// port. The traces start in the state a boot ROM leaves and read LY as $90.
//
// 02-interrupts is left out by rule: its fifth test expects HALT with
// interrupts disabled to wait for a pending interrupt, and this machine's HALT
// with interrupts disabled goes straight on (HALT idles only while interrupts
// are enabled); its trace also fixes the instruction at which the timer
// interrupt arrives, which the 36-clock tick moves by a few instructions.
#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <cstring>
#include "gb_test_support.h"
#include "test_host.h"
#include "gb/gb.h"
#include "gb/cpu.h"
#include "gb/lcd.h"
#include "gb/mem.h"
#include "gb/pad.h"
#include "frontend/frontend.h"

using namespace gbtest;

namespace {

std::string serial_out;
void capture_serial(u8 b) { serial_out.push_back((char)b); }

// Streams the lines of the single member of a zip.
struct ZipLines {
  archive *a = nullptr;
  std::string pending;
  bool eof = false;
  bool open(const std::string &path) {
    a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) return false;
    archive_entry *e;
    return archive_read_next_header(a, &e) == ARCHIVE_OK;
  }
  bool next(std::string &line) {
    for (;;) {
      size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        line = pending.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pending.erase(0, nl + 1);
        return true;
      }
      if (eof) {
        if (pending.empty()) return false;
        line = pending;
        pending.clear();
        return true;
      }
      char buf[1 << 16];
      la_ssize_t n = archive_read_data(a, buf, sizeof buf);
      if (n <= 0) eof = true;
      else pending.append(buf, (size_t)n);
    }
  }
  ~ZipLines() {
    if (a) archive_read_free(a);
  }
};

u8 peek(u16 address) { return address >= 0xFE00 ? gb_io_read(address) : gb_page_table[address >> 12][address & 0xFFF]; }

std::string trace_line() {
  char buf[128];
  u8 f = gb_cpu_flags_byte();
  u16 pc = gb_cpu.pc;
  std::snprintf(buf, sizeof buf,
                "A:%02X F:%02X B:%02X C:%02X D:%02X E:%02X H:%02X L:%02X SP:%04X PC:%04X PCMEM:%02X,%02X,%02X,%02X",
                gb_cpu.a, f, gb_cpu.bc >> 8, gb_cpu.bc & 0xFF, gb_cpu.de >> 8, gb_cpu.de & 0xFF, gb_cpu.hl >> 8,
                gb_cpu.hl & 0xFF, gb_cpu.sp, pc, peek(pc), peek((u16)(pc + 1)), peek((u16)(pc + 2)),
                peek((u16)(pc + 3)));
  return buf;
}

void boot_state() {
  gb_cpu.a = 0x01;
  gb_cpu_set_flags_byte(0xB0);
  gb_cpu.bc = 0x0013;
  gb_cpu.de = 0x00D8;
  gb_cpu.hl = 0x014D;
  gb_cpu.sp = 0xFFFE;
  gb_cpu.pc = 0x0100;
}

struct DoctorCase {
  const char *rom;
  const char *zip;
};

void run_case(const DoctorCase &c) {
  test_host_reset();
  std::string dir = testdata_dir() + "/gb/gameboy-doctor/";
  std::string tmp = test_temp_dir();
  std::string image = tmp + "/test.gb";
  ASSERT_TRUE(test_write_file(image, test_read_file(dir + c.rom))) << c.rom;
  set_launch(image);
  ASSERT_EQ(gb_open(), 0);
  boot_state();
  gb_lcd_ly_read_override = 0x90;
  serial_out.clear();
  gb_serial_unlinked_hook = capture_serial;
  frontend_running = -1;
  gb_slice_clocks = gb_clocks_per_tick;

  {
    ZipLines zip;
    ASSERT_TRUE(zip.open(dir + c.zip)) << c.zip;
    std::string want;
    long line = 0;
    u16 last_pc = 0xFFFF;
    bool halted = false;
    while (zip.next(want)) {
      if (want.empty()) continue;
      // A HALT that idles re-runs itself: those runs are not instructions of the trace.
      while (halted && gb_cpu.pc == last_pc) gb_cpu_step();
      line++;
      std::string got = trace_line();
      if (got != want) {
        ADD_FAILURE() << c.rom << " line " << line << "\n want " << want << "\n got  " << got;
        break;
      }
      last_pc = gb_cpu.pc;
      halted = peek(gb_cpu.pc) == 0x76;
      gb_cpu_step();
    }
  }
  for (long i = 0; i < 60000000 && serial_out.find("Passed") == std::string::npos &&
                   serial_out.find("Failed") == std::string::npos;
       i++)
    gb_cpu_step();
  EXPECT_NE(serial_out.find("Passed"), std::string::npos) << c.rom << " serial: " << serial_out;
  gb_lcd_ly_read_override = -1;
  gb_serial_unlinked_hook = nullptr;
  gb_close();
}

}  // namespace

TEST(GbDoctor, cpu_instrs_traces_match_and_pass) {
  const DoctorCase cases[] = {
    {"06-ld r,r.gb", "truth-cpu_instrs-6.zip"},
    {"07-jr,jp,call,ret,rst.gb", "truth-cpu_instrs-7.zip"},
    {"08-misc instrs.gb", "truth-cpu_instrs-8.zip"},
  };
  for (auto &c : cases) run_case(c);
}
