#include "platform/os/file/fileio.h"

#include <memory>
#include <string_view>

#include "platform/os/core/handles.h"
#include "platform/os/core/io.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/serialopen.h"

namespace {

// The checks both directions share. Returns the object, or null with the last error set.
std::shared_ptr<os::IoObject> Prepare(HANDLE file, const void* buffer, DWORD count, LPDWORD done,
                                      LPOVERLAPPED overlapped) {
  if (done != nullptr) {
    *done = 0;
  }
  auto object = os::FindHandleAs<os::IoObject>(file);
  if (!object) {
    os::FailWith(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (overlapped != nullptr) {
    os::FailWith(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (done == nullptr) {
    // Synchronous I/O needs the count record; the documentation makes it optional only with an
    // OVERLAPPED record.
    os::FailWith(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (buffer == nullptr && count > 0) {
    os::FailWith(ERROR_NOACCESS);
    return nullptr;
  }
  return object;
}

BOOL Finish(const os::IoResult& result, LPDWORD done) {
  *done = result.bytes;
  return result.error == ERROR_SUCCESS ? TRUE : os::FailWith(result.error);
}

}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
  const std::u16string_view name = lpFileName != nullptr ? lpFileName : u"";
  if (name.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if ((dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0 ||
      !name.starts_with(os::kDevicePathPrefix)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  std::shared_ptr<os::SerialPort> port;
  const DWORD error = os::OpenSerialPort(name, dwDesiredAccess, &port);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return os::AddHandle(std::move(port));
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  auto object = Prepare(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  if (!object) {
    return FALSE;
  }
  return Finish(object->Read(lpBuffer, nNumberOfBytesToRead), lpNumberOfBytesRead);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  auto object =
      Prepare(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
  if (!object) {
    return FALSE;
  }
  return Finish(object->Write(lpBuffer, nNumberOfBytesToWrite), lpNumberOfBytesWritten);
}
