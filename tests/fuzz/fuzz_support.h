// Shared by the fuzz targets: a private temporary folder for the input files a
// target writes (made once per process, removed at exit), and a check that
// aborts, so libFuzzer and the corpus replay both report a broken promise as a
// crash with its reason.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);    \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

namespace fuzz {

inline std::string &temp_folder_name() {
  static std::string name;
  return name;
}

inline void remove_temp_folder() {
  std::error_code error;
  if (!temp_folder_name().empty()) std::filesystem::remove_all(temp_folder_name(), error);
}

// The private folder of this process, empty of everything but what the current
// input wrote.
inline const std::string &temp_folder() {
  std::string &name = temp_folder_name();
  if (name.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexo-fuzz-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    FUZZ_CHECK(mkdtemp(buffer.data()) != nullptr);
    name = buffer.data();
    std::atexit(remove_temp_folder);
  }
  return name;
}

// Empties the private folder.
inline void clear_temp_folder() {
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(temp_folder(), error))
    std::filesystem::remove_all(entry.path(), error);
}

// Names (not paths) of what is in the private folder.
inline std::vector<std::string> temp_files() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(temp_folder(), error))
    names.push_back(entry.path().filename().string());
  return names;
}

// Writes the bytes to name in the private folder and returns the full path.
inline std::string write_temp_file(const std::string &name, const unsigned char *data, size_t size) {
  std::string path = temp_folder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (size) out.write((const char *)data, (std::streamsize)size);
  out.close();
  FUZZ_CHECK(out);
  return path;
}

inline std::vector<unsigned char> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
