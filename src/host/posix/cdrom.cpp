// CD-ROM drive layer for Linux over <linux/cdrom.h>. The device is opened
// non-blocking so that an empty tray does not stall the emulator; data sectors
// are read from the block device (2048 bytes a block), the table of contents
// through the TOC ioctls into a READ TOC image, audio with PLAY MSF, PAUSE and
// RESUME. With no drive open the data operations answer 0 and audio does nothing.
#include "host/posix/cdrom.h"

#include "frontend/cdrom_toc.h"

#include <climits>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "frontend/ops.h"
#include "frontend/settings.h"

constexpr s32 MAX_DRIVES = 16;
constexpr s32 NAME_CAPACITY = 256;
constexpr s32 SECTOR_BYTES = 2048;

constexpr s32 FOLDER_CAPACITY = NAME_CAPACITY - 16;   // room for "/srNN" and "/cdrom"
static char device_folder[FOLDER_CAPACITY] = "/dev";
static char drive_names[MAX_DRIVES][NAME_CAPACITY];
static s32 drive_count;
static s32 drive_fd = -1;
static u8 toc[CDROM_TOC_CAPACITY];
static s32 toc_size;   // 0 = not read for the disc in the drive

static const CdDriveOps cdrom_ops = {
  cdrom_init, cdrom_finalize, cdrom_read_sector, cdrom_disc_length, cdrom_track_start,
  cdrom_track_count, cdrom_play, cdrom_stop, cdrom_resume,
};

void cdrom_set_device_folder(const char *folder) {
  if (!folder || !*folder || std::strlen(folder) >= (size_t)FOLDER_CAPACITY) folder = "/dev";
  std::snprintf(device_folder, sizeof device_folder, "%s", folder);
}

