#include "platform/os/pipe/pipe.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>

#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/pipe/pipe_end.h"

namespace {

constexpr int kPageSize = 4096;

// Rounds the suggestion up to whole pages; the kernel rounds further to a power of two pages.
int PipeSizeFor(DWORD suggested) {
  // 1 and 4096 give one page, 4097 gives two, so 8192 bytes.
  const DWORD pages = (suggested + kPageSize - 1) / kPageSize;
  return static_cast<int>(pages) * kPageSize;
}

// The size is a suggestion, as CreatePipe's is elsewhere: a pipe grows to a larger one but never
// shrinks below the size the system gives every pipe, so that a writer is not held to a page at a
// time (and its reader woken once a page).
void GrowPipeTo(int fd, DWORD suggested) {
  if (suggested == 0 || suggested > 0x40000000) {
    return;  // no suggestion, or one no system allows: the default stays
  }
  const int wanted = PipeSizeFor(suggested);
  const int current = ::fcntl(fd, F_GETPIPE_SZ);
  if (current < 0 || wanted > current) {
    // Where the system will not allow this size the pipe keeps its default one.
    ::fcntl(fd, F_SETPIPE_SZ, wanted);
  }
}

}  // namespace

BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes,
                DWORD nSize) {
  using namespace os;
  if (hReadPipe == nullptr || hWritePipe == nullptr) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return FailWithErrno(errno);
  }
  UniqueFd read_fd(fds[0]);
  UniqueFd write_fd(fds[1]);
  UniqueFd read_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  UniqueFd write_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!read_wake.Valid() || !write_wake.Valid()) {
    return FailWithErrno(errno);
  }
  GrowPipeTo(write_fd.Get(), nSize);
  const bool inheritable = lpPipeAttributes != nullptr && lpPipeAttributes->bInheritHandle != FALSE;
  *hReadPipe = AddHandle(std::make_shared<PipeEnd>(PipeEnd::Side::kRead, std::move(read_fd),
                                                   std::move(read_wake), inheritable));
  *hWritePipe = AddHandle(std::make_shared<PipeEnd>(PipeEnd::Side::kWrite, std::move(write_fd),
                                                    std::move(write_wake), inheritable));
  return TRUE;
}

BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
  using namespace os;
  auto end = FindHandleAs<PipeEnd>(hNamedPipe);
  if (!end) {
    return FailWith(ERROR_INVALID_HANDLE);
  }
  if (lpBuffer == nullptr && nBufferSize > 0) {
    return FailWith(ERROR_NOACCESS);
  }
  DWORD copied = 0;
  DWORD available = 0;
  const DWORD error = end->Peek(lpBuffer, nBufferSize, &copied, &available);
  // Peek zeroes both counts before its own checks, so the outputs are stored on failure too: a
  // broken pipe reports zeros along with its error.
  if (lpBytesRead != nullptr) {
    *lpBytesRead = copied;
  }
  if (lpTotalBytesAvail != nullptr) {
    *lpTotalBytesAvail = available;
  }
  if (lpBytesLeftThisMessage != nullptr) {
    *lpBytesLeftThisMessage = 0;
  }
  return error == ERROR_SUCCESS ? TRUE : FailWith(error);
}

namespace os {

DWORD WaitForPipeInput(HANDLE hReadPipe, DWORD ms) {
  auto end = FindHandleAs<PipeEnd>(hReadPipe);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  DWORD error = ERROR_SUCCESS;
  const DWORD result = end->WaitForInput(ms, &error);
  // A timeout is an ordinary answer and sets no last error here.
  if (result == WAIT_FAILED) {
    SetLastError(error);
  }
  return result;
}

DWORD WaitForPipeInputOr(HANDLE hReadPipe, HANDLE hObject, DWORD ms) {
  auto end = FindHandleAs<PipeEnd>(hReadPipe);
  auto object = FindHandleAs<WaitableObject>(hObject);
  if (!end || !object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  DWORD error = ERROR_SUCCESS;
  const DWORD result = end->WaitForInputOr(*object, ms, &error);
  if (result == WAIT_FAILED) {
    SetLastError(error);
  }
  return result;
}

}  // namespace os
