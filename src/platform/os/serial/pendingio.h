// The background half of overlapped transfers on a port: one worker thread per direction of a
// handle, started with the first transfer that has to wait and ended when the handle closes. It
// runs one transfer at a time and completes its OVERLAPPED record (result, then event).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/os/core/io.h"
#include "platform/os/core/iotypes.h"
#include "platform/os/core/wintypes.h"

namespace os {

class EventObject;

// Writes the outcome into the record (Internal: the Win32 code, InternalHigh: the bytes) and
// sets its event when it has one (a handle that names no event is passed over).
void CompleteOverlapped(OVERLAPPED* record, const IoResult& result);
// Marks the record as running and resets its event, as a transfer starts.
void BeginOverlapped(OVERLAPPED* record);

class PendingIo {
 public:
  PendingIo() = default;
  ~PendingIo() { Stop(); }
  PendingIo(const PendingIo&) = delete;
  PendingIo& operator=(const PendingIo&) = delete;

  // Claims the direction for a new transfer: false while another one is claimed or running. The
  // claim forgets the record of the last transfer.
  bool Claim();
  // Gives up a claim whose transfer finished at once (without Start).
  void Unclaim();
  // Runs job on the worker (after Claim); the job's result completes the record. The job must
  // end once the port is closed (the port wakes it).
  void Start(OVERLAPPED* record, std::function<IoResult()> job);

  enum class State { kNotMine, kRunning, kDone };
  // Looks at the record: kNotMine when it is not the record of this direction's last transfer;
  // kRunning while it runs (with wait: blocks until it ends, through the record's event first so
  // that a thread that serves waits keeps serving); kDone with its outcome in *result.
  State Collect(const OVERLAPPED* record, bool wait, IoResult* result);

  // Ends and joins the worker after its current job. Idempotent; never call it from the job.
  void Stop();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::thread worker_;
  bool claimed_ = false;
  bool running_ = false;
  bool stopping_ = false;
  std::function<IoResult()> job_;
  OVERLAPPED* record_ = nullptr;
  std::shared_ptr<EventObject> event_;  // of the running transfer
  IoResult last_;
};

}  // namespace os
