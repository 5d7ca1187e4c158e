// The one seam between the platform-free core and the platform. Every function
// here is defined once by each host: the SDL host (vexo), the Windows host
// (vexo.exe) and the in-process test host (tests, vexo-headless).
#pragma once
#include "frontend/types.h"

// Window and messages.
s32 host_create_main_window();                 // 0 / -1; also loads the menus
void host_destroy_menus();
void host_pump_messages();                     // handles pending window events; may post commands
void host_menus_reload(s32 language);
void host_menu_check(s32 id, s32 on);
void host_menu_enable(s32 id, s32 on);
void host_window_set_title(const char *title);
void host_window_move(s32 left, s32 top);
enum : u32 { HOST_MB_OK = 0, HOST_MB_OKCANCEL = 1, HOST_MB_YESNO = 4, HOST_MB_ICONERROR = 0x10, HOST_MB_ICONWARNING = 0x30 };
enum { HOST_MB_ANSWER_OK = 1, HOST_MB_ANSWER_CANCEL = 2, HOST_MB_ANSWER_YES = 6, HOST_MB_ANSWER_NO = 7 };
s32 host_message_box(const char *text, const char *caption, u32 style);
void host_cursor_set_visible(s32 visible);

// Time.
u32 host_ticks_ms();
void host_sleep_ms(u32 ms);

// Display: present builds a FrameTarget over the surface and calls frontend_frame_out.
s32 host_display_open();
void host_display_close();
void host_display_resize(s32 width, s32 height);
void host_present();

// Sound: push builds a SampleRecord and calls frontend_sound_mix.
// Every sound or link wait that pumps window messages is bracketed with
// frontend_wait_begin / frontend_wait_end (settings.h), and subtracts the time it
// waited from host_pace_error_us (pacing.h), so the pacing does not count it.
s32 host_sound_open();
void host_sound_close();
void host_sound_silence();
void host_sound_push();

// Files and paths.
char host_path_separator();
// Full path of path (at most capacity - 1 characters); when the file exists, the
// last component is spelt as the file system stores it. -1 when it does not fit.
s32 host_full_path(char *output, s32 capacity, const char *path);
s32 host_temp_folder(char *output, s32 capacity);      // without a trailing separator
s32 host_program_folder(char *output, s32 capacity);   // without a trailing separator
s32 host_make_folder(const char *path);                // 0 when it exists afterwards
s32 host_make_private_folder(const char *parent, char *output, s32 capacity);   // fresh, only ours
s32 host_delete_file(const char *path);
s32 host_delete_folder(const char *path);              // an empty folder
s32 host_rename_file(const char *from, const char *to);   // replaces the target

// Archives (".lzh", ".zip"): the member names in archive order, and extraction of one.
// visit returns non-zero to stop; the call returns 0, or -1 when the archive cannot be read.
s32 host_archive_list(const char *archive, s32 (*visit)(const char *member, void *context), void *context);
s32 host_archive_extract(const char *archive, const char *member, const char *destination);

// Input: the host fills the key-state table (Windows virtual-key numbers) and
// joystick positions; input_frame turns them into the frame's InputRecord.
void host_keyboard_state(u8 held[256]);        // non-zero = key down
s32 host_joystick_read(s32 index, u32 *x, u32 *y, u32 *buttons);   // 0 when present; axes 0..65535
void host_input_override(struct InputRecord *record);   // a host may replace the pads (scripted input)

// Link transport and CD-ROM drive layer.
s32 host_link_init();
void host_link_shutdown();
s32 host_cdrom_layer_init();
void host_cdrom_layer_shutdown();

// Settings storage: one value per name, 32-bit integers and texts (the registry
// key on Windows, a "Name=value" file on Linux, a map in the test host).
// begin_read answers -1 when nothing is stored yet (the first run). A missing
// value, a value of the other kind, or a text that does not fit in capacity
// gives -1 and leaves the caller's value alone.
s32 host_settings_begin_read();
s32 host_settings_read_int(const char *name, s32 *value);
s32 host_settings_read_text(const char *name, char *output, s32 capacity);
void host_settings_end_read();
// A write replaces the whole store: begin, every value, commit. Nothing reaches
// the stored settings before the commit, which answers 0 when all of it landed.
s32 host_settings_begin_write();
s32 host_settings_write_int(const char *name, s32 value);
s32 host_settings_write_text(const char *name, const char *text);
s32 host_settings_commit_write();
s32 host_settings_delete_all();                // 0 when nothing is stored afterwards
