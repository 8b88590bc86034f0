// Opening devices by name, and reads and writes on the handle, synchronous or overlapped.
//
// CreateFileW serves the serial ports, the device paths \\.\COMn (serialopen.h says how a name
// finds its port). Other paths are not served by this layer: they fail with ERROR_NOT_SUPPORTED;
// an empty path fails with ERROR_PATH_NOT_FOUND.
#pragma once

#include "platform/os/core/wintypes.h"
#include "platform/os/file/filetypes.h"

// Opens \\.\COMn; with FILE_FLAG_OVERLAPPED the handle's transfers take an OVERLAPPED record
// (see ReadFile). Returns INVALID_HANDLE_VALUE with the last error set on failure:
// ERROR_FILE_NOT_FOUND (no such port), ERROR_ACCESS_DENIED (held by this or another process, or
// no permission), ERROR_BAD_DEVICE (the name leads to something that is not a serial device),
// ERROR_INVALID_PARAMETER (unknown creation disposition), ERROR_NOT_SUPPORTED (see above).
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Transfers. Without a record they block on the caller's thread as the object's rules say (a
// port: as its time-outs say, comm.h; all zero: a read until all requested bytes have arrived, a
// write until all bytes are handed to the driver; a pipe end: pipe/pipe_end.h). The count done is
// stored also on failure. A handle that names no readable object: ERROR_INVALID_HANDLE; a handle
// opened without the access right: ERROR_ACCESS_DENIED.
//
// With an OVERLAPPED record (ports only; other objects: ERROR_NOT_SUPPORTED), on a handle opened
// with FILE_FLAG_OVERLAPPED: the record is marked running and its event reset; what can be done
// without waiting completes at once (TRUE, the count stored, the event set); otherwise FALSE with
// ERROR_IO_PENDING, and the transfer goes on in the background, using the buffer and the record
// in place, until it ends (GetOverlappedResult collects it; its event is then set). One read and
// one write can be in flight per handle; another while one is: ERROR_BUSY. The count record may
// then be null. An overlapped handle without a record: ERROR_INVALID_PARAMETER. On a handle
// opened without the flag, a record makes no difference but that it is completed, event set.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// The outcome of an overlapped transfer on the handle: TRUE with the count moved, or FALSE with
// its code (ERROR_OPERATION_ABORTED after a purge or a close, ERROR_GEN_FAILURE when the device
// went); ERROR_IO_INCOMPLETE while it runs. With bWait it blocks until the transfer ends, waiting
// on the record's event first (so that a thread that serves waits keeps serving). A handle that
// names no port: ERROR_INVALID_HANDLE; a null record or count: ERROR_INVALID_PARAMETER.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
