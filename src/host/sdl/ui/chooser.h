// The SDL window's file chooser for Open, Disk System Open and the names that
// captures and recordings are saved to: the folders and the files of the
// request's kinds, chosen with the mouse or the keyboard.
#pragma once
#include "frontend/types.h"

void chooser_open(s32 request);   // a MENU_CHOOSE_* request of the core
bool chooser_visible();
void chooser_draw();              // inside an ImGui frame
void chooser_room(float *width, float *height);   // the window size it is laid out for
void chooser_run_pending();       // after the frame: hands the chosen name to the core
