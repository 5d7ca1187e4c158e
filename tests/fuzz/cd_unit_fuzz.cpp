// The CD-ROM^2 unit of a running PC-Engine against a CD drive whose every
// answer comes from the input: the track count, disc length and track starts
// its table of contents reports, the sectors it reads back and the reads that
// fail. The rest of the input is the program's side: register writes and
// reads at $1800-$1BFF as the processor's bus makes them, whole command
// frames through the REQ/ACK handshake, data taken through $1801 and $1808,
// the unit's 75 Hz clock, frames of the machine and a state saved and loaded
// back through the command loop. The unit must keep its data and command
// positions inside its buffers, and the machine must keep presenting frames.
//
// Input: the disc, then operations.
//   flags byte: bit 0 no drive published, bit 1 a drive that answers only
//   sector reads, bit 2 a failed read leaves part of a transfer behind;
//   track count and disc length answers (u32 little-endian each);
//   listed tracks (a byte, at most 99), then each start (u32, negated for a
//   data track); the first LBA that fails to read (u16); the sector data (a u16
//   length, then that many bytes, repeated over the disc; none: the LBA's own pattern).
//   Then an operation byte (low three bits) with its arguments, to the end.
//
// With VEXO_FUZZ_WRITE_SEEDS=<folder> in the environment each input also
// writes the generated seeds of this target there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/launch.h"
#include "frontend/ops.h"
#include "fuzz_images.h"
#include "fuzz_input.h"
#include "pce/cd/cd.h"
#include "pce/memory.h"

