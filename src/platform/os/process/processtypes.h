// The records and constants of process creation: creation flags (the priority classes come with
// priority.h), STARTUPINFOW
// flags and show commands, the start record and the information record. A leaf, so that the
// process parts and the show commands need not include the process calls (process.h).
#pragma once

#include "platform/os/core/wintypes.h"
#include "platform/os/process/priority.h"

// Creation flags (documented values); CREATE_SUSPENDED is in wintypes.h, the priority classes in
// priority.h.
inline constexpr DWORD DEBUG_PROCESS = 0x00000001;
inline constexpr DWORD DEBUG_ONLY_THIS_PROCESS = 0x00000002;
inline constexpr DWORD DETACHED_PROCESS = 0x00000008;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
inline constexpr DWORD CREATE_BREAKAWAY_FROM_JOB = 0x01000000;
inline constexpr DWORD CREATE_DEFAULT_ERROR_MODE = 0x04000000;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

// STARTUPINFOW dwFlags.
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD STARTF_USESIZE = 0x00000002;
inline constexpr DWORD STARTF_USEPOSITION = 0x00000004;
inline constexpr DWORD STARTF_USECOUNTCHARS = 0x00000008;
inline constexpr DWORD STARTF_USEFILLATTRIBUTE = 0x00000010;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

// wShowWindow values that matter here.
inline constexpr WORD SW_HIDE = 0;
inline constexpr WORD SW_SHOWNORMAL = 1;

using LPBYTE = BYTE*;

// Start record. Fields as documented; cb is the caller's record size (68 on 32-bit Windows) and is
// not checked, since callers fill it from their own platform's sizeof. Position, size, title,
// desktop and fill attributes are accepted and not used.
struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;
