/*
 * Echoes bytes on many descriptors from one poll loop. The constructor prepares descriptors and
 * buffers, then starts the thread. Each pass polls the stop eventfd and the working lines, reads
 * into a line's buffer and tries to write it back at once. The destructor signals the eventfd and
 * joins; bytes still held then are dropped.
 */
#include "EchoPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace soak {

namespace {

// What one line may hold back while its peer does not read: when it is full the peer stops
// reading that master, and the line's own flow control takes over.
constexpr std::size_t kHoldLimit = 256 * 1024;

bool TryAgain(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

EchoPeer::EchoPeer(const std::vector<int>& masters) : stop_(::eventfd(0, EFD_CLOEXEC)) {
  if (!stop_.Valid()) {
    throw std::runtime_error("eventfd failed");
  }
  lines_.reserve(masters.size());
  for (const int fd : masters) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      throw std::runtime_error("cannot make a master non-blocking");
    }
    lines_.push_back({fd, std::vector<char>(kHoldLimit), 0, 0, false});
  }
  // Started last, so the thread sees a finished lines_ and an earlier throw leaves no running
  // thread behind.
  thread_ = std::thread(&EchoPeer::Run, this);
}

EchoPeer::~EchoPeer() {
  const std::uint64_t one = 1;
  if (::write(stop_.Get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
    std::terminate();  // the thread could never be stopped
  }
  thread_.join();
}

void EchoPeer::Run() {
  std::vector<pollfd> polls;
  std::vector<Line*> polled;
  for (;;) {
    polls.clear();
    polled.clear();
    polls.push_back({stop_.Get(), POLLIN, 0});
    for (Line& line : lines_) {
      // poll reports errors and hang-ups even when no events are asked for, so a broken line left
      // in the set would make the loop spin.
      if (line.broken) {
        continue;
      }
      short events = 0;
      // Asking for input only while there is room also means the read below never has length zero.
      if (line.size < line.held.size()) {
        events |= POLLIN;
      }
      if (line.size > 0) {
        events |= POLLOUT;
      }
      polls.push_back({line.fd, events, 0});
      polled.push_back(&line);
    }
    if (::poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      failed_ = true;
      return;
    }
    if (polls[0].revents != 0) {
      return;
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Line& line = *polled[i];
      // Slot 0 is the stop eventfd, so line i sits at i + 1.
      const short revents = polls[i + 1].revents;
      // The pairs keep a terminal side open of their own, so a hang-up means the line is gone.
      if ((revents & (POLLERR | POLLNVAL)) != 0 ||
          ((revents & POLLHUP) != 0 && (revents & POLLIN) == 0)) {
        line.broken = true;
        failed_ = true;
        continue;
      }
      if ((revents & POLLIN) != 0) {
        // Moves the held bytes to the front so that all free space lies behind them: with start
        // 100 and size 50, bytes 100 to 149 go to 0 to 49 and the read continues at 50.
        if (line.start > 0) {
          std::memmove(line.held.data(), line.held.data() + line.start, line.size);
          line.start = 0;
        }
        const ssize_t n =
            ::read(line.fd, line.held.data() + line.size, line.held.size() - line.size);
        if (n > 0) {
          line.size += static_cast<std::size_t>(n);
        } else if (n < 0 && !TryAgain(errno)) {
          line.broken = true;
          failed_ = true;
          continue;
        }
      }
      // Tried without waiting for POLLOUT; if the line takes nothing, the bytes stay held and the
      // next pass polls for it.
      if (line.size > 0) {
        const ssize_t n = ::write(line.fd, line.held.data() + line.start, line.size);
        if (n > 0) {
          line.start += static_cast<std::size_t>(n);
          line.size -= static_cast<std::size_t>(n);
        } else if (n < 0 && !TryAgain(errno)) {
          line.broken = true;
          failed_ = true;
        }
      }
    }
  }
}

}  // namespace soak
