// The tty backend of the serial ports.
#pragma once

#include <memory>
#include <string>

#include "platform/os/core/wintypes.h"
#include "platform/os/serial/serialport.h"

namespace os {

// Opens a tty as a port: open(O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC), an exclusive flock (a port
// held by this or another process: ERROR_ACCESS_DENIED), TIOCEXCL, raw mode keeping the current
// speed. A path that does not exist (a dangling link): ERROR_FILE_NOT_FOUND; one that leads to
// something other than a tty (a regular file, a folder, /dev/null): ERROR_BAD_DEVICE, and only
// character devices are ever opened. Blocking transfers are carried out with poll; a device that
// goes away (hang-up, unplugged adapter) fails later calls with ERROR_GEN_FAILURE.
DWORD OpenTtySerialPort(const std::string& path, DWORD access, std::shared_ptr<SerialPort>* port);

}  // namespace os
