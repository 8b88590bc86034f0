#include "platform/os/serial/serial_posix.h"

// The kernel's termios2 (any rate through BOTHER); glibc's <termios.h> is never included here.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/core/eintr.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/commdcb.h"
#include "platform/os/serial/linemarks.h"
#include "platform/os/serial/linewatch_posix.h"
#include "platform/os/serial/refusedports.h"

namespace os {

namespace {

static_assert(sizeof(termios2{}.c_cc) <= kTtyControlChars);

TtySettings FromTermios2(const termios2& t) {
  TtySettings s;
  s.iflag = t.c_iflag;
  s.oflag = t.c_oflag;
  s.cflag = t.c_cflag;
  s.lflag = t.c_lflag;
  s.line = t.c_line;
  std::memcpy(s.cc.data(), t.c_cc, sizeof(t.c_cc));
  s.ispeed = t.c_ispeed;
  s.ospeed = t.c_ospeed;
  return s;
}

termios2 ToTermios2(const TtySettings& s) {
  termios2 t{};
  t.c_iflag = s.iflag;
  t.c_oflag = s.oflag;
  t.c_cflag = s.cflag;
  t.c_lflag = s.lflag;
  t.c_line = s.line;
  std::memcpy(t.c_cc, s.cc.data(), sizeof(t.c_cc));
  t.c_ispeed = s.ispeed;
  t.c_ospeed = s.ospeed;
  return t;
}

// A device without modem lines or counters (a pseudo-terminal) answers these ioctls so.
bool IsUnsupportedIoctl(int err) {
  return err == ENOTTY || err == EINVAL;
}

int Ioctl(int fd, unsigned long request, void* arg) {
  return RetryOnEintr([&] { return ::ioctl(fd, request, arg); });
}

// A transfer's failure. A USB driver fails a transfer with ENODEV (cdc_acm) or ENXIO once its
// device has been unplugged, before the tty is hung up and every call fails with EIO: all say
// the device has gone, ERROR_GEN_FAILURE, so that one unplug reads as one failure.
DWORD TransferError(int err) {
  return err == ENODEV || err == ENXIO || err == EIO ? ERROR_GEN_FAILURE : ErrorFromErrno(err);
}

// Reading the lines: ERROR_SUCCESS with *lines empty when the device has none, or the code of a
// real failure.
DWORD ReadModemLines(int fd, std::optional<ModemLines>* lines) {
  lines->reset();
  int bits = 0;
  if (Ioctl(fd, TIOCMGET, &bits) < 0) {
    return IsUnsupportedIoctl(errno) ? ERROR_SUCCESS : ErrorFromErrno(errno);
  }
  *lines = ModemLines{(bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0};
  return ERROR_SUCCESS;
}

// The driver's counters: ERROR_SUCCESS with *counters empty when the driver keeps none.
DWORD ReadCounters(int fd, std::optional<LineErrorCounters>* counters) {
  counters->reset();
  serial_icounter_struct icount{};
  if (Ioctl(fd, TIOCGICOUNT, &icount) < 0) {
    return IsUnsupportedIoctl(errno) ? ERROR_SUCCESS : ErrorFromErrno(errno);
  }
  LineErrorCounters read;
  read.frame = static_cast<std::uint32_t>(icount.frame);
  read.overrun = static_cast<std::uint32_t>(icount.overrun);
  read.parity = static_cast<std::uint32_t>(icount.parity);
  read.brk = static_cast<std::uint32_t>(icount.brk);
  read.buf_overrun = static_cast<std::uint32_t>(icount.buf_overrun);
  *counters = read;
  return ERROR_SUCCESS;
}

// The lines of TIOCMGET as GetCommModemStatus reports them.
DWORD ModemStatusFromBits(int bits) {
  DWORD status = 0;
  status |= (bits & TIOCM_CTS) != 0 ? MS_CTS_ON : 0;
  status |= (bits & TIOCM_DSR) != 0 ? MS_DSR_ON : 0;
  status |= (bits & TIOCM_RI) != 0 ? MS_RING_ON : 0;
  status |= (bits & TIOCM_CD) != 0 ? MS_RLSD_ON : 0;
  return status;
}

class TtySerialPort : public SerialPort {
 public:
  TtySerialPort(DWORD access, UniqueFd fd, UniqueFd read_wake, UniqueFd write_wake, const DCB& dcb,
                std::optional<LineErrorCounters> counters)
      : SerialPort(access),
        fd_(std::move(fd)),
        watch_(fd_.Get()),
        wakes_{std::move(read_wake), std::move(write_wake)},
        dcb_(dcb),
        counters_(counters) {}

  ~TtySerialPort() override {
    Shutdown();
    // TIOCEXCL outlives our descriptor while anyone else holds the tty open; give it back.
    ::ioctl(fd_.Get(), TIOCNXCL);
  }

  // Open until the object goes, as FdObject asks: a child given the port keeps a working copy.
  int Fd() const override { return fd_.Get(); }

 protected:
  DWORD Admit(PortCall call) override {
    if (Closed()) {
      return ERROR_INVALID_HANDLE;
    }
    switch (call) {
      case PortCall::kTimeouts:
      case PortCall::kProperties:
      case PortCall::kSetupComm:
      case PortCall::kPurge:
      case PortCall::kGetState: {
        // Requests that the base or the kept record answer: only while the device is there.
        termios2 t{};
        return Ioctl(fd_.Get(), TCGETS2, &t) < 0 ? ErrorFromErrno(errno) : ERROR_SUCCESS;
      }
      default:
        return ERROR_SUCCESS;
    }
  }

  IoResult ReadAvailable(void* buffer, DWORD count) override {
    std::lock_guard<std::mutex> guard(input_lock_);
    if (input_.empty()) {
      if (const DWORD error = Pull(count); error != ERROR_SUCCESS && input_.empty()) {
        return {0, error};
      }
    }
    const std::size_t take = std::min<std::size_t>(count, input_.size());
    std::memcpy(buffer, input_.data(), take);
    input_.erase(0, take);
    ApplyInputFlow();
    return {static_cast<DWORD>(take), ERROR_SUCCESS};
  }

  IoResult WriteAccepted(const void* buffer, DWORD count) override {
    if (DsrHold() || OutputHeldByXoff()) {
      // Held until DSR comes on, or until the XON this port sends; the bytes stay the write's.
      return {0, ERROR_SUCCESS};
    }
    if (rts_by_hand_.load() && count > 0) {
      SetRts(true);  // RTS goes on before the first bit, off once the line drained (Unsent)
    }
    const ssize_t n = RetryOnEintr([&] { return ::write(fd_.Get(), buffer, count); });
    if (n >= 0) {
      return {static_cast<DWORD>(n), ERROR_SUCCESS};
    }
    return {0, errno == EAGAIN ? ERROR_SUCCESS : TransferError(errno)};
  }

  DWORD Unsent() override {
    // The driver's queue. What its transmitter still holds (a UART's FIFO, a few characters'
    // time) is not waited for: drivers answer that unreliably (QEMU's FTDI adapter never tells
    // its transmitter empty, and tcdrain waits for it without limit), and a close still lets it
    // go out.
    if (const DWORD queued = Queued(); queued > 0) {
      return queued;
    }
    if (rts_by_hand_.load()) {
      AwaitTransmitterEmpty();
      SetRts(false);  // the line has drained: RTS goes off after the last bit
    }
    return 0;
  }

  DWORD Queued() override {
    int queued = 0;
    return Ioctl(fd_.Get(), TIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<DWORD>(queued) : 0;
  }

  void AwaitSent(int timeout_ms) override {
    // The tty layer wakes a writer once its queue falls below WAKEUP_CHARS (256): above that,
    // POLLOUT tells that it shrank. Below, or while only the transmitter holds bytes, nothing
    // tells: look again after about half the time the queue takes at the line's rate (at least
    // 1 ms, at most 50 ms), or at once when woken.
    constexpr DWORD kWakeupChars = 256;
    DWORD baud = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      baud = dcb_.BaudRate;
    }
    const DWORD queued = Queued();
    constexpr std::uint64_t kBitsPerChar = 11;  // start, 8 data, parity, stop
    const std::uint64_t bits = std::uint64_t{std::max<DWORD>(queued, 1)} * kBitsPerChar * 1000;
    std::uint64_t step = baud > 0 ? (bits + 2ULL * baud - 1) / (2ULL * baud) : 50;
    step = std::clamp<std::uint64_t>(step, 1, 50);
    const int wait =
        timeout_ms < 0 ? static_cast<int>(step) : std::min(timeout_ms, static_cast<int>(step));
    const int wake = WakeOf(PortDirection::kWrite).Get();
    pollfd fds[2] = {{wake, POLLIN, 0}, {queued >= kWakeupChars ? fd_.Get() : -1, POLLOUT, 0}};
    ::poll(fds, 2, wait);
    if (fds[0].revents != 0 && !Closed()) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof(count));
    }
  }

