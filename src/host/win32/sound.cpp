// The sound back ends: a looping DirectSound buffer (SoundMethod 1) or four
// queued waveOut buffers (SoundMethod 0), both 16-bit stereo at SoundFrequnecy.
// Once per frame one frame of sound is mixed straight into the device buffer;
// waiting for room is what keeps the emulation in step with the sound, so the
// waits pump the window messages and are taken out of the frame pacing.
#include <windows.h>
#include <dsound.h>
#include <mmsystem.h>

#include <cstring>

#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "frontend/sound.h"
#include "host/win32/win32_host.h"

// Opens one of two output devices and feeds it a frame of mixed sound at a time. host_sound_open
// fixes the rate and the back end, and the other entry points follow sound_method_open until
// host_sound_close resets it. Both push paths work out a request from the emulation speed, wait
// for room, and mix either straight into device memory or through staging when the sound crosses a
// buffer end. Messages pumped during a wait can close the device, so the wait loops check it again
// after pumping.
s32 sound_method_open = -1;

static s32 rate = 44100;
// Counts stereo pairs, not single samples or bytes; at 22050 it becomes 368.
static s32 frame_samples = 736;           // rate x 736 / 44100
constexpr s32 STAGING_PAIRS = 736 * 3 * 10;   // 3 x the largest request at 10 % speed
static s16 staging[STAGING_PAIRS * 2];

// A device that stops draining must not hold the program for good.
constexpr u64 STALLED_DEVICE_US = 1000000;

// Slower emulation needs more sound per frame: from 736 pairs, 200 % asks for 368 and 50 % for
// 1472. The cap of 7360 leaves staging room for the tripled request in waveout_push_frame.
static s32 request_samples() {
  s32 speed = host_speed_percent > 0 ? host_speed_percent : 100;
  s32 count = frame_samples * 100 / speed;
  if (count < 1) count = 1;
  if (count > STAGING_PAIRS / 3) count = STAGING_PAIRS / 3;
  return count;
}

static void mix(s16 *into, s32 count) { frontend_sound_mix_frame(into, count, rate); }

// start must be taken before the wait begins. The clamp keeps the 64-bit time within the signed
// 32-bit subtraction.
static void take_out_of_pacing(u64 start) {
  u64 waited = win32_microseconds() - start;
  host_pace_error_us -= (s32)(waited > 0x7FFFFFFF ? 0x7FFFFFFF : waited);
}

static WAVEFORMATEX output_format() {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = (DWORD)rate;
  f.wBitsPerSample = 16;
  // Two channels of two bytes each, the 4 that turns pairs into bytes throughout.
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = (DWORD)rate * 4;
  return f;
}

static s32 buffer_frames() {
  s32 n = settings_active[SLOT_SOUND_BUFFER_SIZE];
  return n < 5 ? 5 : n > 40 ? 40 : n;
}

// ---------------------------------------------------------------------------
// DirectSound.

typedef HRESULT(WINAPI *DirectSoundCreateFn)(LPCGUID, LPDIRECTSOUND *, LPUNKNOWN);
static HMODULE dsound_library = nullptr;
static IDirectSound *dsound = nullptr;
static IDirectSoundBuffer *primary = nullptr;
static IDirectSoundBuffer *secondary = nullptr;
// At 44100 with 10 frames this is 736 x 10 x 4 = 29440 bytes.
static u32 ds_bytes = 0;      // B = s x SoundBufferSize x 4
static u32 ds_write = 0;      // our write position
static s32 ds_stopped = 0;

// Copes with a half-finished open, since each pointer is tested. The cleared pointers turn later
// stop and push calls into no-ops; the DLL stays loaded until the next dsound_open.
void dsound_close() {
  if (secondary) {
    secondary->Stop();
    secondary->Release();
  }
  if (primary) primary->Release();
  if (dsound) dsound->Release();
  secondary = primary = nullptr;
  dsound = nullptr;
}

static void unload_dsound() {
  if (dsound_library) FreeLibrary(dsound_library);
  dsound_library = nullptr;
}

s32 dsound_stop() {
  if (secondary && !ds_stopped) {
    secondary->Stop();
    ds_stopped = 1;
  }
  return 0;
}

