// The objects behind a process handle and a thread handle, and the reaping of children.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/os/core/fdobject.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/process/processtypes.h"

namespace os {

// One started child, shared by its process handle and its thread handle. It holds a process
// descriptor (pidfd), so waiting and signalling can never reach another process that reuses the
// id. When the last handle goes and the child still runs, the child passes to the reaper.
class ChildProcess {
 public:
  explicit ChildProcess(UniqueFd pidfd);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The process descriptor: readable once the child has ended.
  int PidFd() const { return pidfd_.Get(); }
  // WAIT_OBJECT_0 once the child has ended (and is reaped), WAIT_TIMEOUT, or WAIT_FAILED.
  DWORD Wait(DWORD ms);
  // STILL_ACTIVE while it runs; reaps it when it has ended.
  DWORD ExitCode();
  // SIGKILL, remembering the exit code to report. FALSE with ERROR_ACCESS_DENIED once ended.
  BOOL Terminate(UINT exit_code);

 private:
  // Collects the child's status without blocking. Call with lock_ held.
  void ReapLocked();

  UniqueFd pidfd_;
  std::mutex lock_;
  bool ended_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  std::optional<DWORD> terminate_code_;
};

class ProcessObject : public WaitableObject {
 public:
  explicit ProcessObject(std::shared_ptr<ChildProcess> child) : child_(std::move(child)) {}
  DWORD Wait(DWORD ms) override { return child_->Wait(ms); }
  int WaitFd() const override { return child_->PidFd(); }
  ChildProcess& Child() const { return *child_; }

 private:
  std::shared_ptr<ChildProcess> child_;
};

// The primary thread of a child. Linux gives it the process id; it ends with the process.
class ThreadObject : public WaitableObject {
 public:
  explicit ThreadObject(std::shared_ptr<ChildProcess> child) : child_(std::move(child)) {}
  DWORD Wait(DWORD ms) override { return child_->Wait(ms); }
  int WaitFd() const override { return child_->PidFd(); }
  ChildProcess& Child() const { return *child_; }

 private:
  std::shared_ptr<ChildProcess> child_;
};

// Test view of the reaper: the number of children it still waits for.
std::size_t OrphanCountForTesting();

}  // namespace os
