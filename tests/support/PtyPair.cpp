/*
 * Opens a master, unlocks its terminal side and opens that by name as the observer. Settings then
 * go through the observer and the device's bytes through the master.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

// Reads errno, so call it straight after the call that failed.
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("pseudo-terminal: ") + what + ": " + std::strerror(errno));
}

}  // namespace

PtyPair::PtyPair() {
  master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master_.Valid()) {
    Fail("posix_openpt");
  }
  // The terminal side cannot be opened before it is unlocked.
  if (::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0) {
    Fail("grantpt/unlockpt");
  }
  char name[128];
  if (::ptsname_r(master_.Get(), name, sizeof(name)) != 0) {
    Fail("ptsname_r");
  }
  terminal_ = name;
  // While this descriptor is open, a master read waits for bytes instead of failing with EIO once
  // a port closes.
  observer_.Reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!observer_.Valid()) {
    Fail(name);
  }
}

termios2 PtyPair::Settings() const {
  termios2 t{};
  EXPECT_EQ(::ioctl(observer_.Get(), TCGETS2, &t), 0) << std::strerror(errno);
  return t;
}

bool PtyPair::SetSettings(const termios2& settings) const {
  return ::ioctl(observer_.Get(), TCSETS2, &settings) == 0;
}

std::string PtyPair::MasterRead(std::size_t count) const {
  std::string bytes;
  while (bytes.size() < count) {
    char buffer[64];
    // Asks for no more than is still missing, so later bytes stay for the next call: for 100
    // bytes, at most 64, then 36 if all 64 came.
    const ssize_t n = ::read(master_.Get(), buffer, std::min(sizeof(buffer), count - bytes.size()));
    if (n <= 0) {
      ADD_FAILURE() << "master read: " << std::strerror(errno);
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

void PtyPair::MasterWrite(std::string_view bytes) const {
  EXPECT_EQ(::write(master_.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()))
      << std::strerror(errno);
}

}  // namespace testing_support
