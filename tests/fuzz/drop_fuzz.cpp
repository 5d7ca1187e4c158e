// Files dropped on the main window, as the SDL host's event loop hands them
// over (src/host/sdl/drop.cpp): the built-in games run, and before each frame
// the input's next drop arrives, one or more names of any bytes and length
// (past the limit too), absolute or in the private folder, with any extension,
// some naming files whose bytes the input wrote there. Whatever the names, the
// program plays on, acts on the first name of a drop alone (when it is not too
// long), and keeps a dropped skin's name whole.
//
// Input, per frame: a control byte, 0xFE for no drop, else its low 2 bits + 1
// names. Per name a byte: low 4 bits an extension, bit 4 the name repeated
// past the length limit, bit 5 in the private folder, bit 6 a file is written
// there with a length byte and that many bytes; then a length byte and the
// name's bytes.
#include <fstream>
#include <string>

#include "frontend/helpers.h"
#include "frontend/settings.h"
#include "fuzz_input.h"
#include "host/sdl/drop.h"

constexpr s32 FRAMES = 8;

static const char *const extensions[16] = {"",     ".nes", ".fds", ".fam", ".gb",  ".GBC", ".sgb", ".pce",
                                           ".smc", ".bmp", ".BMP", ".lzh", ".zip", ".spc", ".snd", ".Bmp"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  fuzz_host(FRAMES);
  fuzz::clear_temp_folder();
  const std::string &folder = fuzz::temp_folder();

  test_host.on_frame = [&](s32) {
    if (in.done()) return;
    u8 control = in.byte();
    if (control == 0xFE) return;
    s32 names = (control & 3) + 1;
    drop_begin();
    for (s32 i = 0; i < names; i++) {
      u8 how = in.byte();
      std::vector<u8> bytes = in.bytes(in.byte());
      std::string name;
      for (u8 b : bytes) name += b == 0 ? '@' : (char)b;
      if (how & 0x10)
        while (name.size() <= (size_t)DROP_PATH_LIMIT) name += name.empty() ? std::string("x") : name;
      name += extensions[how & 15];
      std::string path = name;
      if (how & 0x20) {
        for (char &c : name)
          if (c == '/') c = '_';
        path = folder + "/" + name;
      }
      if (how & 0x40) {
        // A name the file system refuses (too long, ".", "") simply has no file.
        std::vector<u8> contents = in.bytes(in.byte());
        std::ofstream(folder + "/" + name, std::ios::binary).write((const char *)contents.data(), (std::streamsize)contents.size());
      }
      bool skin = text_compare_nocase(text_extension(path.c_str()), ".bmp") == 0;
      s32 acted = drop_file(path.c_str());
      FUZZ_CHECK(acted == (i == 0 && path.size() <= (size_t)DROP_PATH_LIMIT));
      if (acted && skin) FUZZ_CHECK(path == setting_paths[PATH_SKIN_FILE]);
    }
    drop_complete();
  };
  FUZZ_CHECK(app_main("") == 0);
  FUZZ_CHECK(test_host.frames >= FRAMES);
  return 0;
}
