/*
 * Implements the host functions the frontend calls, without a real window, sound device or
 * settings store, by recording calls and results in one shared `test_host` object. A test fills in
 * that object's fields after `test_host_reset`, runs the frontend, then reads the counters,
 * surface and samples back. Presenting a frame drives the rest: it advances the frame count, runs
 * the test's hook and asks the frontend to draw into memory, and the frame count in turn picks the
 * scripted input. The later parts give tests a loopback link, temporary folders, and settings kept
 * in maps or passed on to the Linux settings file.
 */
#include "test_host.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

static long getpid_portable() { return (long)getpid(); }

#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/host.h"
#include "frontend/input.h"
#include "frontend/pacing.h"
#include "frontend/input_frame.h"
#include "frontend/settings.h"
#include "frontend/sound.h"
#include "frontend/stream.h"

TestHost test_host;

// Assigning a new `TestHost` also drops the hook, the input script and the planned failures, so a
// test sets its fields after this call, not before. State kept outside that object, such as the
// frontend globals and the link queues, needs its own reset here or it would leak into the next
// test.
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
  pacing_reset();
  netplay_reset();
  frontend_set_link_ops(nullptr);
  test_link_reset();
  input_init();
  input_turbo_phase = 0;
  host_turbo = host_svexo_mode = 0;
}

// A variable that is set but empty counts as unset, so the built-in default folder is used then.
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
void host_menus_reload(s32) { test_host.menu_reloads++; }
void host_menu_check(s32, s32) {}
void host_menu_enable(s32, s32) {}
void host_window_set_title(const char *title) { test_host.title = title; }
void host_window_move(s32, s32) {}
s32 host_message_box(const char *text, const char *caption, u32) {
  test_host.message_boxes.push_back(std::string(caption) + ": " + text);
  return test_host.message_box_answer;
}
void host_cursor_set_visible(s32 visible) {
  test_host.cursor_visible = visible;
  test_host.cursor_changes++;
}

// The step is added before the value is returned: with a clock at 0 and a step of 5, the first
// call gives 5 and the second 10.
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
  // A countdown: with 2 here, two opens fail and the third succeeds. `display_opens` counts the
  // failed ones too.
  if (test_host.fail_display_open > 0) {
    test_host.fail_display_open--;
    return -1;
  }
  return 0;
}
void host_display_close() { test_host.display_closes++; }
void host_display_resize(s32 width, s32 height) {
  test_host.source_width = width;
  test_host.source_height = height;
}

