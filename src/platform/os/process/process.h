// Processes: CreateProcessW, GetExitCodeProcess, TerminateProcess, and the records they use.
// WaitForSingleObject on a process or thread handle is in waitable.h.
//
// How a child is started:
//  - The command line is split by the rules in cmdline.h and the program is started with
//    posix_spawn; no shell is ever involved.
//  - The program is lpApplicationName when given (relative to the caller's current directory, no
//    search, no extension added). Otherwise it is the first argument of the command line: a name
//    with a '/' is taken relative to the caller's current directory; a bare name is looked for in
//    the caller's current directory and then in each folder of PATH, where the first file that can
//    be started (below) wins. In each place the name is tried as it is and then, when it has no
//    extension, with ".exe" appended. A program path with spaces must be quoted
//    (os::QuoteProgramName); an unquoted one is never guessed at piece by piece.
//  - A program named *.bat or *.cmd (any case) runs in the batch runner sorix-batchrun, found
//    beside the executable (os::ExecutablePath). The batch file needs to be readable, not
//    runnable.
//  - A program file that begins with "MZ" (a Windows executable) is started through `wine` when
//    that is on PATH, otherwise the call fails with ERROR_BAD_EXE_FORMAT. It runs in the tool's
//    own wine prefix, whose COM1 to COM20 are set to this tool's port resolution before each start,
//    and its arguments that name absolute paths are given on drive Z: (wine_launch.h).
//  - Any other file is executed as it is and needs its run bit (ERROR_ACCESS_DENIED otherwise);
//    a missing program gives ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND.
//  - STARTF_USESTDHANDLES puts the given handles on the child's descriptors 0, 1 and 2. A handle
//    must name an os::FdObject; null or INVALID_HANDLE_VALUE gives /dev/null. Without the flag the
//    child shares the caller's 0, 1 and 2 (any of them that the caller has closed is /dev/null).
//    No other descriptor reaches the child, whatever bInheritHandles says.
//  - Priority classes become nice values (idle 19, below normal 10, normal 0, above normal -5,
//    high -10, real time -20), falling back to the nearest value the caller may set. Without a
//    class the child keeps the caller's nice value.
//  - The working directory is honoured (ERROR_DIRECTORY when it is not a folder); the
//    environment is the caller's unless lpEnvironment gives a block.
//  - Console: a child gets a terminal window of its own when a display is there (DISPLAY or
//    WAYLAND_DISPLAY) and either CREATE_NEW_CONSOLE is given or the caller has no terminal (none
//    of its descriptors 0, 1, 2 is one). Never with CREATE_NO_WINDOW, DETACHED_PROCESS,
//    STARTF_USESTDHANDLES, or STARTF_USESHOWWINDOW with SW_HIDE. The emulator is $TERMINAL, then
//    x-terminal-emulator, then the common ones (process_terminal.h); after it, or without one,
//    the tool's own console window sorix-console (beside the executable, os::ConsoleWindowPath),
//    which needs no outside program. Only without a display, or when no window at all can be
//    opened, does the child run without a window, sharing the caller's descriptors. The command in
//    the window confirms its start through the batch runner (console_start.h): a window program
//    that ends with a failure before that counts as none (the next one is tried); one whose
//    window has not run the command within the time-out (20 s) is ended, the command never runs,
//    and the call fails with ERROR_TIMEOUT. Without the runner a window is not confirmed. A child
//    in a window is the emulator process: its end is the window's end, which for emulators that
//    hand the window to a server (gnome-terminal) comes at once. Programs that open windows of
//    their own (xdg-open, a browser) should be started with CREATE_NO_WINDOW or DETACHED_PROCESS so
//    that no terminal opens beside them.
//
// Children are always reaped: while a handle is open the handle reaps it; once both handles are
// closed a single background reaper thread takes over and is joined when the process exits.
// Requires Linux 5.4 or later (process descriptors).
#pragma once

#include "platform/os/core/securityattributes.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/process/processtypes.h"

// Starts a program as described above; does not wait for it. On success fills
// lpProcessInformation with two new handles (process and primary thread; both are waitable and
// both must be closed) and the process id (also given as the thread id). On failure returns FALSE
// with the last error set and creates nothing. lpCommandLine is only read.
// Unsupported: CREATE_SUSPENDED and the debug flags (ERROR_NOT_SUPPORTED). CREATE_NEW_CONSOLE with
// DETACHED_PROCESS, or more than one priority class: ERROR_INVALID_PARAMETER.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);

// STILL_ACTIVE while the process runs; afterwards its exit status (0..255), the code given to
// TerminateProcess when that ended it, or 128 + the signal number when a signal ended it.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

// Ends the process at once (SIGKILL) and makes uExitCode its exit code. Returns at once; wait
// for the handle to know it has ended. A process that has already ended: FALSE with
// ERROR_ACCESS_DENIED. Processes that it started are not ended.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
