#include "platform/os/core/eintr.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/os/core/uniquefd.h"

namespace {

// A call that fails with the given errno values, one per call, and then succeeds with 7.
struct ScriptedCall {
  std::vector<int> failures;
  int calls = 0;

  int operator()() {
    if (calls < static_cast<int>(failures.size())) {
      errno = failures[calls++];
      return -1;
    }
    ++calls;
    return 7;
  }
};

TEST(RetryOnEintr, RetriesOnlyInterruptedCalls) {
  struct Case {
    const char* name;
    std::vector<int> failures;
    int result;
    int calls;
    int error;  // errno after the retry, when it failed
  };
  const Case cases[] = {
      {"succeeds at once", {}, 7, 1, 0},
      {"interrupted twice, then succeeds", {EINTR, EINTR}, 7, 3, 0},
      {"another failure is returned at once", {EAGAIN, EINTR}, -1, 1, EAGAIN},
      {"interrupted, then another failure", {EINTR, EIO}, -1, 2, EIO},
  };
  for (const Case& c : cases) {
    ScriptedCall call{c.failures};
    errno = 0;
    EXPECT_EQ(os::RetryOnEintr([&] { return call(); }), c.result) << c.name;
    EXPECT_EQ(call.calls, c.calls) << c.name;
    if (c.result < 0) {
      EXPECT_EQ(errno, c.error) << c.name;
    }
  }
}

TEST(RetryOnEintr, ArgumentsAreComputedAfreshForEachCall) {
  int timeout = 30;
  std::vector<int> seen;
  const int result = os::RetryOnEintr([&] {
    seen.push_back(timeout);
    timeout -= 10;
    if (seen.size() < 3) {
      errno = EINTR;
      return -1;
    }
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seen, (std::vector<int>{30, 20, 10}));
}

extern "C" void IgnoreSignal(int) {}

// A read that a signal handler installed without SA_RESTART interrupts is made again and gets the
// bytes written afterwards.
TEST(RetryOnEintr, ARealReadInterruptedByASignalGoesOn) {
  struct sigaction handler {};
  handler.sa_handler = IgnoreSignal;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;  // no SA_RESTART: the blocked read fails with EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &handler, &previous), 0) << std::strerror(errno);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0) << std::strerror(errno);
  const os::UniqueFd read_end(fds[0]);
  const os::UniqueFd write_end(fds[1]);
  const pthread_t reader_thread = ::pthread_self();
  char byte = 0;
  std::thread signaller([&] {
    // Signals the blocked reader again and again, then gives it its byte.
    for (int i = 0; i < 20; ++i) {
      ::usleep(2000);
      ::pthread_kill(reader_thread, SIGUSR1);
    }
    const char x = 'x';
    ASSERT_EQ(::write(write_end.Get(), &x, 1), 1);
  });
  const ssize_t n = os::RetryOnEintr([&] { return ::read(read_end.Get(), &byte, 1); });
  signaller.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(n, 1) << std::strerror(errno);
  EXPECT_EQ(byte, 'x');
}

}  // namespace
