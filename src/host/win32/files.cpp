// Files, paths and folders on Windows: full paths with the stored letter case
// of the last component, the temporary and program folders, private folders
// for unpacked archive members.
#include <cstdio>
#include <cstring>

#include "frontend/helpers.h"
#include "frontend/host.h"
#include "host/win32/win32_host.h"

char host_path_separator() { return '\\'; }

// Copies all of text or nothing: a result that does not fit leaves an empty string and -1, not a
// shortened path that might name another file. With capacity 4, "abc" fits and "abcd" fails.
static s32 copy_out(char *output, s32 capacity, const char *text) {
  s32 n = text_length(text);
  if (n + 1 > capacity) {
    if (capacity > 0) output[0] = 0;
    return -1;
  }
  std::memcpy(output, text, (size_t)n + 1);
  return 0;
}

s32 host_full_path(char *output, s32 capacity, const char *path) {
  char full[4096];
  char *part = nullptr;
  // A null or empty path stands for the current folder.
  DWORD n = GetFullPathNameA(path && path[0] ? path : ".", sizeof full, full, &part);
  // When the buffer is too small the call returns the size it needs, so a large n means full holds
  // no usable path.
  if (n == 0 || n >= sizeof full) return -1;
  // The last component as the file system spells it.
  WIN32_FIND_DATAA found;
  // The lookup finds nothing for a path that does not exist yet; the path then keeps the caller's
  // spelling.
  HANDLE h = FindFirstFileA(full, &found);
  if (h != INVALID_HANDLE_VALUE) {
    FindClose(h);
    char *slash = std::strrchr(full, '\\');
    // Only a change of letter case is taken over. If an 8.3 alias was given, the long name found
    // differs from it, so the alias stays. Equal lengths also let the name be overwritten in
    // place, keeping its terminator.
    if (slash && text_length(found.cFileName) == text_length(slash + 1) &&
        text_compare_nocase(found.cFileName, slash + 1) == 0)
      std::memcpy(slash + 1, found.cFileName, (size_t)text_length(found.cFileName));
  }
  return copy_out(output, capacity, full);
}

// Fails for an unset, empty or oversized variable. Trailing separators are cut so callers can
// append their own: "D:\tmp\" becomes "D:\tmp", but "D:\" stays, since "D:" alone would mean the
// current folder of that drive.
static s32 environment_folder(const char *name, char *output, s32 capacity) {
  char value[PATH_CAPACITY];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  if (n == 0 || n >= sizeof value) return -1;
  while (n > 1 && (value[n - 1] == '\\' || value[n - 1] == '/') && value[n - 2] != ':') value[--n] = 0;
  return copy_out(output, capacity, value);
}

// TMP, then TEMP, else C:\TEMP (created).
s32 host_temp_folder(char *output, s32 capacity) {
  if (environment_folder("TMP", output, capacity) == 0) return 0;
  if (environment_folder("TEMP", output, capacity) == 0) return 0;
  // This fails if the folder already exists, so its result does not decide the answer.
  CreateDirectoryA("C:\\TEMP", nullptr);
  return copy_out(output, capacity, "C:\\TEMP");
}

s32 host_program_folder(char *output, s32 capacity) {
  char self[PATH_CAPACITY];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) return copy_out(output, capacity, ".");
  char *slash = std::strrchr(self, '\\');
  if (slash) *slash = 0;
  return copy_out(output, capacity, self);
}

s32 host_make_folder(const char *path) {
  if (CreateDirectoryA(path, nullptr)) return 0;
  // Creation also fails when the folder is already there, which counts as success; a plain file of
  // that name does not.
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : -1;
}

// A new folder that did not exist before: an existing one (perhaps another
// user's) is never used.
s32 host_make_private_folder(const char *parent, char *output, s32 capacity) {
  u32 seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (s32 attempt = 0; attempt < 100; attempt++) {
    seed = seed * 1103515245u + 12345u;
    char name[PATH_CAPACITY + 32];
    std::snprintf(name, sizeof name, "%s\\vexo-%08lx", parent, (unsigned long)seed);
    // Checked before creating, so no folder is left behind whose name cannot be returned. The name
    // adds 14 characters to parent, plus the terminator.
    if (text_length(name) + 1 > capacity) return -1;
    if (CreateDirectoryA(name, nullptr)) return copy_out(output, capacity, name);
    // Only a name collision is worth another seed; a missing parent or denied access would fail
    // the same way each time.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (capacity > 0) output[0] = 0;
  return -1;
}

s32 host_delete_file(const char *path) { return DeleteFileA(path) ? 0 : -1; }
// Windows removes only an empty folder, so its files must be deleted first.
s32 host_delete_folder(const char *path) { return RemoveDirectoryA(path) ? 0 : -1; }
s32 host_rename_file(const char *from, const char *to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}
