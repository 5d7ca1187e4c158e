// The Disk System registers: the one-shot timer IRQ and its status bit, the
// drive status, the byte transfer of $4025 / $4031 / $4024, mirroring, and the
// register block of the state file.
#include <gtest/gtest.h>

#include "fc/fc_internal.h"
#include "fc/mappers/mapper.h"
#include "fc/ppu.h"
#include "fds_support.h"
#include "frontend/helpers.h"
#include "frontend/ops.h"
#include "frontend/stream.h"

namespace {

FdsSide plain_disk() {
  FdsSide side;
  side.file(0, 0xDFF6, fds_vectors(0xE000, 0xE000, 0xE000, 0xE000, 0xE000));
  return side;
}

void write(u16 address, u8 value) { fc_io_write(address, value); }
u8 read(u16 address) { return fc_io_read(address); }

}  // namespace

TEST(FdsRegisters, timer_fires_once_when_the_counter_is_no_longer_above_0) {
  struct Case {
    s32 reload;
    s32 first_irq_line;   // line ends counted from 1
  } cases[] = {{0, 1}, {113, 1}, {114, 2}, {300, 3}, {1000, 9}};
  for (const Case &c : cases) {
    FdsMachine machine("timer");
    ASSERT_EQ(machine.open_disk({plain_disk()}), 0);
    write(FDS_REG_TIMER_LOW, (u8)c.reload);
    write(FDS_REG_TIMER_HIGH, (u8)(c.reload >> 8));
    write(FDS_REG_TIMER_CONTROL, 1);
    int first = 0, count = 0;
    for (int line = 1; line <= 40; line++) {
      if (fc_mapper_line_irq()) {
        count++;
        if (!first) first = line;
      }
    }
    EXPECT_EQ(first, c.first_irq_line) << c.reload;
    EXPECT_EQ(count, 1) << c.reload;   // one shot: the reload is not re-armed
    // The status bit stays set until $4030 is read.
    EXPECT_EQ(read(FDS_REG_STATUS) & 1, 1);
    EXPECT_EQ(read(FDS_REG_STATUS) & 1, 0);
  }
}

TEST(FdsRegisters, timer_stays_quiet_when_4022_is_written_with_0) {
  FdsMachine machine("quiet");
  ASSERT_EQ(machine.open_disk({plain_disk()}), 0);
  write(FDS_REG_TIMER_LOW, 10);
  write(FDS_REG_TIMER_CONTROL, 0);
  for (int line = 0; line < 300; line++) EXPECT_EQ(fc_mapper_line_irq(), 0);
  EXPECT_EQ(read(FDS_REG_STATUS), 0);
}

TEST(FdsRegisters, drive_status_follows_the_disk_and_the_change_delay) {
  FdsMachine machine("drive");
  ASSERT_EQ(machine.open_disk({plain_disk()}), 0);
  EXPECT_EQ(read(FDS_REG_DRIVE_STATUS), 0x40);
  EXPECT_EQ(read(FDS_REG_EXTERNAL), 0x80);
  disk_drive_select_side(-1);
  EXPECT_EQ(read(FDS_REG_DRIVE_STATUS), 0x47);
  // The per-line hook counts the side-change delay down.
  disk_drive_select_side(0);
  while (disk_drive_present() == 0) {}
  disk_drive_select_side(-1);
  disk_drive_select_side(0);
  for (int line = 0; line < DISK_CHANGE_DELAY; line++) fc_mapper_line_irq();
  EXPECT_EQ(read(FDS_REG_DRIVE_STATUS), 0x40);
  const DiskDriveOps *ops = disk_drive_ops;
  frontend_set_disk_drive_ops(nullptr);
  EXPECT_EQ(read(FDS_REG_DRIVE_STATUS), 0x47);
  frontend_set_disk_drive_ops(ops);
}

