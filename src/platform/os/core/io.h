// Objects that ReadFile and WriteFile work on: a serial port, a pipe end. The Win32-shaped
// calls find the object behind a handle and hand the transfer to it. Each is also an FdObject, so
// that a pipe end or a port can become a child's standard handle; one without a descriptor (a
// simulated port) answers Fd() with -1.
#pragma once

#include "platform/os/core/fdobject.h"
#include "platform/os/core/winerror.h"
#include "platform/os/core/wintypes.h"

namespace os {

// Outcome of one transfer: the bytes moved, and the Win32 code of the failure that ended it
// (ERROR_SUCCESS when it ran to its end). Bytes can be non-zero on failure: what moved before it.
struct IoResult {
  DWORD bytes = 0;
  DWORD error = ERROR_SUCCESS;
};

class IoObject : public FdObject {
 public:
  // Synchronous transfers on the caller's thread. Each blocks as the object's own rules say (a
  // port: until the count is met); closing the handle from another thread ends a blocked call
  // with ERROR_OPERATION_ABORTED. The buffer holds at least count bytes.
  virtual IoResult Read(void* buffer, DWORD count) = 0;
  virtual IoResult Write(const void* buffer, DWORD count) = 0;
};

}  // namespace os
