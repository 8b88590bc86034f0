/*
 * Turns a device path into an open port: the path gives a port number, the number a target, and
 * the target decides the backend. A simulated device opens directly, without a claim; a tty is
 * claimed first and then opened, so the claim already stands when the device is touched.
 */
#include "platform/os/serial/serialopen.h"

#include <optional>

#include "platform/os/core/winerror.h"
#include "platform/os/serial/comname.h"
#include "platform/os/serial/portclaim.h"
#include "platform/os/serial/serial_posix.h"
#include "platform/os/serial/serial_simulated.h"

namespace os {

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
  // Another program's port is refused before the device is even opened.
  std::unique_ptr<PortClaim> claim;
  if (const DWORD refused = ClaimTtyPort(target.device_path, &claim); refused != ERROR_SUCCESS) {
    return refused;
  }
  // If the open fails, the claim goes out of scope with this function instead of staying with a
  // port.
  const DWORD opened = OpenTtySerialPort(target.device_path, access, port);
  if (opened == ERROR_SUCCESS && claim) {
    *port = KeepClaimWithPort(std::move(*port), std::move(claim));
  }
  return opened;
}

}  // namespace os
