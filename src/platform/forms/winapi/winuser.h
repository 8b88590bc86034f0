// Window calls by handle: ShowWindow, SendMessageW, PostMessageW, and GetCursorPos.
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

// Hands a message to the window (form, control or hidden window) that hWnd names and returns the
// handler's result. From the user-interface thread this is a direct call; from any other thread
// the caller waits until the handler has run on the user-interface thread (which serves it in its
// event loop and in its waits). An exception that escapes the handler goes to the application's
// exception handler there. 0 with ERROR_INVALID_WINDOW_HANDLE for a handle that names no window
// (or whose window went before the message was handled), and with ERROR_INVALID_THREAD_ID when no
// application object exists to deliver it.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Queues a message for the window that hWnd names and returns at once. Any thread: messages
// arrive on the user-interface thread, through its event loop, in the order they were posted;
// messages left for a window that goes are dropped. FALSE with ERROR_INVALID_WINDOW_HANDLE for a
// handle that names no window, ERROR_INVALID_THREAD_ID when no application object exists.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// The mouse pointer's position on the screen, in pixels. FALSE (ERROR_NOACCESS) for a null point.
BOOL GetCursorPos(LPPOINT lpPoint);
