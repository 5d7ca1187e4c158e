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

// A 32 KB Game Boy cartridge of the given type with its header filled in
// (title, 8 KB of RAM where the type has any, checksum); colour and sgb set
// those header flags. The caller puts the code at the entry point $0100.
inline Bytes gb_cartridge(unsigned char type, bool colour, bool sgb) {
  Bytes rom(32768, 0);
  std::memcpy(&rom[0x134], "FUZZ", 4);
  rom[0x147] = type;
  rom[0x148] = 0;                                     // 32 KB
  rom[0x149] = type == 0x06 || type == 0 ? 0 : 2;     // 8 KB of RAM
  if (colour) rom[0x143] = 0x80;
  if (sgb) rom[0x146] = 0x03, rom[0x14B] = 0x33;      // Super Game Boy functions
  unsigned char sum = 0;
  for (int i = 0x134; i <= 0x14C; i++) sum = (unsigned char)(sum - rom[i] - 1);
  rom[0x14D] = sum;
  return rom;
}

// Game Boy: 32 KB, JR * at the entry point; odd variants are colour and
// Super Game Boy cartridges.
inline Bytes gb_image(unsigned variant) {
  bool odd = (variant / GB_TYPE_COUNT) % 2;
  Bytes rom = gb_cartridge(GB_TYPES[variant % GB_TYPE_COUNT], odd, odd);
  rom[0x100] = 0x18, rom[0x101] = 0xFE;               // JR $0100
  return rom;
}

// A cartridge of the given type whose entry point jumps to code at $0150.
inline Bytes gb_program(unsigned char type, bool sgb, const Bytes &code) {
  Bytes rom = gb_cartridge(type, false, sgb);
  const unsigned char entry[] = {0x00, 0xC3, 0x50, 0x01};   // NOP; JP $0150
  std::memcpy(&rom[0x100], entry, sizeof entry);
  std::memcpy(&rom[0x150], code.data(), code.size());
  return rom;
}

// MBC3 with clock and battery: the program enables the RAM, reads and bumps
// each clock register (selects 8-12), latches the clock, writes RAM bank 0
// and stops.
inline Bytes gb_clock_image() {
  return gb_program(0x10, false, {
      0x3E, 0x0A, 0xEA, 0x00, 0x00,   // $0000 = $0A: RAM and clock on
      0x06, 0x08,                     // B = 8
      0x78, 0xEA, 0x00, 0x40,         // loop: $4000 = B (clock register B)
      0xFA, 0x00, 0xA0, 0x3C,         // A = ($A000) + 1
      0xEA, 0x00, 0xA0,               // ($A000) = A
      0x04, 0x78, 0xFE, 0x0D,         // B++, up to 12
      0x20, 0xEF,                     // JR NZ, loop
      0xAF, 0xEA, 0x00, 0x60,         // latch: $6000 = 0, then 1
      0x3C, 0xEA, 0x00, 0x60,
      0xAF, 0xEA, 0x00, 0x40,         // RAM bank 0
      0xFA, 0x00, 0xA0, 0x3C, 0xEA, 0x00, 0xA0,
      0x18, 0xFE,                     // JR *
  });
}

