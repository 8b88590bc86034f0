// The shell's window calls: DragAcceptFiles, and the dropped-file list it hands out
// (messaging/droplist.h).
#pragma once

#include "platform/forms/messaging/droplist.h"
#include "platform/os/core/wintypes.h"

// Turns the acceptance of dropped files on (accept true) or off for the window hwnd.
void DragAcceptFiles(HWND hwnd, BOOL accept);
