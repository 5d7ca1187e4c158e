// Keyboard and joysticks of the SDL host: SDL's key state translated to
// virtual-key numbers, and up to sixteen joysticks opened on first use (two
// axes scaled to 0..65535, twelve buttons).
#include "frontend/host.h"
#include "frontend/input.h"
#include "host/sdl/keymap.h"
#include "host/sdl/sdl_host.h"

constexpr s32 MAX_JOYSTICKS = 16;
static SDL_Joystick *joysticks[MAX_JOYSTICKS];

void host_keyboard_state(u8 held[256]) {
  int count = 0;
  const u8 *state = SDL_GetKeyboardState(&count);
  sdl_keyboard_to_vk(state, count, held);
}

void sdl_joystick_close_all() {
  for (SDL_Joystick *&j : joysticks) {
    if (j) SDL_JoystickClose(j);
    j = nullptr;
  }
}

s32 host_joystick_read(s32 index, u32 *x, u32 *y, u32 *buttons) {
  if (index < 0 || index >= MAX_JOYSTICKS || !SDL_WasInit(SDL_INIT_JOYSTICK)) return -1;
  SDL_Joystick *&j = joysticks[index];
  if (j && !SDL_JoystickGetAttached(j)) {
    SDL_JoystickClose(j);
    j = nullptr;
  }
  if (!j) {
    if (index >= SDL_NumJoysticks()) return -1;
    j = SDL_JoystickOpen(index);
    if (!j) return -1;
  }
  *x = SDL_JoystickNumAxes(j) > 0 ? sdl_axis_to_position(SDL_JoystickGetAxis(j, 0)) : 0x8000;
  *y = SDL_JoystickNumAxes(j) > 1 ? sdl_axis_to_position(SDL_JoystickGetAxis(j, 1)) : 0x8000;
  u32 bits = 0;
  s32 count = SDL_JoystickNumButtons(j);
  if (count > 12) count = 12;
  for (s32 b = 0; b < count; b++)
    if (SDL_JoystickGetButton(j, b)) bits |= 1u << b;
  *buttons = bits;
  return 0;
}

// Pads come from the keys and joysticks only.
void host_input_override(InputRecord *) {}
