// The object behind each handle of an anonymous pipe (CreatePipe): one end, read or write, over
// one pipe descriptor.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/os/core/io.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/wintypes.h"

namespace os {

class WaitableObject;

class PipeEnd : public IoObject {
 public:
  enum class Side { kRead, kWrite };

  // fd: the end's descriptor, close-on-exec and blocking (a child that gets it as a standard
  // stream shares its file status flags, so it must stay blocking). wake: an eventfd that
  // OnClose signals to end transfers blocked on other threads.
  PipeEnd(Side side, UniqueFd fd, UniqueFd wake, bool inheritable);

  // What the creator asked for in SECURITY_ATTRIBUTES. Descriptors are close-on-exec all the
  // same: an end reaches a child only as one of its standard handles (process.h).
  bool Inheritable() const { return inheritable_; }

  int Fd() const override { return fd_.Get(); }
  void OnClose() override;

  // Read end only (ERROR_ACCESS_DENIED on the write end). Blocks until at least one byte is
  // waiting, then takes up to count bytes. Once the pipe is empty and every write end is closed
  // (ours and every child's copy): ERROR_BROKEN_PIPE. A zero count returns at once.
  IoResult Read(void* buffer, DWORD count) override;
  // Write end only. Blocks until every byte is in the pipe. No reader left: ERROR_NO_DATA with
  // the bytes that went in before (never SIGPIPE).
  IoResult Write(const void* buffer, DWORD count) override;

  // Read end only. Copies up to size bytes of what waits without taking them (buffer may be null
  // when size is 0) and gives the number waiting in all. Never blocks. Empty with every write end
  // closed: ERROR_BROKEN_PIPE.
  DWORD Peek(void* buffer, DWORD size, DWORD* copied, DWORD* available);

  // Read end only. Waits at most ms milliseconds (INFINITE: no limit) for bytes to wait in the
  // pipe: WAIT_OBJECT_0 once some do, WAIT_TIMEOUT when none came. A pipe whose every write end
  // is closed can get none: the wait is then a plain pause of ms through the clock (core/clock.h),
  // so that a polling reader keeps its pace. WAIT_FAILED with *error set otherwise.
  DWORD WaitForInput(DWORD ms, DWORD* error);
  // Read end only. Waits at most ms milliseconds (INFINITE: no limit) for bytes to wait in the
  // pipe (WAIT_OBJECT_0) or for object to be signalled (WAIT_OBJECT_0 + 1), else WAIT_TIMEOUT.
  // Once every write end is closed it waits for the object alone. An object with a descriptor
  // (WaitFd) is watched in the same poll; any other is looked at in short slices. WAIT_FAILED
  // with *error set otherwise.
  DWORD WaitForInputOr(WaitableObject& object, DWORD ms, DWORD* error);

 private:
  // Polls the descriptor for events and the wake descriptor. False when the handle was closed.
  bool WaitFor(short events);
  DWORD CopyWaiting(void* buffer, DWORD size, DWORD* copied);

  const Side side_;
  const bool inheritable_;
  UniqueFd fd_;
  UniqueFd wake_;
  std::atomic<bool> closed_{false};
  std::mutex peek_lock_;  // guards the scratch pipe
  UniqueFd scratch_read_;
  UniqueFd scratch_write_;
};

}  // namespace os
