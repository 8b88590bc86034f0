// Anonymous pipes: CreatePipe and PeekNamedPipe. ReadFile, WriteFile (file/fileio.h) and
// CloseHandle work on both ends; either end can be a child's standard handle (process.h).
//
// Each end is a descriptor of one pipe2(O_CLOEXEC) pipe, kept blocking (a child shares it). A
// pipe end reaches a child only as a standard handle named in the start record, whatever its
// inheritance flag says, so a child never holds the other end by accident.
#pragma once

#include "platform/os/core/securityattributes.h"
#include "platform/os/core/wintypes.h"

using PHANDLE = HANDLE*;

// Creates a pipe and returns its read and write ends as two new handles. lpPipeAttributes may be
// null; its bInheritHandle is kept with both ends. nSize is the suggested buffer size in bytes
// (0: the system's default of 64 KiB): a larger one is rounded up to whole pages and kept at the
// default where the system refuses it (above /proc/sys/fs/pipe-max-size for an unprivileged
// process); a smaller one leaves the default, as the suggestion it is. Null output pointers:
// ERROR_INVALID_PARAMETER.
BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes,
                DWORD nSize);

// Looks at what waits in a pipe's read end without taking it: copies up to nBufferSize bytes into
// lpBuffer (may be null with size 0) and gives the count copied and the count waiting in all; the
// pipe carries a byte stream, so nothing is left "this message" (0). Every output pointer may be
// null. Never blocks. An empty pipe whose every write end is closed: FALSE with
// ERROR_BROKEN_PIPE; a write end: ERROR_ACCESS_DENIED; a handle that is no pipe end:
// ERROR_INVALID_HANDLE.
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);

namespace os {

// Waits at most ms milliseconds (INFINITE: no limit) until bytes wait in the pipe behind the read
// end hReadPipe, for readers that poll: they wake as soon as output comes instead of after a
// fixed pause. WAIT_OBJECT_0 when bytes wait, WAIT_TIMEOUT when none came; for a pipe whose every
// write end is closed (nothing can come) it pauses ms through the clock and answers WAIT_TIMEOUT.
// WAIT_FAILED with the last error set: a write end (ERROR_ACCESS_DENIED), a handle that is no
// pipe end or is closed meanwhile (ERROR_INVALID_HANDLE), an endless wait on a broken pipe
// (ERROR_BROKEN_PIPE).
DWORD WaitForPipeInput(HANDLE hReadPipe, DWORD ms);

// Waits at most ms milliseconds (INFINITE: no limit) until bytes wait in the pipe behind the read
// end hReadPipe or the object hObject (a process, a thread, an event: WaitForSingleObject's
// kind) is signalled, for a reader that must notice the end of its writer as soon as it comes.
// WAIT_OBJECT_0 when bytes wait, WAIT_OBJECT_0 + 1 when the object is signalled (and no bytes
// wait), WAIT_TIMEOUT when neither happened. Once every write end is closed the pipe can give
// nothing more, and the wait goes on for the object alone. WAIT_FAILED with the last error set: a
// write end (ERROR_ACCESS_DENIED), a handle that is no pipe end or object, or one closed
// meanwhile (ERROR_INVALID_HANDLE), a failed wait for the object (its error).
DWORD WaitForPipeInputOr(HANDLE hReadPipe, HANDLE hObject, DWORD ms);

}  // namespace os
