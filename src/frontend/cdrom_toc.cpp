#include "frontend/cdrom_toc.h"

#include <cstdio>

// The header: data length (2 bytes, not counting itself), first and last track.
static s32 announced_end(const u8 *toc, s32 size) {
  if (!toc || size < 4) return 0;
  s32 end = 2 + ((s32)toc[0] << 8 | toc[1]);
  return end < size ? end : size;
}

s32 cdrom_toc_last_track(const u8 *toc, s32 size) {
  if (announced_end(toc, size) < 4) return 0;
  return toc[3];
}

s32 cdrom_toc_track_start(const u8 *toc, s32 size, s32 track) {
  if (track <= 0 || track >= 100) return 0;
  s32 entry = 4 + 8 * (track - 1);
  if (entry + 8 > announced_end(toc, size)) return 0;
  const u8 *e = toc + entry;
  s32 lba = (s32)((u32)e[5] << 16 | (u32)e[6] << 8 | e[7]);
  s32 start = lba + 150;
  // Only the data bit of the control nibble marks a data track: audio tracks
  // may carry the copy-permitted and pre-emphasis bits.
  return (e[1] & 0x04) != 0 ? -start : start;
}

void cdrom_play_command(s32 start, s32 end, u8 command[10]) {
  for (s32 i = 0; i < 10; i++) command[i] = 0;
  command[0] = 0x47;
  command[3] = (u8)(start / 4500 % 100), command[4] = (u8)(start / 75 % 60), command[5] = (u8)(start % 75);
  command[6] = (u8)(end / 4500 % 100), command[7] = (u8)(end / 75 % 60), command[8] = (u8)(end % 75);
}

u32 cdrom_msf_packed(s32 frames) {
  if (frames < 0) frames = 0;
  return (u32)(frames / 4500) | (u32)(frames / 75 % 60) << 8 | (u32)(frames % 75) << 16;
}

void cdrom_read_sector_command(s32 lba, u8 command[10]) {
  for (s32 i = 0; i < 10; i++) command[i] = 0;
  command[0] = 0x28;
  command[2] = (u8)(lba >> 24), command[3] = (u8)(lba >> 16), command[4] = (u8)(lba >> 8), command[5] = (u8)lba;
  command[8] = 1;
}

void cdrom_read_toc_command(u8 command[10]) {
  for (s32 i = 0; i < 10; i++) command[i] = 0;
  command[0] = 0x43;
  command[7] = (u8)(CDROM_TOC_BYTES >> 8), command[8] = (u8)CDROM_TOC_BYTES;
}

void cdrom_pause_command(s32 resume, u8 command[10]) {
  for (s32 i = 0; i < 10; i++) command[i] = 0;
  command[0] = 0x4B;
  command[8] = resume ? 1 : 0;
}

void cdrom_inquiry_command(u8 command[6]) {
  for (s32 i = 0; i < 6; i++) command[i] = 0;
  command[0] = 0x12;
  command[4] = (u8)CDROM_INQUIRY_BYTES;
}

bool cdrom_inquiry_entry(const u8 *data, s32 size, s32 adapter, s32 target, char *entry, s32 capacity) {
  if (!data || size < 1 || !entry || capacity < 1 || (data[0] & 0x1F) != 5) return false;
  // The identification text follows the first 8 bytes, as far as the answer
  // and its additional length (byte 4, counting from byte 5) reach.
  char text[29] = {};
  s32 end = 0;
  if (size >= 5 && data[4] > 0) end = 5 + data[4] < size ? 5 + data[4] : size;
  s32 n = 0;
  for (s32 i = 8; i < end && n < 28; i++, n++) text[n] = data[i] >= 0x20 && data[i] < 0x7F ? (char)data[i] : ' ';
  text[n] = 0;
  std::snprintf(entry, (size_t)capacity, "%s (%d:%d)", text, adapter, target);
  return true;
}

s32 cdrom_aspi_outcome(u8 request_status, u8 adapter_status, u8 target_status, const u8 *sense, s32 sense_size) {
  if (adapter_status != 0) return -1;
  switch (request_status) {
    case ASPI_STATUS_DONE: return 0;
    case ASPI_STATUS_NO_DEVICE: return 1;
    case ASPI_STATUS_ERROR:
      if (target_status == 0) return 0;
      if (target_status != 2) return -1;
      // Check condition: the additional sense code is byte 12 of the sense data.
      if (sense && sense_size > 12 && (sense[12] == 0x28 || sense[12] == 0x29)) return CDROM_SEND_AGAIN;
      return 1;
  }
  return -1;
}
