/*
 * Turns a timeout into one fixed end, so that a loop that polls repeatedly counts down to it
 * instead of starting the full time again.
 */
#include "platform/os/core/deadline.h"

#include <algorithm>

namespace os {

WaitDeadline::WaitDeadline(DWORD ms)
    : infinite_(ms == INFINITE),
      end_(Clock::now() + std::chrono::milliseconds(infinite_ ? 0 : ms)) {}

int WaitDeadline::PollTimeout() const {
  if (infinite_) {
    return -1;
  }
  // Rounding up turns 0.4 ms left into 1, so a caller does not spin on zero timeouts just before
  // the end.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
}

bool WaitDeadline::Passed() const {
  return !infinite_ && Clock::now() >= end_;
}

}  // namespace os
