#include "platform/os/core/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/os/core/deadline.h"
#include "platform/os/core/eintr.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"

namespace os {

std::shared_ptr<EventObject> EventObject::Make(bool manual_reset, bool initial_state) {
  UniqueFd fd(::eventfd(initial_state ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.Valid()) {
    FailWithErrno(errno);
    return nullptr;
  }
  return std::make_shared<EventObject>(std::move(fd), manual_reset);
}

void EventObject::Set() {
  // The counter only has to be above zero; adding to it cannot fail short of 2^64 sets.
  sets_.fetch_add(1, std::memory_order_release);
  const std::uint64_t one = 1;
  RetryOnEintr([&] { return ::write(fd_.Get(), &one, sizeof one); });
}

void EventObject::Reset() {
  // Reading takes the whole counter; EAGAIN means it was not set.
  std::uint64_t count = 0;
  RetryOnEintr([&] { return ::read(fd_.Get(), &count, sizeof count); });
}

bool EventObject::IsSet() const {
  pollfd one{fd_.Get(), POLLIN, 0};
  return ::poll(&one, 1, 0) > 0 && (one.revents & POLLIN) != 0;
}

DWORD EventObject::Wait(DWORD ms) {
  const WaitDeadline deadline(ms);
  for (;;) {
    pollfd one{fd_.Get(), POLLIN, 0};
    const int ready = RetryOnEintr([&] { return ::poll(&one, 1, deadline.PollTimeout()); });
    if (ready < 0) {
      FailWithErrno(errno);
      return WAIT_FAILED;
    }
    if (ready > 0 && (one.revents & POLLIN) != 0) {
      if (manual_reset_) {
        Released();
        return WAIT_OBJECT_0;
      }
      // Of several waiters that saw it set, the one whose read takes the counter is released.
      std::uint64_t count = 0;
      if (RetryOnEintr([&] { return ::read(fd_.Get(), &count, sizeof count); }) ==
          static_cast<ssize_t>(sizeof count)) {
        Released();
        return WAIT_OBJECT_0;
      }
      if (errno != EAGAIN) {
        FailWithErrno(errno);
        return WAIT_FAILED;
      }
    }
    if (deadline.Passed()) {
      return WAIT_TIMEOUT;
    }
  }
}

}  // namespace os

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES /*lpEventAttributes*/, BOOL bManualReset,
                    BOOL bInitialState, LPCWSTR lpName) {
  if (lpName != nullptr && *lpName != u'\0') {
    os::FailWith(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto event = os::EventObject::Make(bManualReset != FALSE, bInitialState != FALSE);
  if (!event) {
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return os::AddHandle(std::move(event));
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = os::FindHandleAs<os::EventObject>(hEvent);
  if (!event) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = os::FindHandleAs<os::EventObject>(hEvent);
  if (!event) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  event->Reset();
  return TRUE;
}
