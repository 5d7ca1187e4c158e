// The SDL window's file chooser for Open, Disk System Open and the names that
// captures and recordings are saved to (the folders and the files of the
// request's kinds), and for a folder; chosen with the mouse or the keyboard.
#pragma once
#include "frontend/types.h"

void chooser_open(s32 request);   // a MENU_CHOOSE_* request of the core
// A folder (for a folder row of the settings pages): chosen gets the folder
// the chooser shows when OK is pressed, after the frame; nothing on Cancel.
void chooser_open_folder(const char *start, void (*chosen)(const char *folder));
bool chooser_visible();
void chooser_draw();              // inside an ImGui frame
void chooser_run_pending();       // after the frame: hands the chosen name to the core