TEST(FdsRegisters, read_transfer_moves_one_byte_a_line_into_4031) {
  FdsMachine machine("read");
  ASSERT_EQ(machine.open_disk({plain_disk()}), 0);
  write(FDS_REG_CONTROL, 0x06);   // rewind, read mode
  write(FDS_REG_CONTROL, 0x84);   // transfer on; one byte skipped in read mode
  EXPECT_EQ(fc_mapper_line_irq(), 1);
  EXPECT_EQ(read(FDS_REG_READ_DATA), 0x01);   // the byte at the head: block code 1
  EXPECT_EQ(read(FDS_REG_READ_DATA), 0x00);   // then 0 until the next transfer
  EXPECT_EQ(fc_mapper_line_irq(), 1);
  EXPECT_EQ(read(FDS_REG_READ_DATA), '*');
  EXPECT_EQ(fc_mapper_line_irq(), 1);
  EXPECT_EQ(read(FDS_REG_READ_DATA), 'N');
  // CRC mode in read mode raises the IRQ without moving the disk.
  write(FDS_REG_CONTROL, 0x94);
  EXPECT_EQ(fc_mapper_line_irq(), 1);
  EXPECT_EQ(disk_drive_head(), 2);
}

TEST(FdsRegisters, write_transfer_skips_two_lines_then_writes_at_the_head) {
  FdsMachine machine("write");
  ASSERT_EQ(machine.open_disk({plain_disk()}), 0);
  write(FDS_REG_CONTROL, 0x02);   // rewind, write mode
  write(FDS_REG_WRITE_DATA, 0x55);
  write(FDS_REG_CONTROL, 0x80);
  fc_mapper_line_irq();
  fc_mapper_line_irq();
  EXPECT_EQ(disk_drive_head(), 0);
  fc_mapper_line_irq();
  EXPECT_EQ(disk_drive_head(), 1);
  EXPECT_EQ(fds_disk_byte(0), 0x55);
}

TEST(FdsRegisters, stopping_a_transfer_steps_back_and_the_head_never_goes_below_0) {
  FdsMachine machine("back");
  ASSERT_EQ(machine.open_disk({plain_disk()}), 0);
  write(FDS_REG_CONTROL, 0x06);
  write(FDS_REG_CONTROL, 0x84);
  write(FDS_REG_CONTROL, 0x04);   // bit 7 falls at head 0
  EXPECT_EQ(disk_drive_head(), 0);
  write(FDS_REG_CONTROL, 0x84);
  for (int i = 0; i < 4; i++) fc_mapper_line_irq();
  write(FDS_REG_CONTROL, 0x04);
  EXPECT_EQ(disk_drive_head(), 2);
}

TEST(FdsRegisters, control_bit_3_selects_the_mirroring) {
  FdsMachine machine("mirror");
  ASSERT_EQ(machine.open_disk({plain_disk()}), 0);
  write(FDS_REG_CONTROL, 0x00);   // vertical: $2000 and $2800 are the same
  fc_ppu_vram_write(0x2000, 0x11);
  EXPECT_EQ(fc_ppu_vram_read(0x2800), 0x11);
  write(FDS_REG_CONTROL, 0x08);   // horizontal: $2000 and $2400 are the same
  fc_ppu_vram_write(0x2000, 0x22);
  EXPECT_EQ(fc_ppu_vram_read(0x2400), 0x22);
}

TEST(FdsRegisters, state_round_trip_keeps_program_ram_and_the_timer) {
  FdsMachine machine("state");
  ASSERT_EQ(machine.open_disk({plain_disk()}), 0);
  fc_mapper_write(0x8123, 0x77);
  write(FDS_REG_TIMER_LOW, 0x34);
  write(FDS_REG_TIMER_HIGH, 0x12);
  write(FDS_REG_TIMER_CONTROL, 1);
  ASSERT_EQ(stream_begin_memory_write(), 0);
  ASSERT_EQ(fc_state_save(), 0);
  u8 *data = nullptr;
  s32 size = 0;
  stream_end_memory_write(&data, &size);
  std::vector<u8> bytes(data, data + size);
  mem_free(&data);

  fc_mapper_write(0x8123, 0x00);
  write(FDS_REG_TIMER_CONTROL, 0);
  write(FDS_REG_TIMER_LOW, 0);
  stream_begin_memory_read(bytes.data(), (s32)bytes.size());
  EXPECT_EQ(fc_state_load(), 0);
  stream_end_memory_read();
  EXPECT_EQ(fds_peek(0x8123), 0x77);
  EXPECT_EQ(fds_timer_reload, 0x1234);
  EXPECT_EQ(fds_timer_enable, 1);
  // A file cut inside the program RAM changes nothing.
  fc_mapper_write(0x8123, 0x01);
  stream_begin_memory_read(bytes.data(), (s32)bytes.size() - 20000);
  EXPECT_EQ(fc_state_load(), -1);
  stream_end_memory_read();
  EXPECT_EQ(fds_peek(0x8123), 0x01);
}
