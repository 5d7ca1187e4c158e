// Archives opened as the program opens them: libarchive lists the members of
// the ".zip" or ".lzh" bytes, the first runnable member with a safe name is
// extracted into a private folder under the temporary folder and run for a few
// frames, and at the end it is deleted. Afterwards nothing may have been
// written anywhere else: the temporary folder is empty again and the
// archive's folder, and the folder around both, hold what they held before.
//
// Input: the first byte picks the extension (bit 0: ".lzh", else ".zip"); the
// rest is the archive.
#include <filesystem>
#include <set>

#include "fuzz_input.h"

namespace fs = std::filesystem;

static std::set<std::string> listing(const fs::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
  return names;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const fs::path root = fuzz::temp_folder();
  static const fs::path temp = root / "tmp", games = root / "games";
  static bool made = [] {
    fs::create_directories(temp);
    fs::create_directories(games);
    // A good file beside the archive that no member may replace.
    test_write_file((games / "keep.gb").string(), std::vector<u8>(64, 0x5A));
    return setenv("TMPDIR", temp.c_str(), 1) == 0;
  }();
  if (!made || size == 0) return 0;
  fs::path archive = games / (data[0] & 1 ? "game.lzh" : "game.zip");
  fs::remove(games / "game.lzh");
  fs::remove(games / "game.zip");
  test_write_file(archive.string(), std::vector<u8>(data + 1, data + size));
  std::set<std::string> before = listing(root);

  fuzz_play(archive.string(), 3);
  FUZZ_CHECK(test_host.frames >= 3);

  // Save files of a game run from the archive are named after the archive;
  // anything else new, or anything gone, was written where it must not be.
  std::set<std::string> after = listing(root);
  for (const std::string &name : after)
    FUZZ_CHECK(before.count(name) || fs::path(name).parent_path() == games);
  for (const std::string &name : after)
    FUZZ_CHECK(before.count(name) || fs::path(name).stem() == "game");
  for (const std::string &name : before)
    FUZZ_CHECK(after.count(name));
  FUZZ_CHECK(test_read_file((games / "keep.gb").string()) == std::vector<u8>(64, 0x5A));
  FUZZ_CHECK(fs::is_empty(temp));
  return 0;
}
