// Files, paths and the temporary folder on POSIX systems, shared by the SDL
// host and the test host.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/helpers.h"
#include "frontend/host.h"

// Path and file helpers that hide POSIX calls behind plain 0 or -1 results. A path given by the
// caller is made absolute, cleaned up lexically and matched to the spelling stored on disk before
// it is handed back. Path results go through one bounded copy, except the private folder's, which
// mkdtemp completes in the caller's own buffer. No state is kept between calls.
char host_path_separator() { return '/'; }

// Capacity counts the terminator, so "/tmp" needs 5. A result that doesn't fit is never cut short:
// the output becomes an empty string.
static bool copy_out(char *output, s32 capacity, const std::string &text) {
  if ((s64)text.size() + 1 > capacity) {
    if (capacity > 0) output[0] = 0;
    return false;
  }
  std::memcpy(output, text.c_str(), text.size() + 1);
  return true;
}

// Lexical clean-up of an absolute path: "." and ".." and doubled slashes.
static std::string normalise(const std::string &path) {
  // Parts work as a stack: ".." drops the last one and does nothing at the root, so "/a/./b//../c"
  // becomes "/a/c" and "/.." becomes "/".
  std::string out;
  size_t i = 0;
  std::string parts[512];
  s32 count = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (count > 0) count--;
    } else if (count < 512) {
      parts[count++] = part;
    }
    i = j + 1;
  }
  for (s32 k = 0; k < count; k++) out += "/" + parts[k];
  return out.empty() ? "/" : out;
}

// On a case-sensitive file system a name typed in another letter case is
// matched against the folder's entries, so companion files get the stored case.
static std::string stored_spelling(const std::string &full) {
  struct stat info;
  if (stat(full.c_str(), &info) == 0) return full;
  // Only the last component is matched; if the folder part is spelled wrongly, opendir fails and
  // the path comes back unchanged.
  size_t slash = full.rfind('/');
  if (slash == std::string::npos) return full;
  std::string folder = slash == 0 ? "/" : full.substr(0, slash);
  std::string name = full.substr(slash + 1);
  DIR *dir = opendir(folder.c_str());
  if (!dir) return full;
  std::string found = full;
  while (dirent *entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = (slash == 0 ? std::string("") : folder) + "/" + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

s32 host_full_path(char *output, s32 capacity, const char *path) {
  std::string text = path ? path : "";
  if (text.empty() || text[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    text = std::string(cwd) + "/" + text;
  }
  std::string full = stored_spelling(normalise(text));
  return copy_out(output, capacity, full) ? 0 : -1;
}

s32 host_temp_folder(char *output, s32 capacity) {
  const char *names[] = {"TMPDIR", "TMP", "TEMP"};
  std::string folder = "/tmp";
  for (const char *n : names) {
    const char *v = std::getenv(n);
    if (v && v[0]) {
      folder = v;
      break;
    }
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Trailing slashes are gone by now, but a lone "/" stays.
  return copy_out(output, capacity, folder) ? 0 : -1;
}

s32 host_program_folder(char *output, s32 capacity) {
  char self[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return copy_out(output, capacity, ".") ? 0 : -1;
  self[n] = 0;
  std::string path = self;
  size_t slash = path.rfind('/');
  path = slash == 0 ? "/" : path.substr(0, slash);
  return copy_out(output, capacity, path) ? 0 : -1;
}

s32 host_make_folder(const char *path) {
  if (mkdir(path, 0755) == 0) return 0;
  struct stat info;
  // An existing folder counts as success, an existing file of that name does not. errno is tested
  // before stat can overwrite it.
  return (errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode)) ? 0 : -1;
}

s32 host_make_private_folder(const char *parent, char *output, s32 capacity) {
  std::string pattern = std::string(parent) + "/vexo-XXXXXX";
  if ((s64)pattern.size() + 1 > capacity) return -1;
  // mkdtemp replaces the X's in place, so the pattern must already be in the caller's buffer.
  std::memcpy(output, pattern.c_str(), pattern.size() + 1);
  if (!mkdtemp(output)) {
    output[0] = 0;
    return -1;
  }
  return 0;
}

s32 host_delete_file(const char *path) { return unlink(path) == 0 ? 0 : -1; }
s32 host_delete_folder(const char *path) { return rmdir(path) == 0 ? 0 : -1; }
s32 host_rename_file(const char *from, const char *to) { return std::rename(from, to) == 0 ? 0 : -1; }