static bool device_exists(const char *path) {
  struct stat info;
  return stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

static void build_drive_list() {
  drive_count = 0;
  for (s32 n = 0; n < MAX_DRIVES; n++) {
    char path[NAME_CAPACITY];
    std::snprintf(path, sizeof path, "%s/sr%d", device_folder, (int)n);
    if (device_exists(path)) std::snprintf(drive_names[drive_count++], NAME_CAPACITY, "%s", path);
  }
  if (drive_count == 0) {
    char path[NAME_CAPACITY];
    std::snprintf(path, sizeof path, "%s/cdrom", device_folder);
    if (device_exists(path)) std::snprintf(drive_names[drive_count++], NAME_CAPACITY, "%s", path);
  }
}

s32 cdrom_layer_init() {
  build_drive_list();
  frontend_set_cd_drive_ops(&cdrom_ops);
  return 0;
}

void cdrom_layer_shutdown() {
  cdrom_finalize();
  frontend_set_cd_drive_ops(nullptr);
}

s32 cdrom_drive_count() { return drive_count; }

const char *cdrom_drive_name(s32 index) { return index >= 0 && index < drive_count ? drive_names[index] : ""; }

s32 cdrom_init() {
  cdrom_finalize();
  if (drive_count == 0) return -1;
  // A setting below 1 takes the first drive, one past the list the last.
  s32 wanted = settings_active[SLOT_CDROM_DRIVE];
  s32 index = wanted < 1 ? 0 : (wanted > drive_count ? drive_count - 1 : wanted - 1);
  s32 fd = open(drive_names[index], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Only a CD-ROM device answers the capability query.
  if (ioctl(fd, CDROM_GET_CAPABILITY, 0) < 0) {
    close(fd);
    return -1;
  }
  drive_fd = fd;
  toc_size = 0;
  return 0;
}

void cdrom_finalize() {
  if (drive_fd < 0) return;
  cdrom_stop();
  close(drive_fd);
  drive_fd = -1;
  toc_size = 0;
}

s32 cdrom_read_sector(u8 *buffer, s32 lba) {
  if (drive_fd < 0) return 0;
  if (!buffer || lba < 0) return -1;
  off_t offset = (off_t)lba * SECTOR_BYTES;
  s32 done = 0;
  while (done < SECTOR_BYTES) {
    ssize_t n = pread(drive_fd, buffer + done, (size_t)(SECTOR_BYTES - done), offset + done);
    if (n <= 0) return -1;
    done += (s32)n;
  }
  return 0;
}

static void put_descriptor(u8 *d, u8 track, u8 adr, u8 control, s32 lba) {
  d[0] = 0;
  d[1] = (u8)((adr << 4) | (control & 0xF));
  d[2] = track;
  d[3] = 0;
  d[4] = (u8)(lba >> 24);
  d[5] = (u8)(lba >> 16);
  d[6] = (u8)(lba >> 8);
  d[7] = (u8)lba;
}

// The disc's table of contents, read again after a disc change.
static bool toc_ready() {
  if (drive_fd < 0) return false;
  if (ioctl(drive_fd, CDROM_MEDIA_CHANGED, CDSL_CURRENT) == 1) toc_size = 0;
  if (toc_size) return true;
  struct cdrom_tochdr header;
  if (ioctl(drive_fd, CDROMREADTOCHDR, &header) < 0) return false;
  s32 first = header.cdth_trk0, last = header.cdth_trk1;
  if (first < 1 || last < first || last > 99) return false;
  s32 n = 0;
  for (s32 track = first; track <= last + 1 && 4 + (n + 1) * 8 <= CDROM_TOC_CAPACITY; track++) {
    struct cdrom_tocentry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.cdte_track = (u8)(track > last ? CDROM_LEADOUT : track);
    entry.cdte_format = CDROM_LBA;
    if (ioctl(drive_fd, CDROMREADTOCENTRY, &entry) < 0) return false;
    put_descriptor(toc + 4 + n * 8, entry.cdte_track, entry.cdte_adr, entry.cdte_ctrl, entry.cdte_addr.lba);
    n++;
  }
  s32 length = 2 + n * 8;
  toc[0] = (u8)(length >> 8);
  toc[1] = (u8)length;
  toc[2] = (u8)first;
  toc[3] = (u8)last;
  toc_size = 4 + n * 8;
  return true;
}

s32 cdrom_track_count() { return toc_ready() ? cdrom_toc_last_track(toc, toc_size) : 0; }

s32 cdrom_track_start(s32 track) {
  if (track <= 0 || track >= 100 || !toc_ready()) return 0;
  return cdrom_toc_track_start(toc, toc_size, track);
}

s32 cdrom_disc_length() {
  s32 t = cdrom_track_start(cdrom_track_count() + 1);
  return t < 0 ? -t : t;
}

void cdrom_frames_to_msf(s32 frames, u8 msf[3]) {
  if (frames < 0) frames = 0;
  msf[0] = (u8)((frames / 4500) % 100);
  msf[1] = (u8)((frames / 75) % 60);
  msf[2] = (u8)(frames % 75);
}

void cdrom_play(s32 start_frame, s32 end_frame, s32) {
  if (end_frame == 0) end_frame = cdrom_disc_length();
  // A data track's negated start still names its place on the disc.
  if (start_frame < 0) start_frame = start_frame == (s32)0x80000000 ? 0 : -start_frame;
  if (end_frame < 0) end_frame = end_frame == (s32)0x80000000 ? 0 : -end_frame;
  if (drive_fd < 0) return;
  std::printf("**** Play CD Frame %d %d\n", (int)start_frame, (int)end_frame);
  u8 start[3], end[3];
  cdrom_frames_to_msf(start_frame, start);
  cdrom_frames_to_msf(end_frame, end);
  struct cdrom_msf msf;
  msf.cdmsf_min0 = start[0];
  msf.cdmsf_sec0 = start[1];
  msf.cdmsf_frame0 = start[2];
  msf.cdmsf_min1 = end[0];
  msf.cdmsf_sec1 = end[1];
  msf.cdmsf_frame1 = end[2];
  ioctl(drive_fd, CDROMPLAYMSF, &msf);
}

void cdrom_stop() {
  if (drive_fd < 0) return;
  std::printf("**** Stop CD\n");
  ioctl(drive_fd, CDROMPAUSE);
}

void cdrom_resume() {
  if (drive_fd < 0) return;
  std::printf("**** Resume CD\n");
  ioctl(drive_fd, CDROMRESUME);
}
