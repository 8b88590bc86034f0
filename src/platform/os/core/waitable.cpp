/*
 * Waits on one handle, either through the object's own Wait or, when the calling thread has
 * installed a service, through a loop that runs the service's work between looks at the object.
 * The service pointer is thread-local, so installing one changes that thread's waits only.
 */
#include "platform/os/core/waitable.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/core/deadline.h"
#include "platform/os/core/eintr.h"
#include "platform/os/core/winerror.h"

namespace os {

namespace {

thread_local WaitService* t_service = nullptr;

// How long a wait on an object without a descriptor looks away from the service at most.
constexpr DWORD kSliceMs = 5;

bool Readable(int fd, int timeout_ms) {
  pollfd one{fd, POLLIN, 0};
  return ::poll(&one, 1, timeout_ms) > 0 && (one.revents & POLLIN) != 0;
}

}  // namespace

WaitService* SetThreadWaitService(WaitService* service) {
  WaitService* previous = t_service;
  t_service = service;
  return previous;
}

WaitService* ThreadWaitService() {
  return t_service;
}

DWORD WaitServing(WaitableObject& object, DWORD ms, WaitService& service) {
  const WaitDeadline deadline(ms);
  for (;;) {
    const int object_fd = object.WaitFd();
    const int timeout = deadline.PollTimeout();
    if (object_fd >= 0) {
      pollfd fds[2] = {{object_fd, POLLIN, 0}, {service.WakeFd(), POLLIN, 0}};
      // The time-out is worked out afresh on each retry, so a signal does not lengthen the wait.
      if (RetryOnEintr([&] { return ::poll(fds, 2, deadline.PollTimeout()); }) < 0) {
        os::FailWithErrno(errno);
        return WAIT_FAILED;
      }
      // Served before the object is tested, so that a signal the work itself causes is seen in
      // this round.
      if ((fds[1].revents & POLLIN) != 0) {
        service.Serve();
      }
      // Only the object's own test decides: an auto-reset event readable here may already have
      // been taken by another waiter.
      const DWORD result = object.Wait(0);
      if (result != WAIT_TIMEOUT) {
        return result;
      }
    } else {
      // A time-out of 3 gives a slice of 3, one of 200 gives 5; a negative one means no limit and
      // also gives 5.
      const DWORD slice = timeout < 0 ? kSliceMs : std::min<DWORD>(kSliceMs, timeout);
      const DWORD result = object.Wait(slice);
      if (result != WAIT_TIMEOUT) {
        return result;
      }
      if (Readable(service.WakeFd(), 0)) {
        service.Serve();
      }
    }
    // Looked at after the object, so one signalled at the last moment still counts.
    if (deadline.Passed()) {
      return WAIT_TIMEOUT;
    }
  }
}

}  // namespace os

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = os::FindHandleAs<os::WaitableObject>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // A zero wait is a mere test and runs no service work.
  if (os::WaitService* service = os::ThreadWaitService(); service != nullptr && milliseconds != 0) {
    return os::WaitServing(*object, milliseconds, *service);
  }
  return object->Wait(milliseconds);
}
