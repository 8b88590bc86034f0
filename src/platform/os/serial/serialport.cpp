/*
 * Drives a serial handle's transfers and requests on top of a backend's non-blocking hooks.
 * Synchronous and overlapped transfers meet in Advance, a loop that moves what the device can take
 * or give, decides whether the run is over and otherwise waits. Before that a transfer passes the
 * access and admission checks, wins its direction's turn, and has its time-outs and abort count
 * fixed by Prepare. Each direction has its own lane, so a read and a write run side by side. Purge
 * and Shutdown reach a running transfer through the abort count, the closed mark and the backend's
 * wakes.
 */
#include "platform/os/serial/serialport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <vector>

#include "platform/os/core/winerror.h"
#include "platform/os/serial/commdcb.h"

namespace os {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds from now until a point, rounded up, as poll takes them (0 once passed).
int MsUntil(SteadyClock::time_point end, SteadyClock::time_point now) {
  if (end <= now) {
    return 0;
  }
  // Rounding down would turn the last fraction of a millisecond into 0, which Advance takes as a
  // time-out: 0.3 ms left must give 1.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
  // INT_MAX milliseconds is about 24.8 days; Advance works out the rest afresh each round, so a
  // longer wait simply takes several.
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

SteadyClock::time_point After(SteadyClock::time_point start, std::uint64_t ms) {
  // Beyond about 290 years the end may as well be never; keep the sum inside the clock's range.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 53;
  return start + std::chrono::milliseconds(std::min(ms, kLimit));
}

}  // namespace

// One transfer in progress: where it stands and what ends it.
struct SerialPort::Run {
  PortDirection direction = PortDirection::kRead;
  // The caller's buffer, not a copy: it must stay valid until the run ends.
  unsigned char* bytes = nullptr;
  DWORD count = 0;
  // Also the offset in the buffer where the next step goes on.
  DWORD done = 0;
  TransferPlan plan;
  SteadyClock::time_point start;
  // Base of the interval time-out, which counts only once done is above 0.
  SteadyClock::time_point last_byte;
  std::uint64_t aborts = 0;  // the lane's abort count when the transfer began
};

void SerialPort::Prepare(Run* run, PortDirection direction, void* buffer, DWORD count,
                         std::uint64_t aborts) {
  COMMTIMEOUTS timeouts;
  {
    // Copied under the lock so that a SetTimeouts on another thread cannot leave a mix of old and
    // new values. The run then keeps its own plan, and later changes touch only transfers prepared
    // after them.
    std::lock_guard<std::mutex> guard(settings_lock_);
    timeouts = timeouts_;
  }
  run->direction = direction;
  run->bytes = static_cast<unsigned char*>(buffer);
  run->count = count;
  run->plan =
      direction == PortDirection::kRead ? ReadPlan(timeouts, count) : WritePlan(timeouts, count);
  // The clock starts once the transfer has its turn, so time spent queued behind another transfer
  // does not count against the time-outs.
  run->start = run->last_byte = SteadyClock::now();
  run->aborts = aborts;
}

PortCall SerialPort::TransferCall(PortDirection direction) {
  return direction == PortDirection::kRead ? PortCall::kRead : PortCall::kWrite;
}

DWORD SerialPort::Access(PortDirection direction) const {
  const DWORD right = direction == PortDirection::kRead ? GENERIC_READ : GENERIC_WRITE;
  // A handle opened with GENERIC_READ alone can read, but a write or a TransmitChar on it ends
  // here.
  return (access_ & right) != 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

IoResult SerialPort::Read(void* buffer, DWORD count) {
  return Transfer(PortDirection::kRead, buffer, count);
}

IoResult SerialPort::Write(const void* buffer, DWORD count) {
  // The bytes are only ever read from: the run's pointer is shared with reads.
  return Transfer(PortDirection::kWrite, const_cast<void*>(buffer), count);
}

// Access and the kind of handle are checked before the turn, as neither changes once the handle is
// in use. Admit and the line errors are checked after it, since both can change while another
// transfer holds the lane.
IoResult SerialPort::Transfer(PortDirection direction, void* buffer, DWORD count) {
  if (const DWORD denied = Access(direction); denied != ERROR_SUCCESS) {
    return {0, denied};
  }
  if (overlapped_) {
    return {0, ERROR_INVALID_PARAMETER};
  }
  Lane& lane = LaneOf(direction);
  // Counted before the turn: a purge while this transfer waits for its turn aborts it too.
  const std::uint64_t aborts = lane.aborts.load();
  std::lock_guard<std::mutex> turn(lane.turn);
  if (const DWORD refused = Admit(TransferCall(direction)); refused != ERROR_SUCCESS) {
    return {0, refused};
  }
  if (AbortedByError()) {
    return {0, ERROR_OPERATION_ABORTED};
  }
  Run run;
  Prepare(&run, direction, buffer, count, aborts);
  // With may_wait set, Advance leaves only through its finish helper, so the optional holds a
  // value here.
  return *Advance(run, true);
}

// Looks at the errors without clearing them, so both directions see the same one. A backend whose
// ReadState fails never aborts transfers this way.
bool SerialPort::AbortedByError() {
  constexpr DWORD kLineErrors = CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK;
  DCB dcb{};
  if (ReadState(&dcb) != ERROR_SUCCESS || dcb.fAbortOnError == 0) {
    return false;
  }
  return (PendingErrors() & kLineErrors) != 0;
}

int SerialPort::TotalLeft(const Run& run, SteadyClock::time_point now) {
  return run.plan.total_ms ? MsUntil(After(run.start, *run.plan.total_ms), now) : -1;
}

DWORD SerialPort::OutputBound() {
  DCB dcb{};
  const DWORD baud = ReadState(&dcb) == ERROR_SUCCESS ? dcb.BaudRate : 0;
  // About ten bits a character: start, eight data bits, stop.
  const std::uint64_t line = std::uint64_t{baud} * kOutputLeadMs / 10 / 1000;
  // At 115200 baud the line sends 230 bytes in 20 ms, and that is the bound. At 9600 it sends 19,
  // raised to 64; a rate of 0, used when the state cannot be read, gives 64 as well.
  return static_cast<DWORD>(std::clamp<std::uint64_t>(line, kMinOutputLead, kDefaultQueueSize));
}

// The caller must hold the lane's turn. All progress is kept in the run, so a run that came back
// with no result can be continued by a second call, as Start does through the worker.
std::optional<IoResult> SerialPort::Advance(Run& run, bool may_wait) {
  Lane& lane = LaneOf(run.direction);
  const bool writing = run.direction == PortDirection::kWrite;
  // ClearError adds the write lane's figure to cbOutQue. A resumed run starts from what is left,
  // not from the full count.
  lane.held.store(run.count - run.done);
  // Each way out with a result resets the held figure; otherwise ClearError would go on counting
  // bytes of a write that has ended.
  const auto finish = [&](DWORD error) -> std::optional<IoResult> {
    lane.held.store(0);
    return IoResult{run.done, error};
  };
  for (;;) {
    std::unique_lock<std::mutex> stepping(lane.step);
    if (closed_.load()) {
      return finish(ERROR_OPERATION_ABORTED);
    }
    // Compared with the count noted at the request: a run that noted 3 ends once the lane reads 4,
    // even if the purge came before this loop began. Bytes moved until then are still reported.
    if (lane.aborts.load() != run.aborts || AbortedByError()) {
      return finish(ERROR_OPERATION_ABORTED);
    }
    // A write whose bytes were all handed over must not end here, as it still waits for Unsent to
    // reach 0.
    if (run.count == 0 || (!writing && run.done == run.count)) {
      return finish(ERROR_SUCCESS);  // an empty write waits for nothing
    }
    // Bytes handed to the device are never taken back (a driver cannot say exactly which of them
    // went out): a write hands it only what keeps its output queue within the line's lead.
    bool queue_full = false;
    if (run.done < run.count) {
      DWORD offer = run.count - run.done;
      if (writing) {
        const DWORD bound = OutputBound();
        const DWORD queued = Queued();
        // The comparison keeps the unsigned subtraction from wrapping. With a bound of 230 and 200
        // bytes queued, 30 are offered; with 240 queued, none, and the round waits for the queue
        // to shrink.
        offer = std::min(offer, bound > queued ? bound - queued : 0);
        queue_full = offer == 0;
      }
      const IoResult step = offer == 0 ? IoResult{}
                            : writing  ? WriteAccepted(run.bytes + run.done, offer)
                                       : ReadAvailable(run.bytes + run.done, offer);
      // Progress is recorded before the error is looked at, so a step that moved bytes and then
      // failed still reports them.
      if (step.bytes > 0) {
        run.done += step.bytes;
        run.last_byte = SteadyClock::now();
        lane.held.store(run.count - run.done);
      }
      if (step.error != ERROR_SUCCESS) {
        return finish(step.error);
      }
      // With any_bytes_end, a read of 100 bytes that finds 7 returns those 7 at once.
      if (!writing && (run.done == run.count || (run.plan.any_bytes_end && run.done > 0))) {
        return finish(ERROR_SUCCESS);
      }
      // After a partial acceptance the device has no more room for now, and going round again
      // without a wait would only spin.
      if (writing && offer > 0 && step.bytes == offer && run.done < run.count) {
        continue;  // the device took all it was offered: offer the next part at once
      }
    }
    // A write is done once the device took every byte and sent them on.
    const bool all_taken = run.done == run.count;
    if (writing && all_taken && Unsent() == 0) {
      return finish(ERROR_SUCCESS);
    }
    // Released before any wait: a sleeping transfer that kept it would block Purge from raising
    // the abort count.
    stepping.unlock();
    const SteadyClock::time_point now = SteadyClock::now();
    int wait = TotalLeft(run, now);
    // The gap between bytes is timed only after the first byte; until then just the total time-out
    // runs. The shorter one wins: 500 ms of total and 50 ms of interval left give a wait of 50 ms.
    if (!writing && run.plan.interval_ms && run.done > 0) {
      const int interval = MsUntil(After(run.last_byte, *run.plan.interval_ms), now);
      wait = wait < 0 ? interval : std::min(wait, interval);
    }
    // Tested after the step, so a read whose time is already up still gets the bytes that were
    // ready.
    if (wait == 0) {
      // A time-out ends the transfer with what moved: for a write, what the device took (the
      // bytes still in its queue go out all the same, within the lead).
      return finish(ERROR_SUCCESS);
    }
    if (!may_wait) {
      return std::nullopt;
    }
    // With nothing to offer, a device ready for more bytes is no news, so the write waits for the
    // output queue to drain instead.
    if (writing && (all_taken || queue_full)) {
      AwaitSent(wait);
    } else {
      AwaitDevice(run.direction, wait);
    }
  }
}

DWORD SerialPort::StartRead(void* buffer, DWORD count, OVERLAPPED* record, DWORD* done) {
  return Start(PortDirection::kRead, buffer, count, record, done);
}

DWORD SerialPort::StartWrite(const void* buffer, DWORD count, OVERLAPPED* record, DWORD* done) {
  return Start(PortDirection::kWrite, const_cast<void*>(buffer), count, record, done);
}

// Tries the transfer on the caller's thread first and gives the worker only what would have to
// wait. The refusals up to the claim leave the record alone; once BeginOverlapped has run, each
// path must complete it or hand it to the worker.
DWORD SerialPort::Start(PortDirection direction, void* buffer, DWORD count, OVERLAPPED* record,
                        DWORD* done) {
  *done = 0;
  if (!overlapped_) {
    return ERROR_INVALID_PARAMETER;
  }
  if (const DWORD denied = Access(direction); denied != ERROR_SUCCESS) {
    return denied;
  }
  Lane& lane = LaneOf(direction);
  if (!lane.pending.Claim()) {
    return ERROR_BUSY;
  }
  BeginOverlapped(record);
  const std::uint64_t aborts = lane.aborts.load();
  // Shared with the worker's job, which goes on using it after this call has returned.
  auto run = std::make_shared<Run>();
  std::optional<IoResult> now;
  {
    // The block gives the turn back before the worker starts, because its job takes the same lock.
    std::lock_guard<std::mutex> turn(lane.turn);
    if (const DWORD refused = Admit(TransferCall(direction)); refused != ERROR_SUCCESS) {
      now = IoResult{0, refused};
    } else if (AbortedByError()) {
      now = IoResult{0, ERROR_OPERATION_ABORTED};
    } else {
      Prepare(run.get(), direction, buffer, count, aborts);
      now = Advance(*run, false);
    }
  }
  if (now) {
    // The lane is freed before the record shows completion, so an owner that wakes on it can start
    // the next transfer without getting ERROR_BUSY.
    lane.pending.Unclaim();
    CompleteOverlapped(record, *now);
    *done = now->bytes;
    return now->error;
  }
  // The job continues the same run, so the bytes moved, the start time and the abort count carry
  // over, and a purge between the two passes still ends it. The captured pointers hold because
  // Shutdown stops the workers before the port goes.
  lane.pending.Start(record, [this, run, &lane] {
    std::lock_guard<std::mutex> turn(lane.turn);
    return *Advance(*run, true);
  });
  return ERROR_IO_PENDING;
}

DWORD SerialPort::OverlappedResult(OVERLAPPED* record, bool wait, DWORD* done) {
  *done = 0;
  // The record does not tell its direction, so each lane is asked in turn.
  for (Lane& lane : lanes_) {
    IoResult result;
    switch (lane.pending.Collect(record, wait, &result)) {
      case PendingIo::State::kRunning:
        return ERROR_IO_INCOMPLETE;
      case PendingIo::State::kDone:
        *done = result.bytes;
        return result.error;
      case PendingIo::State::kNotMine:
        break;
    }
  }
  // A transfer that completed at once, or a record that never went through this handle.
  if (record->Internal == STATUS_PENDING) {
    // No lane runs this record, so nothing here would ever finish it and a wait could not end.
    return ERROR_INVALID_PARAMETER;
  }
  *done = static_cast<DWORD>(record->InternalHigh);
  return static_cast<DWORD>(record->Internal);
}

DWORD SerialPort::GetTimeouts(COMMTIMEOUTS* timeouts) {
  if (const DWORD refused = Admit(PortCall::kTimeouts); refused != ERROR_SUCCESS) {
    return refused;
  }
  std::lock_guard<std::mutex> guard(settings_lock_);
  *timeouts = timeouts_;
  return ERROR_SUCCESS;
}

DWORD SerialPort::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  if (const DWORD refused = Admit(PortCall::kTimeouts); refused != ERROR_SUCCESS) {
    return refused;
  }
  // A refused set leaves the previous time-outs in force.
  if (const DWORD invalid = ValidateTimeouts(timeouts); invalid != ERROR_SUCCESS) {
    return invalid;
  }
  std::lock_guard<std::mutex> guard(settings_lock_);
  timeouts_ = timeouts;
  return ERROR_SUCCESS;
}

DWORD SerialPort::Purge(DWORD flags) {
  constexpr DWORD kAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
  // Refused before anything is aborted, so a bad call has no partial effect.
  if (flags == 0 || (flags & ~kAll) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  if (const DWORD refused = Admit(PortCall::kPurge); refused != ERROR_SUCCESS) {
    return refused;
  }
  for (auto [flag, direction] : {std::pair{PURGE_TXABORT, PortDirection::kWrite},
                                 std::pair{PURGE_RXABORT, PortDirection::kRead}}) {
    if ((flags & flag) != 0) {
      {
        // A step under way ends first: on a real line the writer would otherwise refill the
        // driver's queue right after the clear below (seen on the 8250 driver).
        std::lock_guard<std::mutex> stepping(LaneOf(direction).step);
        // The count only grows. One purge therefore ends the running transfer and those waiting
        // for their turn, but not the ones requested afterwards.
        LaneOf(direction).aborts.fetch_add(1);
      }
      // Must follow the new count: a transfer woken earlier could find nothing changed and go back
      // to sleep.
      WakeDirection(direction);
    }
  }
  const bool input = (flags & PURGE_RXCLEAR) != 0;
  const bool output = (flags & PURGE_TXCLEAR) != 0;
  // Clearing comes after the aborts, so no running transfer refills the queue. An abort alone
  // leaves queued bytes in place and works even on a backend without Flush.
  return input || output ? Flush(input, output) : ERROR_SUCCESS;
}

DWORD SerialPort::SetupQueues(DWORD in_queue, DWORD out_queue) {
  if (const DWORD refused = Admit(PortCall::kSetupComm); refused != ERROR_SUCCESS) {
    return refused;
  }
  if (in_queue > kMaxQueueSize || out_queue > kMaxQueueSize) {
    return ERROR_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> guard(settings_lock_);
  // 0 keeps the size a direction has.
  const DWORD in = in_queue != 0 ? in_queue : in_queue_;
  // On a fresh handle, sizes of 0 and 8192 keep 4096 for input and set 8192 for output.
  const DWORD out = out_queue != 0 ? out_queue : out_queue_;
  // Stored only if the backend agrees, so Properties does not report refused sizes. The settings
  // lock is held during the call and is not recursive: an override must not call Properties or the
  // time-out requests.
  if (const DWORD error = ApplyQueueSizes(in, out); error != ERROR_SUCCESS) {
    return error;
  }
  in_queue_ = in;
  out_queue_ = out;
  return ERROR_SUCCESS;
}

DWORD SerialPort::Properties(COMMPROP* properties) {
  if (const DWORD refused = Admit(PortCall::kProperties); refused != ERROR_SUCCESS) {
    return refused;
  }
  // Zeroed so that fields not set below read as 0 rather than as stray memory.
  COMMPROP p{};
  p.wPacketLength = sizeof(COMMPROP);
  p.wPacketVersion = 2;
  p.dwServiceMask = SP_SERIALCOMM;
  p.dwMaxTxQueue = kMaxQueueSize;
  p.dwMaxRxQueue = kMaxQueueSize;
  p.dwMaxBaud = BAUD_USER;
  p.dwProvSubType = PST_RS232;
  // What the line settings of both backends carry out (the event character is kept, not
  // carried out, so special characters are not offered).
  p.dwProvCapabilities = PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD | PCF_PARITY_CHECK | PCF_XONXOFF |
                         PCF_SETXCHAR | PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS;
  p.dwSettableParams =
      SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK | SP_RLSD;
  p.dwSettableBaud = BAUD_075 | BAUD_110 | BAUD_134_5 | BAUD_150 | BAUD_300 | BAUD_600 | BAUD_1200 |
                     BAUD_1800 | BAUD_2400 | BAUD_4800 | BAUD_7200 | BAUD_9600 | BAUD_14400 |
                     BAUD_19200 | BAUD_38400 | BAUD_56K | BAUD_128K | BAUD_115200 | BAUD_57600 |
                     BAUD_USER;
  p.wSettableData = DATABITS_5 | DATABITS_6 | DATABITS_7 | DATABITS_8;
  p.wSettableStopParity = STOPBITS_10 | STOPBITS_15 | STOPBITS_20 | PARITY_NONE | PARITY_ODD |
                          PARITY_EVEN | PARITY_MARK | PARITY_SPACE;
  {
    // The lock SetupQueues stores under, so the two sizes belong to the same request.
    std::lock_guard<std::mutex> guard(settings_lock_);
    p.dwCurrentTxQueue = out_queue_;
    p.dwCurrentRxQueue = in_queue_;
  }
  *properties = p;
  return ERROR_SUCCESS;
}

DWORD SerialPort::ClearError(DWORD* errors, COMSTAT* stat) {
  if (const DWORD refused = Admit(PortCall::kClearError); refused != ERROR_SUCCESS) {
    return refused;
  }
  DWORD flags = 0;
  COMSTAT status{};
  // Asked for both parts even if the caller passes null for one: fetching the errors is what lets
  // transfers run again under fAbortOnError.
  if (const DWORD error = QueueStatus(&flags, &status); error != ERROR_SUCCESS) {
    return error;
  }
  // A write of 1000 bytes with 230 handed over, 100 of them still queued, shows 870: 770 held here
  // and 100 in the device.
  status.cbOutQue += LaneOf(PortDirection::kWrite).held.load();
  if (errors != nullptr) {
    *errors = flags;
  }
  if (stat != nullptr) {
    *stat = status;
  }
  return ERROR_SUCCESS;
}

// Running transfers call ReadState directly, so Admit is asked only for the owner's own requests.
DWORD SerialPort::GetState(DCB* dcb) {
  const DWORD refused = Admit(PortCall::kGetState);
  return refused != ERROR_SUCCESS ? refused : ReadState(dcb);
}

DWORD SerialPort::SetState(const DCB& dcb) {
  if (const DWORD refused = Admit(PortCall::kSetState); refused != ERROR_SUCCESS) {
    return refused;
  }
  // The backend sees only settings that passed this check.
  const DWORD invalid = ValidateDcb(dcb);
  return invalid != ERROR_SUCCESS ? invalid : WriteState(dcb);
}

DWORD SerialPort::ModemStatus(DWORD* status) {
  const DWORD refused = Admit(PortCall::kModemStatus);
  return refused != ERROR_SUCCESS ? refused : ReadModemStatus(status);
}

DWORD SerialPort::SetBreak(bool on) {
  const DWORD refused = Admit(PortCall::kBreak);
  return refused != ERROR_SUCCESS ? refused : WriteBreak(on);
}

DWORD SerialPort::TransmitChar(char byte) {
  if (const DWORD denied = Access(PortDirection::kWrite); denied != ERROR_SUCCESS) {
    return denied;
  }
  const DWORD refused = Admit(PortCall::kTransmitChar);
  // Takes neither the turn nor the step lock of the write lane, so it does not wait for a write in
  // progress.
  return refused != ERROR_SUCCESS ? refused : SendPriority(byte);
}

// Keeping this default also turns off aborting on line errors and holds writes to the minimum
// lead, as AbortedByError and OutputBound both build on it.
DWORD SerialPort::ReadState(DCB* /*dcb*/) {
  return ERROR_NOT_SUPPORTED;
}
DWORD SerialPort::WriteState(const DCB& /*dcb*/) {
  return ERROR_NOT_SUPPORTED;
}
DWORD SerialPort::ReadModemStatus(DWORD* /*status*/) {
  return ERROR_NOT_SUPPORTED;
}
DWORD SerialPort::WriteBreak(bool /*on*/) {
  return ERROR_NOT_SUPPORTED;
}
DWORD SerialPort::Flush(bool /*input*/, bool /*output*/) {
  return ERROR_NOT_SUPPORTED;
}
DWORD SerialPort::SendPriority(char /*byte*/) {
  return ERROR_NOT_SUPPORTED;
}
// Succeeds, unlike the defaults above, so that SetupQueues goes on to store the sizes.
DWORD SerialPort::ApplyQueueSizes(DWORD /*in_queue*/, DWORD /*out_queue*/) {
  return ERROR_SUCCESS;
}

int SerialPort::WaitActivity(const int* fds, int count, int timeout_ms) {
  if (closed_.load() || InputHeld()) {
    return count;
  }
  const auto callers = static_cast<std::size_t>(count);
  // The device's descriptors come first and the caller's follow directly. With one of its own and
  // two of the caller's, entries 0 to 2 are polled and the spare one is left out.
  std::vector<pollfd> polled(kMaxActivityFds + callers);
  const auto own = static_cast<std::size_t>(ActivityFds(polled.data()));
  for (std::size_t i = 0; i < callers; ++i) {
    polled[own + i] = {fds[i], POLLIN, 0};
  }
  const int ready = ::poll(polled.data(), own + callers, timeout_ms);
  if (ready == 0) {
    return -1;
  }
  if (ready < 0) {
    return count;  // interrupted (or failed): the caller looks at the device, then waits anew
  }
  ActivitySeen(polled.data(), static_cast<int>(own));
  for (std::size_t i = 0; i < callers; ++i) {
    // Any event counts, also POLLHUP and POLLERR, which poll reports unasked. Among several ready
    // descriptors the lowest index wins.
    if (polled[own + i].revents != 0) {
      return static_cast<int>(i);
    }
  }
  return count;
}

LineNotice SerialPort::Lines() {
  // After closing, the backend is not asked, as it may have released its device.
  return closed_.load() ? LineNotice::kPolled : ModemLineNotice();
}

void SerialPort::Shutdown() {
  // The exchange lets only the first call do the work, so the destructor's call after OnClose does
  // nothing.
  if (closed_.exchange(true)) {
    return;
  }
  Released();
  // The closed mark is already set, so a woken transfer finds it on its next round and ends.
  WakeDirection(PortDirection::kRead);
  WakeDirection(PortDirection::kWrite);
  for (Lane& lane : lanes_) {
    // Comes after the wakes, since a worker still asleep in an unlimited wait could not be joined.
    lane.pending.Stop();
  }
}

}  // namespace os
