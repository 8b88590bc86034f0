// The object behind a serial-port handle. Two backends carry it: a tty (serial_posix.h) and a
// device simulated in-process for tests (serial_simulated.h); serialopen.h finds one by name.
//
// This base holds what both share: the time-outs and how they end a transfer, overlapped
// transfers (one read and one write in flight, each finished by a worker thread of the handle),
// purging, the queue sizes and the provider's properties. A backend supplies non-blocking moves
// of bytes, a way to wait for its device, and the line and status requests.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include <poll.h>

#include "platform/os/core/io.h"
#include "platform/os/core/iotypes.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/serial/commtimeouts.h"
#include "platform/os/serial/commtypes.h"
#include "platform/os/serial/pendingio.h"

namespace os {

// The requests a port serves; a backend admits or refuses each as it starts.
enum class PortCall {
  kRead,
  kWrite,
  kGetState,
  kSetState,
  kClearError,
  kModemStatus,
  kBreak,
  kPurge,
  kSetupComm,
  kProperties,
  kTimeouts,
  kTransmitChar,
};

enum class PortDirection { kRead = 0, kWrite = 1 };

// How a device makes its modem-line changes known to WaitActivity.
enum class LineNotice {
  kNoLines,    // it has no modem lines (a pseudo-terminal): nothing to watch
  kSignalled,  // a change wakes WaitActivity
  kPolled,     // it has lines but cannot signal their changes: a watcher must look at them
};

class SerialPort : public IoObject {
 public:
  // Queue sizes of a fresh handle, and the largest SetupComm accepts (COMMPROP dwMaxRxQueue and
  // dwMaxTxQueue).
  static constexpr DWORD kDefaultQueueSize = 4096;
  static constexpr DWORD kMaxQueueSize = 65536;
  // How far written bytes may run ahead of the line: the bytes the line sends in this many
  // milliseconds at its rate, at least kMinOutputLead, at most kDefaultQueueSize.
  static constexpr DWORD kOutputLeadMs = 20;
  static constexpr DWORD kMinOutputLead = 64;

  // access: the GENERIC_READ/GENERIC_WRITE rights the handle was opened with.
  explicit SerialPort(DWORD access) : access_(access) {}

  // Makes the handle an overlapped one (CreateFileW with FILE_FLAG_OVERLAPPED); called once,
  // before the handle is handed out.
  void SetOverlapped(bool overlapped) { overlapped_ = overlapped; }
  bool Overlapped() const { return overlapped_; }

  // Synchronous transfers, on the caller's thread, ended by the time-outs (all zero: a read waits
  // for count bytes, a write until every byte went out). A write is done once its bytes have left
  // the device's output queue, not when the device took them. It hands the device only as many
  // bytes as keep that queue within the line's lead (OutputBound), and never takes bytes back: a
  // time-out ends the transfer with success and the bytes the device took, which are on the line
  // or go out within the lead (cbOutQue counts them until then); the rest is not counted as sent.
  // Without the access right: ERROR_ACCESS_DENIED; on an overlapped
  // handle: ERROR_INVALID_PARAMETER (it needs a record). Transfers of one direction take turns.
  // With fAbortOnError, a line error (overrun, parity, framing, break, queue overflow) ends the
  // running transfers and fails new ones with ERROR_OPERATION_ABORTED until ClearCommError.
  IoResult Read(void* buffer, DWORD count) final;
  IoResult Write(const void* buffer, DWORD count) final;

  // Overlapped transfers (overlapped handles only; others: ERROR_INVALID_PARAMETER). What can be
  // done without waiting is done at once: ERROR_SUCCESS with *done, the record completed and its
  // event set. Otherwise ERROR_IO_PENDING: the rest continues on the handle's worker, the buffer
  // and the record stay in use until it ends. A second transfer of a direction while one is in
  // flight: ERROR_BUSY, the record untouched. Any other failure completes the record with it.
  DWORD StartRead(void* buffer, DWORD count, OVERLAPPED* record, DWORD* done);
  DWORD StartWrite(const void* buffer, DWORD count, OVERLAPPED* record, DWORD* done);
  // The outcome of an overlapped transfer of this handle: ERROR_IO_INCOMPLETE while it runs
  // (wait: blocks until it ends), else its code with *done. A record that no transfer of this
  // handle knows answers from its own fields; one marked running: ERROR_INVALID_PARAMETER.
  DWORD OverlappedResult(OVERLAPPED* record, bool wait, DWORD* done);

