// The record, operation codes, flags and DE_* result codes of the shell's file operations
// (fileop.h), for the units that describe or carry out an operation without running one.
#pragma once

#include "platform/os/core/wintypes.h"

using FILEOP_FLAGS = WORD;
using PCZZWSTR = const WCHAR*;  // a list of NUL-terminated names ending with an empty one

// Operations (documented values).
inline constexpr UINT FO_MOVE = 0x0001;
inline constexpr UINT FO_COPY = 0x0002;
inline constexpr UINT FO_DELETE = 0x0003;
inline constexpr UINT FO_RENAME = 0x0004;

// Flags (documented values). The comment says how this layer reads each one.
inline constexpr FILEOP_FLAGS FOF_MULTIDESTFILES = 0x0001;     // pTo pairs with pFrom, name by name
inline constexpr FILEOP_FLAGS FOF_CONFIRMMOUSE = 0x0002;       // not used
inline constexpr FILEOP_FLAGS FOF_SILENT = 0x0004;             // no progress window
inline constexpr FILEOP_FLAGS FOF_RENAMEONCOLLISION = 0x0008;  // "name (2).ext" instead of asking
inline constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x0010;     // "yes to all" to every question
inline constexpr FILEOP_FLAGS FOF_WANTMAPPINGHANDLE = 0x0020;  // not served: hNameMappings null
inline constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;          // delete into the trash
inline constexpr FILEOP_FLAGS FOF_FILESONLY = 0x0080;          // a wildcard matches files only
inline constexpr FILEOP_FLAGS FOF_SIMPLEPROGRESS = 0x0100;     // progress without file names
inline constexpr FILEOP_FLAGS FOF_NOCONFIRMMKDIR = 0x0200;     // make missing folders unasked
inline constexpr FILEOP_FLAGS FOF_NOERRORUI = 0x0400;          // no error reports
inline constexpr FILEOP_FLAGS FOF_NOCOPYSECURITYATTRIBS = 0x0800;  // only mode bits are copied
inline constexpr FILEOP_FLAGS FOF_NORECURSION = 0x1000;            // not used
inline constexpr FILEOP_FLAGS FOF_NO_CONNECTED_ELEMENTS = 0x2000;  // not used
// With FOF_ALLOWUNDO: an item that no trash can take is offered for deleting for good, asked
// each time (never silently, whatever FOF_NOCONFIRMATION says). Without it such an item stays.
inline constexpr FILEOP_FLAGS FOF_WANTNUKEWARNING = 0x4000;
inline constexpr FILEOP_FLAGS FOF_NORECURSEREPARSE = 0x8000;  // not used: links are never followed
inline constexpr FILEOP_FLAGS FOF_NO_UI =
    FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;

// The shell's own results (documented values), beside Win32 codes for what the system reports
// (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ...) and ERROR_CANCELLED for a
// user's cancel.
inline constexpr int DE_SAMEFILE = 0x71;      // source and destination are the same file
inline constexpr int DE_MANYSRC1DEST = 0x72;  // several sources, fewer destinations than pairs
inline constexpr int DE_DIFFDIR = 0x73;       // a rename into another folder
inline constexpr int DE_ROOTDIR = 0x74;       // the root folder cannot be moved, renamed, deleted
inline constexpr int DE_OPCANCELLED = 0x75;
inline constexpr int DE_DESTSUBTREE = 0x76;    // the destination lies inside the source
inline constexpr int DE_MANYDEST = 0x7A;       // more destinations than the operation can use
inline constexpr int DE_INVALIDFILES = 0x7C;   // a name that cannot name a file here
inline constexpr int DE_FLDDESTISFILE = 0x7E;  // a folder is needed where a file is
inline constexpr int DE_FILEDESTISFLD = 0x80;  // a file would take the place of a folder

struct SHFILEOPSTRUCTW {
  HWND hwnd;       // owner of every dialog of the operation
  UINT wFunc;      // FO_*
  PCZZWSTR pFrom;  // source names
  PCZZWSTR pTo;    // destination names (not used by FO_DELETE)
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;  // out: TRUE when the user cancelled or declined an item
  LPVOID hNameMappings;        // out: always null here
  LPCWSTR lpszProgressTitle;   // the progress window's title with FOF_SIMPLEPROGRESS
};
using LPSHFILEOPSTRUCTW = SHFILEOPSTRUCTW*;
