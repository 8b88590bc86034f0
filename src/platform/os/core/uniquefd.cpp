#include "platform/os/core/uniquefd.h"

#include <unistd.h>

#include <cerrno>

namespace os {

void UniqueFd::Reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) {
    const int saved = errno;
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

}  // namespace os
