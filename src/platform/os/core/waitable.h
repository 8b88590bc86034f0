// Objects a thread can wait for (a process, a thread, a mutex, an event), WaitForSingleObject, and
// the work a thread keeps doing while it waits. The user-interface thread installs a service that
// runs the calls other threads hand to it and wait for, so that while it waits in
// WaitForSingleObject (for a worker's end, a child's end, an event) a worker blocked on such a
// hand-over still gets it served, and neither waits for the other for ever.
#pragma once

#include "platform/os/core/handles.h"
#include "platform/os/core/wintypes.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;  // 258
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// The most handles one wait takes.
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Standard access right: the handle may be waited for.
inline constexpr DWORD SYNCHRONIZE = 0x00100000;

namespace os {

// Base of every handle object that WaitForSingleObject accepts.
class WaitableObject : public KernelObject {
 public:
  // Blocks the calling thread until the object is signalled or ms milliseconds have passed
  // (INFINITE: no limit; 0: just test). Returns WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT;
  // WAIT_FAILED with the last error set when the wait itself fails.
  virtual DWORD Wait(DWORD ms) = 0;
  // A descriptor that is readable while the object is signalled (it may be taken by another
  // waiter before Wait(0) looks), or -1 when the object has none. Lets a waiting thread watch the
  // object together with other work (WaitService below).
  virtual int WaitFd() const { return -1; }
};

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

// Waits for a process, a thread, a mutex or an event handle. A handle that names nothing waitable:
// WAIT_FAILED with ERROR_INVALID_HANDLE. A thread with a wait service (the user-interface
// thread) keeps serving it while it waits.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
