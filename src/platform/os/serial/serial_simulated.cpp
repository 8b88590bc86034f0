/*
 * Simulates a serial device in memory, so that code written against SerialPort runs without
 * hardware while a test plays the far end. A SimulatedSerialDevice keeps the line's state (queues,
 * settings, planned failures, counters) under one lock, and each successful Open hands out a
 * SimulatedSerialPort that works on that shared state for one session. Bytes fed in pass through
 * Arrive into input_ and leave by ReadAvailable; bytes written go to output_, from where Transmit
 * moves them to written_ for TakeWritten. Blocked transfers wait on the condition variable
 * changed_, while owners that poll are woken through the eventfd attention_. A device must be
 * owned by a shared_ptr before it can be opened, and a registry finds devices by port number.
 */
#include "platform/os/serial/serial_simulated.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <iterator>

#include "platform/os/core/clock.h"
#include "platform/os/core/handleregistry.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/commdcb.h"
#include "platform/os/serial/refusedports.h"

namespace os {

namespace {

SimulatedCall SimulatedCallOf(PortCall call) {
  switch (call) {
    case PortCall::kRead:
      return SimulatedCall::kRead;
    case PortCall::kWrite:
      return SimulatedCall::kWrite;
    case PortCall::kGetState:
      return SimulatedCall::kGetState;
    case PortCall::kSetState:
      return SimulatedCall::kSetState;
    case PortCall::kClearError:
      return SimulatedCall::kClearError;
    case PortCall::kModemStatus:
      return SimulatedCall::kModemStatus;
    case PortCall::kBreak:
      return SimulatedCall::kBreak;
    case PortCall::kPurge:
      return SimulatedCall::kPurge;
    case PortCall::kSetupComm:
      return SimulatedCall::kSetupComm;
    case PortCall::kProperties:
      return SimulatedCall::kProperties;
    case PortCall::kTimeouts:
      return SimulatedCall::kTimeouts;
    case PortCall::kTransmitChar:
      return SimulatedCall::kTransmitChar;
  }
  // The switch has no default label, so a compiler that checks enum switches can point out a
  // PortCall value without a case. Such a value would be counted and failed as an open.
  return SimulatedCall::kOpen;
}

}  // namespace

// The object behind a handle to a simulated device; valid for the one open that made it.
class SimulatedSerialPort : public SerialPort {
 public:
  // Runs inside SimulatedSerialDevice::Open, which already holds the device lock, so it must not
  // take that lock: std::mutex is not recursive. The two numbers are the device's counters at the
  // open, and Valid compares them later.
  SimulatedSerialPort(DWORD access, std::shared_ptr<SimulatedSerialDevice> device,
                      std::uint64_t session, std::uint64_t plugged)
      : SerialPort(access), device_(std::move(device)), session_(session), plugged_(plugged) {}

  // Shutdown has to run here: once this destructor has ended, virtual calls from the base no
  // longer reach the overrides of this class.
  ~SimulatedSerialPort() override { Shutdown(); }

  int Fd() const override { return -1; }  // the device lives in this process only

 protected:
  void Released() override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    closed_ = true;
    // The device is freed only by the session that holds it. If handle 1 were released again after
    // a second open, session_ would be 2 and the newer handle would stay open.
    if (device_->open_ && device_->session_ == session_) {
      device_->open_ = false;
      device_->break_on_ = false;
    }
    device_->changed_.notify_all();
    device_->Attention();
  }

