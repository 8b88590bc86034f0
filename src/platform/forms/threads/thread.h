// TThread: a thread of the framework. Execute runs on a thread of its own; Synchronize runs a call
// on the user-interface thread while the thread waits; OnTerminate runs there once Execute has
// returned. The handle and id are those of platform/os/sync/thread.h (a waitable HANDLE, the
// kernel's thread id), and the priority is the thread's own (GetThreadPriority/SetThreadPriority).
//
// C++ runs no code of a base class after the most derived constructor, so a thread cannot start
// from TThread's own constructor (Execute would run before the object is whole). A thread made
// with CreateSuspended false therefore starts in AfterConstruction, which TThread::Create calls;
// one made suspended starts with Start.
//
// A derived class whose Execute uses its own members stops the thread in its own destructor
// (Terminate, then WaitFor) before those members go; TThread's destructor does the same for
// everything else.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <utility>

#include "platform/forms/runtime/classes.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/wintypes.h"

// A thread could not be made, started or waited for, or a call could not be handed to the
// user-interface thread.
class EThread : public Exception {
 public:
  using Exception::Exception;
};

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

using TThreadMethod = std::function<void()>;

class TThread : public TObject {
 public:
  // Makes the thread (it has its Handle and ThreadID from here on) without running it yet.
  // Throws EThread when no thread can be made.
  explicit TThread(bool CreateSuspended);
  // Unless Execute has returned: Terminate, and start a thread that never started (Execute is then
  // skipped). Waits for the thread's end, serving hand-overs as WaitFor does; OnTerminate is not
  // raised for a thread that is being destroyed. Then closes the handle.
  ~TThread() override;

  // Makes a T (a TThread made with CreateSuspended false) and starts it once it is whole.
  template <class T, class... Args>
  static T* Create(Args&&... args) {
    T* thread = new T(std::forward<Args>(args)...);
    thread->AfterConstruction();
    return thread;
  }
  // Starts a thread made with CreateSuspended false; does nothing for one made suspended.
  void AfterConstruction();

  // Starts a thread that waits to be started. Throws EThread when it runs or ran already.
  void Start();
  void Resume() { Start(); }

  // Asks Execute to end: sets Terminated, which Execute looks at. Any thread.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }

  // Waits until Execute has returned (and OnTerminate has run) and returns ReturnValue. On the
  // user-interface thread the wait keeps serving the calls other threads hand over (Synchronize,
  // SendMessageW), so the thread waited for can never deadlock it. Throws EThread for a thread
  // that was never started and when called by the thread itself. Not for a FreeOnTerminate
  // thread, which may be gone by then.
  DWORD WaitFor();

  // Execute has returned.
  bool Finished() const { return finished_.load(); }
  // Made suspended and not started yet.
  bool Suspended() const { return !started_.load(); }
  // The thread frees this object itself once Execute has returned and OnTerminate has run.
  bool FreeOnTerminate() const { return free_on_terminate_.load(); }
  void SetFreeOnTerminate(bool value) { free_on_terminate_.store(value); }

  // Read from and applied to the running thread. A priority above the process's own needs the
  // privilege to raise priorities; without it the thread keeps the nearest one it may have.
  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority value);

  HANDLE Handle() const { return handle_; }
  DWORD ThreadID() const { return thread_id_; }
  int ReturnValue() const { return return_value_.load(); }
  // The exception that ended Execute, if one did; read it once Finished.
  std::exception_ptr FatalException() const;

  // Runs on the user-interface thread once Execute has returned; the thread waits for it. An
  // exception that escapes it goes to the application's exception handler. Set it before Start.
  const TNotifyEvent& OnTerminate() const { return on_terminate_; }
  void SetOnTerminate(TNotifyEvent handler) { on_terminate_ = std::move(handler); }

  // Runs Method on the user-interface thread while the calling thread waits, and rethrows here an
  // exception that escapes it. On the user-interface thread it runs at once. Throws EThread when
  // no application object exists (or it goes before the call ran).
  void Synchronize(const TThreadMethod& Method) { Synchronize(this, Method); }
  static void Synchronize(TThread* Thread, const TThreadMethod& Method);

 protected:
  // The thread's work. Looks at Terminated regularly and returns when it is set.
  virtual void Execute() = 0;
  // Raises OnTerminate on the user-interface thread (through Synchronize).
  virtual void DoTerminate();
  // Runs in Terminate, on the thread that calls it, once Terminated is set.
  virtual void TerminatedSet() {}
  void SetReturnValue(int value) { return_value_.store(value); }

 private:
  static DWORD ThreadProc(void* parameter);

  HANDLE handle_ = nullptr;
  DWORD thread_id_ = 0;
  const bool create_suspended_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> free_on_terminate_{false};
  std::atomic<bool> destroying_{false};
  std::atomic<int> return_value_{0};
  std::exception_ptr fatal_exception_;  // written before finished_ is set
  TNotifyEvent on_terminate_;
};
