/*
 * Turns a chosen path into a launch record and derives the names of save files and state slots
 * from it. For a .lzh or .zip path, the first acceptable member is unpacked into a private folder
 * and the record's file name is switched to it, while the save names keep following the archive.
 * Results live in static buffers that the next build overwrites. The unpacked member stays on disk
 * until the next unpack or archive_cleanup.
 */
#include "frontend/launch.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/settings.h"

s32 host_frame_done(s32 width, s32 height);

char frontend_launch_path[PATH_CAPACITY];
char archive_extracted_path[PATH_CAPACITY];

// Handed out by pointer together with the two name buffers below, so a caller that needs it past
// the next build must copy it.
static LaunchRecord built_launch;
static char built_file_name[PATH_CAPACITY];
static char built_base_name[PATH_CAPACITY];
static char archive_private_folder[PATH_CAPACITY];   // the folder we made for the member

static char current_file_buffer[PATH_CAPACITY];
static char current_base_buffer[PATH_CAPACITY];
static char requested_file_buffer[PATH_CAPACITY];
static char requested_base_buffer[PATH_CAPACITY];

static bool is_separator(char c) { return c == host_path_separator(); }

static const char *last_component(const char *path) {
  const char *name = path;
  for (const char *p = path; *p; p++)
    if (is_separator(*p)) name = p + 1;
  return name;
}

s32 frontend_copy_launch_record(LaunchRecord *destination, const LaunchRecord *source) {
  // Done before the early return, so a call with a null source still gives both global records
  // their name buffers. The copy below writes into the destination's buffers and relies on this.
  current_launch.file_name = current_file_buffer;
  current_launch.base_name = current_base_buffer;
  requested_launch.file_name = requested_file_buffer;
  requested_launch.base_name = requested_base_buffer;
  if (!source || destination == source) return 0;
  destination->kind = source->kind;
  // Only the pointer is copied; the image memory must outlive both records.
  destination->image = source->image;
  destination->image_size = source->image_size;
  destination->flags = source->flags;
  destination->frame_done = source->frame_done;
  // Copy through a scratch buffer: the source names may live in the destination.
  char file[PATH_CAPACITY], base[PATH_CAPACITY];
  // The bounded copy counts characters without the terminator, hence the - 1; the bounded append
  // takes the full capacity.
  text_copy_bounded(file, source->file_name ? source->file_name : "", PATH_CAPACITY - 1);
  if (source->base_name) {
    text_copy_bounded(base, source->base_name, PATH_CAPACITY - 1);
  } else {
    text_copy(base, file);
    const char *name = last_component(base);
    char *dot = nullptr;
    // The offset from base yields a writable pointer to the name. "game.v1.pce" becomes "game.v1",
    // and ".pce" stays whole.
    for (char *p = base + (name - base); *p; p++)
      if (*p == '.') dot = p;
    if (dot && dot != name) *dot = 0;   // a leading dot names the file, not its extension
  }
  text_copy(destination->file_name, file);
  text_copy(destination->base_name, base);
  return 0;
}

// An empty output means no folder is configured. With per_extension, folder "saves" and path
// "roms/a.pce" give "saves/pce"; the parent is made first because the subfolder needs it. A bare
// trailing dot adds no subfolder.
s32 path_make_save_folder(char *output, const char *path, const char *folder, s32 per_extension) {
  output[0] = 0;
  if (!folder || !folder[0]) return 0;
  text_copy_bounded(output, folder, PATH_CAPACITY - 1);
  host_make_folder(output);
  if (per_extension) {
    const char *extension = text_extension(last_component(path));
    if (extension[0] == '.' && extension[1]) {
      char separator[2] = {host_path_separator(), 0};
      text_append_bounded(output, separator, PATH_CAPACITY);
      text_append_bounded(output, extension + 1, PATH_CAPACITY);
      host_make_folder(output);
    }
  }
  return 0;
}