  int ActivityFds(pollfd* fds) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    device_->MoveDueInput();
    // What is there already is news at once; bytes still to come on the clock are looked for
    // pass by pass, as a polling owner would.
    if (!device_->input_.empty() || device_->raised_errors_ != 0 || device_->unplugged_ ||
        !device_->scheduled_.empty() || Valid() != ERROR_SUCCESS) {
      // ActivitySeen empties the eventfd even when bytes or errors stay behind, so it is raised
      // again here; otherwise a poll could sleep on news that is still waiting.
      device_->Attention();
    }
    fds[0] = {device_->attention_.Get(), POLLIN, 0};
    return 1;
  }

  void ActivitySeen(const pollfd* fds, int count) override {
    if (count > 0 && fds[0].revents != 0) {
      std::uint64_t taken = 0;
      // One read sets the eventfd's counter back to zero, however many Attention calls raised it.
      [[maybe_unused]] const ssize_t n = ::read(fds[0].fd, &taken, sizeof taken);
    }
  }

  // SetModemStatus raises attention_, so line changes arrive on the same descriptor as bytes and
  // errors.
  LineNotice ModemLineNotice() override { return LineNotice::kSignalled; }

  DWORD Admit(PortCall call) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    // Counted before the checks, so Calls includes the calls that are then refused.
    ++device_->calls_[SimulatedCallOf(call)];
    const DWORD error = Valid();
    // A planned failure is used up only by a handle that is still valid; a stale one gets its own
    // error and leaves the plan untouched.
    return error != ERROR_SUCCESS ? error : device_->TakeFailure(SimulatedCallOf(call));
  }

  // With nothing queued this answers 0 bytes and success at once; waiting is the work of
  // AwaitDevice.
  IoResult ReadAvailable(void* buffer, DWORD count) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    if (const DWORD error = Valid(); error != ERROR_SUCCESS) {
      return {0, error};
    }
    device_->MoveDueInput();
    auto& input = device_->input_;
    const std::size_t take =
        device_->BeforeBreak(SimulatedCall::kRead, std::min<std::size_t>(count, input.size()));
    std::copy_n(input.begin(), take, static_cast<char*>(buffer));
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(take));
    device_->ApplyInputFlow();
    // Bytes and an error can come back together: with a break planned after 5 bytes and 8 waiting,
    // a large read gets 5 bytes and the error code in one result.
    return {static_cast<DWORD>(take), device_->CountMoved(SimulatedCall::kRead, take)};
  }

  IoResult WriteAccepted(const void* buffer, DWORD count) override {
    SimulatedSerialDevice::Responder responder;
    std::string_view taken;
    DWORD broken = ERROR_SUCCESS;
    {
      std::lock_guard<std::mutex> guard(device_->lock_);
      if (const DWORD error = Valid(); error != ERROR_SUCCESS) {
        return {0, error};
      }
      const std::size_t room = std::min<std::size_t>(count, WriteRoom());
      // A view of the caller's buffer, not of output_, so it still holds after the lock is
      // released and Transmit has emptied the queue.
      taken = std::string_view(static_cast<const char*>(buffer),
                               device_->BeforeBreak(SimulatedCall::kWrite, room));
      device_->output_.append(taken);
      device_->Transmit();
      // The capacity is a budget that writes use up: with 10 set, a write of 8 leaves 2, the next
      // is cut to 2, and then nothing is accepted until SetWriteCapacity is called again. The
      // unlimited value is never reduced.
      if (device_->write_capacity_ != SimulatedSerialDevice::kUnlimited) {
        device_->write_capacity_ -= taken.size();
      }
      broken = device_->CountMoved(SimulatedCall::kWrite, taken.size());
      // Copied under the lock and called after it is released, because a responder that answers
      // with Feed takes the same lock and would otherwise deadlock.
      responder = device_->responder_;
    }
    // The responder is the test's code: it runs without the device lock, on the writer's thread.
    if (responder && !taken.empty()) {
      responder(*device_, taken);
    }
    return {static_cast<DWORD>(taken.size()), broken};
  }

  DWORD Unsent() override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    return device_->ReportedQueue();
  }

  void AwaitSent(int timeout_ms) override {
    std::unique_lock<std::mutex> guard(device_->lock_);
    // Besides an empty queue, a wake, a handle that is no longer valid, or a line error under
    // fAbortOnError ends the wait; the caller has to look again at what happened.
    const auto ready = [&] {
      return wake_write_ || Valid() != ERROR_SUCCESS || device_->output_.empty() ||
             (device_->raised_errors_ != 0 && device_->dcb_.fAbortOnError != 0);
    };
    // The lock is held from here until the wait itself gives it up, so another thread that sees
    // WaitingWrites above 0 knows that a writer is really blocked.
    ++device_->waiting_writes_;
    if (timeout_ms < 0) {
      device_->changed_.wait(guard, ready);
    } else {
      device_->changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), ready);
    }
    --device_->waiting_writes_;
    // A wake is kept in the flag until a wait ends, so one that came before the wait started is
    // not lost. It is cleared whatever ended the wait.
    wake_write_ = false;
  }

  void AwaitDevice(PortDirection direction, int timeout_ms) override {
    const bool reading = direction == PortDirection::kRead;
    bool& woken = reading ? wake_read_ : wake_write_;
    std::unique_lock<std::mutex> guard(device_->lock_);
    const auto ready = [&] {
      if (woken || Valid() != ERROR_SUCCESS ||
          (device_->raised_errors_ != 0 && device_->dcb_.fAbortOnError != 0)) {
        return true;
      }
      if (reading) {
        device_->MoveDueInput();
        return !device_->input_.empty();
      }
      return WriteRoom() > 0;
    };
    int& waiting = reading ? device_->waiting_reads_ : device_->waiting_writes_;
    ++waiting;
    // Only used when timeout_ms is 0 or more; a negative timeout waits without limit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
      // Bytes scheduled on the (possibly virtual) clock are looked for every 20 ms.
      auto until = device_->scheduled_.empty()
                       ? std::chrono::steady_clock::time_point::max()
                       : std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      // Cuts the last look short: with scheduled bytes and a timeout of 50 ms, the looks come at
      // about 20, 40 and 50 ms.
      if (timeout_ms >= 0) {
        until = std::min(until, end);
      }
      if (until == std::chrono::steady_clock::time_point::max()) {
        // Without a deadline or scheduled bytes only a notification can end the wait. FeedAfter
        // sends one, so the loop comes round and starts its timed looks.
        device_->changed_.wait(guard);
      } else if (device_->changed_.wait_until(guard, until) == std::cv_status::timeout &&
                 timeout_ms >= 0 && std::chrono::steady_clock::now() >= end) {
        break;
      }
    }
    --waiting;
    woken = false;
  }

  void WakeDirection(PortDirection direction) override {
    // The flag is set under the lock that the waits hold while they test it, so the wake cannot
    // fall between their test and their sleep.
    std::lock_guard<std::mutex> guard(device_->lock_);
    (direction == PortDirection::kRead ? wake_read_ : wake_write_) = true;
    device_->changed_.notify_all();
  }

  DWORD QueueStatus(DWORD* errors, COMSTAT* stat) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    if (const DWORD error = Valid(); error != ERROR_SUCCESS) {
      return error;
    }
    // Comes before the errors are read, since bytes arriving now can overflow the queue and raise
    // CE_RXOVER, which then shows in this same answer.
    device_->MoveDueInput();
    *errors = device_->raised_errors_;
    // Reporting the errors clears them, as ClearCommError does; PendingErrors looks at them
    // without clearing.
    device_->raised_errors_ = 0;
    stat->cbInQue = static_cast<DWORD>(device_->input_.size());
    stat->cbOutQue = device_->ReportedQueue();
    stat->fXoffHold = device_->xoff_hold_ ? 1 : 0;
    stat->fCtsHold = device_->CtsHold() ? 1 : 0;
    stat->fDsrHold = device_->DsrHold() ? 1 : 0;
    stat->fXoffSent = device_->XoffSentHold() ? 1 : 0;
    return ERROR_SUCCESS;
  }

  DWORD PendingErrors() override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    return device_->raised_errors_;
  }

  DWORD ReadState(DCB* dcb) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    *dcb = device_->dcb_;
    return ERROR_SUCCESS;
  }

  DWORD WriteState(const DCB& dcb) override {
    std::function<bool(const DCB&)> refuse;
    std::function<DWORD(DWORD)> round_rates;
    {
      std::lock_guard<std::mutex> guard(device_->lock_);
      refuse = device_->refuse_;
      round_rates = device_->round_rates_;
    }
    // The rules are the test's code: they run without the device lock.
    DCB kept = dcb;
    // Without a rounding rule the device runs at exactly the rate asked for.
    const DWORD actual = round_rates ? round_rates(dcb.BaudRate) : dcb.BaudRate;
    if ((refuse && refuse(dcb)) ||
        CheckRateInForce(dcb.BaudRate, actual, &kept.BaudRate) != ERROR_SUCCESS) {
      return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(device_->lock_);
    // Checked only now because the lock was free while the rules ran: the handle may have been
    // closed or the device unplugged meanwhile, and then the settings must stay as they were.
    const DWORD error = Valid();
    if (error == ERROR_SUCCESS) {
      device_->dcb_ = kept;
      device_->ApplyInputFlow();  // new limits or flow settings apply to what is held now
    }
    return error;
  }

  DWORD ReadModemStatus(DWORD* status) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    *status = device_->modem_status_;
    return ERROR_SUCCESS;
  }

  DWORD WriteBreak(bool on) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    // Counts the changes from off to on, so the calls on, on, off, on make two breaks.
    if (on && !device_->break_on_) {
      ++device_->breaks_sent_;
    }
    device_->break_on_ = on;
    return ERROR_SUCCESS;
  }

  DWORD Flush(bool input, bool output) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    if (input) {
      // Bytes already due count as arrived and are dropped with the rest; those due later stay
      // scheduled.
      device_->MoveDueInput();
      device_->input_.clear();
      device_->ApplyInputFlow();
    }
    if (output) {
      // Only unsent bytes go. What Transmit has moved to written_ has left the port and stays for
      // TakeWritten.
      device_->output_.clear();
      device_->changed_.notify_all();
    }
    return ERROR_SUCCESS;
  }

  DWORD SendPriority(char byte) override {
    SimulatedSerialDevice::Responder responder;
    {
      std::lock_guard<std::mutex> guard(device_->lock_);
      // Goes straight to written_, past output_, the holds and both capacities, so it overtakes
      // queued bytes even while output is stopped.
      device_->written_.push_back(byte);
      responder = device_->responder_;
    }
    if (responder) {
      responder(*device_, std::string_view(&byte, 1));
    }
    return ERROR_SUCCESS;
  }

  DWORD ApplyQueueSizes(DWORD in_queue, DWORD /*out_queue*/) override {
    std::lock_guard<std::mutex> guard(device_->lock_);
    // A smaller queue drops nothing already held: with 100 bytes held and a new size of 64, Arrive
    // finds no room until reads bring the queue below 64.
    device_->input_capacity_ = in_queue;
    device_->ApplyInputFlow();
    return ERROR_SUCCESS;
  }

 private:
  // Callers hold the device lock.
  DWORD Valid() const {
    // Tested first, so a closed handle reports itself as invalid even when the device has gone
    // too.
    if (closed_) {
      return ERROR_INVALID_HANDLE;
    }
    // A handle from before a re-plug stays on the device that went, as a hung-up tty does.
    if (device_->unplugged_ || device_->plugged_ != plugged_) {
      return ERROR_GEN_FAILURE;
    }
    if (device_->session_ != session_) {
      return ERROR_INVALID_HANDLE;
    }
    return ERROR_SUCCESS;
  }
  // How many bytes a write may hand over now: none while any kind of flow control holds output,
  // else what is left of the write capacity. Callers hold the device lock.
  std::size_t WriteRoom() const {
    return device_->xoff_hold_ || device_->XoffSentHold() || device_->CtsHold() ||
                   device_->DsrHold()
               ? 0
               : device_->write_capacity_;
  }

  // Shared ownership, so the device outlives its removal from the registry while a port still uses
  // it.
  std::shared_ptr<SimulatedSerialDevice> device_;
  std::uint64_t session_;
  std::uint64_t plugged_;  // the device's Replug count at the open
  // Guarded by the device lock.
  bool closed_ = false;
  // Set by WakeDirection and cleared when the next wait in that direction ends.
  bool wake_read_ = false;
  bool wake_write_ = false;
};

