// Objects a thread can wait for (a process, a thread, a mutex, an event), and WaitForSingleObject.
#pragma once

#include "platform/os/core/handles.h"
#include "platform/os/core/wintypes.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;  // 258
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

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
  // object together with other work (waitservice.h).
  virtual int WaitFd() const { return -1; }
};

}  // namespace os

// Waits for a process, a thread, a mutex or an event handle. A handle that names nothing waitable:
// WAIT_FAILED with ERROR_INVALID_HANDLE. A thread with a wait service (waitservice.h: the
// user-interface thread) keeps serving it while it waits.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
