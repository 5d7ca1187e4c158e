// The Disk System BIOS traps on hand-made disk sides: the boot load and its
// disk ID check, the file loader into processor and picture memory, the file
// count writers, the interrupt dispatch, and the return-address handling.
#include <gtest/gtest.h>

#include "fc/fc_internal.h"
#include "fc/ppu.h"
#include "fds_support.h"

namespace {

// A game at $6000 that marks $0300, turns the NMI on and loops; NMI 3 counts
// at $0301. Other vectors point at an RTI at $6020.
std::vector<u8> marker_game() {
  std::vector<u8> code(0x30, 0xEA);
  const u8 main[] = {0xA9, 0x42, 0x8D, 0x00, 0x03, 0xA9, 0x80, 0x8D, 0x00, 0x20, 0x4C, 0x0A, 0x60};
  std::copy(std::begin(main), std::end(main), code.begin());
  const u8 nmi[] = {0xEE, 0x01, 0x03, 0x40};
  std::copy(std::begin(nmi), std::end(nmi), code.begin() + 0x10);
  code[0x20] = 0x40;
  return code;
}

FdsSide marker_disk(u8 boot = 1) {
  FdsSide side;
  side.boot = boot;
  side.file(0, 0x6000, marker_game())
      .file(1, 0xDFF6, fds_vectors(0x6020, 0x6020, 0x6010, 0x6000, 0x6020))
      .file(1, 0x1000, {0x11, 0x22, 0x33}, 1)
      .file(0, 0x2000, {0x44, 0x55}, 2)
      .file(2, 0x0200, {0x99});
  return side;
}

}  // namespace

TEST(FdsBios, boot_loads_the_files_up_to_the_boot_number_and_enters_the_game) {
  FdsMachine machine("boot");
  ASSERT_EQ(machine.open_disk({marker_disk()}), 0);
  EXPECT_EQ(cpu6502.pc, FDS_BIOS_RESET);
  FcMachine::run_frames(3);
  EXPECT_EQ(fc_work_ram[0x300], 0x42);
  EXPECT_GE(fc_work_ram[0x301], 1);   // the NMI went through the game's third vector
  EXPECT_EQ(fc_work_ram[0x100], 0xC0);
  EXPECT_EQ(fc_ppu_vram_read(0x1000), 0x11);   // a kind 1 file at pattern address $1000
  EXPECT_EQ(fc_ppu_vram_read(0x1002), 0x33);
  EXPECT_EQ(fc_ppu_vram_read(0x2000), 0x44);   // $2000 is the first nametable
  EXPECT_EQ(fc_work_ram[0x200], 0);             // ID 2 is above the boot number
}

TEST(FdsBios, a_disk_other_than_side_0_of_disk_0_does_not_boot) {
  struct Case {
    u8 side, disk;
  } cases[] = {{1, 0}, {0, 1}};
  for (const Case &c : cases) {
    FdsMachine machine("noboot");
    FdsSide side = marker_disk();
    side.side = c.side;
    side.disk = c.disk;
    ASSERT_EQ(machine.open_disk({side}), 0);
    FcMachine::run_frames(3);
    EXPECT_EQ(fc_work_ram[0x300], 0) << (int)c.side << (int)c.disk;
    EXPECT_GE(cpu6502.pc, 0xE000);   // still in the BIOS, waiting for a disk it can boot
  }
}

TEST(FdsBios, a_boot_that_finds_no_disk_waits_until_the_side_is_in) {
  FdsMachine machine("wait");
  ASSERT_EQ(machine.open_disk({marker_disk()}), 0);
  disk_drive_select_side(-1);
  disk_drive_select_side(0);   // the drive answers "no disk" for its change delay
  FcMachine::run_frames(10);
  EXPECT_EQ(fc_work_ram[0x300], 0);
  FcMachine::run_frames(30);
  EXPECT_EQ(fc_work_ram[0x300], 0x42);
}

