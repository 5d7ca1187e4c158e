// Cartridge loader and memory map: copier headers, LoROM / HiROM / interleaved
// detection, mirrors, SRAM sizing and the ".sav" companion file.
#include <cstring>

#include "frontend/helpers.h"
#include "sfc/memory.h"
#include "sfc_test_support.h"

namespace {

// Fills every 32 KB block with its own number (the header block keeps its header).
void number_blocks(SfcImage &image) {
  // Integer division leaves a partial last block unnumbered, and the u8 cast makes the numbers
  // repeat after 256 blocks. A 1 MB image gives blocks 0 to 31.
  size_t blocks = image.bytes.size() / 32768;
  for (size_t b = 0; b < blocks; b++)
    for (size_t i = 0; i < 16; i++) image.bytes[b * 32768 + 0x100 + i] = (u8)b;
}

// Rounds the address down to its 8 KB page and reads offset 0x100 there, which is where
// number_blocks puts its marks. 0x018000 becomes 0x018100. The marks sit in the first 8 KB of each
// 32 KB block, so pass an address in that quarter; 0x01A000 would read an unmarked byte.
u8 block_at(u32 address) { return sfc_byte((address & 0xFFE000) | 0x100); }

}  // namespace

TEST(SfcMemory, copier_header_is_dropped_and_not_counted) {
  SfcMachine machine;
  SfcImage image(1 << 20);
  image.bytes[0] = 0x5A;
  // The header is filled with 0xEE so that a loader which kept it would show 0xEE at sfc_rom[0]
  // instead of 0x5A.
  std::vector<u8> with_header(512 + image.bytes.size(), 0xEE);
  for (size_t i = 0; i < image.bytes.size(); i++) with_header[512 + i] = image.bytes[i];
  machine.write(with_header);
  ASSERT_EQ(sfc_open(), 0);
  // Units are 8 KB: 1 MB / 8192 = 128. The 512 header bytes must not round this up to 129.
  EXPECT_EQ(sfc_rom_units, 128);
  EXPECT_EQ(sfc_rom[0], 0x5A);
  EXPECT_EQ(sfc_map_kind, SFC_MAP_LOROM);
  sfc_close();

  // The same image without a header has to give the same size and first byte, so header removal
  // must not eat real data.
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_EQ(sfc_rom_units, 128);
  EXPECT_EQ(sfc_rom[0], 0x5A);
}

TEST(SfcMemory, lorom_blocks_outside_a_small_image_show_block_zero) {
  SfcMachine machine;
  SfcImage image(1 << 20);   // 32 blocks
  number_blocks(image);
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_EQ(block_at(0x008000), 0);
  EXPECT_EQ(block_at(0x018000), 1);
  EXPECT_EQ(block_at(0x1F8000), 31);
  EXPECT_EQ(block_at(0x9F8000), 31);
  // Bank 0x20 would be block 32, one past the last block (31). Such banks show block 0; they do
  // not wrap or stay unmapped.
  for (u32 bank : {0x20u, 0x3Fu, 0xA0u, 0xBFu}) EXPECT_EQ(block_at(bank << 16 | 0x8000), 0) << bank;
  // In these banks both 32 KB halves are checked, since the lower half is mapped to the image too.
  for (u32 bank = 0x40; bank < 0x70; bank++) {
    EXPECT_EQ(block_at(bank << 16), 0) << bank;
    EXPECT_EQ(block_at(bank << 16 | 0x8000), 0) << bank;
  }
  for (u32 bank = 0xC0; bank <= 0xFF; bank++) EXPECT_EQ(block_at(bank << 16 | 0x8000), 0) << bank;
  // The page tables are indexed by address >> 13, one entry per 8 KB: 0x2000 is page 1 and
  // 0x808000 is page 0x404.
  EXPECT_EQ(sfc_page_type[0x2000 >> 13], SFC_PAGE_IO);
  EXPECT_EQ(sfc_page_type[0x808000 >> 13], SFC_PAGE_ROM);
}

TEST(SfcMemory, wram_mirrors_in_every_system_bank) {
  SfcMachine machine;
  ASSERT_EQ(machine.open(SfcImage(1 << 15)), 0);
  sfc_byte(0x7E0010) = 0x42;
  EXPECT_EQ(sfc_byte(0x000010), 0x42);
  EXPECT_EQ(sfc_byte(0xBF0010), 0x42);
  sfc_byte(0x7F0010) = 0x24;
  // Bank 0x7F is the second 64 KB of work RAM, so 0x7F0010 lands at index 0x10000 + 0x10.
  EXPECT_EQ(sfc_wram[0x10010], 0x24);
}

