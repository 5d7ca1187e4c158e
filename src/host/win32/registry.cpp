// Settings in the registry key "Software\MirvandoleEmulator\VEXO" of the
// current user: a DWORD per integer value, a string per path.
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "frontend/host.h"

static const char KEY[] = "Software\\MirvandoleEmulator\\VEXO";
static const char PARENT[] = "Software\\MirvandoleEmulator";
// Open only between begin and end of a read; while it is null the read functions return -1.
static HKEY read_key = nullptr;

s32 host_settings_begin_read() {
  if (read_key) RegCloseKey(read_key);
  read_key = nullptr;
  return RegOpenKeyExA(HKEY_CURRENT_USER, KEY, 0, KEY_READ, &read_key) == ERROR_SUCCESS ? 0 : -1;
}

s32 host_settings_read_int(const char *name, s32 *value) {
  if (!read_key) return -1;
  DWORD type = 0, data = 0, size = sizeof data;
  if (RegQueryValueExA(read_key, name, nullptr, &type, (BYTE *)&data, &size) != ERROR_SUCCESS) return -1;
  // A value of another type or size is refused before the output is written, so the caller's
  // variable keeps what it held.
  if (type != REG_DWORD || size != sizeof data) return -1;
  *value = (s32)data;
  return 0;
}

s32 host_settings_read_text(const char *name, char *output, s32 capacity) {
  if (!read_key || capacity <= 0) return -1;
  DWORD type = 0, size = 0;
  // With no buffer this query only reports type and size, which lets an oversized string be
  // refused before it is fetched.
  if (RegQueryValueExA(read_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return -1;
  if (type != REG_SZ || size > (DWORD)capacity) return -1;
  char text[4096];
  if (size > sizeof text) return -1;
  DWORD got = size;
  if (RegQueryValueExA(read_key, name, nullptr, &type, (BYTE *)text, &got) != ERROR_SUCCESS || got > size) return -1;
  // Stored strings may lack their terminator.
  DWORD n = got;
  if (n > 0 && text[n - 1] == 0) n--;
  // Room for the terminator is checked again here: "abc" stored as 3 bytes passes the size test
  // with a capacity of 3 but needs 4.
  if ((s32)n + 1 > capacity) return -1;
  // An embedded zero ends the text, and lowering n ends the loop as well.
  for (DWORD i = 0; i < n; i++)
    if (text[i] == 0) n = i;
  std::memcpy(output, text, n);
  output[n] = 0;
  return 0;
}

void host_settings_end_read() {
  if (read_key) RegCloseKey(read_key);
  read_key = nullptr;
}

// A write is gathered in memory and reaches the key only at the commit.
struct PendingValue {
  std::string name;
  DWORD type;
  std::string data;
};
static std::vector<PendingValue> pending;
static s32 writing = 0;

s32 host_settings_begin_write() {
  // Values gathered by an earlier write that was never committed are dropped.
  pending.clear();
  writing = 1;
  return 0;
}

s32 host_settings_write_int(const char *name, s32 value) {
  if (!writing) return -1;
  DWORD data = (DWORD)value;
  pending.push_back({name, REG_DWORD, std::string((const char *)&data, sizeof data)});
  return 0;
}

s32 host_settings_write_text(const char *name, const char *text) {
  if (!writing) return -1;
  // The stored size of a registry string includes its terminator, hence the extra byte.
  pending.push_back({name, REG_SZ, std::string(text, std::strlen(text) + 1)});
  return 0;
}

s32 host_settings_commit_write() {
  if (!writing) return -1;
  // Cleared before anything can fail, so even a failed commit needs a new begin before further
  // writes.
  writing = 0;
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    pending.clear();
    return -1;
  }
  // One failing value does not stop the others: -1 can mean that part of the settings was stored.
  s32 result = 0;
  for (const PendingValue &v : pending)
    if (RegSetValueExA(key, v.name.c_str(), 0, v.type, (const BYTE *)v.data.data(), (DWORD)v.data.size()) !=
        ERROR_SUCCESS)
      result = -1;
  RegFlushKey(key);
  RegCloseKey(key);
  pending.clear();
  return result;
}

s32 host_settings_delete_all() {
  LONG r = RegDeleteKeyA(HKEY_CURRENT_USER, KEY);
  // The vendor key goes too when nothing else is left in it.
  RegDeleteKeyA(HKEY_CURRENT_USER, PARENT);
  // A missing key counts as deleted. After another error the key is probed, and only a key that
  // still opens makes this a failure.
  if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) return 0;
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, KEY, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
  RegCloseKey(k);
  return -1;
}
