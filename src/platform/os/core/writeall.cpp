/*
 * Repeats write on what is left of the view until nothing remains.
 */
#include "platform/os/core/writeall.h"

#include <unistd.h>

#include <cerrno>

#include "platform/os/core/eintr.h"

namespace os {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    // With 10 bytes and 4 taken, the next write offers the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace os
