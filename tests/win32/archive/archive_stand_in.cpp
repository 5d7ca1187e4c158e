// A stand-in UNZIP32.DLL (or, built with VEXO_STAND_IN_UNLHA, UNLHA32.DLL) for
// the Wine tests: the seven calls of the common archiver interface that the
// program binds, over an "archive" of its own
// making: a text file whose first line is the one member's name and whose rest
// is the member's bytes. UnZip reads its command line as such libraries do:
// words are split at blanks and double quotes group them (a backslash is a
// plain character); UNLHA32's first word is its command ("e"); after the
// switches come the archive, then the member
// patterns and the destination folder, the word that ends in a backslash. With
// no such word the member lands in the working folder. A member named
// "refused.nes" is never unpacked: UnZip fails with a message in its output.
// VEXO_TEST_ARCHIVE_LOG=FILE receives each command line given to UnZip and the
// words it was split into.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef VEXO_STAND_IN_UNLHA
#define CALL(name) Unlha##name
constexpr WORD VERSION = 190;
constexpr bool COMMAND_WORD = true;
#else
#define CALL(name) UnZip##name
constexpr WORD VERSION = 541;
constexpr bool COMMAND_WORD = false;
#endif

namespace {

// The interface's INDIVIDUALINFO record: the member's name at byte 26.
struct IndividualInfo {
  DWORD original_size, compressed_size, crc;
  UINT flag, os_type;
  WORD ratio, date, time;
  char file_name[513];
  char dummy[3];
  char attribute[8];
  char mode[8];
};

struct Archive {
  std::string member, bytes;
  bool listed;
};

bool read_archive(const char *path, Archive *a) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  std::string all;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) all.append(chunk, n);
  std::fclose(f);
  size_t end = all.find('\n');
  if (end == std::string::npos || end == 0) return false;
  a->member = all.substr(0, end);
  a->bytes = all.substr(end + 1);
  a->listed = false;
  return true;
}

std::vector<std::string> words_of(const char *command) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (const char *p = command;; p++) {
    if (*p == 0 || (!quoted && (*p == ' ' || *p == '\t'))) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
      if (*p == 0) break;
    } else if (*p == '"') {
      quoted = !quoted;
      any = true;
    } else {
      word += *p;
      any = true;
    }
  }
  return words;
}

void log_command(const char *command, const std::vector<std::string> &words) {
  const char *path = std::getenv("VEXO_TEST_ARCHIVE_LOG");
  if (!path || !path[0]) return;
  if (FILE *f = std::fopen(path, "a")) {
    std::fprintf(f, "command %s\n", command);
    for (const std::string &w : words) std::fprintf(f, "word %s\n", w.c_str());
    std::fclose(f);
  }
}

int fail(LPSTR output, DWORD size, const std::string &message) {
  if (output && size) {
    std::strncpy(output, message.c_str(), size - 1);
    output[size - 1] = 0;
  }
  return 0x8000 | 1;
}

}  // namespace

extern "C" {

__declspec(dllexport) WORD WINAPI CALL(GetVersion)() { return VERSION; }
__declspec(dllexport) BOOL WINAPI CALL(GetRunning)() { return FALSE; }

__declspec(dllexport) HANDLE WINAPI CALL(OpenArchive)(HWND, LPCSTR path, DWORD) {
  Archive *a = new Archive;
  if (!path || !read_archive(path, a)) {
    delete a;
    return nullptr;
  }
  return (HANDLE)a;
}

__declspec(dllexport) int WINAPI CALL(CloseArchive)(HANDLE archive) {
  delete (Archive *)archive;
  return 0;
}

__declspec(dllexport) int WINAPI CALL(FindNext)(HANDLE archive, IndividualInfo *info) {
  Archive *a = (Archive *)archive;
  if (!a || !info || a->listed) return -1;
  a->listed = true;
  std::memset(info, 0, sizeof *info);
  info->original_size = info->compressed_size = (DWORD)a->bytes.size();
  std::strncpy(info->file_name, a->member.c_str(), sizeof info->file_name - 1);
  return 0;
}

__declspec(dllexport) int WINAPI CALL(FindFirst)(HANDLE archive, LPCSTR, IndividualInfo *info) {
  if (Archive *a = (Archive *)archive) a->listed = false;
  return CALL(FindNext)(archive, info);
}

__declspec(dllexport) int WINAPI CALL()(HWND, LPCSTR command, LPSTR output, DWORD size) {
  if (output && size) output[0] = 0;
  if (!command) return fail(output, size, "stand-in: no command");
  std::vector<std::string> words = words_of(command);
  log_command(command, words);
  std::string archive, destination;
  std::vector<std::string> patterns;
  for (size_t i = COMMAND_WORD ? 1 : 0; i < words.size(); i++) {
    const std::string &w = words[i];
    if (w[0] == '-') continue;
    if (archive.empty()) archive = w;
    else if (w.back() == '\\') destination = w;
    else patterns.push_back(w);
  }
  Archive a;
  if (archive.empty() || !read_archive(archive.c_str(), &a)) return fail(output, size, "stand-in: cannot open " + archive);
  bool wanted = patterns.empty();
  for (const std::string &p : patterns) wanted = wanted || p == a.member || p == "*";
  if (!wanted) return fail(output, size, "stand-in: no member matches");
  if (a.member == "refused.nes") return fail(output, size, "stand-in: refused.nes is damaged");
  std::string target = destination + a.member;
  FILE *f = std::fopen(target.c_str(), "wb");
  if (!f) return fail(output, size, "stand-in: cannot write " + target);
  std::fwrite(a.bytes.data(), 1, a.bytes.size(), f);
  std::fclose(f);
  if (output && size) std::snprintf(output, size, "stand-in: unpacked %s\n", target.c_str());
  return 0;
}

}  // extern "C"
