// The far ends of the soak's serial lines: one thread that sends back, in order, every byte that
// arrives on any of a set of pseudo-terminal masters, as a device that echoes does. It never
// blocks on one line: a line whose peer is slow to read keeps its bytes until it can take them,
// while the others go on. Its memory is all taken when it starts, so that it never moves the
// process's heap while the soak measures it.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os/core/uniquefd.h"

namespace soak {

class EchoPeer {
 public:
  // Starts echoing on the masters (which stay the caller's; they are made non-blocking).
  explicit EchoPeer(const std::vector<int>& masters);
  // Stops the thread and waits for it.
  ~EchoPeer();
  EchoPeer(const EchoPeer&) = delete;
  EchoPeer& operator=(const EchoPeer&) = delete;

  // A read or write on a master failed with something other than "try again" (the thread then
  // leaves that line alone).
  bool Failed() const { return failed_; }

 private:
  struct Line {
    int fd;
    std::vector<char> held;  // read, not yet sent back: held[start, start + size)
    std::size_t start;
    std::size_t size;
    bool broken;
  };

  void Run();

  std::vector<Line> lines_;  // the thread's alone once it runs
  os::UniqueFd stop_;        // an eventfd: readable once the peer is to stop
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace soak
