#include "platform/os/serial/serialport.h"

#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/serial_posix.h"
#include "platform/os/serial/serial_simulated.h"

namespace os {

IoResult SerialPort::Read(void* buffer, DWORD count) {
  if ((access_ & GENERIC_READ) == 0) {
    return {0, ERROR_ACCESS_DENIED};
  }
  return ReadBytes(buffer, count);
}

IoResult SerialPort::Write(const void* buffer, DWORD count) {
  if ((access_ & GENERIC_WRITE) == 0) {
    return {0, ERROR_ACCESS_DENIED};
  }
  return WriteBytes(buffer, count);
}

DWORD OpenSerialPort(std::u16string_view device_path, DWORD access,
                     std::shared_ptr<SerialPort>* port) {
  const std::optional<unsigned> number = ParseComDevicePath(device_path);
  if (!number) {
    return ERROR_FILE_NOT_FOUND;
  }
  ComPortTarget target;
  const DWORD resolved = ResolveComPort(*number, &target);
  if (resolved != ERROR_SUCCESS) {
    return resolved;
  }
  if (target.simulated) {
    return target.simulated->Open(access, port);
  }
  return OpenTtySerialPort(target.device_path, access, port);
}

}  // namespace os
