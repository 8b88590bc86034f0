/*
 * Checks WriteAll on pipes and bad descriptors: full delivery, empty input and failure with errno.
 * Resetting one end of a pipe early signals the end of input or takes the reader away.
 */
#include "platform/os/core/writeall.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "FdIo.h"
#include "platform/os/core/uniquefd.h"

namespace {

struct PipePair {
  os::UniqueFd read;
  os::UniqueFd write;
};

PipePair MakePipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0) << std::strerror(errno);
  return {os::UniqueFd(fds[0]), os::UniqueFd(fds[1])};
}

// More than a pipe holds: the writes go in pieces while the reader drains the pipe.
TEST(WriteAll, WritesEveryByteOfABufferLargerThanThePipe) {
  PipePair pipe = MakePipe();
  std::string bytes(std::size_t{1} << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Since 7 is odd, the values run through all 256 bytes before repeating, so most lost or
    // shifted pieces show.
    bytes[i] = static_cast<char>(i * 7);
  }
  std::string received;
  // Must run before the write, which would otherwise block once the pipe is full.
  std::thread reader([&] { received = testing_support::ReadAllFrom(pipe.read.Get()); });
  EXPECT_TRUE(os::WriteAll(pipe.write.Get(), bytes)) << std::strerror(errno);
  // The reader reads to the end of input, so joining before this close would hang.
  pipe.write.Reset();
  reader.join();
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, NothingToWriteSucceedsWithoutTouchingTheDescriptor) {
  EXPECT_TRUE(os::WriteAll(-1, ""));
}

TEST(WriteAll, AFailedWriteReportsItsErrno) {
  PipePair pipe = MakePipe();
  pipe.read.Reset();  // nobody reads: EPIPE (SIGPIPE ignored for the test)
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);
  errno = 0;
  EXPECT_FALSE(os::WriteAll(pipe.write.Get(), "lost"));
  EXPECT_EQ(errno, EPIPE);
  ::sigaction(SIGPIPE, &previous, nullptr);

  errno = 0;
  EXPECT_FALSE(os::WriteAll(-1, "x"));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
