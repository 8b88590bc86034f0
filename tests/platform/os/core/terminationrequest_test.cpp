/*
 * Checks a watch that turns SIGTERM, SIGINT and SIGHUP into a request that shows on a descriptor,
 * where a poll can see it. The first signal is taken as a request and puts the default handling
 * back, so a second one would end the process. Signal handling belongs to the whole process, which
 * is why the tests look at what each watch leaves behind.
 */
#include "platform/os/core/terminationrequest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

bool Readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  // A timeout of 0 looks once and does not wait.
  return ::poll(&ready, 1, 0) == 1;
}

sighandler_t HandlerOf(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(TerminationRequestWatch, EachSignalIsTakenOnceAsARequest) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const auto watch = os::TerminationRequestWatch::Start();
    ASSERT_NE(watch, nullptr);
    EXPECT_FALSE(Readable(watch->Descriptor()));
    EXPECT_FALSE(watch->TakeRequests());
    ASSERT_EQ(::raise(signal), 0);  // the process lives on
    // raise returns only after the handler has run in this thread, so the descriptor can be
    // checked at once.
    EXPECT_TRUE(Readable(watch->Descriptor()));
    EXPECT_TRUE(watch->TakeRequests());
    EXPECT_FALSE(Readable(watch->Descriptor()));
    EXPECT_EQ(HandlerOf(signal), SIG_DFL) << "a second request must end the process";
  }
}

TEST(TerminationRequestWatch, ThePreviousHandlingComesBackAndAnIgnoredSignalStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);  // as nohup starts a program
  {
    const auto watch = os::TerminationRequestWatch::Start();
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    // SIGTERM shows that the watch is at work while the ignored SIGHUP is left alone.
    EXPECT_NE(HandlerOf(SIGTERM), SIG_DFL);
  }
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
  ::sigaction(SIGHUP, &before, nullptr);
}

// The descriptors stay in this process: a started program inherits neither end.
TEST(TerminationRequestWatch, TheDescriptorsAreNotInherited) {
  const auto watch = os::TerminationRequestWatch::Start();
  ASSERT_NE(watch, nullptr);
  EXPECT_NE(::fcntl(watch->Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