  // The calls of comm.h of the same names; each returns ERROR_SUCCESS or a Win32 code.
  DWORD GetTimeouts(COMMTIMEOUTS* timeouts);
  DWORD SetTimeouts(const COMMTIMEOUTS& timeouts);
  DWORD Purge(DWORD flags);
  DWORD SetupQueues(DWORD in_queue, DWORD out_queue);
  DWORD Properties(COMMPROP* properties);
  DWORD ClearError(DWORD* errors, COMSTAT* stat);
  DWORD GetState(DCB* dcb);
  DWORD SetState(const DCB& dcb);
  DWORD ModemStatus(DWORD* status);
  DWORD SetBreak(bool on);
  DWORD TransmitChar(char byte);

  // Blocks until the device may have news for the handle's owner (bytes waiting, a line error
  // or break noted, a modem-line change on a device that signals them, the device gone or the
  // handle closed), one of the count descriptors is readable, or timeout_ms passes (-1: no
  // limit). Returns the index of the first readable descriptor, count for the device, -1 for
  // the time-out. The device's news are a hint: the caller looks (ClearError, ModemStatus) and
  // may find nothing, and a descriptor may be readable as well when the device is reported.
  int WaitActivity(const int* fds, int count, int timeout_ms);
  // How this device's line changes reach WaitActivity. May change once, from kSignalled to
  // kPolled, when the device turns out not to signal them (WaitActivity returns for the device
  // when it does).
  LineNotice Lines();

  // Ends everything that runs for the handle (see Shutdown).
  void OnClose() final { Shutdown(); }

 protected:
  // Marks the handle closed, lets the backend release its device (Released), wakes blocked
  // transfers, which end with ERROR_OPERATION_ABORTED, and joins the workers. Idempotent. Every
  // backend calls it first in its destructor, so that no worker outlives the backend's members.
  void Shutdown();
  bool Closed() const { return closed_.load(); }