namespace {

constexpr u32 CD_PORTS = 0x1800;   // the unit in the I/O page
constexpr s32 MAX_FRAMES = 8;      // frames of the machine one input may run
constexpr s32 MAX_STATES = 4;      // state round trips one input may make

enum : u8 { FLAG_NO_DRIVE = 1, FLAG_READS_ONLY = 2, FLAG_PARTIAL = 4 };
enum : u8 { OP_WRITE, OP_READ, OP_COMMAND, OP_TAKE, OP_TICK, OP_FRAME, OP_STATE, OP_IRQ };

struct Disc {
  u8 flags = 0;
  s32 track_count = 0, length = 0;
  std::vector<s32> starts;
  s32 first_bad = 0;
  std::vector<u8> data;
};

Disc disc;

s32 drive_init() { return 0; }
void drive_finalize() {}
s32 drive_read_sector(u8 *buffer, s32 lba) {
  if (lba < 0 || lba >= disc.first_bad) {
    if (disc.flags & FLAG_PARTIAL) std::memset(buffer, 0xEE, 100);
    return -1;
  }
  for (s32 i = 0; i < PCE_CD_SECTOR_SIZE; i++) {
    s64 at = (s64)lba * PCE_CD_SECTOR_SIZE + i;
    buffer[i] = disc.data.empty() ? (u8)(lba * 7 + i * 3) : disc.data[(size_t)(at % (s64)disc.data.size())];
  }
  return 0;
}
s32 drive_disc_length() { return disc.length; }
s32 drive_track_start(s32 track) {
  s32 n = (s32)disc.starts.size();
  if (track >= 1 && track <= n) return disc.starts[(size_t)track - 1];
  return track == n + 1 ? disc.length : 0;
}
s32 drive_track_count() { return disc.track_count; }
void drive_play(s32, s32, s32) {}
void drive_stop() {}
void drive_resume() {}

const CdDriveOps full_drive = {drive_init,        drive_finalize,   drive_read_sector, drive_disc_length,
                               drive_track_start, drive_track_count, drive_play,        drive_stop,
                               drive_resume};
const CdDriveOps reads_only_drive = {nullptr, nullptr, drive_read_sector, nullptr, nullptr,
                                     nullptr, nullptr, nullptr,           nullptr};

void read_disc(FuzzInput &in) {
  disc = Disc{};
  disc.flags = in.byte();
  disc.track_count = (s32)(in.u16le() | in.u16le() << 16);
  disc.length = (s32)(in.u16le() | in.u16le() << 16);
  u32 tracks = in.byte() % 100;
  for (u32 i = 0; i < tracks; i++) disc.starts.push_back((s32)(in.u16le() | in.u16le() << 16));
  disc.first_bad = (s32)in.u16le();
  disc.data = in.bytes(in.u16le());
}

void cd_write(u32 reg, u8 value) { pce_io_write(CD_PORTS + reg, value); }
u8 cd_read(u32 reg) { return pce_io_read(CD_PORTS + reg); }
void ack() {
  cd_write(PCE_CD_CONTROL_1802, 0xC0);
  cd_write(PCE_CD_CONTROL_1802, 0x40);
}

void run_frames(s32 n) {
  test_host.quit_after_frames = test_host.frames + n;
  frontend_command = 0;
  frontend_running = -1;
  frontend_run_system();
}

void check_unit() {
  const PceCdScalars *s = pce_cd_scalars();
  FUZZ_CHECK(s->data_length >= 0 && s->data_length <= PCE_CD_SECTOR_SIZE);
  FUZZ_CHECK(s->data_position >= 0 && s->data_position <= PCE_CD_SECTOR_SIZE);
  FUZZ_CHECK(s->command_count >= 0 && s->command_count <= 16);
}

// --- generated seeds -------------------------------------------------------------

struct Seed {
  std::vector<u8> bytes;
  Seed &b(std::initializer_list<u8> list) {
    bytes.insert(bytes.end(), list);
    return *this;
  }
  Seed &le16(u32 v) { return b({(u8)v, (u8)(v >> 8)}); }
  Seed &le32(u32 v) { return le16(v & 0xFFFF).le16(v >> 16); }
  Seed &disc(u8 flags, u32 count, u32 length, std::initializer_list<u32> starts, u32 first_bad) {
    b({flags}).le32(count).le32(length).b({(u8)starts.size()});
    for (u32 s : starts) le32(s);
    return le16(first_bad).le16(0);
  }
  Seed &write(u32 reg, u8 value) { return b({OP_WRITE}).le16(reg).b({value}); }
  Seed &command(std::initializer_list<u8> list) {
    b({OP_COMMAND, (u8)(list.size() - 1)});
    return b(list);
  }
  Seed &take(u8 count) { return b({OP_TAKE, count}); }
  Seed &tick(u8 n) { return b({OP_TICK, n}); }
};

// A session: drive reset, then every command the unit knows, with their data taken.
Seed session(Seed seed) {
  seed.write(PCE_CD_RESET_1804, 2).write(PCE_CD_RESET_1804, 0).tick(4);
  seed.command({0x00, 0, 0, 0, 0, 0}).tick(20);                          // TEST UNIT READY
  seed.command({0x08, 0x00, 0x00, 0x02, 0x03, 0}).tick(10);              // READ 3 sectors from LBA 2
  seed.take(0x7F).take(0x7F).take(0x7F).take(0xFF).take(0x7F).take(0x7F).take(0x7F).tick(10);
  seed.command({0x08, 0x00, 0xFF, 0xFF, 0x01, 0}).take(0x10).tick(10);   // READ past the disc
  seed.command({0xDE, 0x00, 0, 0, 0, 0}).take(0x82).tick(10);            // TOC: track count
  seed.command({0xDE, 0x01, 0, 0, 0, 0}).take(0x82).tick(10);            // TOC: disc length
  for (u8 track : {0x01, 0x02, 0x03, 0x04, 0x99})
    seed.command({0xDE, 0x02, track, 0, 0, 0}).take(0x83).tick(10);      // TOC: track start
  seed.command({0xD8, 0x01, 0x02, 0x00, 0x00, 0x80}).tick(10);           // AUDIO START: track 2, play
  seed.command({0xD9, 0x01, 0x03, 0x00, 0x00, 0x80}).tick(30);           // AUDIO END: track 3, repeat
  seed.command({0xDD, 0x0A}).take(0x89).tick(5);                         // subchannel while playing
  seed.command({0xDA, 0, 0, 0, 0, 0}).tick(10);                          // PAUSE
  seed.command({0xD8, 0x00, 0x00, 0x02, 0x16, 0x40}).tick(10);           // AUDIO START at 00:02:16
  seed.command({0xD9, 0x02, 0x00, 0x03, 0x00, 0x40}).tick(255);          // AUDIO END, one pass
  seed.command({0xD8, 0x00, 0x00, 0x10, 0x00, 0x40});
  seed.command({0xD9, 0x03, 0x00, 0x05, 0x00, 0x40}).tick(10);           // AUDIO END before the start
  seed.command({0xDD, 0x0A}).take(0x89).b({OP_IRQ});
  seed.command({0xD8, 0x00, 0x00, 0x02, 0x00, 0x40});
  seed.command({0xD9, 0x01, 0x00, 0x02, 0x10, 0x40}).tick(100);           // ten frames, repeated
  seed.command({0x81}).command({0x55, 1, 2}).tick(2);                    // SELECT, an unknown command
  seed.command({0x08, 0x00, 0x00, 0x00, 0x01, 0}).tick(10);              // a sector into ADPCM RAM
  seed.write(PCE_ADPCM_DMA_180B, 2).tick(40).write(PCE_ADPCM_DMA_180B, 0);
  // The voice: address latches, bytes through the RAM port, a rate, play to the end, the fade.
  seed.write(PCE_CD_DATA_AUTO_1808, 0x00).write(PCE_ADPCM_ADDRESS_HIGH_1809, 0x01);
  seed.write(PCE_ADPCM_CONTROL_180D, 0x03).write(PCE_ADPCM_CONTROL_180D, 0x08).write(PCE_ADPCM_CONTROL_180D, 0x00);
  seed.write(PCE_ADPCM_DATA_180A, 0x17).write(PCE_ADPCM_DATA_180A, 0x9C).write(PCE_ADPCM_RATE_180E, 0x0E);
  seed.b({OP_READ}).le16(PCE_ADPCM_DATA_180A).b({OP_READ}).le16(PCE_ADPCM_DATA_180A);
  seed.write(PCE_CD_DATA_AUTO_1808, 0x20).write(PCE_ADPCM_ADDRESS_HIGH_1809, 0x00).write(PCE_ADPCM_CONTROL_180D, 0x10);
  seed.write(PCE_ADPCM_CONTROL_180D, 0x60).b({OP_FRAME}).write(PCE_ADPCM_FADE_180F, 0x0C).b({OP_FRAME});
  seed.write(PCE_ADPCM_CONTROL_180D, 0x80).write(PCE_ADPCM_CONTROL_180D, 0x00);
  for (u32 reg : {(u32)PCE_CD_STATUS_1800, (u32)PCE_CD_IRQ_STATUS_1803, (u32)PCE_ADPCM_STATUS_180C, 0x3C1u, 0x3C2u})
    seed.b({OP_READ}).le16(reg);
  seed.b({OP_STATE, OP_FRAME, OP_FRAME});
  return seed;
}

void write_seeds(const char *folder) {
  auto put = [&](const char *name, const Seed &seed) {
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
        .write((const char *)seed.bytes.data(), (std::streamsize)seed.bytes.size());
  };
  put("three-tracks", session(Seed().disc(0, 3, 20000, {150, (u32)-4650, 9000}, 64)));
  put("odd-answers", session(Seed().disc(FLAG_PARTIAL, 300, (u32)-5, {0x80000000u, (u32)-1, 0x7FFFFFFF}, 1)));
  put("no-drive", session(Seed().disc(FLAG_NO_DRIVE, 0, 0, {}, 0)));
  put("reads-only", session(Seed().disc(FLAG_READS_ONLY, 0, 0, {}, 10)));
  Seed data;
  data.b({0}).le32(1).le32(4500).b({1}).le32(150).le16(4).le16(5).b({1, 2, 3, 4, 5});
  put("sector-data", session(data));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (const char *seeds = std::getenv("VEXO_FUZZ_WRITE_SEEDS")) write_seeds(seeds);
  FuzzInput in(data, size);
  read_disc(in);

  test_host_reset();
  fuzz::clear_temp_folder();
  frontend_set_cd_drive_ops(disc.flags & FLAG_NO_DRIVE    ? nullptr
                            : disc.flags & FLAG_READS_ONLY ? &reads_only_drive
                                                           : &full_drive);
  fuzz::Bytes image = fuzz::pce_image(0);
  std::string path = fuzz::write_temp_file("machine.pce", image.data(), image.size());
  frontend_copy_launch_record(&requested_launch, frontend_build_launch_record(path.c_str()));
  FUZZ_CHECK(frontend_open_system() == 0);
  FUZZ_CHECK(frontend_system_type == SYSTEM_PCE);
  const std::string slot = fuzz::temp_folder() + "/machine.sta";

  s32 frames = 0, states = 0;
  while (!in.done()) {
    u8 op = in.byte();
    switch (op & 7) {
      case OP_WRITE: {
        u32 reg = in.u16le() & 0x3FF;
        cd_write(reg, in.byte());
        break;
      }
      case OP_READ: cd_read(in.u16le() & 0x3FF); break;
      case OP_COMMAND: {
        u32 n = (in.byte() & 15) + 1;
        cd_write(PCE_CD_STATUS_1800, 0x81);
        for (u32 i = 0; i < n; i++) {
          cd_write(PCE_CD_DATA_1801, in.byte());
          ack();
        }
        break;
      }
      case OP_TAKE: {
        // Bytes taken as the program takes them: $1808 alone, or $1801 with an ACK each.
        u8 count = in.byte();
        u32 n = (count & 0x7F) * 16u + 1;
        for (u32 i = 0; i < n; i++) {
          if (count & 0x80) {
            cd_read(PCE_CD_DATA_1801);
            ack();
          } else {
            cd_read(PCE_CD_DATA_AUTO_1808);
          }
        }
        break;
      }
      case OP_TICK: {
        // In quarters of the unit's 1/75 s tick, as the half-lines call it.
        u32 n = (in.byte() + 1u) * 105;
        for (u32 i = 0; i < n; i++) pce_cd_tick();
        break;
      }
      case OP_FRAME:
        if (frames++ < MAX_FRAMES) run_frames(1);
        break;
      case OP_STATE:
        if (states++ < MAX_STATES) {
          std::strcpy(state_file_name, slot.c_str());
          FUZZ_CHECK(frontend_save_state() == 0);
          FUZZ_CHECK(frontend_load_state() == 0);
        }
        break;
      case OP_IRQ: pce_irq2_poll(); break;
    }
    check_unit();
  }
  s32 before = test_host.frames;
  run_frames(1);
  FUZZ_CHECK(test_host.frames > before);
  frontend_close_system();
  frontend_set_cd_drive_ops(nullptr);
  for (const std::string &name : fuzz::temp_files()) FUZZ_CHECK(name.rfind("machine", 0) == 0);
  return 0;
}
