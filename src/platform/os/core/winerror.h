// Win32 error codes, the per-thread last error, and the one errno conversion of the POSIX backends.
// Inside the OS half every failure travels as such a code: in the last error, as the DWORD a
// backend returns, or in an IoResult.
#pragma once

#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_NO_DATA = 232;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD WAIT_TIMEOUT_ERROR = 258;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_COUNTER_TIMEOUT = 1121;
inline constexpr DWORD ERROR_NO_MORE_USER_HANDLES = 1158;
inline constexpr DWORD ERROR_BAD_DEVICE = 1200;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_TIMEOUT = 1460;

// Last error of the calling thread.
DWORD GetLastError();
void SetLastError(DWORD code);

namespace os {

// Codes for errno values that have no Win32 counterpart: bit 29, which Win32 leaves to
// application-defined codes, plus the errno value. SysErrorMessage gives the system's own text
// (strerror) for them, so that no reason is lost to a generic code.
inline constexpr DWORD kErrnoErrorBase = 0x20000000;
inline constexpr DWORD kErrnoErrorLimit = kErrnoErrorBase + 0x10000;

// The one errno-to-Win32 conversion of the POSIX backends: the Win32 code of the same meaning, or
// kErrnoErrorBase + err when there is none (ERROR_GEN_FAILURE for a value outside 1..0xFFFF).
DWORD ErrorFromErrno(int err);

// The errno value a code from the range above carries, or 0 for every other code.
int ErrnoFromError(DWORD code);

// Sets the last error from errno and returns FALSE, the usual tail of a failed Win32-shaped call.
BOOL FailWithErrno(int err);
BOOL FailWith(DWORD code);

}  // namespace os

// English text for a Win32 code we produce; the system's text (strerror) for a code that carries
// an errno value (kErrnoErrorBase); "Error N" for any other code.
UnicodeString SysErrorMessage(DWORD code);