// Super Game Boy packets, 16 bytes each, the command in the top five bits of
// the first byte and the packet count in its low three.
constexpr unsigned char SGB_PACKETS[][16] = {
    {0x01, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0x7F, 0x10, 0x42, 0x08, 0x21, 0x84, 0x10},   // PAL01
    {0x09, 0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x10, 0x42, 0x08, 0x21, 0x84, 0x10},   // PAL23
    {0x11, 0x00, 0x00, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x10, 0x42, 0x08, 0x21, 0x84, 0x10},   // PAL03
    {0x19, 0x84, 0x10, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x10, 0x42, 0x08, 0x21, 0xFF, 0x7F},   // PAL12
    // ATTR_BLK, one packet: inside and border of a block, then a block past the map.
    {0x21, 0x02, 0x07, 0x1B, 0x01, 0x01, 0x0A, 0x08, 0x02, 0x24, 0x05, 0x05, 0x1E, 0x1E},
    // ATTR_BLK over two packets: five sets of every control, then one more set
    // announced than the bytes hold.
    {0x22, 0x06, 0x01, 0x01, 0x00, 0x00, 0x13, 0x11, 0x03, 0x12, 0x02, 0x02, 0x05, 0x05, 0x04, 0x2D},
    {0x03, 0x03, 0x09, 0x09, 0x05, 0x36, 0x00, 0x00, 0x13, 0x11, 0x06, 0x09, 0x0A, 0x00, 0x0C, 0x04},
    // ATTR_LIN: columns and rows inside and past the map, then more lines announced than sent.
    {0x29, 0x06, 0x83, 0x9F, 0x05, 0x1F, 0xC2, 0x51},
    {0x29, 0xC8, 0x80, 0x81, 0x82, 0x01, 0x02, 0x03},
    {0x31, 0x02, 0x5B, 0x07, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x09},   // ATTR_DIV, both directions
    {0x39, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0x1B},               // ATTR_CHR
    {0x59},                                                         // PAL_TRN
    {0x51, 0x00, 0x00, 0x7F, 0x00, 0xFF, 0x00, 0x01, 0x01, 0x82},   // PAL_SET and attribute file 2
    {0x51, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0xBF},   // PAL_SET, file 63 (past the 45)
    {0xA9},                                                         // ATTR_TRN
    {0xB1, 0x05},                                                   // ATTR_SET
    {0xB1, 0x7F},
    {0x89, 0x01},                                                   // MLT_REQ: two players
    {0x89, 0x00},
    {0x99, 0x00},                                                   // CHR_TRN, both halves
    {0x99, 0x01},
    {0xA1},                                                         // PCT_TRN
    {0xB9, 0x01},                                                   // MASK_EN: freeze, then off
    {0xB9, 0x00},
    {0xF1, 0x55},                                                   // a command this unit ignores
    {0x00, 0xFF, 0x7F},                                             // PAL01 with a count of 0
    // ATTR_BLK in the most packets a command may have.
    {0x27, 0x12, 0x07, 0x1B, 0x00, 0x00, 0x13, 0x11, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x02, 0x02},
    {0x04, 0x04, 0x05, 0x05, 0x03, 0x03, 0x06, 0x06, 0x07, 0x07, 0x04, 0x04, 0x08, 0x08, 0x09, 0x09},
    {0x05, 0x05, 0x0A, 0x0A, 0x0B, 0x0B, 0x06, 0x06, 0x0C, 0x0C, 0x0D, 0x0D, 0x07, 0x07, 0x0E, 0x0E},
    {0x01, 0x01, 0x01, 0x01, 0x13, 0x11, 0x02, 0x02, 0x02, 0x02, 0x12, 0x10, 0x03, 0x03, 0x03, 0x03},
    {0x11, 0x0F, 0x04, 0x04, 0x04, 0x04, 0x10, 0x0E, 0x05, 0x05, 0x05, 0x05, 0x0F, 0x0D, 0x06, 0x06},
    {0x06, 0x06, 0x0E, 0x0C, 0x07, 0x07, 0x07, 0x07, 0x0D, 0x0B, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x07, 0x1B, 0x00, 0x00, 0x13, 0x11, 0x04, 0x24, 0x00, 0x00, 0x13, 0x11, 0x00, 0x00, 0x00, 0x00},
};
constexpr unsigned SGB_PACKET_COUNT = sizeof SGB_PACKETS / sizeof SGB_PACKETS[0];

