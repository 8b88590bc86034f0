#include "platform/forms/threads/thread.h"

#include "platform/forms/threads/handover.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"
#include "platform/os/sync/thread.h"

namespace {

struct PriorityPair {
  TThreadPriority framework;
  int system;
};

constexpr PriorityPair kPriorities[] = {
    {tpIdle, THREAD_PRIORITY_IDLE},
    {tpLowest, THREAD_PRIORITY_LOWEST},
    {tpLower, THREAD_PRIORITY_BELOW_NORMAL},
    {tpNormal, THREAD_PRIORITY_NORMAL},
    {tpHigher, THREAD_PRIORITY_ABOVE_NORMAL},
    {tpHighest, THREAD_PRIORITY_HIGHEST},
    {tpTimeCritical, THREAD_PRIORITY_TIME_CRITICAL},
};

}  // namespace

TThread::TThread(bool CreateSuspended) : create_suspended_(CreateSuspended) {
  handle_ = CreateThread(nullptr, 0, &TThread::ThreadProc, this, CREATE_SUSPENDED, &thread_id_);
  if (handle_ == nullptr) {
    throw EThread(u"Thread creation error: " + SysErrorMessage(GetLastError()));
  }
}

TThread::~TThread() {
  destroying_.store(true);
  // On its own thread (FreeOnTerminate) the thread is past all use of this object. Everywhere
  // else it is waited for even when Finished, since it may still be handing OnTerminate over.
  if (GetCurrentThreadId() != thread_id_) {
    // Only Terminated is set: an override of TerminatedSet belongs to a part already destroyed.
    terminated_.store(true);
    if (!started_.exchange(true)) {
      ResumeThread(handle_);
    }
    WaitForSingleObject(handle_, INFINITE);
  }
  CloseHandle(handle_);
}

void TThread::AfterConstruction() {
  if (!create_suspended_ && !started_.exchange(true)) {
    ResumeThread(handle_);
  }
}

void TThread::Start() {
  if (started_.exchange(true)) {
    throw EThread(u"Cannot call Start on a running or finished thread");
  }
  ResumeThread(handle_);
}

void TThread::Terminate() {
  terminated_.store(true);
  TerminatedSet();
}

DWORD TThread::WaitFor() {
  if (GetCurrentThreadId() == thread_id_) {
    throw EThread(u"A thread cannot wait for itself");
  }
  if (!started_.load()) {
    throw EThread(u"Cannot wait for a thread that was never started");
  }
  if (WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0) {
    throw EThread(u"Waiting for the thread failed: " + SysErrorMessage(GetLastError()));
  }
  DWORD code = 0;
  GetExitCodeThread(handle_, &code);
  return code;
}

TThreadPriority TThread::Priority() const {
  const int system = GetThreadPriority(handle_);
  for (const PriorityPair& pair : kPriorities) {
    if (pair.system == system) {
      return pair.framework;
    }
  }
  return tpNormal;
}

void TThread::SetPriority(TThreadPriority value) {
  for (const PriorityPair& pair : kPriorities) {
    if (pair.framework == value) {
      SetThreadPriority(handle_, pair.system);
      return;
    }
  }
}

std::exception_ptr TThread::FatalException() const {
  return finished_.load() ? fatal_exception_ : nullptr;
}

void TThread::Synchronize(TThread* /*Thread*/, const TThreadMethod& Method) {
  const std::shared_ptr<forms::HandOverQueue> queue = forms::UserInterfaceQueue();
  if (queue == nullptr || !queue->Send(Method)) {
    throw EThread(u"No user-interface thread took the call");
  }
}

void TThread::DoTerminate() {
  if (!on_terminate_) {
    return;
  }
  Synchronize([this] {
    // The handler sees a whole thread object or none at all.
    if (!destroying_.load() && on_terminate_) {
      forms::CallProtected(this, [this] { on_terminate_(this); });
    }
  });
}

DWORD TThread::ThreadProc(void* parameter) {
  auto* self = static_cast<TThread*>(parameter);
  if (!self->terminated_.load()) {
    try {
      self->Execute();
    } catch (...) {
      self->fatal_exception_ = std::current_exception();
    }
  }
  const bool free_self = self->free_on_terminate_.load();
  const auto result = static_cast<DWORD>(self->return_value_.load());
  self->finished_.store(true);
  if (!self->destroying_.load()) {
    try {
      self->DoTerminate();
    } catch (...) {
      // No user-interface thread is left to tell; the thread ends all the same.
    }
  }
  if (free_self) {
    delete self;
  }
  return result;
}