// The eventfd does not block, because Attention writes to it with the device lock held and must
// not stall there.
SimulatedSerialDevice::SimulatedSerialDevice()
    : attention_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      input_capacity_(SerialPort::kDefaultQueueSize),
      dcb_{} {
  assert(attention_.Valid());
  // A port as a driver hands it out: 9600 baud 8N1, DTR and RTS on, no flow control.
  dcb_.DCBlength = sizeof(DCB);
  dcb_.BaudRate = CBR_9600;
  dcb_.fBinary = 1;
  dcb_.fDtrControl = DTR_CONTROL_ENABLE;
  dcb_.fRtsControl = RTS_CONTROL_ENABLE;
  dcb_.XonLim = 2048;
  dcb_.XoffLim = 512;
  dcb_.ByteSize = 8;
  dcb_.Parity = NOPARITY;
  dcb_.StopBits = ONESTOPBIT;
  dcb_.XonChar = 0x11;
  dcb_.XoffChar = 0x13;
}

void SimulatedSerialDevice::Feed(std::string_view bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  // Scheduled bytes that are due by now arrived before these.
  MoveDueInput();
  Arrive(bytes);
  changed_.notify_all();
  Attention();
}

void SimulatedSerialDevice::FeedAfter(DWORD delay_ms, std::string_view bytes) {
  // Due times are on CurrentClock, while the timeouts in AwaitDevice run on steady_clock; the two
  // may advance at different speeds.
  const std::uint64_t due = CurrentClock().NowMs() + delay_ms;
  std::lock_guard<std::mutex> guard(lock_);
  // After every entry due no later, so that equal times keep the order they were fed in.
  auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), due,
                             [](std::uint64_t t, const Scheduled& s) { return t < s.due_ms; });
  scheduled_.insert(at, Scheduled{due, std::string(bytes)});
  changed_.notify_all();
  Attention();
}