// Returns 0 when the buffer is playing. A failure closes the whole device, so callers must not
// touch secondary after a nonzero result.
s32 dsound_restart() {
  if (!secondary || !ds_stopped) return ds_stopped;
  HRESULT r = secondary->Play(0, 0, DSBPLAY_LOOPING);
  // A lost buffer must have its memory restored before it can play, so Play is tried once more.
  if (r == DSERR_BUFFERLOST) {
    secondary->Restore();
    r = secondary->Play(0, 0, DSBPLAY_LOOPING);
  }
  if (FAILED(r)) {
    dsound_close();
    return -1;
  }
  ds_stopped = 0;
  ds_write = 0;
  return 0;
}

// Needs rate set and the earlier objects closed, because it starts by unloading the DLL their code
// lives in.
s32 dsound_open() {
  unload_dsound();
  dsound_library = win32_load_library("DSOUND.DLL");
  DirectSoundCreateFn create =
      dsound_library ? (DirectSoundCreateFn)(void *)GetProcAddress(dsound_library, "DirectSoundCreate") : nullptr;
  if (!create) {
    win32_error_box("GetProcAddress : DirectSoundCreate", "関数 DirectSoundCreate が見つかりません");
    unload_dsound();
    return -1;
  }
  frame_samples = rate * 736 / 44100;
  ds_bytes = (u32)frame_samples * (u32)buffer_frames() * 4;
  WAVEFORMATEX format = output_format();
  // Declared before the first goto and reused below, as a jump to fail may not pass over an
  // initialisation.
  DSBUFFERDESC desc = {};
  if (FAILED(create(nullptr, &dsound, nullptr))) goto fail;
  // Setting the primary buffer's format requires a cooperative level above normal.
  if (FAILED(dsound->SetCooperativeLevel(host_main_window, DSSCL_EXCLUSIVE))) goto fail;
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (FAILED(dsound->CreateSoundBuffer(&desc, &primary, nullptr))) goto fail;
  if (FAILED(primary->SetFormat(&format))) goto fail;
  desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = ds_bytes;
  desc.lpwfxFormat = &format;
  if (FAILED(dsound->CreateSoundBuffer(&desc, &secondary, nullptr))) goto fail;
  if (FAILED(secondary->Play(0, 0, DSBPLAY_LOOPING))) goto fail;
  ds_write = 0;
  ds_stopped = 0;
  // With sound switched off the device stays open but stopped; dsound_push_frame starts it again
  // once the switch is on.
  if (settings_active[SLOT_SOUND_DEVICE_SWITCH] == 0) dsound_stop();
  return 0;
fail:
  dsound_close();
  return -1;
}

