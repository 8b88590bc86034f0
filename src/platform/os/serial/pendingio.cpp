#include "platform/os/serial/pendingio.h"

#include <cassert>

#include "platform/os/core/event.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"

namespace os {

void CompleteOverlapped(OVERLAPPED* record, const IoResult& result) {
  record->Internal = result.error;
  record->InternalHigh = result.bytes;
  if (auto event = FindHandleAs<EventObject>(record->hEvent)) {
    event->Set();
  }
}

void BeginOverlapped(OVERLAPPED* record) {
  record->Internal = STATUS_PENDING;
  record->InternalHigh = 0;
  if (auto event = FindHandleAs<EventObject>(record->hEvent)) {
    event->Reset();
  }
}

bool PendingIo::Claim() {
  std::lock_guard<std::mutex> guard(lock_);
  if (claimed_ || running_) {
    return false;
  }
  claimed_ = true;
  record_ = nullptr;
  return true;
}

void PendingIo::Unclaim() {
  std::lock_guard<std::mutex> guard(lock_);
  claimed_ = false;
}

void PendingIo::Start(OVERLAPPED* record, std::function<IoResult()> job) {
  std::unique_lock<std::mutex> guard(lock_);
  assert(claimed_ && !running_);
  claimed_ = false;
  record_ = record;
  if (stopping_) {
    // The handle closed while the transfer was being started.
    last_ = IoResult{0, ERROR_OPERATION_ABORTED};
    guard.unlock();
    CompleteOverlapped(record, last_);
    return;
  }
  running_ = true;
  // The event object itself is kept: it is set even when its handle is closed meanwhile (a
  // waiter holding the object still wakes), and the worker never looks handles up.
  event_ = FindHandleAs<EventObject>(record->hEvent);
  job_ = std::move(job);
  if (!worker_.joinable()) {
    worker_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
}

PendingIo::State PendingIo::Collect(const OVERLAPPED* record, bool wait, IoResult* result) {
  std::unique_lock<std::mutex> guard(lock_);
  if (record == nullptr || record != record_) {
    return State::kNotMine;
  }
  if (running_ && wait) {
    // The event is set only after the outcome is in place; a caller's own SetEvent or a closed
    // event merely brings us to the condition below.
    const HANDLE event = record->hEvent;
    guard.unlock();
    if (FindHandleAs<EventObject>(event)) {
      WaitForSingleObject(event, INFINITE);
    }
    guard.lock();
    changed_.wait(guard, [&] { return !running_ || record_ != record; });
    if (record_ != record) {
      return State::kNotMine;
    }
  }
  if (running_) {
    return State::kRunning;
  }
  *result = last_;
  return State::kDone;
}

void PendingIo::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (worker_.joinable()) {
    assert(worker_.get_id() != std::this_thread::get_id());
    worker_.join();
  }
}

void PendingIo::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return stopping_ || job_; });
    if (job_) {
      std::function<IoResult()> job = std::move(job_);
      job_ = nullptr;
      guard.unlock();
      const IoResult result = job();
      guard.lock();
      last_ = result;
      // Once running_ is false the caller may collect and reuse the record: the event is taken
      // before, and set last, so that whoever it wakes finds the outcome in place.
      std::shared_ptr<EventObject> event = std::move(event_);
      record_->Internal = result.error;
      record_->InternalHigh = result.bytes;
      running_ = false;
      changed_.notify_all();
      guard.unlock();
      if (event) {
        event->Set();
      }
      guard.lock();
      continue;
    }
    return;
  }
}

}  // namespace os
