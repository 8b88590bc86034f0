#include "platform/os/serial/serialport.h"

#include "platform/os/core/winerror.h"
#include "platform/os/file/filetypes.h"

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

}  // namespace os
