// Image loading, bank mirroring, large-card bank switching, the hardware page
// and backup RAM.
#include <filesystem>

#include "pce/memory.h"
#include "pce_fixture.h"

namespace {

// An image of n banks whose bank b starts with the byte b, after a header.
std::vector<u8> banked_image(s32 banks, s32 header_size = 0, u8 header0 = 0, u8 header1 = 0) {
  std::vector<u8> image((size_t)header_size + (size_t)banks * 8192, 0);
  if (header_size) {
    image[0] = header0;
    image[1] = header1;
  }
  // The cast keeps the low byte, so bank 256 starts with 0 again and bank 257 with 1.
  for (s32 b = 0; b < banks; b++) image[(size_t)header_size + (size_t)b * 8192] = (u8)b;
  return image;
}

using Memory = PceFixture;

}  // namespace

TEST_F(Memory, images_load_with_their_mirroring) {
  struct Case {
    s32 banks, header;
    u8 header0;
    s32 header_size, bank_total;
    std::vector<std::pair<s32, s32>> bank_to_rom;   // bank number -> ROM bank
  } cases[] = {
      {48, 0, 0, 0, 48, {{0x30, 0x20}, {0x40, 0x20}, {0x50, 0x10}, {0x2F, 0x0F}}},
      {64, 512, 64, 512, 64, {{0x40, 0x20}, {0x70, 0x30}, {0x3F, 0x3F}}},
      {4, 0, 0, 0, 4, {{0x00, 0}, {0x05, 1}, {0xF6, 2}}},
      {2, 128, 0, 128, 2, {{0x01, 1}, {0x02, 0}}},
      {128, 0, 0, 0, 128, {{0x80, 0x00}, {0x7F, 0x7F}}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(open_image(banked_image(c.banks, c.header, c.header0)), 0) << c.banks;
    EXPECT_EQ(pce_header_size, c.header_size);
    EXPECT_EQ(pce_bank_total, c.bank_total);
    // Each ROM bank starts with its own number, so the first byte behind a table entry tells which
    // ROM bank is mapped there. With 4 banks, entry 0x05 shows 1 and entry 0xF6 shows 2, the
    // number modulo 4.
    for (auto [bank, rom] : c.bank_to_rom) EXPECT_EQ(pce_bank_table[bank][0], rom) << c.banks << " bank " << bank;
    EXPECT_EQ(pce_bank_table[0xF8], pce_work_ram);
    EXPECT_EQ(pce_bank_table[0xF7], pce_backup_ram);
    EXPECT_EQ(pce_mpr[0], 0xFF);
    EXPECT_EQ(pce_mpr[1], 0xF8);
    pce_close();
  }
}

TEST_F(Memory, images_without_a_whole_bank_or_with_a_lying_header_are_refused) {
  std::vector<std::vector<u8>> images = {
      {},
      std::vector<u8>(100, 1),
      banked_image(0, 512, 0),      // header says no banks
      banked_image(1, 512, 4),      // header says 4 banks, 1 present
      banked_image(1, 512, 0x80, 0x40),   // a 2.5 MB card in 8 KB
  };
  for (size_t i = 0; i < images.size(); i++) {
    EXPECT_EQ(open_image(images[i]), -1) << i;
    // A refused open must leave both pointers null, because the loop goes straight on to the next
    // image without calling pce_close.
    EXPECT_EQ(pce_rom, nullptr);
    EXPECT_EQ(pce_work_ram, nullptr);
  }
}

TEST_F(Memory, large_cards_switch_the_upper_window_within_the_image) {
  ASSERT_EQ(open_image(banked_image(320, 512, 0x80, 0x40)), 0);
  EXPECT_EQ(pce_bank_total, 320);
  EXPECT_EQ(pce_mapper_type, 4);
  EXPECT_EQ(pce_bank_table[0x40][0], 0x40);
  pce_rom_write(0xFFF3, 0);   // $1FF3 in any page: ROM offset $200000 = bank 256
  EXPECT_EQ(pce_bank_table[0x40][0], 0);      // bank 256 reads 256 & 0xFF
  EXPECT_EQ(pce_bank_table[0x41][0], 1);
  pce_close();

  // A 1.5 MB card has nothing at $200000: the write maps nothing.
  ASSERT_EQ(open_image(banked_image(192, 512, 0x80, 0x20)), 0);
  // The pointer itself is kept, not the byte behind it, so a switch to a different bank that
  // starts with the same value would still be noticed.
  u8 *before = pce_bank_table[0x40];
  pce_rom_write(0x1FF3, 0);
  EXPECT_EQ(pce_bank_table[0x40], before);
  // 192 banks end at offset $180000: $200000 lies past that, while $100000 / 8192 = 128 is inside
  // the image.
  pce_rom_write(0x1FF1, 0);   // $100000 = bank 128 fits
  EXPECT_EQ(pce_bank_table[0x40][0], 128);
}

TEST_F(Memory, unused_hardware_page_reads_zero_and_ignores_writes) {
  ASSERT_EQ(open_image(banked_image(1)), 0);
  // A non-zero value goes in first, so the zero read back shows that the write was dropped.
  pce_io_write(0x1C00, 0x55);
  EXPECT_EQ(pce_io_read(0x1C00), 0);
  EXPECT_EQ(pce_io_read(0x1FFF), 0);
  // CD-ROM^2 signature area answers even without a unit behind it.
  EXPECT_EQ(pce_io_read(0x18C1), 0xAA);
  EXPECT_EQ(pce_io_read(0x18C2), 0x55);
  EXPECT_EQ(pce_io_read(0x18C3), 0x03);
}

TEST_F(Memory, backup_ram_is_written_only_when_it_holds_data_and_survives_reopening) {
  std::string sav = dir + "/game.sav";
  ASSERT_EQ(open_image(banked_image(1)), 0);
  pce_close();
  EXPECT_FALSE(std::filesystem::exists(sav)) << "all-zero backup RAM makes no file";

  ASSERT_EQ(open_image(banked_image(1)), 0);
  pce_backup_ram[0] = 0x12;
  // First and last byte of the 8192, so a file that is cut short or shifted would show up.
  pce_backup_ram[8191] = 0x34;
  pce_close();
  std::vector<u8> written = test_read_file(sav);
  ASSERT_EQ(written.size(), 8192u);
  EXPECT_EQ(written[0], 0x12);
  EXPECT_EQ(written[8191], 0x34);

  ASSERT_EQ(open_image(banked_image(1)), 0);
  EXPECT_EQ(pce_backup_ram[0], 0x12);
  EXPECT_EQ(pce_backup_ram[8191], 0x34);
  // A game that clears its backup RAM gets the cleared RAM saved.
  pce_backup_ram[0] = 0;
  pce_backup_ram[8191] = 0;
  pce_close();
  written = test_read_file(sav);
  ASSERT_EQ(written.size(), 8192u);
  // The file held 0x12 here, so a zero proves the cleared RAM replaced the old contents instead of
  // being skipped as in the all-zero case at the top.
  EXPECT_EQ(written[0], 0);
}

TEST_F(Memory, a_short_backup_file_loads_what_it_holds) {
  std::string sav = dir + "/game.sav";
  // The file has to exist before the image is opened, under the image's name with the .sav
  // extension. It fills indexes 0 to 99, so 99 is the last loaded byte and 100 the first that must
  // read zero.
  ASSERT_TRUE(test_write_file(sav, std::vector<u8>(100, 0x77)));
  ASSERT_EQ(open_image(banked_image(1)), 0);
  EXPECT_EQ(pce_backup_ram[99], 0x77);
  EXPECT_EQ(pce_backup_ram[100], 0);
  pce_close();
  EXPECT_EQ(test_read_file(sav).size(), 8192u);
}

TEST_F(Memory, a_launch_that_may_not_write_leaves_the_backup_file_alone) {
  std::string path = dir + "/game.pce";
  ASSERT_TRUE(test_write_file(path, banked_image(1)));
  // Flags 0 leaves out LAUNCH_WRITABLE, which open_image would pass by default. The RAM is then
  // made non-zero, so the missing file can't be explained by the rule that all-zero RAM makes
  // none.
  ASSERT_EQ(open_file(path, 0), 0);
  pce_backup_ram[5] = 1;
  pce_close();
  EXPECT_FALSE(std::filesystem::exists(dir + "/game.sav"));
}

TEST_F(Memory, hard_reset_clears_work_ram_bank_f8_only_and_keeps_backup_ram) {
  ASSERT_EQ(open_image(banked_image(1)), 0);
  pce_work_ram[10] = 1;
  // Index 8202 is in the second 8 KB of work RAM, just past the bank the reset clears.
  pce_work_ram[8192 + 10] = 2;
  pce_backup_ram[10] = 3;
  pce_mpr_set(3, 0x20);
  pce_hard_reset();
  EXPECT_EQ(pce_work_ram[10], 0);
  EXPECT_EQ(pce_work_ram[8192 + 10], 2);
  EXPECT_EQ(pce_backup_ram[10], 3);
  EXPECT_EQ(pce_mpr[3], 0);
}
