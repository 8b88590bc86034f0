#include "platform/os/pipe/pipe_end.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

#include "platform/os/core/clock.h"
#include "platform/os/core/deadline.h"
#include "platform/os/core/eintr.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"

namespace os {

namespace {

// write(2) with SIGPIPE held off for the calling thread: a pipe without reader answers EPIPE
// instead of ending the process. A SIGPIPE that the write itself raised is taken back before the
// mask is restored; one that was already pending stays pending.
ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  const ssize_t n = ::write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    const timespec no_wait{};
    RetryOnEintr([&] { return ::sigtimedwait(&pipe_only, nullptr, &no_wait); });
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = err;
  return n;
}

}  // namespace

PipeEnd::PipeEnd(Side side, UniqueFd fd, UniqueFd wake, bool inheritable)
    : side_(side), inheritable_(inheritable), fd_(std::move(fd)), wake_(std::move(wake)) {}

void PipeEnd::OnClose() {
  closed_.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
}

bool PipeEnd::WaitFor(short events) {
  pollfd fds[2] = {{fd_.Get(), events, 0}, {wake_.Get(), POLLIN, 0}};
  if (closed_.load()) {
    return false;
  }
  // A close while the poll was interrupted has written the wake descriptor: the retry sees it.
  RetryOnEintr([&] { return ::poll(fds, 2, -1); });
  // Readiness, a hang-up or an error of the pipe all let the transfer find out for itself.
  return fds[1].revents == 0 && !closed_.load();
}

IoResult PipeEnd::Read(void* buffer, DWORD count) {
  IoResult result;
  if (side_ != Side::kRead) {
    result.error = ERROR_ACCESS_DENIED;
    return result;
  }
  if (closed_.load()) {
    result.error = ERROR_INVALID_HANDLE;
    return result;
  }
  if (count == 0) {
    return result;
  }
  for (;;) {
    // Waiting first keeps the descriptor blocking for the child's sake while a close on another
    // thread can still end the wait.
    if (!WaitFor(POLLIN)) {
      result.error = ERROR_OPERATION_ABORTED;
      return result;
    }
    const ssize_t n = ::read(fd_.Get(), buffer, count);
    if (n > 0) {
      result.bytes = static_cast<DWORD>(n);
      return result;
    }
    if (n == 0) {
      result.error = ERROR_BROKEN_PIPE;  // empty, and every write end is closed
      return result;
    }
    if (errno != EINTR && errno != EAGAIN) {
      result.error = ErrorFromErrno(errno);
      return result;
    }
  }
}