TEST(FdsBios, boot_destination_wraps_at_16_bits) {
  FdsMachine machine("wrap");
  FdsSide side;
  side.file(0, 0xFFFE, {1, 2, 3, 4}).file(0, 0xDFF6, fds_vectors(0x6000, 0x6000, 0x6000, 0x6000, 0x6000));
  ASSERT_EQ(machine.open_disk({side}), 0);
  fds_bios_command(0x00);
  EXPECT_EQ(fc_work_ram[0], 3);
  EXPECT_EQ(fc_work_ram[1], 4);
  EXPECT_EQ(fds_peek(0xFFFE), 0xC7);   // the BIOS's own IRQ vector is read-only
  EXPECT_EQ(cpu6502.pc, 0x6000);
}

// A game that calls the file loader with two inline pointers, stores A and Y
// and counts at $0304 to show it resumed after them.
TEST(FdsBios, load_files_takes_the_listed_files_and_returns_after_the_pointers) {
  struct Case {
    const char *what;
    u8 pattern_first;   // first ID pattern byte: $FF any maker, $A5 a wrong one
    u8 result;
    u8 loaded;
  } cases[] = {{"matching ID", 0xFF, 0x00, 0xAB}, {"wrong maker", 0xA5, 0xFF, 0x00}};
  for (const Case &c : cases) {
    FdsMachine machine("load");
    std::vector<u8> code(0x220, 0xEA);
    const u8 main[] = {0x20, 0xF8, 0xE1, 0x00, 0x62, 0x10, 0x62, 0x8D, 0x02, 0x03, 0x8C,
                       0x03, 0x03, 0xEE, 0x04, 0x03, 0x4C, 0x10, 0x60};
    std::copy(std::begin(main), std::end(main), code.begin());
    code[0x20] = 0x40;
    for (int i = 0; i < 10; i++) code[0x200 + i] = 0xFF;
    code[0x200] = c.pattern_first;
    code[0x210] = 3;
    code[0x211] = 5;
    code[0x212] = 0xFF;
    FdsSide side;
    side.file(0, 0x6000, code)
        .file(0, 0xDFF6, fds_vectors(0x6020, 0x6020, 0x6020, 0x6000, 0x6020))
        .file(3, 0x0400, {0xAB, 0xCD})
        .file(4, 0x0410, {0xEE})
        .file(5, 0x0800, {0x77}, 1);
    ASSERT_EQ(machine.open_disk({side}), 0);
    fc_work_ram[0x302] = 0x5A;
    FcMachine::run_frames(2);
    EXPECT_EQ(fc_work_ram[0x304], 1) << c.what;
    EXPECT_EQ(fc_work_ram[0x302], c.result) << c.what;
    EXPECT_EQ(fc_work_ram[0x400], c.loaded) << c.what;
    EXPECT_EQ(fc_work_ram[0x410], 0) << c.what;   // ID 4 is not listed
    if (c.result == 0) {
      EXPECT_EQ(fc_work_ram[0x303], 2) << c.what;   // Y = the files loaded
      EXPECT_EQ(fc_ppu_vram_read(0x0800), 0x77) << c.what;
    }
  }
}

TEST(FdsBios, file_count_writers_store_the_count_on_disk) {
  struct Case {
    u16 entry;
    u8 a, count;
  } cases[] = {{0xE305, 2, 2}, {0xE301, 2, 3}};
  for (const Case &c : cases) {
    FdsMachine machine("count");
    std::vector<u8> code(0x220, 0xEA);
    const u8 main[] = {0xA9, c.a, 0x20, (u8)c.entry, (u8)(c.entry >> 8), 0x00, 0x62, 0x8D,
                       0x02, 0x03, 0xEE, 0x04, 0x03, 0x4C, 0x0D, 0x60};
    std::copy(std::begin(main), std::end(main), code.begin());
    code[0x20] = 0x40;
    for (int i = 0; i < 10; i++) code[0x200 + i] = 0xFF;
    FdsSide side;
    side.file(0, 0x6000, code).file(0, 0xDFF6, fds_vectors(0x6020, 0x6020, 0x6020, 0x6000, 0x6020));
    ASSERT_EQ(machine.open_disk({side}), 0);
    fc_work_ram[0x302] = 0x5A;
    FcMachine::run_frames(2);
    EXPECT_EQ(fc_work_ram[0x304], 1);
    EXPECT_EQ(fc_work_ram[0x302], 0);
    EXPECT_EQ(fds_disk_byte(56), 2);   // block 2
    EXPECT_EQ(fds_disk_byte(57), c.count);
  }
}