// Path "roms/a.v1.pce" gives "saves/a.v1" with folder "saves", or "roms/a.v1" without one. The
// name is read from path after output has been written, so the two must not share a buffer.
s32 path_save_base(char *output, const char *path, const char *folder, s32 per_extension) {
  char work[PATH_CAPACITY];
  path_make_save_folder(work, path, folder, per_extension);
  const char *name = last_component(path);
  if (work[0]) {
    char separator[2] = {host_path_separator(), 0};
    text_copy(output, work);
    text_append_bounded(output, separator, PATH_CAPACITY);
    text_append_bounded(output, name, PATH_CAPACITY);
  } else {
    text_copy_bounded(output, path, PATH_CAPACITY - 1);
  }
  // Cut at the last dot of the name part only; a leading dot is part of the name.
  const char *out_name = last_component(output);
  char *dot = nullptr;
  for (char *p = output + (out_name - output); *p; p++)
    if (*p == '.') dot = p;
  if (dot && dot != out_name) *dot = 0;
  return 0;
}

// Works from the path last given to frontend_build_launch_record, so states of an unpacked game
// are named after its archive: "a.zip" with suffix ".x" ends in "a.x".
char *path_state_slot(char *output, const char *folder, const char *suffix, s32 per_extension) {
  path_save_base(output, frontend_launch_path, folder, per_extension);
  text_append_bounded(output, suffix, PATH_CAPACITY);
  return output;
}

s32 path_temp_folder(char *output) { return host_temp_folder(output, PATH_CAPACITY); }

// ---------------------------------------------------------------------------
// Archives.

static const char *const member_extensions[] = {".pce", ".nes", ".gb",  ".gbc", ".sgb", ".cgb", ".smc",
                                                ".fig", ".sfc", ".rom", ".snd", ".spc", ".sta"};

// A member is found by its whole name and extracted under the last component
// of it (after its last slash, then after its last backslash), as extracting
// with junk paths does, into our own folder.
const char *archive_member_component(const char *name) {
  // Both separators count on every host, unlike in last_component: "a/b\c.pce" is cut to
  // "b\c.pce", then to "c.pce". A name ending in a slash gives "", which archive_member_name_ok
  // refuses.
  const char *component = name;
  for (const char *p = name; *p; p++)
    if (*p == '/') component = p + 1;
  for (const char *p = component; *p; p++)
    if (*p == '\\') component = p + 1;
  return component;
}

s32 archive_member_matches(const char *name) {
  const char *extension = text_extension(archive_member_component(name));
  for (const char *e : member_extensions)
    if (text_compare_nocase(extension, e) == 0) return 1;
  return 0;
}

// The whole name is handed to the archive tool, so it must not be read as an
// option or leave its quotes; the last component names the file we create, so
// it must not be able to point anywhere else.
s32 archive_member_name_ok(const char *name) {
  if (!name[0] || name[0] == '-' || text_length(name) >= 512) return 0;
  for (const char *p = name; *p; p++) {
    // As unsigned, bytes from 0x80 up, common in Japanese names, do not turn negative and fail the
    // control character test.
    unsigned char c = (unsigned char)*p;
    if (c == '"' || c < 0x20) return 0;
  }
  const char *component = archive_member_component(name);
  if (!component[0] || component[0] == '-' || component[0] == '.') return 0;
  if (text_length(component) >= 256) return 0;
  // On Windows a colon could select a drive or an alternate stream.
  for (const char *p = component; *p; p++)
    if (*p == ':') return 0;
  for (const char *p = component; p[0] && p[1]; p++)
    if (p[0] == '.' && p[1] == '.') return 0;
  return 1;
}

void archive_delete_extracted() {
  // The file goes first because only an empty folder can be deleted. Clearing both paths makes a
  // repeated call do nothing.
  if (archive_extracted_path[0]) host_delete_file(archive_extracted_path);
  archive_extracted_path[0] = 0;
  if (archive_private_folder[0]) host_delete_folder(archive_private_folder);
  archive_private_folder[0] = 0;
}

void archive_cleanup() { archive_delete_extracted(); }

struct MemberSearch {
  char name[PATH_CAPACITY];
  s32 found;
};