s32 dsound_push_frame() {
  if (!secondary || settings_active[SLOT_SOUND_DEVICE_SWITCH] == 0) return 0;
  if (dsound_restart() != 0) return 0;
  const u32 B = ds_bytes;
  DWORD play = 0, write = 0;
  if (FAILED(secondary->GetCurrentPosition(&play, &write))) return -1;
  u64 start = win32_microseconds();
  // Wait while less than three frames of room are left; the window messages
  // handled meanwhile may change the settings, which the store defers.
  frontend_wait_begin();
  s32 result = 0;
  // The distance from our write position forward to the play position is the free room; adding B
  // keeps the unsigned difference from wrapping. With B 29440, play 2000 and ds_write 28000 there
  // are 3440 bytes, under the 8832 needed at 736 pairs, so it waits. Equal positions count as no
  // room.
  while ((B + play - ds_write) % B < 12u * (u32)frame_samples) {
    win32_test_wait('s');
    host_pump_messages();
    // The pumped messages may have closed or stopped the buffer, so this must come before
    // secondary is used again.
    if (!secondary || settings_active[SLOT_SOUND_METHOD] != 1 || ds_stopped) {
      result = -1;
      break;
    }
    // Leaves result at 0, so after a stall the frame is still written.
    if (win32_microseconds() - start > STALLED_DEVICE_US) break;
    Sleep(1);
    if (FAILED(secondary->GetCurrentPosition(&play, &write))) {
      result = -1;
      break;
    }
  }
  frontend_wait_end();
  if (result != 0) return -1;
  take_out_of_pacing(start);

  s32 count = request_samples();
  u32 bytes = (u32)count * 4;
  // Slow speeds can ask for more than the buffer holds: 7360 pairs are 29440 bytes, while five
  // frames at 44100 hold 14720.
  if (bytes > B) bytes = B - B % 4;
  void *part1 = nullptr, *part2 = nullptr;
  DWORD size1 = 0, size2 = 0;
  HRESULT r = secondary->Lock(ds_write, bytes, &part1, &size1, &part2, &size2, 0);
  if (r == DSERR_BUFFERLOST) {
    secondary->Restore();
    r = secondary->Lock(ds_write, bytes, &part1, &size1, &part2, &size2, 0);
  }
  if (FAILED(r)) return -1;
  if (!part2 || size2 == 0) {
    mix((s16 *)part1, (s32)(size1 / 4));
    ds_write = (ds_write + size1) % B;
  } else {
    // The locked range wraps round the buffer end, but the mixer needs one continuous block. With
    // B 29440, 2944 bytes from 28000 split into 1440 and 1504, and the next write starts at 1504.
    mix(staging, (s32)((size1 + size2) / 4));
    std::memcpy(part1, staging, size1);
    std::memcpy(part2, (u8 *)staging + size1, size2);
    ds_write = size2;
  }
  secondary->Unlock(part1, size1, part2, size2);
  return 0;
}

// ---------------------------------------------------------------------------
// waveOut.

constexpr s32 WAVE_BUFFERS = 4;
constexpr s32 WAVE_BUFFER_BYTES = 353280;
static HWAVEOUT wave = nullptr;
static WAVEHDR headers[WAVE_BUFFERS];
// Allocated on first open and kept across closes for reuse.
static u8 *wave_memory[WAVE_BUFFERS];
// At 44100 with 10 frames, 736 x 10 / 3 gives 2453.
static s32 wave_pairs = 0;     // n = s x SoundBufferSize / 3 sample frames used per buffer
static s32 wave_current = 0;
// Pairs already in the current buffer, not bytes.
static s32 wave_fill = 0;

s32 waveout_is_open() { return wave != nullptr; }

