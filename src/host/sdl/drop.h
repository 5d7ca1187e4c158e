// Files dropped on the main window: only the first file of a drop counts; a
// ".bmp" becomes the skin, anything else is opened. SDL-free, so it is tested
// on the test host.
#pragma once
#include "frontend/types.h"

constexpr s32 DROP_PATH_LIMIT = 1000;   // longer paths are ignored, never cut

void drop_begin();                    // a new drop starts
s32 drop_file(const char *path);      // 1 when this file was acted on
void drop_complete();
