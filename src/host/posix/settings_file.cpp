// The Linux settings file. One "Name=value" line per stored value, in the order
// they were written; texts escape backslash, newline and carriage return so a
// value always stays on its line. Integers are signed decimal 32-bit numbers.
#include "host/posix/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Keeps named settings in a text file through two separate sessions. A read session parses the
// whole file into a list of name and value pairs, answers lookups from that list, and ends by
// emptying it. A write session collects lines in memory and touches the disk only at commit, which
// replaces the old file by a rename. Values stay escaped in the list and are decoded when a text
// is asked for. The list, the buffer and the path override are shared by all calls, so sessions of
// one kind can't be nested.
static std::string override_path;
static std::vector<std::pair<std::string, std::string>> read_entries;
static std::string write_buffer;
static bool writing = false;

// Null or an empty string returns to the folder taken from the environment.
void posix_settings_set_path(const char *path) { override_path = path ? path : ""; }

static std::string settings_folder() {
  // XDG_CONFIG_HOME counts only as an absolute path.
  const char *config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/vexo";
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/vexo";
  return "";
}

// An empty result means that neither an override nor a usable environment folder exists; callers
// check for it before touching the disk.
static std::string settings_file() {
  if (!override_path.empty()) return override_path;
  std::string folder = settings_folder();
  return folder.empty() ? "" : folder + "/vexo.ini";
}

s32 posix_settings_path(char *output, s32 capacity) {
  std::string path = settings_file();
  if (path.empty() || (s64)path.size() + 1 > capacity) {
    if (capacity > 0) output[0] = 0;
    return -1;
  }
  std::memcpy(output, path.c_str(), path.size() + 1);
  return 0;
}

// Creates every missing folder of the file's path.
static bool make_parents(const std::string &file) {
  size_t slash = file.rfind('/');
  // A bare file name or a file directly under the root has no folder to create.
  if (slash == std::string::npos || slash == 0) return true;
  std::string folder = file.substr(0, slash);
  // Each prefix ending before a slash is tried in turn: "/a/b" makes "/a", then "/a/b". Starting
  // at 1 skips the leading slash, which would give an empty name.
  for (size_t i = 1; i <= folder.size(); i++) {
    if (i == folder.size() || folder[i] == '/') {
      std::string part = folder.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  // mkdir also reports EEXIST for a plain file, so the final path is checked to be a folder.
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reverses escape_into. A lone backslash at the end or an unknown escape clears ok, and the caller
// then rejects the whole value.
static std::string unescape(const std::string &text, bool *ok) {
  std::string out;
  *ok = true;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) {
      *ok = false;
      break;
    }
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: *ok = false; return out;
    }
  }
  return out;
}

static void escape_into(std::string &out, const char *text) {
  for (const char *p = text; *p; p++) {
    // Backslash itself must be escaped, or a text holding a backslash followed by "n" would be
    // read back as a newline.
    if (*p == '\\') out += "\\\\";
    else if (*p == '\n') out += "\\n";
    else if (*p == '\r') out += "\\r";
    else out += *p;
  }
}

s32 posix_settings_begin_read() {
  // Cleared before anything can fail, so a missing file leaves no entries from an earlier session.
  read_entries.clear();
  std::string path = settings_file();
  if (path.empty()) return -1;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  // Read at most the bound; a longer file is read up to it and the cut line dropped.
  std::string data;
  char chunk[4096];
  size_t got;
  bool cut = false;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if ((s64)(data.size() + got) > SETTINGS_FILE_MAX_BYTES) {
      data.append(chunk, (size_t)(SETTINGS_FILE_MAX_BYTES - (s64)data.size()));
      cut = true;
      break;
    }
    data.append(chunk, got);
  }
  std::fclose(file);
  if (cut) {
    // Keeps everything up to the last newline; without one, nothing is kept, since even the first
    // line may be incomplete.
    size_t last = data.rfind('\n');
    data.resize(last == std::string::npos ? 0 : last + 1);
  }

  size_t start = 0;
  while (start < data.size() && (s32)read_entries.size() < SETTINGS_MAX_ENTRIES) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    start = end + 1;
    // Accepts files saved with CRLF line ends; a carriage return inside a value is stored escaped,
    // so it isn't lost here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    size_t equals = line.find('=');
    // The first "=" separates name and value, so a value may contain more of them. Its position
    // equals the name's length, which is why it is compared with the name limit.
    if (equals == std::string::npos || equals == 0 || equals > (size_t)SETTINGS_NAME_MAX) continue;
    std::string value = line.substr(equals + 1);
    // The limit applies to the escaped form, where a newline takes two characters.
    if ((s64)value.size() > SETTINGS_VALUE_MAX) continue;
    read_entries.emplace_back(line.substr(0, equals), value);
  }
  return 0;
}

