// The values and records of the file calls (fileio.h): share modes, creation dispositions,
// attributes and flags; with the overlapped record, the access rights and the prefix of device
// paths, which the devices behind CreateFileW share with them (core/iotypes.h).
#pragma once

#include "platform/os/core/iotypes.h"
#include "platform/os/core/wintypes.h"

// Declared where processes and pipes use them; CreateFileW ignores both (ports are never
// inherited: every descriptor is close-on-exec).
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

using LPCVOID = const void*;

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
