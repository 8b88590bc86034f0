// Window messages: the record a control's Dispatch receives, and the message numbers in use.
#pragma once

#include "platform/os/core/wintypes.h"

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Files were dropped on a window that accepts them; WParam holds the HDROP (messaging/droplist.h).
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_USER = 0x0400;

// List-box messages. Indexes are zero-based; strings are LPCWSTR in LParam.
inline constexpr UINT LB_ADDSTRING = 0x0180;     // -> index of the new string
inline constexpr UINT LB_INSERTSTRING = 0x0181;  // WParam index (-1: at the end) -> its index
inline constexpr UINT LB_DELETESTRING = 0x0182;  // WParam index -> the number of strings left
inline constexpr UINT LB_RESETCONTENT = 0x0184;  // -> 0
inline constexpr UINT LB_GETTEXT = 0x0189;       // WParam index, LParam buffer -> length
inline constexpr UINT LB_GETTEXTLEN = 0x018A;    // WParam index -> length in UTF-16 units
inline constexpr UINT LB_GETCOUNT = 0x018B;      // -> the number of strings
inline constexpr UINT LB_DIR = 0x018D;           // WParam DDL_* attributes, LParam path pattern
inline constexpr UINT LB_GETHORIZONTALEXTENT = 0x0193;  // -> the extent in pixels
inline constexpr UINT LB_SETHORIZONTALEXTENT = 0x0194;  // WParam the extent in pixels -> 0
inline constexpr UINT LB_ADDFILE = 0x0196;              // LParam file name -> its index
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;        // WParam index -> its row's height

// List-box results.
inline constexpr LRESULT LB_OKAY = 0;
inline constexpr LRESULT LB_ERR = -1;       // no such index, or the request failed
inline constexpr LRESULT LB_ERRSPACE = -2;  // not enough memory for the strings

// LB_DIR attributes: which entries of the folder are listed.
inline constexpr WPARAM DDL_READWRITE = 0x0000;  // files with none of the attributes below
inline constexpr WPARAM DDL_READONLY = 0x0001;
inline constexpr WPARAM DDL_HIDDEN = 0x0002;
inline constexpr WPARAM DDL_SYSTEM = 0x0004;
inline constexpr WPARAM DDL_DIRECTORY = 0x0010;  // folders, listed as [name]
inline constexpr WPARAM DDL_ARCHIVE = 0x0020;
inline constexpr WPARAM DDL_POSTMSGS = 0x2000;
inline constexpr WPARAM DDL_DRIVES = 0x4000;
inline constexpr WPARAM DDL_EXCLUSIVE = 0x8000;  // only entries with a requested attribute

// The framework's own notifications to a control.
inline constexpr UINT CM_BASE = 0xB000;
inline constexpr UINT CM_MOUSEENTER = CM_BASE + 19;  // the mouse pointer came over the control
inline constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;  // the mouse pointer left it