TEST(SfcMemory, hirom_sram_mirrors_in_banks_70_to_77_and_the_6000_window) {
  SfcMachine machine;
  SfcImage image(1 << 20, true, 3);   // 8 KB SRAM
  number_blocks(image);
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_EQ(sfc_map_kind, SFC_MAP_HIROM);
  EXPECT_EQ(sfc_sram_size, 8192);
  // In HiROM each bank covers 64 KB, two blocks, and the upper half of bank n shows block 2n + 1:
  // bank 0 gives 1 and bank 2 gives 5. Bank 0xC1 shows its lower half at offset 0, which is block
  // 2.
  EXPECT_EQ(block_at(0x008000), 1);
  EXPECT_EQ(block_at(0x028000), 5);
  EXPECT_EQ(block_at(0xC10000), 2);
  sfc_byte(0x700123) = 0x99;
  // 8 KB of SRAM fills exactly one page, so every address here with page offset 0x123 must reach
  // the byte written at 0x700123, both in banks 0x70-0x77 and through the 0x6000 window.
  for (u32 address : {0x702123u, 0x77E123u, 0x306123u, 0x3F6123u, 0xB06123u, 0xBF6123u})
    EXPECT_EQ(sfc_byte(address), 0x99) << std::hex << address;
}

TEST(SfcMemory, sram_size_codes) {
  struct Row {
    u8 code;
    // The size is 1024 << code, capped at 64 KB: code 3 gives 8192 and code 7 would give 128 KB.
    // Codes 21 and 22 would shift to 2^31 and 2^32, which do not fit an s32, so the cap has to
    // hold for them as well.
    s32 size;
  } rows[] = {{0, 0}, {1, 2048}, {3, 8192}, {6, 65536}, {7, 65536}, {21, 65536}, {22, 65536}, {255, 65536}};
  for (const Row &row : rows) {
    SfcMachine machine;
    ASSERT_EQ(machine.open(SfcImage(1 << 16, false, row.code)), 0);
    EXPECT_EQ(sfc_sram_size, row.size) << (int)row.code;
    sfc_close();
  }
}

TEST(SfcMemory, no_sram_reads_and_writes_no_sav_but_banks_70_hold_plain_ram) {
  SfcMachine machine;
  // The 0x77 filling makes both mistakes visible: loading the file would show 0x77 at 0x700000,
  // and saving on close would change its contents.
  machine.write(std::vector<u8>(8192, 0x77), machine.base + ".sav");
  ASSERT_EQ(machine.open(SfcImage(1 << 16)), 0);
  EXPECT_EQ(sfc_sram_size, 0);
  EXPECT_EQ(sfc_byte(0x700000), 0);
  sfc_byte(0x700000) = 0x12;
  // The plain RAM repeats every 8 KB, so the write at 0x700000 is read back one page higher.
  EXPECT_EQ(sfc_byte(0x702000), 0x12);
  sfc_close();
  EXPECT_EQ(machine.read(machine.base + ".sav"), std::vector<u8>(8192, 0x77));
}

TEST(SfcMemory, unknown_header_maps_as_lorom_with_64k_sram) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  // Clearing the size byte of the LoROM header makes the map type unrecognised. SRAM then becomes
  // 64 KB even though the header's own SRAM code is 0.
  image.bytes[0x7FD7] = 0;
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_EQ(sfc_map_kind, SFC_MAP_UNKNOWN);
  EXPECT_EQ(sfc_sram_size, 65536);
  char text[INFO_TEXT_CAPACITY];
  EXPECT_NE(std::strstr(sfc_info_text(text), "Type : ???\n"), nullptr);
  // The write matters: SRAM that stays untouched, with no file present, is not saved on close.
  sfc_byte(0x710000) = 1;
  sfc_close();
  EXPECT_EQ(machine.read(machine.base + ".sav").size(), 65536u);
}

TEST(SfcMemory, sav_is_loaded_and_written_back_whole) {
  SfcMachine machine;
  std::vector<u8> saved(8192);
  for (size_t i = 0; i < saved.size(); i++) saved[i] = (u8)(i * 7);
  machine.write(saved, machine.base + ".sav");
  ASSERT_EQ(machine.open(SfcImage(1 << 16, false, 3)), 0);
  // Byte 1 of the pattern is 1 * 7, which proves the file was loaded before the write below
  // changes byte 0.
  EXPECT_EQ(sfc_byte(0x700001), 7);
  sfc_byte(0x700000) = 0xAB;
  sfc_close();
  saved[0] = 0xAB;
  EXPECT_EQ(machine.read(machine.base + ".sav"), saved);
}

TEST(SfcMemory, shorter_sav_loads_what_it_holds) {
  SfcMachine machine;
  machine.write(std::vector<u8>(100, 0x33), machine.base + ".sav");
  ASSERT_EQ(machine.open(SfcImage(1 << 16, false, 3)), 0);
  // 100 bytes fill offsets 0 to 0x63, so 0x64 is the first one that must stay zero. Closing then
  // writes the full 8192 bytes, not 100.
  EXPECT_EQ(sfc_byte(0x700063), 0x33);
  EXPECT_EQ(sfc_byte(0x700064), 0);
  sfc_close();
  EXPECT_EQ(machine.read(machine.base + ".sav").size(), 8192u);
}