// Hands over what was sent since the last call and starts afresh. Bytes still held in output_ are
// not included.
std::string SimulatedSerialDevice::TakeWritten() {
  std::lock_guard<std::mutex> guard(lock_);
  std::string out;
  out.swap(written_);
  return out;
}

void SimulatedSerialDevice::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> guard(lock_);
  responder_ = std::move(responder);
}

// A new failure replaces the one planned for the same kind of call. A positive times is the number
// of calls that fail, 0 removes the plan, and a negative value fails them until it is removed.
void SimulatedSerialDevice::FailCall(SimulatedCall call, DWORD code, int times) {
  std::lock_guard<std::mutex> guard(lock_);
  if (times == 0) {
    failures_.erase(call);
  } else {
    failures_[call] = Failure{code, times};
  }
  Attention();
}

void SimulatedSerialDevice::FailAfterBytes(SimulatedCall call, std::size_t bytes, DWORD code,
                                           int times) {
  // Other calls move no bytes, so a plan for them is ignored.
  if (call != SimulatedCall::kRead && call != SimulatedCall::kWrite) {
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (times == 0) {
    breaks_.erase(call);
  } else {
    // The byte count is stored twice: one copy counts down in CountMoved, the other refills it for
    // the next round.
    breaks_[call] = StreamBreak{bytes, bytes, code, times};
  }
  Attention();
}

// Drops the plans of FailCall and FailAfterBytes only; a denied open and the rules for settings
// stay in force.
void SimulatedSerialDevice::ClearFailures() {
  std::lock_guard<std::mutex> guard(lock_);
  failures_.clear();
  breaks_.clear();
}

// An empty name lifts the denial, since Open refuses only while one is set.
void SimulatedSerialDevice::DenyOpenForPermission(std::string device_node) {
  std::lock_guard<std::mutex> guard(lock_);
  denied_node_ = std::move(device_node);
}

void SimulatedSerialDevice::RefuseDcb(std::function<bool(const DCB&)> refuse) {
  std::lock_guard<std::mutex> guard(lock_);
  refuse_ = std::move(refuse);
}

void SimulatedSerialDevice::RoundRates(std::function<DWORD(DWORD)> rule) {
  std::lock_guard<std::mutex> guard(lock_);
  round_rates_ = std::move(rule);
}

void SimulatedSerialDevice::RaiseErrors(DWORD ce_flags) {
  std::lock_guard<std::mutex> guard(lock_);
  // Flags add up until QueueStatus reports and clears them.
  raised_errors_ |= ce_flags;
  Attention();
  changed_.notify_all();  // with fAbortOnError a line error ends waiting transfers
}

void SimulatedSerialDevice::FeedBreak() {
  std::lock_guard<std::mutex> guard(lock_);
  MoveDueInput();
  // The length is given because a view made from the bare literal would end at its NUL and be
  // empty. Arrive may still discard the byte (fNull, or DSR off with DSR sensitivity), but the
  // error flag and the count below are kept.
  Arrive(std::string_view("\0", 1));
  raised_errors_ |= CE_BREAK;
  ++breaks_received_;
  Attention();
  changed_.notify_all();
}

int SimulatedSerialDevice::BreaksReceived() const {
  std::lock_guard<std::mutex> guard(lock_);
  return breaks_received_;
}

void SimulatedSerialDevice::SetModemStatus(DWORD ms_bits) {
  std::lock_guard<std::mutex> guard(lock_);
  // Replaces the whole set of lines: a bit left out of ms_bits turns that line off.
  modem_status_ = ms_bits;
  Attention();
  changed_.notify_all();  // output held for CTS or DSR may go on
}

bool SimulatedSerialDevice::CtsHold() const {
  return dcb_.fOutxCtsFlow != 0 && (modem_status_ & MS_CTS_ON) == 0;
}

bool SimulatedSerialDevice::DsrHold() const {
  return dcb_.fOutxDsrFlow != 0 && (modem_status_ & MS_DSR_ON) == 0;
}

void SimulatedSerialDevice::SetXoffHold(bool held) {
  std::lock_guard<std::mutex> guard(lock_);
  xoff_hold_ = held;
  changed_.notify_all();
  Attention();
}

// Sets how many more bytes writes may hand over; it replaces what was left and does not add to it.
void SimulatedSerialDevice::SetWriteCapacity(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  write_capacity_ = bytes;
  changed_.notify_all();
  Attention();
}

// Sets how many more queued bytes may leave for the far end. With 5 queued and a capacity of 3,
// Transmit sends 3 at once, 2 stay queued and the capacity is then 0.
void SimulatedSerialDevice::SetLineCapacity(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  line_capacity_ = bytes;
  Transmit();
}

void SimulatedSerialDevice::SetQueueGranule(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  // At least 1, because ReportedQueue divides by it.
  queue_granule_ = std::max<std::size_t>(bytes, 1);
}

// Rounds the queue up to whole granules: 5 bytes with a granule of 4 are reported as 8. An empty
// queue still gives 0, which a caller waiting for the end of sending relies on.
DWORD SimulatedSerialDevice::ReportedQueue() const {
  const std::size_t queued = output_.size();
  return static_cast<DWORD>((queued + queue_granule_ - 1) / queue_granule_ * queue_granule_);
}

std::size_t SimulatedSerialDevice::OutputQueued() const {
  std::lock_guard<std::mutex> guard(lock_);
  return output_.size();
}

// Moves as much of output_ to written_ as the line capacity allows. Callers hold lock_.
void SimulatedSerialDevice::Transmit() {
  const std::size_t sent = std::min(output_.size(), line_capacity_);
  if (sent == 0) {
    return;
  }
  written_.append(output_, 0, sent);
  output_.erase(0, sent);
  if (line_capacity_ != kUnlimited) {
    line_capacity_ -= sent;
  }
  changed_.notify_all();
}

void SimulatedSerialDevice::Unplug() {
  std::lock_guard<std::mutex> guard(lock_);
  // The handle stays open and its calls fail with ERROR_GEN_FAILURE through Valid; open_ falls
  // only when that handle is released.
  unplugged_ = true;
  changed_.notify_all();
  Attention();
}

// Makes attention_ readable. Calls made before the next read merge into one wake, and if the
// counter were full the failed write would not matter, as the descriptor is readable already.
void SimulatedSerialDevice::Attention() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(attention_.Get(), &one, sizeof one);
}