// Super Game Boy cartridge (not colour) whose program sends every packet of
// SGB_PACKETS through P1, over and over: a reset pulse, the 128 bits (P14 low
// for a 1, P15 low for a 0, each released), then the stop bit. The table sits
// at $0200.
inline Bytes sgb_packet_image() {
  Bytes rom = gb_program(0x00, true, {
      0x21, 0x00, 0x02,                     // HL = packets
      0x06, (unsigned char)SGB_PACKET_COUNT,   // B = packet count
      0xAF, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00,   // packet: reset pulse
      0x0E, 0x10,                           // C = 16 bytes
      0x56, 0x23, 0x1E, 0x08,               // byte: D = (HL+), E = 8 bits
      0xCB, 0x3A, 0x3E, 0x10,               // bit: D >>= 1; A = $10 (a 1)
      0x38, 0x02, 0x3E, 0x20,               // a 0: A = $20
      0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00,   // P1 = A, then released
      0x1D, 0x20, 0xEF,                     // next bit
      0x0D, 0x20, 0xE8,                     // next byte
      0x3E, 0x20, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00,   // stop bit
      0x05, 0x20, 0xD4,                     // next packet
      0xC3, 0x50, 0x01,                     // and again
  });
  std::memcpy(&rom[0x200], SGB_PACKETS, sizeof SGB_PACKETS);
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

// Disk System: a disk whose boot files (ID 0 and 1, both at or below the boot
// number) are a program at $6000 and the vectors at $DFF6, followed by a
// pattern file (ID 2, not booted). The program sets the file count twice
// through the BIOS (A and A + 1), loads the listed pattern file, shifts bits,
// touches the sound registers, then moves bytes in write mode with and
// without the CRC bit, ends each transfer (the drive steps back), reads with
// a rewind, arms the disk timer and starts over.
inline Bytes fds_write_image() {
  const unsigned char code[] = {
      0x78,                                       // $6000: SEI
      0xA9, 0x03, 0x20, 0x05, 0xE3, 0x00, 0xE0,   // $6001: file count := 3 (disk ID pattern $E000)
      0xA9, 0x02, 0x20, 0x01, 0xE3, 0x00, 0xE0,   // file count := 2 + 1
      0x20, 0xF8, 0xE1, 0x00, 0xE0, 0x83, 0x60,   // load the files listed at $6083
      0xA2, 0x10, 0xA0, 0x04, 0x20, 0xB1, 0xE9,   // shift $10 right 4 times
      0xA9, 0x01, 0x8D, 0x40, 0x40, 0x8D, 0x80, 0x40, 0xAD, 0x33, 0x40,   // wave, volume, external port
      0xA9, 0x01, 0x8D, 0x23, 0x40,         // disk I/O on
      0xA9, 0xAA, 0x8D, 0x24, 0x40,         // write data
      0xA9, 0x81, 0x8D, 0x25, 0x40,         // transfer, write mode
      0x20, 0x7C, 0x60,                     // wait
      0xA9, 0x55, 0x8D, 0x24, 0x40,
      0xA9, 0x91, 0x8D, 0x25, 0x40,         // transfer with the CRC bit
      0x20, 0x7C, 0x60,
      0xA9, 0x01, 0x8D, 0x25, 0x40,         // transfer off: step back, then forward
      0xA9, 0x81, 0x8D, 0x25, 0x40,
      0x20, 0x7C, 0x60,
      0xA9, 0x09, 0x8D, 0x25, 0x40,         // off again (step back alone), the other mirroring
      0xA9, 0x87, 0x8D, 0x25, 0x40,         // read mode with a rewind
      0x20, 0x7C, 0x60,
      0xAD, 0x31, 0x40, 0xAD, 0x30, 0x40, 0xAD, 0x32, 0x40,   // read data, status, drive
      0xA9, 0x40, 0x8D, 0x20, 0x40, 0xA9, 0x00, 0x8D, 0x21, 0x40,   // timer $0040
      0xA9, 0x02, 0x8D, 0x22, 0x40,
      0x4C, 0x01, 0x60,                     // again
      0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x60,   // $607C wait: 256 x DEX
      0x40,                                 // $6082: RTI
      0x02, 0xFF,                           // $6083: the file list
  };
  static_assert(sizeof code == 0x85, "the wait routine is at $607C");
  const unsigned char vectors[10] = {0x82, 0x60, 0x82, 0x60, 0x82, 0x60, 0x00, 0x60, 0x82, 0x60};
  unsigned char pattern[16];
  for (unsigned i = 0; i < sizeof pattern; i++) pattern[i] = (unsigned char)(0x11 * i);
  Bytes disk = fds_image();
  unsigned char *side = disk.data() + 16;
  side[25] = 1;                                       // boot file number
  side[57] = 3;                                       // three files
  size_t at = 58;
  auto file = [&](unsigned char id, const char *name, unsigned address, unsigned char kind, const unsigned char *bytes,
                  size_t n) {
    unsigned char *header = side + at;
    header[0] = 3, header[1] = id, header[2] = id;
    std::memcpy(header + 3, name, 8);
    header[11] = (unsigned char)address, header[12] = (unsigned char)(address >> 8);
    header[13] = (unsigned char)n, header[14] = (unsigned char)(n >> 8), header[15] = kind;
    header[16] = 4;
    std::memcpy(header + 17, bytes, n);
    at += 17 + n;
  };
  file(0, "FUZZCODE", 0x6000, 0, code, sizeof code);
  file(1, "FUZZVECT", 0xDFF6, 0, vectors, sizeof vectors);
  file(2, "FUZZTILE", 0x0000, 1, pattern, sizeof pattern);   // pattern data
  return disk;
}

}  // namespace fuzz