TEST(SfcMemory, untouched_sram_without_a_file_writes_no_sav) {
  SfcMachine machine;
  ASSERT_EQ(machine.open(SfcImage(1 << 16, false, 3)), 0);
  sfc_close();
  EXPECT_FALSE(machine.exists(machine.base + ".sav"));
}

TEST(SfcMemory, failed_open_leaves_the_sav_alone) {
  SfcMachine machine;
  machine.write(std::vector<u8>(8192, 0x44), machine.base + ".sav");
  // Once the 512 header bytes are taken off nothing remains, so the open fails. The close that
  // follows must not write SRAM over the existing save.
  machine.write(std::vector<u8>(512));   // a copier header and no image
  EXPECT_EQ(sfc_open(), -1);
  sfc_close();
  EXPECT_EQ(machine.read(machine.base + ".sav"), std::vector<u8>(8192, 0x44));
  machine.write({});
  EXPECT_EQ(sfc_open(), -1);
}

TEST(SfcMemory, trimmed_image_is_read_whole_and_padded) {
  SfcMachine machine;
  SfcImage image(1 << 16);
  // 0x8000 + 3328 is 36096 bytes, or 4.4 units of 8 KB, which rounds up to 5.
  std::vector<u8> trimmed(image.bytes.begin(), image.bytes.begin() + 0x8000 + 3328);
  trimmed[0] = 0x5A;
  trimmed.back() = 0xA5;
  machine.write(trimmed);
  ASSERT_EQ(sfc_open(), 0);
  EXPECT_EQ(sfc_rom_units, 5);
  EXPECT_EQ(sfc_rom[0], 0x5A);
  EXPECT_EQ(sfc_rom[0x8000 + 3327], 0xA5);
  EXPECT_EQ(sfc_map_kind, SFC_MAP_LOROM);
  EXPECT_EQ(sfc_byte(0x018000 + 3327), 0xA5);   // the partial last block is mapped
}

TEST(SfcMemory, small_images_are_padded_and_map_their_one_block) {
  SfcMachine machine;
  SfcImage image(1 << 15);
  image.bytes[0x123] = 0x5C;
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_EQ(sfc_rom_units, 4);
  // A 32 KB image has only block 0, so banks 0x00, 0x40 and 0xFE all have to show the same byte.
  EXPECT_EQ(sfc_byte(0x008123), 0x5C);
  EXPECT_EQ(sfc_byte(0x408123), 0x5C);
  EXPECT_EQ(sfc_byte(0xFE8123), 0x5C);
}

TEST(SfcMemory, interleaved_hirom_is_put_in_order) {
  SfcMachine machine;
  // Eight blocks stored as 4 5 6 7 0 1 2 3 halves interleaved: new block i
  // comes from old block n/2 + i/2 (even i) or (i - 1)/2 (odd i).
  std::vector<u8> bytes(8 * 32768);
  // New block 0 comes from old block 4 and new block 1 from old block 0, so order[4] is 0 and
  // order[0] is 1. After loading, block b must carry mark b.
  const u8 order[8] = {1, 3, 5, 7, 0, 2, 4, 6};   // old block b holds new block order[b]
  for (int b = 0; b < 8; b++)
    for (int i = 0; i < 16; i++) bytes[b * 32768 + 0x100 + i] = order[b];
  // The LoROM header position with a HiROM map mode.
  bytes[0x7FD5] = 0x21;
  // Size code 8 means 1024 << 8 = 256 KB, which matches the eight blocks.
  bytes[0x7FD7] = 8;
  machine.write(bytes);
  ASSERT_EQ(sfc_open(), 0);
  EXPECT_EQ(sfc_map_kind, SFC_MAP_HIROM_INTERLEAVED);
  for (u8 b = 0; b < 8; b++) EXPECT_EQ(sfc_rom[b * 32768 + 0x100], b);
  EXPECT_EQ(block_at(0xC08000), 1);
  char text[INFO_TEXT_CAPACITY];
  EXPECT_NE(std::strstr(sfc_info_text(text), "HiROM (Interleaved)"), nullptr);
}

TEST(SfcMemory, country_byte_two_and_up_is_pal) {
  // 1 and 2 are the two sides of the boundary.
  for (u8 country : {0, 1, 2, 13}) {
    SfcMachine machine;
    ASSERT_EQ(machine.open(SfcImage(1 << 16, false, 0, country)), 0);
    EXPECT_EQ(sfc_pal, country >= 2 ? 1 : 0) << (int)country;
    sfc_close();
  }
}

TEST(SfcMemory, hirom_header_with_a_wrong_size_byte_still_maps_as_hirom) {
  SfcMachine machine;
  SfcImage image(1 << 17, true);
  // 1024 << 2 is 4 KB while the image has 128 KB, so detection must not insist that the header
  // size matches.
  image.bytes[0xFFD7] = 2;   // claims 4 KB
  number_blocks(image);
  ASSERT_EQ(machine.open(image), 0);
  EXPECT_EQ(sfc_map_kind, SFC_MAP_HIROM);
  EXPECT_EQ(block_at(0x008000), 1);
  EXPECT_EQ(sfc_sram_size, 0);
}