TEST(FdsBios, return_address_wraps_at_16_bits_and_the_stack_stays_in_page_1) {
  FdsMachine machine("stack");
  ASSERT_EQ(machine.open_disk({marker_disk()}), 0);
  // A return address of $FFFE: the service with two pointers returns to $0002 + 1.
  cpu6502_set_s(0xFD);
  fc_work_ram[0x1FE] = 0xFE;
  fc_work_ram[0x1FF] = 0xFF;
  fds_bios_command(0x20);
  EXPECT_EQ(fc_work_ram[0x1FE], 0x02);
  EXPECT_EQ(fc_work_ram[0x1FF], 0x00);
  EXPECT_EQ(cpu6502.pc, FDS_BIOS_COMMON_EXIT);
  for (int i = 0; i < 4; i++) EXPECT_EQ(fc_work_ram[i], 1);   // the exit's counters
  // With S = $FF the return address is at $0100-$0101, not $0200.
  cpu6502_set_s(0xFF);
  fc_work_ram[0x100] = 0x10;
  fc_work_ram[0x101] = 0x70;
  fc_work_ram[0x200] = 0x5A;
  fds_bios_command(0x27);
  EXPECT_EQ(fc_work_ram[0x100], 0x12);
  EXPECT_EQ(fc_work_ram[0x101], 0x70);
  EXPECT_EQ(fc_work_ram[0x200], 0x5A);
}

TEST(FdsBios, interrupts_go_to_the_game_vector_chosen_by_0100_and_0101) {
  FdsMachine machine("vectors");
  FdsSide side;
  side.file(0, 0xDFF6, fds_vectors(0x6101, 0x6102, 0x6103, 0x6104, 0x6105));
  ASSERT_EQ(machine.open_disk({side}), 0);
  fds_bios_command(0x00);
  EXPECT_EQ(cpu6502.pc, 0x6104);
  struct Case {
    u8 service, flags, pc_low;
  } cases[] = {{1, 0x00, 0x01}, {1, 0x40, 0x01}, {1, 0x80, 0x02}, {1, 0xC0, 0x03}, {2, 0xC0, 0x05}};
  for (const Case &c : cases) {
    fc_work_ram[c.service == 1 ? 0x100 : 0x101] = c.flags;
    for (int i = 0; i < 4; i++) fc_work_ram[i] = 0x5A;
    fds_bios_command(c.service);
    EXPECT_EQ(cpu6502.pc, 0x6100 + c.pc_low) << (int)c.service << " " << (int)c.flags;
    for (int i = 0; i < 4; i++) EXPECT_EQ(fc_work_ram[i], 0x5A);   // the game's zero page is left alone
  }
  // An IRQ the game does not take returns with RTI.
  fc_work_ram[0x101] = 0x00;
  fds_bios_command(2);
  EXPECT_EQ(cpu6502.pc, FDS_BIOS_IRQ_RETURN);
  EXPECT_EQ(fds_peek(FDS_BIOS_IRQ_RETURN), 0x40);
}

