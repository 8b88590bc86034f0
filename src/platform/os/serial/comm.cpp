/*
 * Implements the Win32 serial calls as thin wrappers over the port object behind a handle. Calls
 * that take a handle go through OnPort, which finds the port and turns the request's error code
 * into TRUE or a failure. Most calls that read something add IntoRecord on top, which holds the
 * result back until the request has succeeded. BuildCommDCBW works on text alone and needs no
 * handle.
 */
#include "platform/os/serial/comm.h"

#include <memory>

#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/commdcb.h"
#include "platform/os/serial/serialport.h"

namespace {

// Runs a request on the port behind a handle and turns its code into the call's result. A handle
// that names nothing: ERROR_INVALID_HANDLE; one that names something that is not a port:
// ERROR_INVALID_FUNCTION (what a driver answers to a request it does not know).
template <class Request>
BOOL OnPort(HANDLE file, Request request) {
  auto object = os::FindHandle(file);
  if (!object) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  // The shared pointer keeps the port object alive until the request returns, even if another
  // thread closes the handle meanwhile.
  auto port = std::dynamic_pointer_cast<os::SerialPort>(object);
  if (!port) {
    return os::FailWith(ERROR_INVALID_FUNCTION);
  }
  const DWORD error = request(*port);
  return error == ERROR_SUCCESS ? TRUE : os::FailWith(error);
}

// Runs a request that fills a record, which is written only on success. A null record:
// ERROR_INVALID_PARAMETER.
template <class Record, class Request>
BOOL IntoRecord(HANDLE file, Record* out, Request request) {
  return OnPort(file, [&](os::SerialPort& port) {
    // Tested inside the request, so a bad handle is reported ahead of a null record.
    if (out == nullptr) {
      return ERROR_INVALID_PARAMETER;
    }
    Record record{};
    const DWORD error = request(port, &record);
    if (error == ERROR_SUCCESS) {
      *out = record;
    }
    return error;
  });
}

}  // namespace

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
  return IntoRecord(hFile, lpDCB,
                    [](os::SerialPort& port, DCB* dcb) { return port.GetState(dcb); });
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
  return OnPort(hFile, [&](os::SerialPort& port) {
    return lpDCB == nullptr ? ERROR_INVALID_PARAMETER : port.SetState(*lpDCB);
  });
}

BOOL BuildCommDCBW(LPCWSTR lpDef, LPDCB lpDCB) {
  // The tests stop at the first null, so the parser gets two non-null pointers; text it rejects
  // gives the same error code as a null.
  if (lpDef == nullptr || lpDCB == nullptr || !os::ParseCommDefinition(lpDef, lpDCB)) {
    return os::FailWith(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  return OnPort(hFile, [&](os::SerialPort& port) {
    // Either output may be null here, unlike in IntoRecord, so the results go into locals and are
    // copied out one by one; the port is asked even when both are null.
    DWORD errors = 0;
    COMSTAT stat{};
    const DWORD error = port.ClearError(&errors, &stat);
    if (error == ERROR_SUCCESS) {
      if (lpErrors != nullptr) {
        *lpErrors = errors;
      }
      if (lpStat != nullptr) {
        *lpStat = stat;
      }
    }
    return error;
  });
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  return IntoRecord(hFile, lpCommTimeouts, [](os::SerialPort& port, COMMTIMEOUTS* timeouts) {
    return port.GetTimeouts(timeouts);
  });
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  return OnPort(hFile, [&](os::SerialPort& port) {
    return lpCommTimeouts == nullptr ? ERROR_INVALID_PARAMETER : port.SetTimeouts(*lpCommTimeouts);
  });
}

BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
  // The record is a plain DWORD here, so a null lpModemStat is refused and a failure leaves the
  // caller's value as it was.
  return IntoRecord(hFile, lpModemStat,
                    [](os::SerialPort& port, DWORD* status) { return port.ModemStatus(status); });
}

BOOL SetCommBreak(HANDLE hFile) {
  return OnPort(hFile, [](os::SerialPort& port) { return port.SetBreak(true); });
}

BOOL ClearCommBreak(HANDLE hFile) {
  return OnPort(hFile, [](os::SerialPort& port) { return port.SetBreak(false); });
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
  return OnPort(hFile, [&](os::SerialPort& port) { return port.Purge(dwFlags); });
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  // Both sizes reach the port as given, like the flags of PurgeComm; the port alone judges them,
  // and its code decides the result.
  return OnPort(hFile,
                [&](os::SerialPort& port) { return port.SetupQueues(dwInQueue, dwOutQueue); });
}

BOOL GetCommProperties(HANDLE hFile, LPCOMMPROP lpCommProp) {
  return IntoRecord(hFile, lpCommProp, [](os::SerialPort& port, COMMPROP* properties) {
    return port.Properties(properties);
  });
}

BOOL TransmitCommChar(HANDLE hFile, char cChar) {
  return OnPort(hFile, [&](os::SerialPort& port) { return port.TransmitChar(cChar); });
}
