/*
 * Picks track numbers and start positions out of a raw READ TOC answer and splits frame positions
 * into minute, second and frame. Both readers take their limit from announced_end, so a null or
 * short answer gives 0.
 */
#include "host/win32/cdrom_toc.h"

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
  // Entries are 8 bytes after a 4-byte header: track 1 starts at 4, track 3 at 20.
  s32 entry = 4 + 8 * (track - 1);
  if (entry + 8 > announced_end(toc, size)) return 0;
  const u8 *e = toc + entry;
  s32 lba = (s32)((u32)e[5] << 16 | (u32)e[6] << 8 | e[7]);
  s32 start = lba + 150;
  return (e[1] & 0x0F) != 0 ? -start : start;
}

void cdrom_play_command(s32 start, s32 end, u8 command[10]) {
  for (s32 i = 0; i < 10; i++) command[i] = 0;
  command[0] = 0x47;
  // 4500 frames make a minute.
  command[3] = (u8)(start / 4500 % 100), command[4] = (u8)(start / 75 % 60), command[5] = (u8)(start % 75);
  command[6] = (u8)(end / 4500 % 100), command[7] = (u8)(end / 75 % 60), command[8] = (u8)(end % 75);
}

u32 cdrom_msf_packed(s32 frames) {
  if (frames < 0) frames = 0;
  return (u32)(frames / 4500) | (u32)(frames / 75 % 60) << 8 | (u32)(frames % 75) << 16;
}
