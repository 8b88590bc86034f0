#include "GuestPorts.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/os/core/module.h"
#include "platform/os/file/fileio.h"
#include "platform/os/text/ustring.h"

namespace vm_test {

namespace fs = std::filesystem;

bool InGuest() {
  const char* value = std::getenv("SORIX_VM_GUEST");
  return value != nullptr && std::string(value) == "1";
}

GuestPorts::GuestPorts(const std::vector<std::string>& nodes) {
  const fs::path app = fs::path(dir_.Path()) / "app";
  fs::create_directories(app / "dosdevices");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    fs::create_symlink(nodes[i], app / "dosdevices" / ("com" + std::to_string(i + 1)));
  }
  os::SetExecutablePathForTesting(os::FromUtf8((app / "program").string()));
}

GuestPorts::~GuestPorts() {
  os::SetExecutablePathForTesting(std::nullopt);
}

HANDLE OpenCom(int number, bool overlapped) {
  const std::u16string name = u"\\\\.\\COM" + os::FromUtf8(std::to_string(number));
  const HANDLE h =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  overlapped ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

os::UniqueFd OpenFarEnd(const char* node, unsigned rate, bool discard_waiting) {
  os::UniqueFd fd(::open(node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    return fd;
  }
  termios2 t{};
  if (::ioctl(fd.Get(), TCGETS2, &t) != 0) {
    return os::UniqueFd();
  }
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = rate;
  t.c_ospeed = rate;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::ioctl(fd.Get(), TCSETS2, &t) != 0) {
    return os::UniqueFd();
  }
  // Bytes that came between the open and the raw settings went through the cooked line
  // discipline (CR turned into LF, ^W erasing, echo): they are not what the line carried.
  ::ioctl(fd.Get(), TCFLSH, TCIFLUSH);
  // The line between two UARTs still holds what earlier cases left on its way: away with it.
  if (discard_waiting) {
    ::ioctl(fd.Get(), TCFLSH, TCIOFLUSH);
    ReadFor(fd.Get(), SIZE_MAX, std::chrono::milliseconds(200));
  }
  return fd;
}

std::string ReadFor(int fd, std::size_t count, std::chrono::milliseconds quiet) {
  std::string got;
  char block[4096];
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) {
      break;
    }
    const ssize_t n = ::read(fd, block, std::min(sizeof block, count - got.size()));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

bool WriteAll(int fd, const std::string& bytes, std::chrono::milliseconds stalled) {
  for (std::size_t at = 0; at < bytes.size();) {
    // A line that takes nothing for that long ends the write, so that a case never hangs on it.
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(stalled.count())) <= 0) {
      return false;
    }
    const ssize_t n =
        ::write(fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 4096));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    at += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// The request file breaker.py watches, on the guest's writable share.
constexpr const char* kBreakRequest = "/tmp/out/uart-break.request";

bool RequestBreakFromOutside(const std::string& before, const std::string& after) {
  const std::string part = std::string(kBreakRequest) + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    // IAC BREAK, which breaker.py turns into the break.
    out << before << "\xff\xf3" << after;
    if (!out.good()) {
      return false;
    }
  }
  // Whole when the far end sees it; removed by it once everything went out.
  if (::rename(part.c_str(), kBreakRequest) != 0) {
    return false;
  }
  return Eventually([] { return ::access(kBreakRequest, F_OK) != 0; }, std::chrono::seconds(20));
}

bool BreakFromTheGadget(const std::string& before, const std::string& after) {
  const os::UniqueFd device = OpenFarEnd(kAcm.far_end, 115200);
  if (!device.Valid() || !WriteAll(device.Get(), before)) {
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A break of the usual length (TCSBRK with 0); the gadget's serial function tells it to the
  // host in its serial-state notification.
  if (::ioctl(device.Get(), TCSBRK, 0) != 0) {
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!WriteAll(device.Get(), after)) {
    return false;
  }
  // Closing the device side at once could drop what is still on its way to the host.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return true;
}

}  // namespace

bool SendWithBreak(const Driver& driver, const std::string& before, const std::string& after) {
  const std::string device = driver.device;
  if (device == kBreakingUart.device) {
    return RequestBreakFromOutside(before, after);
  }
  if (device == kAcm.device) {
    return BreakFromTheGadget(before, after);
  }
  return false;
}

long BreaksCounted(const char* node) {
  const os::UniqueFd fd(::open(node, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  serial_icounter_struct counters{};
  if (!fd.Valid() || ::ioctl(fd.Get(), TIOCGICOUNT, &counters) != 0) {
    return -1;
  }
  return counters.brk;
}

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned value = seed * 2654435761u + 1;
  for (char& c : bytes) {
    value = value * 1103515245u + 12345u;
    c = static_cast<char>(value >> 16);
  }
  return bytes;
}

DCB Line(DWORD rate, BYTE size, BYTE parity, BYTE stop) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.BaudRate = rate;
  dcb.ByteSize = size;
  dcb.Parity = parity;
  dcb.StopBits = stop;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

}  // namespace vm_test
