/*
 * Carries the Win32 serial calls over to os::SerialPort objects. Except for BuildCommDCBW, which
 * only parses a string, each call finds the object behind its handle, requires it to be a port and
 * turns the port's error code into its own result. WaitCommActivity answers with wait codes
 * instead: it collects the descriptors of the caller's handles, lets the port wait on them along
 * with its own news, then takes the signalled object itself.
 */
#include "platform/os/serial/comm.h"

#include <memory>
#include <vector>

#include "platform/os/core/deadline.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/commdef.h"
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
  // Shared ownership keeps the port alive until the request returns, even if another thread closes
  // the handle meanwhile.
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
    // The port fills a zeroed local, so a request that fails halfway leaves the caller's record as
    // it was.
    Record record{};
    const DWORD error = request(port, &record);
    if (error == ERROR_SUCCESS) {
      *out = record;
    }
    return error;
  });
}

// WAIT_FAILED with the last error set to code.
DWORD WaitFailed(DWORD code) {
  // FailWith's FALSE is 0, the same value as WAIT_OBJECT_0, so a wait that returned it would seem
  // to have succeeded.
  os::FailWith(code);
  return WAIT_FAILED;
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
  // The null tests must come first: a string view cannot be built from a null pointer.
  if (lpDef == nullptr || lpDCB == nullptr || !os::ParseCommDefinition(lpDef, lpDCB)) {
    return os::FailWith(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  return OnPort(hFile, [&](os::SerialPort& port) {
    // The port gets both locals whatever the caller passed, so a null lpErrors still collects the
    // pending errors, and the next call will not report them again.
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

BOOL GetCommLineNotice(HANDLE hFile, LPDWORD lpNotice) {
  return OnPort(hFile, [&](os::SerialPort& port) {
    // Checked before Lines(), so a call with a null pointer does not start the port's watch.
    if (lpNotice == nullptr) {
      return ERROR_INVALID_PARAMETER;
    }
    // A new LineNotice value needs a case here, or the call would succeed with *lpNotice
    // unwritten.
    switch (port.Lines()) {
      case os::LineNotice::kNoLines:
        *lpNotice = COMM_LINES_NONE;
        break;
      case os::LineNotice::kSignalled:
        *lpNotice = COMM_LINES_SIGNALLED;
        break;
      case os::LineNotice::kPolled:
        *lpNotice = COMM_LINES_POLLED;
        break;
    }
    return ERROR_SUCCESS;
  });
}

DWORD WaitCommActivity(HANDLE hFile, DWORD nCount, const HANDLE* lpHandles, DWORD dwMilliseconds) {
  auto object = os::FindHandle(hFile);
  if (!object) {
    return WaitFailed(ERROR_INVALID_HANDLE);
  }
  auto port = std::dynamic_pointer_cast<os::SerialPort>(object);
  if (!port) {
    return WaitFailed(ERROR_INVALID_FUNCTION);
  }
  if (nCount > MAXIMUM_WAIT_OBJECTS || (nCount > 0 && lpHandles == nullptr)) {
    return WaitFailed(ERROR_INVALID_PARAMETER);
  }
  // The objects are held for the whole wait: a handle closed meanwhile leaves its object alive.
  std::vector<std::shared_ptr<os::WaitableObject>> objects;
  std::vector<int> fds;
  for (DWORD i = 0; i < nCount; ++i) {
    auto waitable = os::FindHandleAs<os::WaitableObject>(lpHandles[i]);
    if (!waitable) {
      return WaitFailed(ERROR_INVALID_HANDLE);
    }
    if (waitable->WaitFd() < 0) {
      return WaitFailed(ERROR_INVALID_PARAMETER);
    }
    // Entry i of fds and of objects belong to the same handle; the descriptor is read before the
    // move empties waitable.
    fds.push_back(waitable->WaitFd());
    objects.push_back(std::move(waitable));
  }
  // Made once, outside the loop, so that losing an event to another waiter does not restart the
  // time-out.
  const os::WaitDeadline deadline(dwMilliseconds);
  for (;;) {
    const int ready =
        port->WaitActivity(fds.data(), static_cast<int>(fds.size()), deadline.PollTimeout());
    if (ready < 0) {
      return WAIT_TIMEOUT;
    }
    const auto index = static_cast<std::size_t>(ready);
    // The index just past the descriptors stands for the port: with two handles, 0 and 1 are
    // theirs and 2 is the port; with none, the port is 0.
    if (index == fds.size()) {
      return WAIT_OBJECT_0 + nCount;
    }
    // Only the object's own test decides: another waiter may have taken an auto-reset event.
    const DWORD taken = objects[index]->Wait(0);
    // The two result ranges cannot meet: with at most 64 handles, WAIT_OBJECT_0 results end at 64
    // (the port), while WAIT_ABANDONED starts at 128, so an abandoned handle 1 gives 129.
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
      return (taken == WAIT_ABANDONED ? WAIT_ABANDONED : WAIT_OBJECT_0) + static_cast<DWORD>(ready);
    }
    if (taken == WAIT_FAILED) {
      return WAIT_FAILED;
    }
    // Reached when the object was no longer signalled. The test follows the wait, so even a
    // time-out of 0 gets one look at the handles.
    if (deadline.Passed()) {
      return WAIT_TIMEOUT;
    }
  }
}
