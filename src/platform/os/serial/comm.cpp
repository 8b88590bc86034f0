#include "platform/os/serial/comm.h"

#include <memory>

#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/commdcb.h"
#include "platform/os/serial/serialport.h"

namespace {

// The port behind a handle, or null with the last error set: ERROR_INVALID_HANDLE when the
// handle names nothing, ERROR_INVALID_FUNCTION when it names something that is not a port (what
// a driver answers to a request it does not know).
std::shared_ptr<os::SerialPort> PortOf(HANDLE file) {
  auto object = os::FindHandle(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto port = std::dynamic_pointer_cast<os::SerialPort>(object);
  if (!port) {
    SetLastError(ERROR_INVALID_FUNCTION);
  }
  return port;
}

BOOL Result(DWORD error) {
  return error == ERROR_SUCCESS ? TRUE : os::FailWith(error);
}

}  // namespace

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
  auto port = PortOf(hFile);
  if (!port) {
    return FALSE;
  }
  if (lpDCB == nullptr) {
    return os::FailWith(ERROR_INVALID_PARAMETER);
  }
  DCB dcb{};
  const DWORD error = port->GetState(&dcb);
  if (error == ERROR_SUCCESS) {
    *lpDCB = dcb;
  }
  return Result(error);
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
  auto port = PortOf(hFile);
  if (!port) {
    return FALSE;
  }
  if (lpDCB == nullptr) {
    return os::FailWith(ERROR_INVALID_PARAMETER);
  }
  return Result(port->SetState(*lpDCB));
}

BOOL BuildCommDCBW(LPCWSTR lpDef, LPDCB lpDCB) {
  if (lpDef == nullptr || lpDCB == nullptr || !os::ParseCommDefinition(lpDef, lpDCB)) {
    return os::FailWith(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  auto port = PortOf(hFile);
  if (!port) {
    return FALSE;
  }
  DWORD errors = 0;
  COMSTAT stat{};
  const DWORD error = port->ClearError(&errors, &stat);
  if (error == ERROR_SUCCESS) {
    if (lpErrors != nullptr) {
      *lpErrors = errors;
    }
    if (lpStat != nullptr) {
      *lpStat = stat;
    }
  }
  return Result(error);
}
