// Basic Win32-shaped types and values used across the platform layer. Declared from the
// documented names and values; nothing here is taken from a platform header.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using BOOL = int;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using LPVOID = void*;
using LPDWORD = DWORD*;
using UINT_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD MAX_PATH = 260;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
// A creation flag of processes and threads: made, but not run until resumed.
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
// The exit code of a process or thread that still runs.
inline constexpr DWORD STILL_ACTIVE = 259;

// A HANDLE is an opaque key into the process's handle table (handles.h).
struct HandleKey;
using HANDLE = HandleKey*;
// Distinct from a null handle: what a failed CreateFileW returns.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// A HWND names a form, a control or a hidden window of the form half.
struct HWND__;
using HWND = HWND__*;

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