int SimulatedSerialDevice::Calls(SimulatedCall call) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

void SimulatedSerialDevice::Replug() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!unplugged_) {
    return;
  }
  unplugged_ = false;
  // Handles opened earlier carry the old number, so Valid keeps failing them even though the
  // device is back. While renamed_ is set Open finds no device, and closing the old handle does
  // not clear it: that takes another Unplug and Replug with no handle open.
  ++plugged_;
  // Only a handle from before the unplug can be open now: no open succeeds while unplugged.
  renamed_ = open_;
  Attention();
  changed_.notify_all();
}

int SimulatedSerialDevice::OpenCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_count_;
}

bool SimulatedSerialDevice::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

int SimulatedSerialDevice::WaitingReads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_reads_;
}

int SimulatedSerialDevice::WaitingWrites() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_writes_;
}

std::size_t SimulatedSerialDevice::InputCapacity() const {
  std::lock_guard<std::mutex> guard(lock_);
  return input_capacity_;
}

bool SimulatedSerialDevice::RtsOn() const {
  std::lock_guard<std::mutex> guard(lock_);
  // In toggle mode RTS follows the data: on while bytes wait in output_, off once all are sent.
  if (dcb_.fRtsControl == RTS_CONTROL_TOGGLE) {
    return !output_.empty();
  }
  return ModemLinesFromDcb(dcb_).rts;
}

