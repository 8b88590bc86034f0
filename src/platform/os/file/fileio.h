// Opening devices by name and synchronous reads and writes on the handle.
//
// CreateFileW serves the serial ports, the device paths \\.\COMn (serialport.h says how a name
// finds its port). Other paths are not served by this layer: they fail with ERROR_NOT_SUPPORTED;
// an empty path fails with ERROR_PATH_NOT_FOUND.
#pragma once

#include "platform/os/core/wintypes.h"

// Declared where processes and pipes use them; CreateFileW ignores both (ports are never
// inherited: every descriptor is close-on-exec).
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
// Defined with overlapped I/O. Until then a non-null record is refused with ERROR_NOT_SUPPORTED.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
using LPCVOID = const void*;

// Access rights.
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
// Share modes. A serial port is opened for exclusive use whatever the share mode says.
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004;
// Creation dispositions. A device always exists, so every valid one opens it.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes and flags.
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;  // accepted; means nothing for a port
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;    // not served yet: ERROR_NOT_SUPPORTED

// Opens \\.\COMn. Returns INVALID_HANDLE_VALUE with the last error set on failure:
// ERROR_FILE_NOT_FOUND (no such port), ERROR_ACCESS_DENIED (held by this or another process, or
// no permission), ERROR_BAD_DEVICE (the name leads to something that is not a serial device),
// ERROR_INVALID_PARAMETER (unknown creation disposition), ERROR_NOT_SUPPORTED (see above).
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Synchronous transfers; they block on the caller's thread as the object's rules say (a port
// opened here: a read until all requested bytes have arrived, a write until all bytes are handed
// to the driver; a pipe end: pipe/pipe_end.h). The count done is stored also on failure. A handle that names no readable
// object: ERROR_INVALID_HANDLE; a handle opened without the access right: ERROR_ACCESS_DENIED.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
