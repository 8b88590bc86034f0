// The records and values that the file calls (file/fileio.h) share with the devices behind them
// (serial/): the overlapped record, the access rights and the prefix of device paths. Here in
// core, so that a device needs nothing of the file calls that dispatch to it.
#pragma once

#include "platform/os/core/wintypes.h"

// The record of one overlapped transfer (fileio.h). The caller owns it and keeps it, and the
// buffer, alive and unchanged until the transfer is collected with GetOverlappedResult or has
// completed (its event is set). Offset and OffsetHigh mean nothing to a port.
struct OVERLAPPED {
  ULONG_PTR Internal;      // STATUS_PENDING while the transfer runs, then its Win32 code
  ULONG_PTR InternalHigh;  // bytes moved, once it has completed
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;  // an event (core/event.h) reset at the start and set at the end, or null
};
using LPOVERLAPPED = OVERLAPPED*;

// The value of OVERLAPPED::Internal while the transfer runs.
inline constexpr ULONG_PTR STATUS_PENDING = 0x00000103;

// Whether the transfer of the record has completed (the record is the caller's to look at).
inline bool HasOverlappedIoCompleted(const OVERLAPPED* record) {
  return record->Internal != STATUS_PENDING;
}

// Access rights.
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;

namespace os {

// What begins a device path (\\.\COM3): backslash, backslash, full stop, backslash. The one
// spelling of it; the device names after it are resolved by the device's own layer.
inline constexpr char16_t kDevicePathPrefix[] = u"\\\\.\\";

}  // namespace os