IoResult PipeEnd::Write(const void* buffer, DWORD count) {
  IoResult result;
  if (side_ != Side::kWrite) {
    result.error = ERROR_ACCESS_DENIED;
    return result;
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (result.bytes < count) {
    if (closed_.load()) {
      result.error = result.bytes == 0 ? ERROR_INVALID_HANDLE : ERROR_OPERATION_ABORTED;
      return result;
    }
    if (!WaitFor(POLLOUT)) {
      result.error = ERROR_OPERATION_ABORTED;
      return result;
    }
    // A writable pipe has room for at least one page: a write of PIPE_BUF bytes or fewer then
    // completes without blocking, so a close on another thread is noticed between pieces.
    const std::size_t piece = std::min<std::size_t>(count - result.bytes, PIPE_BUF);
    const ssize_t n = WriteWithoutSigpipe(fd_.Get(), bytes + result.bytes, piece);
    if (n > 0) {
      result.bytes += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    result.error = n < 0 && errno == EPIPE ? ERROR_NO_DATA : ErrorFromErrno(errno);
    return result;
  }
  return result;
}

DWORD PipeEnd::Peek(void* buffer, DWORD size, DWORD* copied, DWORD* available) {
  *copied = 0;
  *available = 0;
  if (side_ != Side::kRead) {
    return ERROR_ACCESS_DENIED;
  }
  if (closed_.load()) {
    return ERROR_INVALID_HANDLE;
  }
  int waiting = 0;
  if (::ioctl(fd_.Get(), FIONREAD, &waiting) < 0) {
    return ErrorFromErrno(errno);
  }
  if (waiting <= 0) {
    // A hang-up without data: every write end is gone. Data that came in meanwhile wins.
    pollfd fd{fd_.Get(), POLLIN, 0};
    RetryOnEintr([&] { return ::poll(&fd, 1, 0); });
    if ((fd.revents & POLLHUP) != 0 && (fd.revents & POLLIN) == 0) {
      return ERROR_BROKEN_PIPE;
    }
    return ERROR_SUCCESS;
  }
  *available = static_cast<DWORD>(waiting);
  if (size == 0 || buffer == nullptr) {
    return ERROR_SUCCESS;
  }
  return CopyWaiting(buffer, std::min(size, *available), copied);
}

DWORD PipeEnd::WaitForInput(DWORD ms, DWORD* error) {
  *error = ERROR_SUCCESS;
  if (side_ != Side::kRead) {
    *error = ERROR_ACCESS_DENIED;
    return WAIT_FAILED;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  pollfd fds[2] = {{fd_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
  for (;;) {
    if (closed_.load()) {
      *error = ERROR_INVALID_HANDLE;
      return WAIT_FAILED;
    }
    // The time left is reckoned again for each try, so that an interrupted poll waits no longer.
    const int ready = RetryOnEintr([&] {
      int timeout = -1;
      if (ms != INFINITE) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        timeout = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
      }
      return ::poll(fds, 2, timeout);
    });
    if (ready < 0) {
      *error = ErrorFromErrno(errno);
      return WAIT_FAILED;
    }
    if (fds[1].revents != 0) {
      *error = ERROR_INVALID_HANDLE;  // closed meanwhile
      return WAIT_FAILED;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      return WAIT_OBJECT_0;
    }
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      // No writer left: nothing can come. Pause as asked instead of answering at once, so that a
      // caller that polls does not spin.
      if (ms != INFINITE) {
        Sleep(ms);
        return WAIT_TIMEOUT;
      }
      *error = ERROR_BROKEN_PIPE;  // an endless wait for input that cannot come
      return WAIT_FAILED;
    }
    if (ready == 0) {
      return WAIT_TIMEOUT;
    }
  }
}

DWORD PipeEnd::WaitForInputOr(WaitableObject& object, DWORD ms, DWORD* error) {
  *error = ERROR_SUCCESS;
  if (side_ != Side::kRead) {
    *error = ERROR_ACCESS_DENIED;
    return WAIT_FAILED;
  }
  // How long one look away from an object without a descriptor lasts at most.
  constexpr int kSliceMs = 5;
  const WaitDeadline deadline(ms);
  const int object_fd = object.WaitFd();
  bool hung_up = false;  // no writer left: only the object can still end the wait
  for (;;) {
    if (closed_.load()) {
      *error = ERROR_INVALID_HANDLE;
      return WAIT_FAILED;
    }
    // A negative descriptor is left out of the poll.
    pollfd fds[3] = {
        {hung_up ? -1 : fd_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}, {object_fd, POLLIN, 0}};
    const int ready = RetryOnEintr([&] {
      int timeout = deadline.PollTimeout();
      if (object_fd < 0 && (timeout < 0 || timeout > kSliceMs)) {
        timeout = kSliceMs;
      }
      return ::poll(fds, 3, timeout);
    });
    if (ready < 0) {
      *error = ErrorFromErrno(errno);
      return WAIT_FAILED;
    }
    if (ready > 0) {
      if (fds[1].revents != 0) {
        *error = ERROR_INVALID_HANDLE;  // closed meanwhile
        return WAIT_FAILED;
      }
      if ((fds[0].revents & POLLIN) != 0) {
        return WAIT_OBJECT_0;
      }
      if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
        hung_up = true;
      }
    }
    // Only the object's own test decides: an auto-reset event readable here may already have
    // been taken by another waiter. An object without a descriptor is asked after every slice.
    if (object_fd < 0 || (ready > 0 && fds[2].revents != 0)) {
      const DWORD result = object.Wait(0);
      if (result == WAIT_FAILED) {
        *error = GetLastError();
        return WAIT_FAILED;
      }
      if (result != WAIT_TIMEOUT) {
        return WAIT_OBJECT_0 + 1;
      }
    }
    if (deadline.Passed()) {
      return WAIT_TIMEOUT;
    }
  }
}

DWORD PipeEnd::CopyWaiting(void* buffer, DWORD size, DWORD* copied) {
  std::lock_guard<std::mutex> guard(peek_lock_);
  if (!scratch_read_.Valid()) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      return ErrorFromErrno(errno);
    }
    scratch_read_.Reset(fds[0]);
    scratch_write_.Reset(fds[1]);
    // Room for everything the pipe can hold, so that one duplication copies all that is asked.
    const int capacity = ::fcntl(fd_.Get(), F_GETPIPE_SZ);
    if (capacity > 0) {
      ::fcntl(scratch_write_.Get(), F_SETPIPE_SZ, capacity);
    }
  }
  // tee(2) duplicates pipe contents without consuming them; the scratch pipe is empty between
  // calls, so what it holds afterwards is exactly the copy.
  const ssize_t teed =
      RetryOnEintr([&] { return ::tee(fd_.Get(), scratch_write_.Get(), size, SPLICE_F_NONBLOCK); });
  if (teed < 0) {
    // EAGAIN: another reader took the bytes since they were counted.
    return errno == EAGAIN ? ERROR_SUCCESS : ErrorFromErrno(errno);
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(teed)) {
    const ssize_t n = RetryOnEintr([&] {
      return ::read(scratch_read_.Get(), out + done, static_cast<std::size_t>(teed) - done);
    });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      break;  // cannot happen: the scratch pipe holds what tee put there
    }
  }
  *copied = static_cast<DWORD>(done);
  return ERROR_SUCCESS;
}

}  // namespace os