// The last line of a name wins, as a hand-edited file would expect.
static const std::string *find_entry(const char *name) {
  for (size_t i = read_entries.size(); i-- > 0;)
    if (read_entries[i].first == name) return &read_entries[i].second;
  return nullptr;
}

s32 posix_settings_read_int(const char *name, s32 *value) {
  const std::string *text = find_entry(name);
  if (!text || text->empty()) return -1;
  const char *begin = text->c_str();
  char *end = nullptr;
  errno = 0;
  // strtoll stops at the first character it can't use, so "12x" leaves end on the "x" and is
  // refused below. errno is cleared beforehand because strtoll sets it only on overflow.
  long long number = std::strtoll(begin, &end, 10);
  // Only a whole decimal number in the 32-bit range counts; anything else is
  // treated as missing, so the default stays.
  if (errno != 0 || end == begin || *end != 0 || number < INT32_MIN || number > INT32_MAX) return -1;
  *value = (s32)number;
  return 0;
}

s32 posix_settings_read_text(const char *name, char *output, s32 capacity) {
  const std::string *text = find_entry(name);
  if (!text) return -1;
  bool ok;
  std::string value = unescape(*text, &ok);
  // An embedded zero byte would cut the text short for a C-string reader, so such a value is
  // refused, as is one that doesn't fit with its terminator. Output is untouched on failure.
  if (!ok || value.find('\0') != std::string::npos || (s64)value.size() + 1 > capacity) return -1;
  std::memcpy(output, value.c_str(), value.size() + 1);
  return 0;
}

void posix_settings_end_read() { read_entries.clear(); }

s32 posix_settings_begin_write() {
  write_buffer.clear();
  writing = true;
  return 0;
}

// A name with "=" would be split in the wrong place on reading, and a line break would start
// another line. Empty and overlong names are refused because the reader skips them.
static bool valid_name(const char *name) {
  s32 length = 0;
  for (const char *p = name; *p; p++, length++)
    if (*p == '=' || *p == '\n' || *p == '\r') return false;
  return length > 0 && length <= SETTINGS_NAME_MAX;
}

s32 posix_settings_write_int(const char *name, s32 value) {
  if (!writing || !valid_name(name)) return -1;
  write_buffer += name;
  write_buffer += '=';
  write_buffer += std::to_string(value);
  write_buffer += '\n';
  return 0;
}

s32 posix_settings_write_text(const char *name, const char *text) {
  if (!writing || !valid_name(name)) return -1;
  write_buffer += name;
  write_buffer += '=';
  escape_into(write_buffer, text);
  write_buffer += '\n';
  return 0;
}

s32 posix_settings_commit_write() {
  if (!writing) return -1;
  // The session ends here whatever happens next, so a failed commit needs a new begin_write and
  // all values again.
  writing = false;
  std::string path = settings_file();
  if (path.empty() || !make_parents(path)) return -1;
  // The old file stays whole until the new one is complete on disk.
  std::string temp = path + ".tmp";
  // The temporary file lies beside the real one, so the rename stays within one folder and
  // replaces the old file in a single step.
  std::FILE *file = std::fopen(temp.c_str(), "wb");
  if (!file) return -1;
  bool ok = std::fwrite(write_buffer.data(), 1, write_buffer.size(), file) == write_buffer.size();
  // The call stands before "&& ok" so that it runs even after an earlier failure; the file is
  // therefore closed on every path. fflush must precede fsync, which only covers data already
  // handed to the kernel.
  ok = std::fflush(file) == 0 && ok;
  ok = fsync(fileno(file)) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return -1;
  }
  write_buffer.clear();
  return 0;
}

s32 posix_settings_delete_all() {
  std::string path = settings_file();
  if (path.empty()) return 0;
  // A file that is already absent counts as deleted.
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) return -1;
  return 0;
}
