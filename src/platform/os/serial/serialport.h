// The object behind a serial-port handle. Two backends carry it: a tty (serial_posix.h) and a
// device simulated in-process for tests (serial_simulated.h); serialopen.h finds one by name.
#pragma once

#include "platform/os/core/io.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/serial/commtypes.h"

namespace os {

class SerialPort : public IoObject {
 public:
  // access: the GENERIC_READ/GENERIC_WRITE rights the handle was opened with.
  explicit SerialPort(DWORD access) : access_(access) {}

  // Refused with ERROR_ACCESS_DENIED without the right; otherwise the backend's transfer. With
  // the default time-outs (all zero) a read blocks until count bytes have arrived and a write
  // until every byte is handed to the driver.
  IoResult Read(void* buffer, DWORD count) final;
  IoResult Write(const void* buffer, DWORD count) final;

  // Each returns ERROR_SUCCESS or a Win32 code; see the calls of the same names in comm.h.
  virtual DWORD GetState(DCB* dcb) = 0;
  virtual DWORD SetState(const DCB& dcb) = 0;
  virtual DWORD ClearError(DWORD* errors, COMSTAT* stat) = 0;

 protected:
  virtual IoResult ReadBytes(void* buffer, DWORD count) = 0;
  virtual IoResult WriteBytes(const void* buffer, DWORD count) = 0;

 private:
  DWORD access_;
};

}  // namespace os