bool SimulatedSerialDevice::BreakOn() const {
  std::lock_guard<std::mutex> guard(lock_);
  return break_on_;
}

int SimulatedSerialDevice::BreaksSent() const {
  std::lock_guard<std::mutex> guard(lock_);
  return breaks_sent_;
}

DCB SimulatedSerialDevice::State() const {
  std::lock_guard<std::mutex> guard(lock_);
  return dcb_;
}

std::size_t SimulatedSerialDevice::InputQueued() {
  std::lock_guard<std::mutex> guard(lock_);
  // Due bytes are taken in first, which is why this getter is not const.
  MoveDueInput();
  return input_.size();
}

DWORD SimulatedSerialDevice::Open(DWORD access, std::shared_ptr<SerialPort>* port) {
  std::lock_guard<std::mutex> guard(lock_);
  if (unplugged_ || renamed_) {
    return ERROR_FILE_NOT_FOUND;
  }
  // Asked after the unplugged test, so an open that finds no device does not use up a planned
  // failure.
  const DWORD failure = TakeFailure(SimulatedCall::kOpen);
  if (failure != ERROR_SUCCESS) {
    return failure;
  }
  if (!denied_node_.empty()) {
    NoteRefusedPort(denied_node_);
    return ERROR_ACCESS_DENIED;
  }
  if (open_) {
    return ERROR_ACCESS_DENIED;
  }
  // The port needs its own share of the device. One that no shared_ptr owns yields null here and
  // cannot be opened.
  std::shared_ptr<SimulatedSerialDevice> self = weak_from_this().lock();
  if (!self) {
    return ERROR_FILE_NOT_FOUND;
  }
  // Input, output and settings are left alone, so bytes fed before the open can be read after it.
  open_ = true;
  xoff_sent_ = false;  // a new open starts with the far end free to send
  input_capacity_ = SerialPort::kDefaultQueueSize;  // the queues start afresh with each open
  ++open_count_;
  // Raised before the port is made, so that the port carries the new number and not that of the
  // session before.
  ++session_;
  *port = std::make_shared<SimulatedSerialPort>(access, std::move(self), session_, plugged_);
  return ERROR_SUCCESS;
}

