// Opening devices by name and synchronous reads and writes on the handle.
//
// CreateFileW serves the serial ports, the device paths \\.\COMn (serialopen.h says how a name
// finds its port). Other paths are not served by this layer: they fail with ERROR_NOT_SUPPORTED;
// an empty path fails with ERROR_PATH_NOT_FOUND.
#pragma once

#include "platform/os/core/wintypes.h"
#include "platform/os/file/filetypes.h"

// Opens \\.\COMn. Returns INVALID_HANDLE_VALUE with the last error set on failure:
// ERROR_FILE_NOT_FOUND (no such port), ERROR_ACCESS_DENIED (held by this or another process, or
// no permission), ERROR_BAD_DEVICE (the name leads to something that is not a serial device),
// ERROR_INVALID_PARAMETER (unknown creation disposition), ERROR_NOT_SUPPORTED (see above).
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Synchronous transfers; they block on the caller's thread as the object's rules say (a port
// opened here: a read until all requested bytes have arrived, a write until all bytes are handed
// to the driver; a pipe end: pipe/pipe_end.h). The count done is stored also on failure. A handle
// that names no readable object: ERROR_INVALID_HANDLE; a handle opened without the access right:
// ERROR_ACCESS_DENIED.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
