// Work a thread keeps doing while it waits. The user-interface thread installs a service that runs
// the calls other threads hand to it and wait for, so that while it waits in WaitForSingleObject
// (for a worker's end, a child's end, an event) a worker blocked on such a hand-over still gets
// it served, and neither waits for the other for ever.
#pragma once

#include "platform/os/core/waitable.h"

namespace os {

class WaitService {
 public:
  virtual ~WaitService() = default;
  // A descriptor that is readable while there is work waiting. Serve() makes it unreadable again
  // (unless more work arrives).
  virtual int WakeFd() const = 0;
  // Does the work that is waiting. Runs on the waiting thread, inside its wait; may wait itself.
  virtual void Serve() = 0;
};

// Installs service for the calling thread (null: none) and returns the one it replaces. The
// service must stay alive while it is installed.
WaitService* SetThreadWaitService(WaitService* service);
// The calling thread's service, or null.
WaitService* ThreadWaitService();

// Waits for object as WaitableObject::Wait does, serving service whenever its descriptor wakes.
// An object with a descriptor of its own (WaitFd) is watched together with the service's; any
// other is waited for in short slices between which the service is looked at.
DWORD WaitServing(WaitableObject& object, DWORD ms, WaitService& service);

}  // namespace os
