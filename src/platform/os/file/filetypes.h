// The values and records of the file calls (fileio.h): access rights, share modes, creation
// dispositions, attributes and flags, and the prefix of device paths. A leaf, so that the parts
// behind CreateFileW can use them without including the calls.
#pragma once

#include "platform/os/core/wintypes.h"

// Declared where processes and pipes use them; CreateFileW ignores both (ports are never
// inherited: every descriptor is close-on-exec).
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The record of one overlapped transfer (fileio.h). The caller owns it and keeps it, and the
// buffer, alive and unchanged until the transfer is collected with GetOverlappedResult or has
// completed (its event is set). Offset and OffsetHigh mean nothing to a port.
struct OVERLAPPED {
  ULONG_PTR Internal;      // STATUS_PENDING while the transfer runs, then its Win32 code
  ULONG_PTR InternalHigh;  // bytes moved, once it has completed
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;  // an event (sync/event.h) reset at the start and set at the end, or null
};
using LPOVERLAPPED = OVERLAPPED*;

// The value of OVERLAPPED::Internal while the transfer runs.
inline constexpr ULONG_PTR STATUS_PENDING = 0x00000103;

// Whether the transfer of the record has completed (the record is the caller's to look at).
inline bool HasOverlappedIoCompleted(const OVERLAPPED* record) {
  return record->Internal != STATUS_PENDING;
}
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
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;    // transfers take an OVERLAPPED record

namespace os {

// What begins a device path (\\.\COM3): backslash, backslash, full stop, backslash. The one
// spelling of it; the device names after it are resolved by the device's own layer.
inline constexpr char16_t kDevicePathPrefix[] = u"\\\\.\\";

}  // namespace os
