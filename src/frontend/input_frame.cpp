#include "frontend/host.h"
#include "frontend/input.h"

// One frame of input: the host's devices, then the running system.
void input_frame() {
  InputRecord record = {};
  host_input_override(&record);
  frontend_input(&record);
}
