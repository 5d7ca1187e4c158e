// Shared helpers of the Disk System tests: disk sides built in memory, written
// to a scratch folder and put into the drive, and a machine opened in Disk
// System mode on them.
#pragma once
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "fc/cpu/cpu6502.h"
#include "fc/fds.h"
#include "fc/memory.h"
#include "fc_test_support.h"
#include "frontend/disk_drive.h"

// One disk side: block 1 (the disk header), block 2 (file count), then a
// block 3 header and a block 4 of data per file.
struct FdsSide {
  u8 side = 0, disk = 0, boot = 0;
  struct File {
    u8 id, kind;
    u16 destination;
    std::vector<u8> data;
  };
  std::vector<File> files;
  int file_count = -1;   // the count written in block 2; -1 = the number of files

  FdsSide &file(u8 id, u16 destination, std::vector<u8> data, u8 kind = 0) {
    files.push_back({id, kind, destination, std::move(data)});
    return *this;
  }
  std::vector<u8> bytes() const {
    static constexpr u8 mark[] = {0x01, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*'};
    std::vector<u8> out(56, 0);
    std::copy(std::begin(mark), std::end(mark), out.begin());
    out[15] = 0xA4;   // maker
    out[16] = 'T';
    out[17] = 'S';
    out[18] = 'T';
    out[21] = side;
    out[22] = disk;
    out[25] = boot;
    out.push_back(0x02);
    out.push_back((u8)(file_count >= 0 ? file_count : (int)files.size()));
    u8 number = 0;
    for (const File &f : files) {
      std::vector<u8> header(16, 0);
      header[0] = 0x03;
      header[1] = number++;
      header[2] = f.id;
      for (int i = 0; i < 8; i++) header[3 + i] = 'F';
      header[11] = (u8)f.destination;
      header[12] = (u8)(f.destination >> 8);
      header[13] = (u8)f.data.size();
      header[14] = (u8)(f.data.size() >> 8);
      header[15] = f.kind;
      out.insert(out.end(), header.begin(), header.end());
      out.push_back(0x04);
      out.insert(out.end(), f.data.begin(), f.data.end());
    }
    out.resize(out.size() + 256, 0);   // gap
    return out;
  }
};

// The game's vectors file at $DFF6: NMI 1-3, reset, IRQ.
inline std::vector<u8> fds_vectors(u16 nmi1, u16 nmi2, u16 nmi3, u16 reset, u16 irq) {
  return {(u8)nmi1, (u8)(nmi1 >> 8), (u8)nmi2, (u8)(nmi2 >> 8), (u8)nmi3,
          (u8)(nmi3 >> 8), (u8)reset, (u8)(reset >> 8), (u8)irq, (u8)(irq >> 8)};
}

// A Famicom opened in Disk System mode with the given sides in the drive.
class FdsMachine : public FcMachine {
 public:
  explicit FdsMachine(const std::string &name) : FcMachine(name) {}
  int open_disk(const std::vector<FdsSide> &sides) {
    std::vector<u8> image(16, 0);
    image[0] = 'F'; image[1] = 'D'; image[2] = 'S'; image[3] = 0x1A; image[4] = (u8)sides.size();
    for (const FdsSide &side : sides) {
      std::vector<u8> b = side.bytes();
      image.insert(image.end(), b.begin(), b.end());
    }
    std::string path = folder + "/game.fds";
    fc_write_file(path, image);
    disk_drive_init();
    if (disk_drive_load_image(path.c_str())) return -2;
    set_launch(path);
    fds_boot_flag = 1;
    return fc_open();
  }
  ~FdsMachine() {
    fc_close();
    fds_boot_flag = 0;
    disk_drive_free();
  }
};

// The byte at an offset of the selected side, read through the drive.
inline u8 fds_disk_byte(int offset) {
  disk_drive_rewind();
  for (int i = 0; i < offset; i++) disk_drive_step_forward();
  u8 value = 0;
  disk_drive_read_byte(&value);
  return value;
}

inline u8 fds_peek(u16 address) { return fc_cpu_page_table[address >> 11][address & 0x7FF]; }