  // ---- What a backend supplies. ----
  // Runs once as each request starts: ERROR_SUCCESS, or the code that refuses it (the device
  // has gone: ERROR_GEN_FAILURE; closed: ERROR_INVALID_HANDLE).
  virtual DWORD Admit(PortCall call) = 0;
  // Moves what can move now without waiting (possibly nothing); an error ends the transfer.
  virtual IoResult ReadAvailable(void* buffer, DWORD count) = 0;
  virtual IoResult WriteAccepted(const void* buffer, DWORD count) = 0;
  // Bytes the device took that have not gone out on the line yet, its transmitter included
  // where the device tells. A write completes only once this is 0; the default: the device sends
  // what it takes at once.
  virtual DWORD Unsent() { return 0; }
  // The device's output queue as it reports it (a driver may round it up); a write hands it no
  // more than OutputBound less this. The default: Unsent.
  virtual DWORD Queued() { return Unsent(); }
  // Blocks until the output queue may have drained or shrunk, WakeDirection(kWrite) is called
  // (kept as for AwaitDevice), or timeout_ms passes (-1: no limit). Spurious returns are allowed.
  virtual void AwaitSent(int timeout_ms) { AwaitDevice(PortDirection::kWrite, timeout_ms); }
  // Blocks until the device may be ready for the direction, WakeDirection is called for it (also
  // before the wait began: the wake is kept until a wait consumes it), or timeout_ms passes (-1:
  // no limit). Spurious returns are allowed; the caller looks again.
  virtual void AwaitDevice(PortDirection direction, int timeout_ms) = 0;
  virtual void WakeDirection(PortDirection direction) = 0;
  // Releases the device when the handle closes (after the closed mark, before the wakes).
  virtual void Released() {}
  // WaitActivity's side of the device: fills up to kMaxActivityFds descriptors (with the events
  // that mean news) and returns how many; each call may start what watches the device. After a
  // poll, ActivitySeen gets them back with their revents, to consume what was an edge. A backend
  // that keeps the defaults tells nothing by itself: its owner looks at it in timed pauses.
  static constexpr int kMaxActivityFds = 2;
  virtual int ActivityFds(pollfd* /*fds*/) { return 0; }
  // Received bytes that the backend holds itself (taken from the device, not yet read): they are
  // news that no descriptor tells of, so WaitActivity returns at once while there are any.
  virtual bool InputHeld() { return false; }
  virtual void ActivitySeen(const pollfd* /*fds*/, int /*count*/) {}
  virtual LineNotice ModemLineNotice() { return LineNotice::kPolled; }
  // Line errors since the last call and the device's queues (cbOutQue without the bytes of a
  // write still held by this handle, which the base adds).
  virtual DWORD QueueStatus(DWORD* errors, COMSTAT* stat) = 0;
  // CE_* flags of line errors that ClearCommError has not reported yet, without clearing them
  // (with fAbortOnError they make transfers fail). The default: none.
  virtual DWORD PendingErrors() { return 0; }
  // The line requests. A backend without one keeps the default: ERROR_NOT_SUPPORTED.
  virtual DWORD ReadState(DCB* dcb);
  virtual DWORD WriteState(const DCB& dcb);
  virtual DWORD ReadModemStatus(DWORD* status);
  virtual DWORD WriteBreak(bool on);
  // Drops queued bytes of the chosen directions.
  virtual DWORD Flush(bool input, bool output);
  virtual DWORD SendPriority(char byte);
  // The queue sizes a SetupComm asked for (already checked against kMaxQueueSize); the default
  // keeps them only for GetCommProperties.
  virtual DWORD ApplyQueueSizes(DWORD in_queue, DWORD out_queue);

 private:
  struct Run;
  struct Lane {
    std::mutex turn;                       // transfers of the direction take turns
    std::atomic<std::uint64_t> aborts{0};  // PurgeComm abort requests so far
    // Held from a transfer's look at `aborts` to the end of its step, and by an abort: no step
    // runs after an abort whose purge then clears the driver's queue.
    std::mutex step;
    std::atomic<DWORD> held{0};  // bytes of the running transfer not yet moved
    PendingIo pending;
  };

  static PortCall TransferCall(PortDirection direction);
  // Sets a run up with the time-outs in force now; aborts: the lane's count at the request.
  void Prepare(Run* run, PortDirection direction, void* buffer, DWORD count, std::uint64_t aborts);
  IoResult Transfer(PortDirection direction, void* buffer, DWORD count);
  DWORD Start(PortDirection direction, void* buffer, DWORD count, OVERLAPPED* record, DWORD* done);
  // Moves bytes until the run ends (its result) or, without may_wait, until it would wait.
  std::optional<IoResult> Advance(Run& run, bool may_wait);
  // How many bytes the device's output queue may hold at the rate in force (kOutputLeadMs).
  DWORD OutputBound();
  // With fAbortOnError in force and a line error not yet cleared: transfers fail.
  bool AbortedByError();
  // Time left of the run's total time-out (-1: none; 0: over).
  static int TotalLeft(const Run& run, std::chrono::steady_clock::time_point now);
  DWORD Access(PortDirection direction) const;
  Lane& LaneOf(PortDirection direction) { return lanes_[static_cast<int>(direction)]; }

  const DWORD access_;
  bool overlapped_ = false;
  std::atomic<bool> closed_{false};
  std::array<Lane, 2> lanes_;
  std::mutex settings_lock_;  // guards the three below
  COMMTIMEOUTS timeouts_{};
  DWORD in_queue_ = kDefaultQueueSize;
  DWORD out_queue_ = kDefaultQueueSize;
};

}  // namespace os