TEST(FdsBios, untrapped_entry_points_return_and_the_bios_is_read_only) {
  FdsMachine machine("patch");
  ASSERT_EQ(machine.open_disk({marker_disk()}), 0);
  const u16 untrapped[] = {0xE1B2, 0xE161, 0xE7BB, 0xE8D2, 0xEAEA};   // VINTWait, DisPFObj, ...
  for (u16 address : untrapped) EXPECT_EQ(fds_peek(address), 0x60) << std::hex << address;
  EXPECT_EQ(fds_peek(0xEE24), 0x0B);
  EXPECT_EQ(fds_peek(0xEE25), 0x00);
  EXPECT_EQ(fds_peek(0xFFFC), 0x24);
  EXPECT_EQ(fds_peek(0xFFFD), 0xEE);
  fc_mapper_write(0xE1B2, 0x00);
  fc_mapper_write(0xDFFF, 0x12);
  EXPECT_EQ(fds_peek(0xE1B2), 0x60);
  EXPECT_EQ(fds_peek(0xDFFF), 0x12);
}

TEST(FdsBios, without_the_disk_system_the_trap_does_nothing) {
  FcMachine machine("cart");
  FcImage image(0, 2, 1);
  ASSERT_EQ(machine.open(image), 0);
  u16 pc = cpu6502.pc;
  fc_work_ram[0] = 0x5A;
  fds_bios_trap(0x20);
  EXPECT_EQ(cpu6502.pc, pc);
  EXPECT_EQ(fc_work_ram[0], 0x5A);
}

TEST(FdsBios, other_services_and_untrapped_entries_return_right_after_the_jsr) {
  FdsMachine machine("return");
  // JSR $E149 (trap 10); INC $0304; JSR $E1B2 (no trap); INC $0305; JSR $E9B1 (trap 30); INC $0306; loop.
  std::vector<u8> code = {0x20, 0x49, 0xE1, 0xEE, 0x04, 0x03, 0x20, 0xB2, 0xE1, 0xEE, 0x05, 0x03,
                          0x20, 0xB1, 0xE9, 0xEE, 0x06, 0x03, 0x4C, 0x12, 0x60};
  code.resize(0x21, 0xEA);
  code[0x20] = 0x40;
  FdsSide side;
  side.file(0, 0x6000, code).file(0, 0xDFF6, fds_vectors(0x6020, 0x6020, 0x6020, 0x6000, 0x6020));
  ASSERT_EQ(machine.open_disk({side}), 0);
  FcMachine::run_frames(2);
  EXPECT_EQ(fc_work_ram[0x304], 1);
  EXPECT_EQ(fc_work_ram[0x305], 1);
  EXPECT_EQ(fc_work_ram[0x306], 1);
  EXPECT_EQ(cpu6502.s, 0xFF);   // every call came back with the stack balanced
}

TEST(FdsBios, shift_bits_shifts_the_zero_page_byte_y_times) {
  FdsMachine machine("shift");
  ASSERT_EQ(machine.open_disk({marker_disk()}), 0);
  struct Case {
    u8 x, value, next, count, shifted, result;
  } cases[] = {
      {0x10, 0x81, 0x00, 1, 0x40, 0x81},   // carry-in from bit 1 of both bytes: 0 ^ 0
      {0x10, 0x02, 0x00, 1, 0x81, 0x02},   // bit 1 differs: the carry-in is 1
      {0x10, 0x03, 0x00, 2, 0xC0, 0x81},   // the low bit of each step feeds the next
      {0xFF, 0x02, 0x02, 1, 0x01, 0x02},   // X + 1 wraps to $00, not $0100
  };
  for (const Case &c : cases) {
    fc_work_ram[c.x] = c.value;
    fc_work_ram[(u8)(c.x + 1)] = c.next;
    fc_work_ram[0x100] = 0;
    cpu6502_set_x(c.x);
    cpu6502_set_y(c.count);
    EXPECT_EQ(fds_shift_bits(), c.result) << (int)c.value;
    EXPECT_EQ(fc_work_ram[c.x], c.shifted) << (int)c.value;
  }
}
