// The end of a wait that was given in milliseconds (INFINITE: none), on the steady clock.
#pragma once

#include <chrono>

#include "platform/os/core/wintypes.h"

namespace os {

class WaitDeadline {
 public:
  explicit WaitDeadline(DWORD ms);

  bool Infinite() const { return infinite_; }
  // The milliseconds left, rounded up, as poll takes them: -1 without an end, 0 once passed.
  int PollTimeout() const;
  bool Passed() const;

 private:
  using Clock = std::chrono::steady_clock;
  bool infinite_;
  Clock::time_point end_;
};

}  // namespace os
