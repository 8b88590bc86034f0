// File-name calls of the Win32 file API.
#pragma once

#include "platform/os/core/wintypes.h"

// Linux has no 8.3 names: the short form of an existing path is the path itself, unchanged; for a
// file kept in the per-user store (userstore.h), the path it has there.
// Returns the length copied (without the terminating zero). When cchBuffer is too small, returns
// the size needed including the terminator and leaves the buffer alone. A path that does not
// exist: 0 with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when a folder on the way is not one).
// The two buffers may be the same.
DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer);