  void AwaitDevice(PortDirection direction, int timeout_ms) override {
    const int wake = WakeOf(direction).Get();
    const short ready = direction == PortDirection::kRead ? POLLIN : POLLOUT;
    pollfd fds[2] = {{fd_.Get(), ready, 0}, {wake, POLLIN, 0}};
    // Output held for DSR: no descriptor event tells that the line came on; look again every
    // 10 ms (or at once when woken).
    constexpr int kLineLookMs = 10;
    const bool held = direction == PortDirection::kWrite && (DsrHold() || OutputHeldByXoff());
    if (held) {
      fds[0].fd = -1;
      timeout_ms = timeout_ms < 0 ? kLineLookMs : std::min(timeout_ms, kLineLookMs);
    }
    // An interrupted poll just returns: the caller looks again and waits anew.
    ::poll(fds, 2, timeout_ms);
    if (fds[1].revents != 0 && !Closed()) {
      // Consumed by this wait; a closed handle keeps it so that every later wait returns too.
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof(count));
    }
  }

  void Released() override { watch_.Stop(); }

  int ActivityFds(pollfd* fds) override {
    // Bytes waiting, and a hang-up (POLLHUP comes unasked); line changes through the watch.
    fds[0] = {fd_.Get(), POLLIN, 0};
    if (watch_.Notice() == LineNotice::kNoLines || watch_.Fd() < 0) {
      return 1;
    }
    fds[1] = {watch_.Fd(), POLLIN, 0};
    return 2;
  }

