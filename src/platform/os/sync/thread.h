// Threads of this process: CreateThread, ResumeThread, GetExitCodeThread, GetCurrentThreadId,
// GetThreadPriority and SetThreadPriority (and WaitForSingleObject, CloseHandle).
//
// A thread handle is waitable: it is signalled once the thread's routine has returned. Closing the
// handle does not stop the thread; the thread's resources go when it has ended and its last handle
// is closed. A thread id is the kernel's id of the thread, so it is unique while the thread runs.
//
// Priorities are per-thread nice values (priority.h), relative to the process's own nice value.
// A value the caller may not set (a higher priority than the process's, without the privilege)
// falls back to the nearest value it may set, and the call still succeeds; Linux also lets an
// unprivileged thread lower its priority but never raise it again.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/os/core/event.h"
#include "platform/os/core/securityattributes.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/process/priority.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);

// Starts lpStartAddress(lpParameter) on a new thread; with CREATE_SUSPENDED it waits for
// ResumeThread first. The thread's id goes to *lpThreadId when that is not null. Security
// attributes and the stack size are accepted and not used (every thread has the default stack).
// Null with the last error set on failure (ERROR_INVALID_PARAMETER for a null routine).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);

// Counts the thread's suspension down by one; at zero it runs. Returns the count before, or
// 0xFFFFFFFF with the last error set when the handle names no thread of this process.
DWORD ResumeThread(HANDLE hThread);

// STILL_ACTIVE while the thread runs, then the value its routine returned.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// The kernel's id of the calling thread.
DWORD GetCurrentThreadId();

// The thread's priority as read from the running thread (after its end: as it ended), mapped to
// the nearest THREAD_PRIORITY_* value. THREAD_PRIORITY_ERROR_RETURN with the last error set when
// the handle names no thread of this process.
int GetThreadPriority(HANDLE hThread);
// Gives the thread the nice value of nPriority (or the nearest allowed). FALSE with
// ERROR_INVALID_PARAMETER for a value that is not a THREAD_PRIORITY_* value, ERROR_INVALID_HANDLE
// for a handle that names no thread of this process.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);

namespace os {

// A thread of this process, shared by its handles and by the thread itself while it runs.
class LocalThread : public WaitableObject {
 public:
  using Routine = std::function<DWORD()>;

  // Starts routine on a new thread, which first waits for Resume when suspended is true. Returns
  // once the thread has its id. Null with the last error set when no thread can be made.
  static std::shared_ptr<LocalThread> Start(Routine routine, bool suspended);

  LocalThread(Routine routine, bool suspended);
  ~LocalThread() override;

  DWORD Id() const;
  // Counts the suspension down; returns the count before.
  DWORD Resume();
  DWORD ExitCode() const;
  int Priority() const;
  bool SetPriority(int priority);

  // WAIT_OBJECT_0 once the routine has returned.
  DWORD Wait(DWORD ms) override { return ended_->Wait(ms); }
  int WaitFd() const override { return ended_->WaitFd(); }

 private:
  void Run();

  Routine routine_;
  std::shared_ptr<EventObject> ended_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  pid_t tid_ = 0;
  DWORD suspend_count_;
  // While running is true, tid_ names this thread; its end clears it under lock_, so a priority
  // call can never reach a thread that reuses the id.
  bool running_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  int last_nice_ = 0;
  std::thread thread_;
};

}  // namespace os