// The hook runs before the target is set up and drawn, so it still sees the previous picture. It
// gets a number counted from 0, while `frames` has already gone up by one.
void host_present() {
  s32 frame = test_host.frames++;
  if (test_host.on_frame) test_host.on_frame(frame);
  s32 scale = (test_host.flags & FRAME_DOUBLE) ? 2 : 1;
  s32 width = (test_host.source_width > 0 ? test_host.source_width : 320) * scale;
  s32 height = (test_host.source_height > 0 ? test_host.source_height : 240) * scale;
  // Rows are padded to a multiple of 4 bytes: 321 pixels at 16 bits take 642 bytes, rounded up to
  // 644.
  s32 pitch = (width * test_host.bits_per_pixel / 8 + 3) & ~3;
  // The surface is cleared only when its byte size changes; otherwise the old pixels remain under
  // the new frame. Its address is taken afterwards because this assignment can move the storage.
  if ((s32)test_host.surface.size() != pitch * height) test_host.surface.assign((size_t)(pitch * height), 0);
  FrameTarget &t = test_host.target;
  t.pixels = test_host.surface.data();
  t.width = width;
  t.height = height;
  t.pitch = pitch;
  t.bits_per_pixel = test_host.bits_per_pixel;
  t.palette_base = test_host.bits_per_pixel == 8 ? PALETTE_CUBE_BASE : 0;
  // 8-bit pixels are palette indices, so they have no colour masks. Depths other than 8 and 16
  // share the 0xRRGGBB layout.
  switch (test_host.bits_per_pixel) {
    case 8: t.red_mask = t.green_mask = t.blue_mask = 0; break;
    case 16: t.red_mask = 0xF800, t.green_mask = 0x07E0, t.blue_mask = 0x001F; break;
    default: t.red_mask = 0xFF0000, t.green_mask = 0x00FF00, t.blue_mask = 0x0000FF; break;
  }
  t.flags = test_host.flags;
  if (frontend_frame_out(&t) == 0) test_host.drawn++;
  else {
    test_host.skipped++;
    host_skipped_frames++;
  }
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
void host_sound_close() { test_host.sound_closes++; }
void host_sound_silence() { test_host.sound_silences++; }
void host_sound_push() {
  static s16 buffer[44100 * 2];
  SampleRecord record;
  record.samples = buffer;
  record.rate = test_host.rate;
  record.bits = 16;
  record.stereo = 1;
  // The divisions run left to right in whole numbers: 44100 Hz at 100 percent gives 736 sample
  // pairs, 22050 Hz gives 368, and 44100 Hz at 200 percent also gives 368. A speed of zero or
  // below is treated as 100.
  record.count = test_host.rate * 736 / 44100 * 100 / (host_speed_percent > 0 ? host_speed_percent : 100);
  record.interpolate = 1;
  frontend_sound_mix(&record);
  test_host.pushes++;
  // `count` is in stereo pairs, hence twice as many values.
  if (test_host.keep_samples) test_host.samples.insert(test_host.samples.end(), buffer, buffer + record.count * 2);
}

void host_keyboard_state(u8 held[256]) {
  for (s32 i = 0; i < 256; i++) held[i] = test_host.keys[i];
}
s32 host_joystick_read(s32 index, u32 *x, u32 *y, u32 *buttons) {
  if (index < 0 || index >= 16) return -1;
  TestHost::Joystick &j = test_host.joysticks[index];
  // Counted before the presence check, so polls of an absent joystick show up as well.
  j.reads++;
  if (!j.present) return -1;
  *x = j.x;
  *y = j.y;
  *buttons = j.buttons;
  return 0;
}
void host_input_override(InputRecord *record) {
  // Saved before the script replaces it, so a test can check what the keys and joysticks produced
  // even while a script runs.
  test_host.built = *record;
  test_host.input_frames++;
  if (test_host.script.empty()) return;
  // Record 0 serves both before and after the first present; after the second present, record 1 is
  // used. Past the end the last record repeats: with 3 records and 5 frames presented, index 4
  // becomes 2.
  size_t index = (size_t)(test_host.frames > 0 ? test_host.frames - 1 : 0);
  if (index >= test_host.script.size()) index = test_host.script.size() - 1;
  *record = test_host.script[index];
}

// Indexed by the receiving side: `test_link_inbox[1]` holds what side 0 has sent.
std::deque<std::vector<u8>> test_link_inbox[2];
s32 test_link_waited_ms[2];
bool test_link_broken[2];

void test_link_reset() {
  for (s32 side = 0; side < 2; side++) {
    test_link_inbox[side].clear();
    test_link_waited_ms[side] = 0;
    test_link_broken[side] = false;
  }
}

static s32 test_link_send(s32 from, const u8 *data, s32 length) {
  // Only the sender's own flag is checked, so messages to a broken side still queue up.
  if (test_link_broken[from] || length < 0) return -1;
  test_link_inbox[1 - from].emplace_back(data, data + length);
  return 0;
}

static s32 test_link_receive(s32 side, u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms) {
  *length = 0;
  if (test_link_broken[side]) return -1;
  // No waiting takes place; the time-out is just added up, and success with length 0 tells the
  // caller that nothing came.
  if (test_link_inbox[side].empty()) {
    test_link_waited_ms[side] += timeout_ms;
    return 0;
  }
  // Moved out first, since `pop_front` destroys the element.
  std::vector<u8> message = std::move(test_link_inbox[side].front());
  test_link_inbox[side].pop_front();
  // The message has already left the queue, so it is lost, and the caller sees the same result as
  // for an empty queue.
  if ((s32)message.size() > capacity) return 0;
  if (!message.empty()) std::memcpy(buffer, message.data(), message.size());
  *length = (s32)message.size();
  return 0;
}

// These wrappers fix the side number, because the link calls carry no argument that says which
// side is calling.
static s32 send_0(const u8 *data, s32 length) { return test_link_send(0, data, length); }
static s32 send_1(const u8 *data, s32 length) { return test_link_send(1, data, length); }
static s32 receive_0(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms) {
  return test_link_receive(0, buffer, capacity, length, timeout_ms);
}
static s32 receive_1(u8 *buffer, s32 capacity, s32 *length, s32 timeout_ms) {
  return test_link_receive(1, buffer, capacity, length, timeout_ms);
}
const LinkOps test_link_ops[2] = {{send_0, receive_0}, {send_1, receive_1}};

s32 host_link_init() { return 0; }
void host_link_shutdown() {}
s32 host_cdrom_layer_init() { return 0; }
void host_cdrom_layer_shutdown() {}

#include <filesystem>
#include <fstream>

// The folders this test program made, removed when it ends.
struct TempFolders {
  std::vector<std::filesystem::path> made;
  // Uses the `error_code` form so that a folder that can't be removed doesn't throw out of a
  // destructor.
  ~TempFolders() {
    std::error_code ignored;
    for (const std::filesystem::path &folder : made) std::filesystem::remove_all(folder, ignored);
  }
};

std::string test_temp_dir() {
  static TempFolders folders;
  static s32 counter = 0;
  // The process id keeps test programs running at the same time apart, and the counter separates
  // calls within one program.
  std::filesystem::path base = std::filesystem::temp_directory_path() /
                               ("vexo-test-" + std::to_string((long)getpid_portable()) + "-" + std::to_string(counter++));
  // Process ids are reused, so a folder left by an earlier run may have this name.
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  folders.made.push_back(base);
  return base.string();
}

bool test_write_file(const std::string &path, const std::vector<u8> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

std::vector<u8> test_read_file(const std::string &path) {
  // A file that can't be opened gives an empty vector, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Settings storage: the maps of the test host, or the Linux settings file.
#include "host/posix/settings_file.h"

// Values being written collect here and replace the stored ones at commit, so an uncommitted write
// leaves the stored settings as they were.
static std::map<std::string, s32> settings_new_ints;
static std::map<std::string, std::string> settings_new_texts;

s32 host_settings_begin_read() {
  if (test_host.settings_use_file) return posix_settings_begin_read();
  return test_host.settings_exist ? 0 : -1;
}
s32 host_settings_read_int(const char *name, s32 *value) {
  if (test_host.settings_use_file) return posix_settings_read_int(name, value);
  auto it = test_host.settings_ints.find(name);
  if (it == test_host.settings_ints.end()) return -1;
  *value = it->second;
  return 0;
}
s32 host_settings_read_text(const char *name, char *output, s32 capacity) {
  if (test_host.settings_use_file) return posix_settings_read_text(name, output, capacity);
  auto it = test_host.settings_texts.find(name);
  // The capacity includes the closing zero: "abc" needs 4. A missing name and a text that is too
  // long both return -1 and leave `output` alone.
  if (it == test_host.settings_texts.end() || (s64)it->second.size() + 1 > capacity) return -1;
  text_copy(output, it->second.c_str());
  return 0;
}
void host_settings_end_read() {
  if (test_host.settings_use_file) posix_settings_end_read();
}
s32 host_settings_begin_write() {
  if (test_host.settings_use_file) return posix_settings_begin_write();
  // Each write starts from nothing, so a value not written again is gone after the commit.
  settings_new_ints.clear();
  settings_new_texts.clear();
  return 0;
}
s32 host_settings_write_int(const char *name, s32 value) {
  if (test_host.settings_use_file) return posix_settings_write_int(name, value);
  settings_new_ints[name] = value;
  return 0;
}
s32 host_settings_write_text(const char *name, const char *text) {
  if (test_host.settings_use_file) return posix_settings_write_text(name, text);
  settings_new_texts[name] = text;
  return 0;
}
s32 host_settings_commit_write() {
  if (test_host.settings_use_file) return posix_settings_commit_write();
  if (test_host.fail_settings_commit) return -1;
  test_host.settings_ints = settings_new_ints;
  test_host.settings_texts = settings_new_texts;
  test_host.settings_exist = true;
  test_host.settings_commits++;
  return 0;
}
s32 host_settings_delete_all() {
  // Counted ahead of the branch, so deletes are counted in file mode too, unlike commits.
  test_host.settings_deletes++;
  if (test_host.settings_use_file) return posix_settings_delete_all();
  test_host.settings_ints.clear();
  test_host.settings_texts.clear();
  test_host.settings_exist = false;
  return 0;
}

std::vector<u8> test_save_to_memory(s32 (*save)()) {
  if (stream_begin_memory_write() != 0) return {};
  s32 result = save();
  u8 *data = nullptr;
  s32 size = 0;
  // Called even when `save` failed, so the memory write is always ended. The bytes are copied out
  // before the buffer is freed.
  s32 ended = stream_end_memory_write(&data, &size);
  std::vector<u8> bytes;
  if (result == 0 && ended == 0 && data) bytes.assign(data, data + size);
  mem_free(&data);
  return bytes;
}
