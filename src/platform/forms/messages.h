// Window messages: the record a control's Dispatch receives, and the message numbers in use.
#pragma once

#include "platform/os/core/wintypes.h"

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Files were dropped on a window that accepts them; WParam holds the HDROP (droplist.h).
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_USER = 0x0400;

// The framework's own notifications to a control.
inline constexpr UINT CM_BASE = 0xB000;
inline constexpr UINT CM_MOUSEENTER = CM_BASE + 19;  // the mouse pointer came over the control
inline constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;  // the mouse pointer left it