  void ActivitySeen(const pollfd* fds, int count) override {
    if (count > 1 && fds[1].revents != 0) {
      watch_.Consume();
    }
  }

  bool InputHeld() override {
    // A ClearCommError or a short read leaves decoded bytes here that the descriptor no longer
    // shows as readable.
    std::lock_guard<std::mutex> guard(input_lock_);
    return !input_.empty();
  }

  LineNotice ModemLineNotice() override { return watch_.Notice(); }

  void WakeDirection(PortDirection direction) override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(WakeOf(direction).Get(), &one, sizeof(one));
  }

  DWORD QueueStatus(DWORD* errors, COMSTAT* stat) override {
    std::unique_lock<std::mutex> input_guard(input_lock_);
    // What waits in the kernel is decoded first, so that the count holds only bytes a read gets
    // (no marks, no discarded bytes). Beyond the largest queue the rest stays with the kernel,
    // whose flow control (CRTSCTS) then holds the sender back.
    for (bool more = true; more && input_.size() < kMaxQueueSize;) {
      if (Pull(kMaxQueueSize - static_cast<DWORD>(input_.size()), &more) != ERROR_SUCCESS) {
        break;  // a hang-up is for the next read to report
      }
    }
    int in_queue = 0;
    int out_queue = 0;
    if (Ioctl(fd_.Get(), TIOCINQ, &in_queue) < 0 || Ioctl(fd_.Get(), TIOCOUTQ, &out_queue) < 0) {
      return ErrorFromErrno(errno);
    }
    in_queue = (in_queue > 0 ? in_queue : 0) + static_cast<int>(input_.size());
    ApplyInputFlow(static_cast<std::size_t>(in_queue));
    const bool xoff_sent = xoff_sent_ && !continue_on_xoff_;
    const DWORD marked = std::exchange(marked_errors_, 0);
    input_guard.unlock();
    std::optional<LineErrorCounters> now;
    if (const DWORD error = ReadCounters(fd_.Get(), &now); error != ERROR_SUCCESS) {
      return error;
    }
    int lines = 0;
    const bool has_lines = Ioctl(fd_.Get(), TIOCMGET, &lines) == 0;
    std::lock_guard<std::mutex> guard(lock_);
    *errors = (now && counters_ ? CommErrorsFromCounters(*counters_, *now) : 0) | marked;
    if (now) {
      counters_ = now;
    }
    stat->cbInQue = static_cast<DWORD>(in_queue > 0 ? in_queue : 0);
    stat->cbOutQue = static_cast<DWORD>(out_queue > 0 ? out_queue : 0);
    // Output waits for CTS when CTS flow is on and the line is off. An XOFF hold cannot be
    // seen: the kernel keeps the stopped state of a tty to itself.
    stat->fCtsHold =
        dcb_.fOutxCtsFlow != 0 && has_lines && (lines & TIOCM_CTS) == 0 && stat->cbOutQue > 0;
    // Bytes held for DSR are still the write's (the base counts them); the hold shows while DSR
    // is off.
    stat->fDsrHold = dcb_.fOutxDsrFlow != 0 && has_lines && (lines & TIOCM_DSR) == 0;
    // Output waits because this port sent XOFF (fTXContinueOnXoff 0).
    stat->fXoffSent = xoff_sent ? 1 : 0;
    return ERROR_SUCCESS;
  }

  DWORD PendingErrors() override {
    DWORD errors = 0;
    {
      std::lock_guard<std::mutex> input_guard(input_lock_);
      errors = marked_errors_;
    }
    std::optional<LineErrorCounters> now;
    if (ReadCounters(fd_.Get(), &now) == ERROR_SUCCESS && now) {
      std::lock_guard<std::mutex> guard(lock_);
      if (counters_) {
        errors |= CommErrorsFromCounters(*counters_, *now);
      }
    }
    return errors;
  }

  DWORD ReadState(DCB* dcb) override {
    std::lock_guard<std::mutex> guard(lock_);
    *dcb = dcb_;
    return ERROR_SUCCESS;
  }

  DWORD WriteState(const DCB& dcb) override {
    std::lock_guard<std::mutex> guard(lock_);
    termios2 current{};
    if (Ioctl(fd_.Get(), TCGETS2, &current) < 0) {
      return ErrorFromErrno(errno);
    }
    termios2 wanted = ToTermios2(TtyFromDcb(dcb, FromTermios2(current)));
    termios2 applied{};
    if (Ioctl(fd_.Get(), TCSETS2, &wanted) < 0 || Ioctl(fd_.Get(), TCGETS2, &applied) < 0) {
      return ErrorFromErrno(errno);
    }
    // A driver reports the rate its clock makes; one too far from the rate asked for (or one
    // it quietly kept) is a refusal, and the line goes back to what it was.
    DCB kept = TtyKeptDcb(dcb);
    if (CheckRateInForce(dcb.BaudRate, applied.c_ospeed, &kept.BaudRate) != ERROR_SUCCESS) {
      Ioctl(fd_.Get(), TCSETS2, &current);
      return ERROR_INVALID_PARAMETER;
    }
    const ModemLines lines = ModemLinesFromDcb(dcb);
    int on = (lines.dtr ? TIOCM_DTR : 0) | (lines.rts ? TIOCM_RTS : 0);
    int off = (lines.dtr ? 0 : TIOCM_DTR) | (lines.rts ? 0 : TIOCM_RTS);
    for (auto [request, bits] : {std::pair{TIOCMBIS, &on}, std::pair{TIOCMBIC, &off}}) {
      if (*bits != 0 && Ioctl(fd_.Get(), request, bits) < 0 && !IsUnsupportedIoctl(errno)) {
        return ErrorFromErrno(errno);
      }
    }
    SetRtsToggle(kept.fRtsControl == RTS_CONTROL_TOGGLE);
    dcb_ = kept;
    {
      std::lock_guard<std::mutex> input_guard(input_lock_);
      rules_ = RulesOf(kept, (applied.c_iflag & PARMRK) != 0);
      counted_ = counters_.has_value();
      parity_checked_ = kept.fParity != 0 && kept.Parity != NOPARITY;
      dsr_sensitive_ = kept.fDsrSensitivity != 0;
      rules_in_x_ = kept.fInX != 0;
      xon_lim_ = kept.XonLim;
      xoff_lim_ = kept.XoffLim;
      continue_on_xoff_ = kept.fTXContinueOnXoff != 0;
      dsr_flow_ = kept.fOutxDsrFlow != 0;
      // The new limits (or fInX turned off) apply to what is held now. The characters were set
      // with the rest (VSTOP and VSTART).
      ApplyInputFlow();
    }
    return ERROR_SUCCESS;
  }

  DWORD ReadModemStatus(DWORD* status) override {
    int bits = 0;
    if (Ioctl(fd_.Get(), TIOCMGET, &bits) < 0) {
      if (!IsUnsupportedIoctl(errno)) {
        return ErrorFromErrno(errno);
      }
      bits = 0;  // no modem lines (a pseudo-terminal): all off
    }
    *status = ModemStatusFromBits(bits);
    return ERROR_SUCCESS;
  }

  DWORD WriteBreak(bool on) override {
    if (Ioctl(fd_.Get(), on ? TIOCSBRK : TIOCCBRK, nullptr) < 0) {
      return IsUnsupportedIoctl(errno) ? ERROR_NOT_SUPPORTED : ErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
  }

  DWORD Flush(bool input, bool output) override {
    // Only what waits in this side's output queue is dropped. With nothing there, an output flush
    // would reach past the line: on a pseudo-terminal it empties the far end's receive buffer,
    // losing bytes that have already been handed over.
    int queued = 0;
    if (output && Ioctl(fd_.Get(), TIOCOUTQ, &queued) == 0 && queued <= 0) {
      output = false;
    }
    if (input) {
      std::lock_guard<std::mutex> input_guard(input_lock_);
      input_.clear();
      decoder_.Reset();
    }
    if (!input && !output) {
      return ERROR_SUCCESS;
    }
    const int queues = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    // The queue selector goes by value.
    const int result = RetryOnEintr([&] { return ::ioctl(fd_.Get(), TCFLSH, queues); });
    if (result < 0) {
      return ErrorFromErrno(errno);
    }
    if (input) {
      std::lock_guard<std::mutex> input_guard(input_lock_);
      ApplyInputFlow();  // an emptied queue lets the far end go on
    }
    return ERROR_SUCCESS;
  }

  DWORD ApplyQueueSizes(DWORD in_queue, DWORD /*out_queue*/) override {
    std::lock_guard<std::mutex> input_guard(input_lock_);
    input_size_ = in_queue;
    ApplyInputFlow();
    return ERROR_SUCCESS;
  }

  DWORD SendPriority(char byte) override {
    const IoResult sent = WriteAccepted(&byte, 1);
    if (sent.error != ERROR_SUCCESS) {
      return sent.error;
    }
    // The driver's queue is full: the byte cannot go ahead of it.
    return sent.bytes == 1 ? ERROR_SUCCESS : ERROR_BUSY;
  }

 private:
  const UniqueFd& WakeOf(PortDirection direction) const {
    return wakes_[static_cast<int>(direction)];
  }

  // RTS must stay on until the last bit has left: waits until the transmitter says it is empty
  // (TIOCSERGETLSR), at most the time 64 characters take at the line's rate (at most 100 ms).
  void AwaitTransmitterEmpty() {
    DWORD baud = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      baud = dcb_.BaudRate;
    }
    constexpr std::uint64_t kChars = 64;
    constexpr std::uint64_t kBitsPerChar = 11;
    const std::uint64_t limit_ms =
        baud > 0 ? std::min<std::uint64_t>(kChars * kBitsPerChar * 1000 / baud + 1, 100) : 100;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    unsigned int lsr = 0;
    while (Ioctl(fd_.Get(), TIOCSERGETLSR, &lsr) == 0 && (lsr & TIOCSER_TEMT) == 0 &&
           std::chrono::steady_clock::now() < end) {
      ::poll(nullptr, 0, 1);
    }
  }

  void SetRts(bool on) const {
    int bits = TIOCM_RTS;
    Ioctl(fd_.Get(), on ? TIOCMBIS : TIOCMBIC, &bits);
  }

  // RTS on exactly while sending: the driver's RS-485 mode where it has one, else by hand around
  // each write. Callers hold lock_.
  void SetRtsToggle(bool toggle) {
    serial_rs485 rs485{};
    if (toggle) {
      rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    }
    const bool driver_mode = (toggle || rs485_) && Ioctl(fd_.Get(), TIOCSRS485, &rs485) == 0;
    rs485_ = toggle && driver_mode;
    rts_by_hand_ = toggle && !driver_mode;
  }

  // The input line is on; a device without modem lines counts as on.
  bool LineOn(int line) const {
    int bits = 0;
    return Ioctl(fd_.Get(), TIOCMGET, &bits) < 0 || (bits & line) != 0;
  }
  bool DsrHold() const { return dsr_flow_.load() && !LineOn(TIOCM_DSR); }

  // Input flow control (fInX), done here with the kernel's IXOFF off so that the limits are the
  // port's: XOFF once the port holds more than its input queue's size less XoffLim bytes (decoded
  // here and still in the kernel, TIOCINQ), XON once it holds no more than XonLim. TCIOFF and
  // TCION send VSTOP and VSTART, set to XoffChar and XonChar. It is looked at whenever the port
  // is touched (reads, ClearCommError, writes, purges, settings; the threaded worker's passes
  // are such calls): between calls nothing watches, and the kernel's buffer goes on filling
  // without an XOFF until the next one. held: the bytes held when the caller already counted
  // them. Callers hold input_lock_.
  void ApplyInputFlow(std::optional<std::size_t> held = std::nullopt) {
    if (!rules_in_x_) {
      if (xoff_sent_) {
        SendFlowChar(TCION);  // turned off while the far end was held back: release it
      }
      return;
    }
    if (!held) {
      int in_kernel = 0;
      if (Ioctl(fd_.Get(), TIOCINQ, &in_kernel) < 0) {
        return;  // the device went: the next transfer reports it
      }
      held = input_.size() + static_cast<std::size_t>(in_kernel > 0 ? in_kernel : 0);
    }
    // A limit beyond the queue's size leaves no room at all.
    const std::size_t xoff_above = input_size_ > xoff_lim_ ? input_size_ - xoff_lim_ : 0;
    if (!xoff_sent_ && *held > xoff_above) {
      SendFlowChar(TCIOFF);
    } else if (xoff_sent_ && *held <= xon_lim_) {
      SendFlowChar(TCION);
    }
  }

  void SendFlowChar(int action) {
    // The action goes by value. A failure leaves the state as it was: the next call tries again.
    if (RetryOnEintr([&] { return ::ioctl(fd_.Get(), TCXONC, action); }) < 0) {
      return;
    }
    xoff_sent_ = action == TCIOFF;
    if (!xoff_sent_) {
      WakeDirection(PortDirection::kWrite);  // a write held by the XOFF goes on
    }
  }

  // Output stops from the XOFF this port sent until its XON (fTXContinueOnXoff 0). Before it
  // says, it looks at the queue: a write is a call that touches the port.
  bool OutputHeldByXoff() {
    std::lock_guard<std::mutex> input_guard(input_lock_);
    ApplyInputFlow();
    return xoff_sent_ && !continue_on_xoff_;
  }

  static ReceiveRules RulesOf(const DCB& dcb, bool marks) {
    ReceiveRules rules;
    rules.marks = marks;
    rules.drop_nul = dcb.fNull != 0;
    rules.replace_errors = dcb.fParity != 0 && dcb.fErrorChar != 0;
    rules.error_char = dcb.ErrorChar;
    return rules;
  }

  // Reads what the kernel has (at most about limit bytes) and decodes it into input_. *more:
  // the read filled its buffer (more may wait). A hang-up (the device went) answers
  // ERROR_GEN_FAILURE. Callers hold input_lock_.
  DWORD Pull(DWORD limit, bool* more = nullptr) {
    std::array<char, 4096> raw{};
    // A mark takes at most three bytes for one: room for a whole read of count bytes.
    const std::size_t want = std::min<std::size_t>(raw.size(), std::max<DWORD>(limit, 1));
    if (more != nullptr) {
      *more = false;
    }
    const ssize_t n = RetryOnEintr([&] { return ::read(fd_.Get(), raw.data(), want); });
    if (n > 0) {
      const std::size_t before = input_.size();
      const ReceivedMarks marks = decoder_.Decode(
          std::string_view(raw.data(), static_cast<std::size_t>(n)), rules_, &input_);
      if (marks.breaks > 0) {
        marked_errors_ |= CE_BREAK;
      }
      // With the driver's counters, ClearCommError tells parity from framing by them; without,
      // a marked byte is a parity error when parity is checked, else a framing error.
      if (marks.error_bytes > 0 && !counted_) {
        marked_errors_ |= parity_checked_ ? CE_RXPARITY : CE_FRAME;
      }
      if (dsr_sensitive_ && !LineOn(TIOCM_DSR)) {
        // DSR is off as the bytes are taken in: they are discarded (the marks still count).
        input_.resize(before);
      }
      if (more != nullptr) {
        *more = static_cast<std::size_t>(n) == want;
      }
      return ERROR_SUCCESS;
    }
    if (n == 0) {
      // A raw tty answers 0 only after a hang-up: the device is gone.
      return ERROR_GEN_FAILURE;
    }
    return errno == EAGAIN ? ERROR_SUCCESS : TransferError(errno);
  }

  UniqueFd fd_;
  TtyLineWatch watch_;             // of fd_: stopped by Released, before fd_ closes
  std::array<UniqueFd, 2> wakes_;  // per direction: wakes a transfer blocked in poll
  std::mutex lock_;                // guards dcb_ and counters_, and orders state changes
  DCB dcb_;
  std::optional<LineErrorCounters> counters_;
  bool rs485_ = false;                    // the driver's RS-485 mode is on (guarded by lock_)
  std::atomic<bool> rts_by_hand_{false};  // RTS toggle done around each write
  std::mutex input_lock_;                 // guards the members below
  std::string input_;                     // received and decoded, not yet read
  LineMarkDecoder decoder_;
  ReceiveRules rules_;           // of the settings in force
  bool counted_ = false;         // the driver keeps line-error counters
  bool parity_checked_ = false;  // parity is on and checked
  bool dsr_sensitive_ = false;
  bool rules_in_x_ = false;  // XON/XOFF on input (fInX)
  WORD xon_lim_ = 0;
  WORD xoff_lim_ = 0;
  bool continue_on_xoff_ = true;          // fTXContinueOnXoff
  bool xoff_sent_ = false;                // this port sent XOFF and no XON since
  DWORD input_size_ = kDefaultQueueSize;  // the input queue's size (SetupComm)
  std::atomic<bool> dsr_flow_{false};     // read by writers without a lock
  DWORD marked_errors_ = 0;               // CE_* flags from marks since the last ClearCommError
};

