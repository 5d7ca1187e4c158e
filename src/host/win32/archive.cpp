// ".lzh" and ".zip" members through the archive DLLs of the common archiver
// interface, UNLHA32.DLL and UNZIP32.DLL, loaded by name from the system or
// the program's folder only, and only for the time of one listing or extraction.
#include <cstdio>
#include <cstring>

#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/launch.h"
#include "host/win32/win32_host.h"

// Lists the members of an archive and extracts one of them by calling functions looked up at run
// time in an external DLL. Both entry points start with bind, which picks the DLL from the
// archive's extension and fills an ArchiveLibrary on the caller's stack. Listing then walks the
// archive through an open handle, while extraction passes one command string to the DLL's main
// function. After a successful bind, each way out has to go through unload.
typedef HANDLE HARC;
constexpr s32 FNAME_MAX32 = 512;
// The DLL fills this record directly, so the field order and sizes must not change. Five 4-byte
// fields and three 2-byte ones put the name at 5 * 4 + 3 * 2 = 26 with no padding.
struct IndividualInfo {   // the interface's INDIVIDUALINFO record
  DWORD original_size;
  DWORD compressed_size;
  DWORD crc;
  UINT flag;
  UINT os_type;
  WORD ratio;
  WORD date;
  WORD time;
  char file_name[FNAME_MAX32 + 1];   // at byte 26
  char dummy[3];
  char attribute[8];
  char mode[8];
};
static_assert(offsetof(IndividualInfo, file_name) == 26, "member name at byte 26");

typedef int(WINAPI *CommandFn)(HWND, LPCSTR, LPSTR, DWORD);
typedef WORD(WINAPI *VersionFn)();
typedef BOOL(WINAPI *RunningFn)();
typedef HARC(WINAPI *OpenFn)(HWND, LPCSTR, DWORD);
typedef int(WINAPI *CloseFn)(HARC);
typedef int(WINAPI *FindFirstFn)(HARC, LPCSTR, IndividualInfo *);
typedef int(WINAPI *FindNextFn)(HARC, IndividualInfo *);

// The function pointers point into module and are valid only until unload.
struct ArchiveLibrary {
  HMODULE module;
  bool lzh;
  CommandFn command;
  VersionFn version;
  RunningFn running;
  OpenFn open;
  CloseFn close;
  FindFirstFn find_first;
  FindNextFn find_next;
};

static void unload(ArchiveLibrary *a) {
  if (a->module) FreeLibrary(a->module);
  a->module = nullptr;
}

static bool is_lzh(const char *archive) { return text_compare_nocase(text_extension(archive), ".lzh") == 0; }

static s32 bind(ArchiveLibrary *a, const char *archive) {
  *a = {};
  a->lzh = is_lzh(archive);
  const char *dll = a->lzh ? "UNLHA32.DLL" : "UNZIP32.DLL";
  const char *prefix = a->lzh ? "Unlha" : "UnZip";
  a->module = win32_load_library(dll);
  char english[128], japanese[160];
  if (!a->module) {
    std::snprintf(english, sizeof english, "LoadLibrary : %s", dll);
    std::snprintf(japanese, sizeof japanese, "%s が見つかりません", dll);
    win32_error_box(english, japanese);
    return -1;
  }
  const char *suffixes[7] = {"", "GetVersion", "GetRunning", "OpenArchive", "CloseArchive", "FindFirst", "FindNext"};
  FARPROC found[7];
  for (s32 i = 0; i < 7; i++) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", prefix, suffixes[i]);
    found[i] = GetProcAddress(a->module, name);
    if (!found[i]) {
      std::snprintf(english, sizeof english, "GetProcAddress : %s", name);
      std::snprintf(japanese, sizeof japanese, "関数 %s が見つかりません", name);
      win32_error_box(english, japanese);
      unload(a);
      return -1;
    }
  }
  a->command = (CommandFn)(void *)found[0];
  a->version = (VersionFn)(void *)found[1];
  a->running = (RunningFn)(void *)found[2];
  a->open = (OpenFn)(void *)found[3];
  a->close = (CloseFn)(void *)found[4];
  a->find_first = (FindFirstFn)(void *)found[5];
  a->find_next = (FindNextFn)(void *)found[6];
  s32 version = a->version();
  char text[96];
  bool bad = false;
  if (a->lzh && version > 199) {
    std::snprintf(text, sizeof text, "UnlhaGetVersion : Version %d > %d", version, 0);
    bad = true;
  } else if (!a->lzh && (version < 100 || version > 599)) {
    std::snprintf(text, sizeof text, "UnZipGetVersion : Version %d %c %d", version, version < 100 ? '<' : '>', 100);
    bad = true;
  } else if (a->running()) {
    std::snprintf(text, sizeof text, "%sGetRunning : still running", prefix);
    bad = true;
  }
  if (bad) {
    host_message_box(text, win32_english() ? "Error" : "エラー", HOST_MB_OK);
    unload(a);
    return -1;
  }
  return 0;
}

