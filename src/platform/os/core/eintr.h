// A system call that a signal interrupted before it could do anything (EINTR) is simply made
// again; this is the one place that loop is written.
#pragma once

#include <cerrno>
#include <utility>

namespace os {

// Calls call() again for as long as it fails with EINTR, and returns its last result. call makes
// one system call and returns its result: negative on failure with errno set (read, write, poll,
// waitpid, flock, ...). Arguments the call computes afresh each time (a poll's time left until a
// deadline) belong inside call, so that a retry does not wait longer than asked.
template <class Call>
auto RetryOnEintr(Call&& call) -> decltype(std::forward<Call>(call)()) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) {
      return result;
    }
  }
}

}  // namespace os