// Undoes TIOCEXCL on a half-opened tty unless disarmed.
class ExclusiveGuard {
 public:
  explicit ExclusiveGuard(int fd) : fd_(fd) {}
  ~ExclusiveGuard() {
    if (fd_ >= 0) {
      const int saved = errno;
      ::ioctl(fd_, TIOCNXCL);
      errno = saved;
    }
  }
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;
  void Disarm() { fd_ = -1; }

 private:
  int fd_;
};

}  // namespace

DWORD OpenTtySerialPort(const std::string& path, DWORD access, std::shared_ptr<SerialPort>* port) {
  // Only character devices are opened at all: opening a file, a FIFO or a folder that a link
  // happens to name would be harmless, but it is no port.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return ErrorFromErrno(errno);
  }
  if (!S_ISCHR(st.st_mode)) {
    return ERROR_BAD_DEVICE;
  }
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    const int err = errno;
    if (err == EACCES || err == EPERM) {
      NoteRefusedPort(path);  // the user may lack the devices' group: the search says so
    }
    return ErrorFromErrno(err);
  }
  if (::fstat(fd.Get(), &st) != 0) {
    return ErrorFromErrno(errno);
  }
  if (!S_ISCHR(st.st_mode)) {
    return ERROR_BAD_DEVICE;
  }
  termios2 current{};
  if (Ioctl(fd.Get(), TCGETS2, &current) < 0) {
    return IsUnsupportedIoctl(errno) ? ERROR_BAD_DEVICE : ErrorFromErrno(errno);
  }
  // The port is ours alone, as on Windows: a lock held by anyone else means access denied.
  const int locked = RetryOnEintr([&] { return ::flock(fd.Get(), LOCK_EX | LOCK_NB); });
  if (locked < 0) {
    return errno == EWOULDBLOCK ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno);
  }
  if (Ioctl(fd.Get(), TIOCEXCL, nullptr) < 0) {
    return ErrorFromErrno(errno);
  }
  ExclusiveGuard exclusive(fd.Get());

  termios2 raw = ToTermios2(MakeRaw(FromTermios2(current)));
  if (Ioctl(fd.Get(), TCSETS2, &raw) < 0 || Ioctl(fd.Get(), TCGETS2, &current) < 0) {
    return ErrorFromErrno(errno);
  }
  std::optional<ModemLines> lines;
  if (const DWORD error = ReadModemLines(fd.Get(), &lines); error != ERROR_SUCCESS) {
    return error;
  }
  std::optional<LineErrorCounters> counters;
  if (const DWORD error = ReadCounters(fd.Get(), &counters); error != ERROR_SUCCESS) {
    return error;
  }
  UniqueFd read_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  UniqueFd write_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!read_wake.Valid() || !write_wake.Valid()) {
    return ErrorFromErrno(errno);
  }
  const DCB dcb = DcbFromTty(FromTermios2(current), lines);
  *port = std::make_shared<TtySerialPort>(access, std::move(fd), std::move(read_wake),
                                          std::move(write_wake), dcb, counters);
  exclusive.Disarm();
  return ERROR_SUCCESS;
}

}  // namespace os
