/*
 * Runs each thread handle as a LocalThread that is shared between its handles and the running
 * thread. Start launches the thread and returns once Run has published its id; Run then holds the
 * routine back until Resume has counted the suspension down to zero. When the routine returns, Run
 * records the result and signals ended_, the event that waits on the handle watch. State that
 * changes after the start is guarded by lock_, and changed_ announces both the id and the resume.
 * The Win32 functions below turn a handle into its LocalThread and pass the call on.
 */
#include "platform/os/sync/thread.h"

#include <system_error>
#include <utility>

#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/threadnice.h"

namespace os {

std::shared_ptr<LocalThread> LocalThread::Start(Routine routine, bool suspended) {
  auto thread = std::make_shared<LocalThread>(std::move(routine), suspended);
  // The constructor cannot report a failed event, so it is checked here, before a thread exists
  // that would need it.
  if (!thread->ended_) {
    return nullptr;
  }
  try {
    // The thread keeps itself alive until its routine has returned, whoever closes its handles.
    thread->thread_ = std::thread([self = thread]() mutable {
      self->Run();
      self.reset();
    });
  } catch (const std::system_error& e) {
    FailWithErrno(e.code().value());
    return nullptr;
  }
  std::unique_lock<std::mutex> lock(thread->lock_);
  // Id() is therefore nonzero for every caller. The local reference also keeps the object alive
  // until thread_ is assigned, even when the routine finishes at once.
  thread->changed_.wait(lock, [&] { return thread->tid_ != 0; });
  return thread;
}

LocalThread::LocalThread(Routine routine, bool suspended)
    : routine_(std::move(routine)),
      ended_(EventObject::Make(true, false)),
      suspend_count_(suspended ? 1 : 0) {}

// A std::thread that is still joinable when destroyed terminates the process, so it must be joined
// or detached here. It is not joinable when Start failed before launching it.
LocalThread::~LocalThread() {
  if (!thread_.joinable()) {
    return;
  }
  if (thread_.get_id() == std::this_thread::get_id()) {
    // The thread let go of itself last: it is returning from its routine and ends by itself.
    thread_.detach();
  } else {
    // Everybody else lets go only after the thread has: it has ended or is about to.
    thread_.join();
  }
}

void LocalThread::Run() {
  {
    std::unique_lock<std::mutex> lock(lock_);
    tid_ = CurrentThreadTid();
    running_ = true;
    ReadThreadNice(tid_, &last_nice_);
    // Start waits for the id even when the thread is created suspended, so it has to be woken
    // before the wait for Resume.
    changed_.notify_all();
    changed_.wait(lock, [this] { return suspend_count_ == 0; });
  }
  const DWORD code = routine_();
  Routine done = std::move(routine_);
  done = nullptr;  // what the routine holds goes on this thread, before anybody sees it ended
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Read while tid_ still names this thread; after the end, last_nice_ is all that Priority can
    // answer from.
    ReadThreadNice(tid_, &last_nice_);
    running_ = false;
    exit_code_ = code;
  }
  // Set last, so that whoever wakes from a wait on the thread already finds its exit code stored.
  ended_->Set();
}

DWORD LocalThread::Id() const {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<DWORD>(tid_);
}

DWORD LocalThread::Resume() {
  std::lock_guard<std::mutex> lock(lock_);
  const DWORD before = suspend_count_;
  // A thread created suspended has count 1: the first Resume returns 1 and lets it run, a second
  // returns 0. The test for zero keeps the unsigned count from wrapping.
  if (suspend_count_ > 0 && --suspend_count_ == 0) {
    changed_.notify_all();
  }
  return before;
}

DWORD LocalThread::ExitCode() const {
  std::lock_guard<std::mutex> lock(lock_);
  return exit_code_;
}

int LocalThread::Priority() const {
  const int base = ProcessNice();
  std::lock_guard<std::mutex> lock(lock_);
  int nice = last_nice_;
  if (running_) {
    ReadThreadNice(tid_, &nice);
  }
  return ThreadPriorityForNice(nice, base);
}

bool LocalThread::SetPriority(int priority) {
  const std::optional<int> nice = NiceForThreadPriority(priority, ProcessNice());
  if (!nice) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard<std::mutex> lock(lock_);
  if (!running_) {
    last_nice_ = *nice;  // an ended thread keeps what it is given, as a record
    return true;
  }
  // The value really set may differ from the one asked for, so that one is recorded. When none
  // could be set, the old record stays and the call still succeeds.
  if (const std::optional<int> set = SetThreadNice(tid_, *nice)) {
    last_nice_ = *set;
  }
  return true;
}

}  // namespace os

HANDLE CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, SIZE_T /*dwStackSize*/,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (lpStartAddress == nullptr) {
    os::FailWith(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread =
      os::LocalThread::Start([lpStartAddress, lpParameter] { return lpStartAddress(lpParameter); },
                             (dwCreationFlags & CREATE_SUSPENDED) != 0);
  if (!thread) {
    return nullptr;
  }
  // Unless the thread was created suspended, its routine may already be running, or have returned,
  // when the id is stored here.
  if (lpThreadId != nullptr) {
    *lpThreadId = thread->Id();
  }
  return os::AddHandle(std::move(thread));
}

DWORD ResumeThread(HANDLE hThread) {
  auto thread = os::FindHandleAs<os::LocalThread>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFF;
  }
  return thread->Resume();
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = os::FindHandleAs<os::LocalThread>(hThread);
  if (!thread) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  if (lpExitCode == nullptr) {
    return os::FailWith(ERROR_NOACCESS);
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  return static_cast<DWORD>(os::CurrentThreadTid());
}

int GetThreadPriority(HANDLE hThread) {
  auto thread = os::FindHandleAs<os::LocalThread>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return thread->Priority();
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  auto thread = os::FindHandleAs<os::LocalThread>(hThread);
  if (!thread) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  return thread->SetPriority(nPriority) ? TRUE : FALSE;
}