void waveout_close() {
  if (!wave) return;
  // Hands every queued buffer back first; headers still queued cannot be unprepared, nor the
  // device closed.
  waveOutReset(wave);
  for (WAVEHDR &h : headers)
    if (h.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(wave, &h, sizeof h);
  waveOutClose(wave);
  wave = nullptr;
}

// Queues all four buffers as silence so that the device starts with a full queue. A result of -1
// leaves wave open for waveout_close to clean up.
s32 waveout_open() {
  frame_samples = rate * 736 / 44100;
  wave_pairs = frame_samples * buffer_frames() / 3;
  if (wave_pairs * 4 > WAVE_BUFFER_BYTES) wave_pairs = WAVE_BUFFER_BYTES / 4;
  WAVEFORMATEX format = output_format();
  // No device: the program runs silently, without a message.
  if (waveOutOpen(&wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    wave = nullptr;
    return 0;
  }
  for (s32 i = 0; i < WAVE_BUFFERS; i++) {
    if (!wave_memory[i]) wave_memory[i] = new u8[WAVE_BUFFER_BYTES];
    std::memset(wave_memory[i], 0, WAVE_BUFFER_BYTES);
    headers[i] = {};
    headers[i].lpData = (LPSTR)wave_memory[i];
    headers[i].dwBufferLength = (DWORD)wave_pairs * 4;
    if (waveOutPrepareHeader(wave, &headers[i], sizeof headers[i]) != MMSYSERR_NOERROR ||
        waveOutWrite(wave, &headers[i], sizeof headers[i]) != MMSYSERR_NOERROR)
      return -1;
  }
  wave_current = 0;
  wave_fill = 0;
  return 0;
}

static bool finished(s32 index) { return (headers[index].dwFlags & WHDR_DONE) != 0; }

// Submits the current buffer and moves to the next. Buffers play in order, so waiting for the next
// one also means the current one, queued before it, has finished.
static s32 waveout_queue_next() {
  s32 next = (wave_current + 1) % WAVE_BUFFERS;
  u64 start = win32_microseconds();
  frontend_wait_begin();
  s32 result = 0;
  while (!finished(next)) {
    win32_test_wait('s');
    host_pump_messages();
    if (!wave || settings_active[SLOT_SOUND_METHOD] != 0) {
      result = -1;
      break;
    }
    if (win32_microseconds() - start > STALLED_DEVICE_US) break;
    Sleep(1);
  }
  frontend_wait_end();
  if (result != 0) return -1;
  take_out_of_pacing(start);
  WAVEHDR &h = headers[wave_current];
  waveOutUnprepareHeader(wave, &h, sizeof h);
  // Clears WHDR_DONE, or finished would take the newly queued buffer for a played one.
  h.dwFlags = 0;
  h.dwBufferLength = (DWORD)wave_pairs * 4;
  if (waveOutPrepareHeader(wave, &h, sizeof h) != MMSYSERR_NOERROR ||
      waveOutWrite(wave, &h, sizeof h) != MMSYSERR_NOERROR)
    return -1;
  wave_current = next;
  wave_fill = 0;
  return 0;
}

s32 waveout_push_frame() {
  if (!wave || settings_active[SLOT_SOUND_DEVICE_SWITCH] == 0 || wave_pairs <= 0) return 0;
  s32 count = request_samples();
  // The device is running dry: catch up with three frames at once.
  if (finished((wave_current + 2) % WAVE_BUFFERS)) count *= 3;
  s16 *current = (s16 *)wave_memory[wave_current];
  // Strictly less, so a request that exactly fills the buffer takes the path below and is queued
  // at once.
  if (wave_fill + count < wave_pairs) {
    mix(current + 2 * wave_fill, count);
    wave_fill += count;
    return 0;
  }
  mix(staging, count);
  s32 taken = 0;
  // With 2453 pairs per buffer, 2000 filled and 736 new, 453 complete this buffer and 283 start
  // the next. A large request can fill several buffers; waveout_queue_next advances wave_current
  // and zeroes wave_fill each time.
  while (wave_fill + (count - taken) >= wave_pairs) {
    s32 fits = wave_pairs - wave_fill;
    std::memcpy((s16 *)wave_memory[wave_current] + 2 * wave_fill, staging + 2 * taken, (size_t)fits * 4);
    taken += fits;
    wave_fill = wave_pairs;
    if (waveout_queue_next() != 0) return -1;
  }
  s32 rest = count - taken;
  std::memcpy(wave_memory[wave_current], staging + 2 * taken, (size_t)rest * 4);
  wave_fill = rest;
  return 0;
}

// ---------------------------------------------------------------------------
// The host.h entry points: the back end SoundMethod names.

s32 host_sound_open() {
  rate = settings_active[SLOT_SOUND_FREQUENCY];
  if (rate != 44100 && rate != 33075 && rate != 22050 && rate != 11025) rate = 44100;
  s32 method = settings_active[SLOT_SOUND_METHOD] == 1 ? 1 : 0;
  // Set before opening, so host_sound_close still reaches the right back end after a failed open.
  sound_method_open = method;
  return method == 1 ? dsound_open() : waveout_open();
}

void host_sound_close() {
  if (sound_method_open == 1) dsound_close();
  else if (sound_method_open == 0) waveout_close();
  sound_method_open = -1;
}

// DirectSound is stopped here and starts again with the next push while sound is switched on.
void host_sound_silence() {
  if (sound_method_open == 1) dsound_stop();
  else if (sound_method_open == 0 && wave) {
    // The queued buffers are emptied to silence and keep playing.
    for (s32 i = 0; i < WAVE_BUFFERS; i++)
      if (wave_memory[i]) std::memset(wave_memory[i], 0, (size_t)wave_pairs * 4);
  }
}

void host_sound_push() {
  if (sound_method_open == 1) dsound_push_frame();
  else if (sound_method_open == 0) waveout_push_frame();
}
