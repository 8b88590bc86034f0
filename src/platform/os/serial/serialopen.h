// Opening a serial port by its device path: the name is parsed and resolved (comname.h), and the
// backend that answers to it (a simulated device or a tty) opens the port.
#pragma once

#include <memory>
#include <string_view>

#include "platform/os/core/wintypes.h"
#include "platform/os/serial/serialport.h"

namespace os {

// Opens the port a device path \\.\COMn names with the given access rights (GENERIC_READ,
// GENERIC_WRITE). ERROR_SUCCESS and *port set, or the Win32 code of the failure: a path that
// names no COM port gives ERROR_FILE_NOT_FOUND; a tty that another program holds gives
// ERROR_ACCESS_DENIED before it is even opened (portclaim.h), and an open tty keeps its claim
// (the UUCP lock file) until the port goes.
DWORD OpenSerialPort(std::u16string_view device_path, DWORD access,
                     std::shared_ptr<SerialPort>* port);

}  // namespace os