// Callers hold lock_. The code is copied before the entry can be erased.
DWORD SimulatedSerialDevice::TakeFailure(SimulatedCall call) {
  auto it = failures_.find(call);
  if (it == failures_.end()) {
    return ERROR_SUCCESS;
  }
  const DWORD code = it->second.code;
  // With times 2 the first call leaves 1 and the second erases the entry, both failing; a negative
  // count is never touched and goes on failing.
  if (it->second.remaining > 0 && --it->second.remaining == 0) {
    failures_.erase(it);
  }
  return code;
}

// Cuts a transfer so that it stops exactly at the planned break; CountMoved must then be told what
// moved.
std::size_t SimulatedSerialDevice::BeforeBreak(SimulatedCall call, std::size_t count) const {
  auto it = breaks_.find(call);
  return it == breaks_.end() ? count : std::min(count, it->second.left);
}

// Example with a break of 10 bytes and times 2: a write of 6 leaves 4, the next write of 6 is cut
// to 4 and returns the code with them, and the count starts again at 10 for the second and last
// break. With 0 bytes planned, each transfer attempt breaks at once.
DWORD SimulatedSerialDevice::CountMoved(SimulatedCall call, std::size_t moved) {
  auto it = breaks_.find(call);
  if (it == breaks_.end()) {
    return ERROR_SUCCESS;
  }
  StreamBreak& stream_break = it->second;
  stream_break.left -= moved;  // BeforeBreak let no more move
  if (stream_break.left > 0) {
    return ERROR_SUCCESS;
  }
  const DWORD code = stream_break.code;
  if (stream_break.remaining > 0 && --stream_break.remaining == 0) {
    breaks_.erase(it);
  } else {
    stream_break.left = stream_break.every;
  }
  return code;
}

// No thread delivers scheduled bytes: methods that look at or add to the input call this first,
// with lock_ held.
void SimulatedSerialDevice::MoveDueInput() {
  if (scheduled_.empty()) {
    return;
  }
  const std::uint64_t now = CurrentClock().NowMs();
  auto end = scheduled_.begin();
  // The list is sorted by due time, so the first entry that is not due ends the search.
  while (end != scheduled_.end() && end->due_ms <= now) {
    Arrive(end->bytes);
    ++end;
  }
  scheduled_.erase(scheduled_.begin(), end);
}

