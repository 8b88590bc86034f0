/*
 * Maps the Win32 file calls onto handle-table objects. CreateFileW opens a serial port, fixes its
 * overlapped mode and puts it in the table. ReadFile and WriteFile look the object up through
 * Prepare, then either call it directly or, given a record, go through WithRecord. Both routes end
 * in Finish, which turns a byte count and a code into the BOOL and last error that callers expect.
 * GetOverlappedResult later collects a transfer that went pending.
 */
#include "platform/os/file/fileio.h"

#include <memory>
#include <string_view>

#include "platform/os/core/handles.h"
#include "platform/os/core/io.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/pendingio.h"
#include "platform/os/serial/serialopen.h"
#include "platform/os/serial/serialport.h"

namespace {

// The checks both directions share. Returns the object, or null with the last error set.
std::shared_ptr<os::IoObject> Prepare(HANDLE file, const void* buffer, DWORD count, LPDWORD done,
                                      LPOVERLAPPED overlapped) {
  // Cleared before any check, so a call rejected below reports 0 bytes rather than a stale count.
  if (done != nullptr) {
    *done = 0;
  }
  auto object = os::FindHandleAs<os::IoObject>(file);
  if (!object) {
    os::FailWith(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // WithRecord depends on this test: it casts the object to SerialPort without checking again.
  if (overlapped != nullptr && !std::dynamic_pointer_cast<os::SerialPort>(object)) {
    // Only ports take part in overlapped I/O.
    os::FailWith(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (done == nullptr && overlapped == nullptr) {
    // Synchronous I/O needs the count record; the documentation makes it optional only with an
    // OVERLAPPED record.
    os::FailWith(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A null buffer passes when count is 0, since nothing would be moved through it.
  if (buffer == nullptr && count > 0) {
    os::FailWith(ERROR_NOACCESS);
    return nullptr;
  }
  return object;
}

// The count is stored before the code is looked at, so a partial transfer stays visible: 3 bytes
// with ERROR_BROKEN_PIPE stores 3 and returns FALSE.
BOOL Finish(const os::IoResult& result, LPDWORD done) {
  if (done != nullptr) {
    *done = result.bytes;
  }
  return result.error == ERROR_SUCCESS ? TRUE : os::FailWith(result.error);
}

// A transfer with a record. On an overlapped handle it may go pending; on any other handle it
// runs synchronously and completes the record (its event set) before returning.
template <class Synchronous, class Overlapped>
BOOL WithRecord(os::IoObject& object, LPOVERLAPPED record, LPDWORD done, Synchronous synchronous,
                Overlapped overlapped) {
  // The static cast holds because Prepare lets a record through only when the object is a
  // SerialPort.
  auto& port = static_cast<os::SerialPort&>(object);
  if (!port.Overlapped()) {
    const os::IoResult result = synchronous();
    // The record is completed on failure as well, so a caller that waits on its event is released
    // either way.
    os::CompleteOverlapped(record, result);
    return Finish(result, done);
  }
  DWORD moved = 0;
  // ERROR_IO_PENDING takes the same way out as a failure: Finish returns FALSE and leaves that
  // code as the last error, by which the caller knows the transfer is still running.
  const DWORD error = overlapped(port, &moved);
  return Finish(os::IoResult{moved, error}, done);
}

}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
  // A null name is treated as an empty one, so both fail with ERROR_PATH_NOT_FOUND.
  const std::u16string_view name = lpFileName != nullptr ? lpFileName : u"";
  if (name.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The valid dispositions run from 1 to 5 without a gap. This test precedes the prefix test, so
  // an ordinary path with disposition 0 fails with ERROR_INVALID_PARAMETER, not
  // ERROR_NOT_SUPPORTED.
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!name.starts_with(os::kDevicePathPrefix)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  std::shared_ptr<os::SerialPort> port;
  const DWORD error = os::OpenSerialPort(name, dwDesiredAccess, &port);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // Set before the port enters the handle table, so no transfer can find the port by its handle
  // while the mode is still undecided.
  port->SetOverlapped((dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0);
  return os::AddHandle(std::move(port));
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  auto object = Prepare(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  if (!object) {
    return FALSE;
  }
  if (lpOverlapped == nullptr) {
    return Finish(object->Read(lpBuffer, nNumberOfBytesToRead), lpNumberOfBytesRead);
  }
  // WithRecord runs exactly one of the two lambdas, chosen by the mode the port was opened with.
  return WithRecord(
      *object, lpOverlapped, lpNumberOfBytesRead,
      [&] { return object->Read(lpBuffer, nNumberOfBytesToRead); },
      [&](os::SerialPort& port, DWORD* moved) {
        return port.StartRead(lpBuffer, nNumberOfBytesToRead, lpOverlapped, moved);
      });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  auto object =
      Prepare(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
  if (!object) {
    return FALSE;
  }
  if (lpOverlapped == nullptr) {
    return Finish(object->Write(lpBuffer, nNumberOfBytesToWrite), lpNumberOfBytesWritten);
  }
  return WithRecord(
      *object, lpOverlapped, lpNumberOfBytesWritten,
      [&] { return object->Write(lpBuffer, nNumberOfBytesToWrite); },
      [&](os::SerialPort& port, DWORD* moved) {
        return port.StartWrite(lpBuffer, nNumberOfBytesToWrite, lpOverlapped, moved);
      });
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  if (lpNumberOfBytesTransferred != nullptr) {
    *lpNumberOfBytesTransferred = 0;
  }
  // Looked up as a SerialPort, so a valid handle to another kind of object fails here just like an
  // unknown one.
  auto port = os::FindHandleAs<os::SerialPort>(hFile);
  if (!port) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  if (lpOverlapped == nullptr || lpNumberOfBytesTransferred == nullptr) {
    return os::FailWith(ERROR_INVALID_PARAMETER);
  }
  const DWORD error =
      port->OverlappedResult(lpOverlapped, bWait != FALSE, lpNumberOfBytesTransferred);
  return error == ERROR_SUCCESS ? TRUE : os::FailWith(error);
}
