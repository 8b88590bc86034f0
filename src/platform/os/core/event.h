// Event objects: CreateEventW, SetEvent, ResetEvent (and WaitForSingleObject, CloseHandle).
//
// An event is a waitable handle like any other: WaitForSingleObject returns WAIT_OBJECT_0 while it
// is set. A manual-reset event stays set until ResetEvent and releases every waiter; an auto-reset
// event releases one waiter and is reset by that release (setting it twice before anybody waits
// still releases only one). It lives on an eventfd, so that a thread can watch it together with
// other descriptors. Every call is thread-safe.
//
// Events belong to this process: a name is not supported (ERROR_NOT_SUPPORTED).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/os/core/securityattributes.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/wintypes.h"

// Makes an event, set at once when bInitialState is TRUE. Security attributes are accepted and not
// used. Null with the last error set on failure.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCWSTR lpName);
// Sets the event; FALSE with ERROR_INVALID_HANDLE when the handle names no event.
BOOL SetEvent(HANDLE hEvent);
// Resets the event; FALSE with ERROR_INVALID_HANDLE when the handle names no event.
BOOL ResetEvent(HANDLE hEvent);

namespace os {

class EventObject : public WaitableObject {
 public:
  // Null with the last error set when no descriptor can be had.
  static std::shared_ptr<EventObject> Make(bool manual_reset, bool initial_state);

  EventObject(UniqueFd fd, bool manual_reset) : fd_(std::move(fd)), manual_reset_(manual_reset) {}

  bool ManualReset() const { return manual_reset_; }
  void Set();
  void Reset();
  // Whether it is set now, without taking it (an auto-reset event stays set).
  bool IsSet() const;

  // WAIT_OBJECT_0 once set (taking it for an auto-reset event), WAIT_TIMEOUT, or WAIT_FAILED.
  DWORD Wait(DWORD ms) override;
  int WaitFd() const override { return fd_.Get(); }

 private:
  // Marks the order of a set before the release of a waiter in terms the thread sanitizer sees
  // (it does not follow a wake-up through poll).
  void Released() const { static_cast<void>(sets_.load(std::memory_order_acquire)); }

  UniqueFd fd_;
  const bool manual_reset_;
  std::atomic<std::uint64_t> sets_{0};
};

}  // namespace os
