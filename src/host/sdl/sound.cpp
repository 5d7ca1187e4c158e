// The SDL sound back end: 16-bit stereo at the settings' rate through SDL's
// audio queue. Each frame's samples are mixed and queued; the push waits,
// pumping the window events, while the queue holds more than the buffer
// setting allows, and the wait is taken out of the frame pacing.
#include <cstdio>
#include <cstring>

#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/settings.h"
#include "frontend/sound.h"
#include "host/sdl/layout.h"
#include "host/sdl/sdl_host.h"

static SDL_AudioDeviceID device = 0;
static s32 audio_started = 0;        // the audio subsystem is initialised
static s32 stopped = 0;              // output paused by host_sound_silence
static s32 opened_method = 1;
static s32 rate = 44100;
static s32 buffer_frames = 10;

// Room for one request at the slowest speed the settings allow (10 %).
constexpr s32 MIX_CAPACITY = 736 * 10;
static s16 mix_buffer[MIX_CAPACITY * 2];

constexpr u64 STALLED_DEVICE_US = 1000000;

static bool valid_rate(s32 r) { return r == 44100 || r == 33075 || r == 22050 || r == 11025; }

// Method 1 reports a device that cannot be opened, so the settings fall back to
// method 0; method 0 runs silently without one, as a missing wave device does.
static s32 open_failed(const char *what) {
  std::fprintf(stderr, "vexo: %s: %s\n", what, SDL_GetError());
  return opened_method == 0 ? 0 : -1;
}

s32 host_sound_open() {
  if (device) host_sound_close();
  opened_method = settings_active[SLOT_SOUND_METHOD] == 0 ? 0 : 1;
  rate = settings_active[SLOT_SOUND_FREQUENCY];
  if (!valid_rate(rate)) return -1;
  buffer_frames = settings_active[SLOT_SOUND_BUFFER_SIZE];
  if (buffer_frames < 5) buffer_frames = 5;
  if (buffer_frames > 40) buffer_frames = 40;
  stopped = 0;
  if (!audio_started) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return open_failed("no sound output");
    audio_started = 1;
  }
  SDL_AudioSpec want = {}, have = {};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return open_failed("cannot open the sound device");
  if (settings_active[SLOT_SOUND_DEVICE_SWITCH]) SDL_PauseAudioDevice(device, 0);
  else stopped = 1;
  return 0;
}

void host_sound_close() {
  if (device) SDL_CloseAudioDevice(device);
  device = 0;
  if (audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_started = 0;
}

void host_sound_silence() {
  if (!device || stopped) return;
  SDL_PauseAudioDevice(device, 1);
  SDL_ClearQueuedAudio(device);
  stopped = 1;
}

// Microseconds since a performance-counter reading; only the difference is
// scaled, as the counter itself times a million would overflow after hours.
static u64 microseconds_since(u64 start) {
  return (SDL_GetPerformanceCounter() - start) * 1000000 / SDL_GetPerformanceFrequency();
}

void host_sound_push() {
  if (!device || !settings_active[SLOT_SOUND_DEVICE_SWITCH]) return;
  if (stopped) {
    SDL_ClearQueuedAudio(device);
    SDL_PauseAudioDevice(device, 0);
    stopped = 0;
  }
  // Leave three frames of room in a buffer of buffer_frames frames.
  u32 limit = sound_queue_limit_bytes(rate, buffer_frames);
  u64 start = SDL_GetPerformanceCounter();
  // The events pumped here may edit the settings; an apply that would close this
  // back end meanwhile is deferred to the next frame by the settings store.
  frontend_wait_begin();
  bool abandoned = false;
  while (SDL_GetQueuedAudioSize(device) > limit) {
    host_pump_messages();
    if (!device || stopped || !settings_active[SLOT_SOUND_DEVICE_SWITCH] ||
        settings_active[SLOT_SOUND_METHOD] != opened_method || sdl_quit_requested()) {
      abandoned = true;
      break;
    }
    // A device that stopped playing (unplugged, suspended) must not hold the
    // emulation for good: after a second the queue is dropped and filling starts over.
    if (microseconds_since(start) > STALLED_DEVICE_US) {
      SDL_ClearQueuedAudio(device);
      break;
    }
    SDL_Delay(1);
  }
  frontend_wait_end();
  if (abandoned) return;
  u64 waited = microseconds_since(start);
  host_pace_error_us -= (s32)(waited > 0x7FFFFFFF ? 0x7FFFFFFF : waited);

  s32 count = sound_request_samples(rate, host_speed_percent);
  if (count > MIX_CAPACITY) count = MIX_CAPACITY;
  if (count < 1) count = 1;
  frontend_sound_mix_frame(mix_buffer, count, rate);
  SDL_QueueAudio(device, mix_buffer, (u32)count * 4);
}
