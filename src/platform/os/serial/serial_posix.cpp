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

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/commdcb.h"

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
  int result = 0;
  do {
    result = ::ioctl(fd, request, arg);
  } while (result < 0 && errno == EINTR);
  return result;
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

class TtySerialPort : public SerialPort {
 public:
  TtySerialPort(DWORD access, UniqueFd fd, UniqueFd wake, const DCB& dcb,
                std::optional<LineErrorCounters> counters)
      : SerialPort(access),
        fd_(std::move(fd)),
        wake_(std::move(wake)),
        dcb_(dcb),
        counters_(counters) {}

  ~TtySerialPort() override {
    // TIOCEXCL outlives our descriptor while anyone else holds the tty open; give it back.
    ::ioctl(fd_.Get(), TIOCNXCL);
  }

  // Open until the object goes, as FdObject asks: a child given the port keeps a working copy.
  int Fd() const override { return fd_.Get(); }

  // Wakes any transfer blocked on another thread; the descriptor and its lock go with the object.
  void OnClose() override {
    closed_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof(one));
  }

  DWORD GetState(DCB* dcb) override {
    if (closed_.load()) {
      return ERROR_INVALID_HANDLE;
    }
    // The kept record answers, but only while the device is still there.
    termios2 t{};
    if (Ioctl(fd_.Get(), TCGETS2, &t) < 0) {
      return ErrorFromErrno(errno);
    }
    std::lock_guard<std::mutex> guard(lock_);
    *dcb = dcb_;
    return ERROR_SUCCESS;
  }

  DWORD SetState(const DCB& dcb) override {
    if (closed_.load()) {
      return ERROR_INVALID_HANDLE;
    }
    const DWORD invalid = ValidateDcb(dcb);
    if (invalid != ERROR_SUCCESS) {
      return invalid;
    }
    std::lock_guard<std::mutex> guard(lock_);
    termios2 current{};
    if (Ioctl(fd_.Get(), TCGETS2, &current) < 0) {
      return ErrorFromErrno(errno);
    }
    termios2 wanted = ToTermios2(TtyFromDcb(dcb, FromTermios2(current)));
    if (Ioctl(fd_.Get(), TCSETS2, &wanted) < 0) {
      return ErrorFromErrno(errno);
    }
    const ModemLines lines = ModemLinesFromDcb(dcb);
    int on = (lines.dtr ? TIOCM_DTR : 0) | (lines.rts ? TIOCM_RTS : 0);
    int off = (lines.dtr ? 0 : TIOCM_DTR) | (lines.rts ? 0 : TIOCM_RTS);
    for (auto [request, bits] : {std::pair{TIOCMBIS, &on}, std::pair{TIOCMBIC, &off}}) {
      if (*bits != 0 && Ioctl(fd_.Get(), request, bits) < 0 && !IsUnsupportedIoctl(errno)) {
        return ErrorFromErrno(errno);
      }
    }
    dcb_ = dcb;
    return ERROR_SUCCESS;
  }

  DWORD ClearError(DWORD* errors, COMSTAT* stat) override {
    if (closed_.load()) {
      return ERROR_INVALID_HANDLE;
    }
    int in_queue = 0;
    int out_queue = 0;
    if (Ioctl(fd_.Get(), TIOCINQ, &in_queue) < 0 || Ioctl(fd_.Get(), TIOCOUTQ, &out_queue) < 0) {
      return ErrorFromErrno(errno);
    }
    std::optional<LineErrorCounters> now;
    if (const DWORD error = ReadCounters(fd_.Get(), &now); error != ERROR_SUCCESS) {
      return error;
    }
    DWORD flags = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (now && counters_) {
        flags = CommErrorsFromCounters(*counters_, *now);
      }
      if (now) {
        counters_ = now;
      }
    }
    if (errors != nullptr) {
      *errors = flags;
    }
    if (stat != nullptr) {
      *stat = COMSTAT{};
      stat->cbInQue = static_cast<DWORD>(in_queue > 0 ? in_queue : 0);
      stat->cbOutQue = static_cast<DWORD>(out_queue > 0 ? out_queue : 0);
    }
    return ERROR_SUCCESS;
  }

 protected:
  IoResult ReadBytes(void* buffer, DWORD count) override {
    auto* bytes = static_cast<unsigned char*>(buffer);
    IoResult result;
    while (result.bytes < count) {
      if (closed_.load()) {
        result.error = result.bytes == 0 ? ERROR_INVALID_HANDLE : ERROR_OPERATION_ABORTED;
        return result;
      }
      const ssize_t n = ::read(fd_.Get(), bytes + result.bytes, count - result.bytes);
      if (n > 0) {
        result.bytes += static_cast<DWORD>(n);
        continue;
      }
      if (n == 0) {
        // A raw tty answers 0 only after a hang-up: the device is gone.
        result.error = ERROR_GEN_FAILURE;
        return result;
      }
      if (errno == EINTR) {
        continue;
      }
      if (errno != EAGAIN) {
        result.error = ErrorFromErrno(errno);
        return result;
      }
      if (!WaitFor(POLLIN)) {
        result.error = ERROR_OPERATION_ABORTED;
        return result;
      }
    }
    return result;
  }

  IoResult WriteBytes(const void* buffer, DWORD count) override {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    IoResult result;
    while (result.bytes < count) {
      if (closed_.load()) {
        result.error = result.bytes == 0 ? ERROR_INVALID_HANDLE : ERROR_OPERATION_ABORTED;
        return result;
      }
      const ssize_t n = ::write(fd_.Get(), bytes + result.bytes, count - result.bytes);
      if (n > 0) {
        result.bytes += static_cast<DWORD>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0 && errno != EAGAIN) {
        result.error = ErrorFromErrno(errno);
        return result;
      }
      if (!WaitFor(POLLOUT)) {
        result.error = ERROR_OPERATION_ABORTED;
        return result;
      }
    }
    return result;
  }

 private:
  // Waits until the tty is ready for the given event (or reports a hang-up, which the next
  // transfer turns into its error). False when the handle was closed meanwhile.
  bool WaitFor(short events) {
    pollfd fds[2] = {{fd_.Get(), events, 0}, {wake_.Get(), POLLIN, 0}};
    while (true) {
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (fds[1].revents != 0 || closed_.load()) {
        return false;
      }
      return true;
    }
  }

  UniqueFd fd_;
  UniqueFd wake_;
  std::atomic<bool> closed_{false};
  std::mutex lock_;  // guards dcb_ and counters_, and orders SetState calls
  DCB dcb_;
  std::optional<LineErrorCounters> counters_;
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
    return ErrorFromErrno(errno);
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
  int locked = 0;
  do {
    locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
  } while (locked < 0 && errno == EINTR);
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
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) {
    return ErrorFromErrno(errno);
  }
  const DCB dcb = DcbFromTty(FromTermios2(current), lines);
  *port = std::make_shared<TtySerialPort>(access, std::move(fd), std::move(wake), dcb, counters);
  exclusive.Disarm();
  return ERROR_SUCCESS;
}

}  // namespace os