// The short form matters for extraction, where the path goes into the command without quotes. A
// result of 0 means failure and one of capacity or more means the buffer was too small; both fall
// back to the path as given.
static void short_path(const char *path, char *output, s32 capacity) {
  DWORD n = GetShortPathNameA(path, output, (DWORD)capacity);
  if (n == 0 || n >= (DWORD)capacity) text_copy_bounded(output, path, capacity - 1);
}

constexpr DWORD OPEN_MODE = 0x802202;

// A nonzero answer from visit ends the listing early, which still returns 0, as does an archive
// where nothing is found. The name passed to visit lies in a record that the next step overwrites,
// so visit must copy what it wants to keep.
s32 host_archive_list(const char *archive, s32 (*visit)(const char *member, void *context), void *context) {
  ArchiveLibrary a;
  if (bind(&a, archive) != 0) return -1;
  char path[MAX_PATH + 1];
  short_path(archive, path, sizeof path);
  HARC h = a.open(host_main_window, path, OPEN_MODE);
  if (!h) {
    unload(&a);
    return -1;
  }
  IndividualInfo info;
  std::memset(&info, 0, sizeof info);
  for (int r = a.find_first(h, "*", &info); r == 0; r = a.find_next(h, &info)) {
    info.file_name[FNAME_MAX32] = 0;
    if (visit(info.file_name, context)) break;
    std::memset(&info, 0, sizeof info);
  }
  // The handle is closed first, since close is itself code inside the DLL.
  a.close(h);
  unload(&a);
  return 0;
}

// The library extracts into the folder of destination under the last
// component of the member's name (the core checked the name and chose the
// folder). Both commands drop the member's folders: UnZip by -j, Unlha by
// extracting with "e", so a name like "../x.nes" lands as x.nes in our folder.
s32 host_archive_extract(const char *archive, const char *member, const char *destination) {
  if (!archive_member_name_ok(member)) return -1;
  ArchiveLibrary a;
  if (bind(&a, archive) != 0) return -1;
  char path[MAX_PATH + 1], folder[PATH_CAPACITY];
  short_path(archive, path, sizeof path);
  text_copy_bounded(folder, destination, PATH_CAPACITY - 1);
  char *slash = std::strrchr(folder, '\\');
  if (!slash) {
    unload(&a);
    return -1;
  }
  slash[1] = 0;
  char command[PATH_CAPACITY * 3];
  // Every path is quoted: a temporary folder or an archive without a short
  // name may hold blanks, which would split them into several words.
  const char *format =
      a.lzh ? "e -+ -n -jn -jsc -gm \"%s\" \"%s\" \"%s\"" : "-x -j -n -qd --i \"%s\" \"%s\" \"%s\"";
  std::snprintf(command, sizeof command, format, path, folder, member);
  static char output[10240];
  output[0] = 0;
  int r = a.command(a.lzh ? nullptr : host_main_window, command, output, sizeof output);
  output[sizeof output - 1] = 0;
  unload(&a);
  if (r != 0) {
    if (a.lzh) std::printf("%s\n", output);
    else std::printf("unzip %s\n%s\n", command, output);
    return -1;
  }
  std::printf("%s", output);
  DWORD attributes = GetFileAttributesA(destination);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : -1;
}