static s32 visit_member(const char *member, void *context) {
  MemberSearch *search = (MemberSearch *)context;
  // Returning 0 moves on to the next member, so a refused name is passed over and does not end the
  // search.
  if (!archive_member_matches(member) || !archive_member_name_ok(member)) return 0;
  text_copy_bounded(search->name, member, PATH_CAPACITY - 1);
  search->found = 1;
  return 1;
}

static void archive_error(const char *english, const char *japanese) {
  if (settings_active[SLOT_LANGUAGE] == 1)
    host_message_box(english, "Error", HOST_MB_OK | HOST_MB_ICONERROR);
  else
    host_message_box(japanese, "エラー", HOST_MB_OK | HOST_MB_ICONERROR);
}

// Unpacks the first runnable member into a private folder; 0 with
// archive_extracted_path set, or -1 with the reason shown.
static s32 archive_unpack(const char *archive, bool lzh) {
  // The private folder's path is overwritten below, so the earlier folder must be removed while
  // its name is still known.
  archive_delete_extracted();
  MemberSearch search;
  search.name[0] = 0;
  search.found = 0;
  if (host_archive_list(archive, visit_member, &search) != 0) {
    archive_error(lzh ? "UnlhaOpenArchive" : "UnZipOpenArchive", "圧縮ファイルが開けません");
    return -1;
  }
  // Listing also answers 0 when it ends without a match, so only the flag tells the two apart.
  if (!search.found) {
    archive_error(lzh ? "UnlhaFindFirst : File not found" : "UnZipFindFirst : File not found",
                  "圧縮ファイル中に対応ファイルがありません");
    return -1;
  }
  char temp[PATH_CAPACITY];
  if (path_temp_folder(temp) != 0) return -1;
  if (host_make_private_folder(temp, archive_private_folder, PATH_CAPACITY) != 0) {
    // Cleared so that a later cleanup does not try to delete a folder that was never made.
    archive_private_folder[0] = 0;
    return -1;
  }
  char target[PATH_CAPACITY];
  char separator[2] = {host_path_separator(), 0};
  text_copy(target, archive_private_folder);
  if (text_append_bounded(target, separator, PATH_CAPACITY) != 0 ||
      text_append_bounded(target, archive_member_component(search.name), PATH_CAPACITY) != 0 ||
      host_archive_extract(archive, search.name, target) != 0) {
    // archive_extracted_path is still empty here, so the cleanup would not know about a partly
    // written target, and the leftover would keep the folder from being deleted.
    host_delete_file(target);
    archive_delete_extracted();
    return -1;
  }
  text_copy(archive_extracted_path, target);
  return 0;
}

LaunchRecord *frontend_build_launch_record(const char *path) {
  text_copy_bounded(frontend_launch_path, path, PATH_CAPACITY - 1);
  const char *folder = settings_active[SLOT_SAVE_FILE_PATH_DEFAULT] == 0 ? setting_paths[PATH_SAVE_FILE] : nullptr;
  // Taken from the given path before any unpacking: the private folder is fresh each time, so
  // saves named after the extracted file would not be found again.
  path_save_base(built_base_name, frontend_launch_path, folder, settings_active[SLOT_SAVE_FILE_PATH_USE_EXT]);
  text_copy_bounded(built_file_name, frontend_launch_path, PATH_CAPACITY - 1);
  built_launch.kind = SOURCE_FILE;
  built_launch.file_name = built_file_name;
  built_launch.base_name = built_base_name;
  built_launch.image = nullptr;
  // For a file source this holds the length of the name, not of the file, so it is set again when
  // the name changes below.
  built_launch.image_size = text_length(built_file_name);
  built_launch.flags = LAUNCH_WRITABLE;
  built_launch.frame_done = host_frame_done;
  built_launch.read_pos = 0;

  const char *extension = text_extension(frontend_launch_path);
  bool lzh = text_compare_nocase(extension, ".lzh") == 0;
  bool zip = text_compare_nocase(extension, ".zip") == 0;
  // If unpacking fails, the record is still returned and names the archive itself.
  if ((lzh || zip) && archive_unpack(frontend_launch_path, lzh) == 0) {
    text_copy(built_file_name, archive_extracted_path);
    built_launch.image_size = text_length(built_file_name);
  }
  return &built_launch;
}
