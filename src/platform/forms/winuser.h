// Window calls by handle: ShowWindow and GetCursorPos.
#pragma once

#include "platform/os/core/wintypes.h"
#include "platform/os/shell/showcmd.h"

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

// Shows or hides the window or control that hwnd names, as nCmdShow says: SW_HIDE hides it;
// SW_SHOWNA and SW_SHOWNOACTIVATE show it without activating it, so the keyboard focus stays where
// it was; SW_SHOW and SW_SHOWNORMAL show and activate it. It is the window itself that shows: a
// form's Visible setting and OnShow are not involved. Returns TRUE when it was visible before.
// An unknown handle does nothing and returns FALSE; another command leaves the window as it is
// (last error ERROR_NOT_SUPPORTED). Call on the user-interface thread.
BOOL ShowWindow(HWND hWnd, int nCmdShow);

// The mouse pointer's position on the screen, in pixels. FALSE (ERROR_NOACCESS) for a null point.
BOOL GetCursorPos(LPPOINT lpPoint);