void SimulatedSerialDevice::Arrive(std::string_view bytes) {
  if (dcb_.fDsrSensitivity != 0 && (modem_status_ & MS_DSR_ON) == 0) {
    return;  // with DSR sensitivity, what arrives while DSR is off is discarded
  }
  // Declared outside the block because bytes is a view of it until the insert below.
  std::string kept;
  if (dcb_.fNull != 0) {
    // Discarded as they arrive: neither a read nor cbInQue sees them.
    kept.reserve(bytes.size());
    std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(kept),
                 [](char byte) { return byte != '\0'; });
    bytes = kept;
  }
  // The comparison keeps the unsigned subtraction from wrapping when SetupComm made the queue
  // smaller than what it holds.
  const std::size_t room = input_capacity_ > input_.size() ? input_capacity_ - input_.size() : 0;
  // With room for 2 and 5 bytes arriving, the first 2 are kept and the last 3 are lost.
  if (bytes.size() > room) {
    raised_errors_ |= CE_RXOVER;
    bytes = bytes.substr(0, room);
  }
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  ApplyInputFlow();
}

void SimulatedSerialDevice::ApplyInputFlow() {
  if (dcb_.fInX == 0) {
    // Input flow turned off while the far end was held back: release it, or it stays held.
    if (xoff_sent_) {
      SendFlowChar(false);
    }
    return;
  }
  const std::size_t held = input_.size();
  // XOFF once fewer than XoffLim bytes of the queue are free; a limit beyond the queue's size
  // leaves no room at all.
  const std::size_t xoff_above =
      input_capacity_ > dcb_.XoffLim ? input_capacity_ - dcb_.XoffLim : 0;
  // With a queue of 4096 bytes, XoffLim 512 and XonLim 2048, XOFF goes out at 3585 bytes held and
  // XON once no more than 2048 are left. The gap between the limits keeps the two from alternating
  // with every byte.
  if (!xoff_sent_ && held > xoff_above) {
    SendFlowChar(true);
  } else if (xoff_sent_ && held <= dcb_.XonLim) {
    SendFlowChar(false);
  }
}

void SimulatedSerialDevice::SendFlowChar(bool xoff) {
  // Sent ahead of queued output, as a UART sends its flow characters.
  written_.push_back(xoff ? dcb_.XoffChar : dcb_.XonChar);
  xoff_sent_ = xoff;
  // Writes held by the XOFF may go on.
  changed_.notify_all();
  Attention();
}

// This is the hold caused by the port's own XOFF; xoff_hold_ is the one the test sets with
// SetXoffHold.
bool SimulatedSerialDevice::XoffSentHold() const {
  return xoff_sent_ && dcb_.fTXContinueOnXoff == 0;
}

// ---- Registry ----

namespace {

// The devices by port number; the number is the test's choice.
using Registry = HandleRegistry<unsigned, std::shared_ptr<SimulatedSerialDevice>>;

Registry& Devices() {
  // Made on first use, which C++ guarantees to be thread-safe, so it is ready even for devices
  // registered during static initialization.
  static Registry registry;
  return registry;
}

}  // namespace

DWORD RegisterSimulatedDevice(unsigned port, std::shared_ptr<SimulatedSerialDevice> device) {
  if (port == 0 || !device) {
    return ERROR_INVALID_PARAMETER;
  }
  // A number already taken keeps its first device; the new one is refused.
  return Devices().Insert(port, std::move(device)) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

void UnregisterSimulatedDevice(unsigned port) {
  // Ports still open go on working, because each holds its own share of the device.
  Devices().Remove(port);
}

std::shared_ptr<SimulatedSerialDevice> FindSimulatedDevice(unsigned port) {
  return Devices().Find(port);
}

ScopedSimulatedDevice::ScopedSimulatedDevice(unsigned port)
    : port_(port), device_(std::make_shared<SimulatedSerialDevice>()) {
  registered_ = RegisterSimulatedDevice(port_, device_) == ERROR_SUCCESS;
  // The assert is absent from builds with NDEBUG, so registered_ also records the outcome.
  assert(registered_ && "the port number must be free and not 0");
}

ScopedSimulatedDevice::~ScopedSimulatedDevice() {
  // Without this test a guard whose registration failed would remove the device someone else
  // registered under that number.
  if (registered_) {
    UnregisterSimulatedDevice(port_);
  }
}

}  // namespace os
