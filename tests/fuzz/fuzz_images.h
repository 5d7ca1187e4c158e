// Small generated console images for the fuzz targets: each boots into an
// endless loop of its own processor, so a machine can be opened and run
// without any outside image. The variant picks a mapper, cartridge type or
// memory map.
#pragma once
#include <cstring>
#include <vector>

namespace fuzz {

using Bytes = std::vector<unsigned char>;

// PC-Engine: one 8 KB bank (mapped at $E000 at reset) whose reset vector points
// at BRA *; odd variants put the 512-byte copier header (first byte: the bank
// count) in front.
inline Bytes pce_image(unsigned variant) {
  Bytes rom(8192, 0xFF);
  rom[0] = 0x80, rom[1] = 0xFE;                       // $E000: BRA $E000
  rom[0x1FFE] = 0x00, rom[0x1FFF] = 0xE0;             // reset vector
  if (variant % 2) {
    rom.insert(rom.begin(), 512, 0);
    rom[0] = 1;
  }
  return rom;
}

// The Famicom mappers the loader knows.
constexpr int FC_MAPPERS[] = {0, 1, 2, 3, 4, 6, 9, 16, 17, 19, 21, 22, 23, 24, 25, 34};
constexpr unsigned FC_MAPPER_COUNT = sizeof FC_MAPPERS / sizeof FC_MAPPERS[0];

// Famicom iNES: two 16 KB program banks (JMP * at every bank start, vectors to
// $8000 and $C000 alike) and one 8 KB pattern bank, with battery RAM.
inline Bytes fc_image(unsigned variant) {
  int mapper = FC_MAPPERS[variant % FC_MAPPER_COUNT];
  Bytes rom(16 + 2 * 16384 + 8192, 0);
  const unsigned char header[16] = {'N', 'E', 'S', 0x1A, 2, 1, (unsigned char)((mapper & 15) << 4 | 2),
                                    (unsigned char)(mapper & 0xF0)};
  std::memcpy(rom.data(), header, 16);
  for (int bank = 0; bank < 2; bank++) {
    unsigned char *prg = rom.data() + 16 + bank * 16384;
    unsigned char origin = bank ? 0xC0 : 0x80;
    prg[0] = 0x4C, prg[1] = 0x00, prg[2] = origin;    // JMP to itself
    for (int v = 0; v < 3; v++) prg[0x3FFA + 2 * v] = 0x00, prg[0x3FFB + 2 * v] = 0xC0;
  }
  rom[16 + 16384] = 0x4C, rom[16 + 16385] = 0x00, rom[16 + 16386] = 0xC0;
  return rom;
}

// Game Boy cartridge types: none, MBC1 with battery, MBC2, MBC3 with clock, MBC3, MBC5 with battery.
constexpr unsigned char GB_TYPES[] = {0x00, 0x03, 0x06, 0x10, 0x13, 0x1B};
constexpr unsigned GB_TYPE_COUNT = sizeof GB_TYPES / sizeof GB_TYPES[0];

// Game Boy: 32 KB, JR * at the entry point; odd variants are colour and
// Super Game Boy cartridges.
inline Bytes gb_image(unsigned variant) {
  Bytes rom(32768, 0);
  rom[0x100] = 0x18, rom[0x101] = 0xFE;               // JR $0100
  std::memcpy(&rom[0x134], "FUZZ", 4);
  rom[0x147] = GB_TYPES[variant % GB_TYPE_COUNT];
  rom[0x148] = 0;                                     // 32 KB
  rom[0x149] = rom[0x147] == 0x06 || rom[0x147] == 0 ? 0 : 2;   // 8 KB of RAM
  if ((variant / GB_TYPE_COUNT) % 2) {
    rom[0x143] = 0x80;                                // colour
    rom[0x146] = 0x03;                                // Super Game Boy functions
    rom[0x14B] = 0x33;
  }
  unsigned char sum = 0;
  for (int i = 0x134; i <= 0x14C; i++) sum = (unsigned char)(sum - rom[i] - 1);
  rom[0x14D] = sum;
  return rom;
}

// Super Famicom: variant 0 LoROM (32 KB), 1 HiROM (64 KB), 2 interleaved HiROM
// (a LoROM header naming the HiROM map), 3 LoROM with the 512-byte copier header.
// The reset vector points at BRA * with 8 KB of battery RAM.
inline Bytes sfc_image(unsigned variant) {
  unsigned kind = variant % 4;
  bool hirom = kind == 1;
  Bytes rom(hirom ? 65536 : 32768, 0);
  size_t header = hirom ? 0xFFC0 : 0x7FC0;
  std::memcpy(&rom[header], "FUZZ CARTRIDGE       ", 21);
  rom[header + 0x15] = hirom ? 0x21 : kind == 2 ? 0x21 : 0x20;
  rom[header + 0x16] = 0x02;                          // ROM and battery RAM
  rom[header + 0x17] = hirom ? 6 : 5;                 // k + 3 for 2^k units of 8 KB
  rom[header + 0x18] = 3;                             // 8 KB of battery RAM
  size_t code = hirom ? 0x8000 : 0;                   // $00:8000
  rom[code] = 0x80, rom[code + 1] = 0xFE;             // BRA $8000
  rom[header + 0x3C] = 0x00, rom[header + 0x3D] = 0x80;   // reset vector
  rom[header + 0x2A] = 0x00, rom[header + 0x2B] = 0x80;   // native NMI
  rom[header + 0x3A] = 0x00, rom[header + 0x3B] = 0x80;   // emulation NMI
  if (kind == 3) rom.insert(rom.begin(), 512, 0);
  return rom;
}

// Disk System: the 16-byte "FDS\x1a" header and one side holding the disk
// information block and an empty file table.
inline Bytes fds_image() {
  Bytes disk(16 + 65500, 0);
  std::memcpy(disk.data(), "FDS\x1a\x01", 5);
  unsigned char *side = disk.data() + 16;
  std::memcpy(side, "\x01*NINTENDO-HVC*", 15);
  side[56] = 0x02;                                    // file amount block: no files
  return disk;
}

}  // namespace fuzz
