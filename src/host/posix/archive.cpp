// ".zip" and ".lzh" members read with libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "frontend/host.h"
#include "frontend/launch.h"

// Nothing we run is larger than this; a bigger member is refused.
constexpr s64 MEMBER_LIMIT = 64 * 1024 * 1024;

// The caller owns the returned handle and must free it; on a failed open it is freed here and null
// comes back.
static archive *open_archive(const char *path) {
  archive *a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_zip(a);
  archive_read_support_format_lha(a);
  if (archive_read_open_filename(a, path, 16384) != ARCHIVE_OK) {
    archive_read_free(a);
    return nullptr;
  }
  return a;
}

// A nonzero return from visit ends the listing early and still gives 0. A bad header gives -1,
// though earlier names have already been visited.
s32 host_archive_list(const char *path, s32 (*visit)(const char *member, void *context), void *context) {
  archive *a = open_archive(path);
  if (!a) return -1;
  archive_entry *entry;
  s32 result = 0;
  for (;;) {
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still leaves a usable entry, so only worse results stop the walk.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      result = -1;
      break;
    }
    const char *name = archive_entry_pathname(entry);
    if (name && archive_entry_filetype(entry) == AE_IFREG && visit(name, context)) break;
  }
  archive_read_free(a);
  return result;
}

// The result stays -1 until a member is fully written, so a missing name or a bad header also
// fails.
s32 host_archive_extract(const char *path, const char *member, const char *destination) {
  if (!archive_member_name_ok(member)) return -1;
  archive *a = open_archive(path);
  if (!a) return -1;
  archive_entry *entry;
  s32 result = -1;
  for (;;) {
    int r = archive_read_next_header(a, &entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
    const char *name = archive_entry_pathname(entry);
    if (!name || std::strcmp(name, member) != 0 || archive_entry_filetype(entry) != AE_IFREG) continue;
    // The destination must be new: never write through an existing file or link.
    int fd = open(destination, O_WRONLY | O_CREAT | O_EXCL, 0600);
    // An existing destination ends here untouched, because the unlink below is reached only for a
    // file created by this call.
    if (fd < 0) break;
    char buffer[16384];
    s64 total = 0;
    bool ok = true;
    for (;;) {
      la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
      if (n == 0) break;
      // The total is checked before writing: 4096 full buffers make exactly 64 MiB and pass, one
      // more byte fails. A short write also counts as failure.
      if (n < 0 || (total += n) > MEMBER_LIMIT || write(fd, buffer, (size_t)n) != n) {
        ok = false;
        break;
      }
    }
    // Closing can report a delayed write error, so it comes before the decision to keep the file.
    if (close(fd) != 0) ok = false;
    if (!ok) unlink(destination);
    result = ok ? 0 : -1;
    break;
  }
  archive_read_free(a);
  return result;
}
