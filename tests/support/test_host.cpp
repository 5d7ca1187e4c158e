#include "test_host.h"

#include <cstdlib>
#include <unistd.h>

static long getpid_portable() { return (long)getpid(); }

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/settings.h"
#include "frontend/sound.h"
#include "frontend/stream.h"

TestHost test_host;

void test_host_reset() {
  stream_close();
  file_close();
  test_host = TestHost();
  frontend_reset_globals();
  settings_reset_defaults();
  osd_reset();
  random_reset();
  record_mode = RECORD_OFF;
  frontend_frame_skip = 0;
  frontend_volume = 256;
}

std::string test_data_path(const std::string &relative) {
  const char *env = std::getenv("VEXO_TESTDATA");
  std::string base = env && env[0] ? env :
#ifdef VEXO_TESTDATA_DEFAULT
                                   VEXO_TESTDATA_DEFAULT;
#else
                                   "../shared/testdata";
#endif
  return base + "/" + relative;
}

s32 host_create_main_window() {
  test_host.window_created = 1;
  return 0;
}
void host_destroy_menus() { test_host.menus_destroyed = 1; }
void host_pump_messages() {}
void host_menus_reload(s32) {}
void host_menu_check(s32, s32) {}
void host_menu_enable(s32, s32) {}
void host_window_set_title(const char *title) { test_host.title = title; }
void host_window_move(s32, s32) {}
s32 host_message_box(const char *text, const char *caption, u32) {
  test_host.message_boxes.push_back(std::string(caption) + ": " + text);
  return test_host.message_box_answer;
}
void host_cursor_set_visible(s32) {}

u32 host_ticks_ms() {
  test_host.clock_ms += test_host.tick_step_ms;
  return test_host.clock_ms;
}
void host_sleep_ms(u32 ms) {
  test_host.clock_ms += ms;
  test_host.slept_ms += ms;
}

s32 host_display_open() {
  test_host.display_opens++;
  if (test_host.fail_display_open > 0) {
    test_host.fail_display_open--;
    return -1;
  }
  return 0;
}
void host_display_close() {}
void host_display_resize(s32 width, s32 height) {
  test_host.source_width = width;
  test_host.source_height = height;
}

void host_present() {
  s32 frame = test_host.frames++;
  if (test_host.on_frame) test_host.on_frame(frame);
  s32 scale = (test_host.flags & FRAME_DOUBLE) ? 2 : 1;
  s32 width = (test_host.source_width > 0 ? test_host.source_width : 320) * scale;
  s32 height = (test_host.source_height > 0 ? test_host.source_height : 240) * scale;
  s32 pitch = (width * test_host.bits_per_pixel / 8 + 3) & ~3;
  if ((s32)test_host.surface.size() != pitch * height) test_host.surface.assign((size_t)(pitch * height), 0);
  FrameTarget &t = test_host.target;
  t.pixels = test_host.surface.data();
  t.width = width;
  t.height = height;
  t.pitch = pitch;
  t.bits_per_pixel = test_host.bits_per_pixel;
  t.palette_base = test_host.bits_per_pixel == 8 ? PALETTE_CUBE_BASE : 0;
  switch (test_host.bits_per_pixel) {
    case 8: t.red_mask = t.green_mask = t.blue_mask = 0; break;
    case 16: t.red_mask = 0xF800, t.green_mask = 0x07E0, t.blue_mask = 0x001F; break;
    default: t.red_mask = 0xFF0000, t.green_mask = 0x00FF00, t.blue_mask = 0x0000FF; break;
  }
  t.flags = test_host.flags;
  if (frontend_frame_out(&t) == 0) test_host.drawn++;
  else test_host.skipped++;
  if (test_host.quit_after_frames > 0 && test_host.frames >= test_host.quit_after_frames) frontend_post_quit();
}

s32 host_sound_open() {
  test_host.sound_opens++;
  if (test_host.fail_sound_open > 0) {
    test_host.fail_sound_open--;
    return -1;
  }
  return 0;
}
void host_sound_close() {}
void host_sound_silence() {}
void host_sound_push() {
  static s16 buffer[44100 * 2];
  SampleRecord record;
  record.samples = buffer;
  record.rate = test_host.rate;
  record.bits = 16;
  record.stereo = 1;
  record.count = test_host.rate * 736 / 44100;
  record.interpolate = 1;
  frontend_sound_mix(&record);
  test_host.pushes++;
  if (test_host.keep_samples) test_host.samples.insert(test_host.samples.end(), buffer, buffer + record.count * 2);
}

void host_keyboard_state(u8 held[256]) {
  for (s32 i = 0; i < 256; i++) held[i] = test_host.keys[i];
}
s32 host_joystick_read(s32, u32 *, u32 *, u32 *) { return -1; }
void host_input_override(InputRecord *record) {
  if (test_host.script.empty()) return;
  size_t index = (size_t)(test_host.frames > 0 ? test_host.frames - 1 : 0);
  if (index >= test_host.script.size()) index = test_host.script.size() - 1;
  *record = test_host.script[index];
}

s32 host_link_init() { return 0; }
void host_link_shutdown() {}
s32 host_cdrom_layer_init() { return 0; }
void host_cdrom_layer_shutdown() {}

#include <filesystem>
#include <fstream>

std::string test_temp_dir() {
  static s32 counter = 0;
  std::filesystem::path base = std::filesystem::temp_directory_path() /
                               ("vexo-test-" + std::to_string((long)getpid_portable()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  return base.string();
}

bool test_write_file(const std::string &path, const std::vector<u8> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

std::vector<u8> test_read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
