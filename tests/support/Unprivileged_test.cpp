// The helper that runs the permission tests' bodies as a user without privileges: the body really
// runs as such a user, and everything it asserts, and a death before it returns, reaches the
// test that called it.
#include "Unprivileged.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Files.h"
#include "TempDir.h"

namespace testing_support {
namespace {

// Runs body; what it reports is caught in results instead of counting for this test.
void Catch(const std::function<void()>& body, ::testing::TestPartResultArray* results) {
  // RunUnprivileged reports the child's results again from the calling thread, so intercepting
  // this thread alone catches them, whether the body ran in a child or right here. The catcher has
  // to outlive the call below.
  const ::testing::ScopedFakeTestPartResultReporter catcher(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, results);
  RunUnprivileged({}, body);
}

TEST(RunUnprivileged, TheBodyRunsAsAUserWhomPermissionsBind) {
  // Taken outside the body, because inside it geteuid() is nonzero in both cases and could not
  // tell a run as root from an ordinary one.
  const bool root = ::geteuid() == 0;
  const TempDir dir("unprivileged");
  WriteBytes(dir / "closed", "secret");
  // Mode 0 shuts out the owner too, which matters because the handover makes the unprivileged user
  // the owner of this file.
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);
  RunUnprivileged({dir.Path()}, [&] {
    EXPECT_NE(::geteuid(), 0u);
    // Cleared so that the EACCES checked below cannot be left over from an earlier call.
    errno = 0;
    EXPECT_EQ(::open((dir / "closed").c_str(), O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, EACCES);
    if (root) {
      EXPECT_EQ(::getgroups(0, nullptr), 0) << "no supplementary groups";
      EXPECT_NE(::setuid(0), 0) << "root cannot be taken back";
    }
    WriteBytes(dir / "made", "by the body");  // the folder was handed over
  });
  // As root the body ran in a forked child whose memory is gone, so only what it left in the file
  // system can show its work here.
  EXPECT_EQ(ReadBytes(dir / "made"), "by the body");
  if (root) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / "made").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUnprivilegedUid);
  }
}

// Each body reports one result whose message names the line it was made on.
TEST(RunUnprivileged, WhatTheBodyAssertsComesBackAtItsOwnPlace) {
  struct Case {
    const char* what;
    std::function<void()> body;
    ::testing::TestPartResult::Type type;
  };
  // Each assertion shares a source line with its __LINE__, so the message carries the very number
  // that the result should report.
  const Case cases[] = {
      {"a failure", [] { ADD_FAILURE() << "marker at " << __LINE__; },
       ::testing::TestPartResult::kNonFatalFailure},
      {"a fatal failure", [] { FAIL() << "marker at " << __LINE__; },
       ::testing::TestPartResult::kFatalFailure},
      {"a skip", [] { GTEST_SKIP() << "marker at " << __LINE__; },
       ::testing::TestPartResult::kSkip},
  };
  for (const Case& c : cases) {
    ::testing::TestPartResultArray results;
    Catch(c.body, &results);
    // Exactly one: a fatal result is raised inside a helper function, so the parent reads on to
    // the end record and adds no complaint about an early end.
    ASSERT_EQ(results.size(), 1) << c.what;
    const ::testing::TestPartResult& result = results.GetTestPartResult(0);
    EXPECT_EQ(result.type(), c.type) << c.what;
    const std::string message = result.message();
    const auto marker = message.find("marker at ");
    ASSERT_NE(marker, std::string::npos) << c.what << ": " << message;
    // A skip is raised anew by RunUnprivileged when the body ran in a child, so its place is not
    // the body's.
    if (c.type != ::testing::TestPartResult::kSkip) {
      // The 10 is the length of "marker at "; atoi stops at the first non-digit, so "marker at 50
      // (as user 65534)" gives 50.
      EXPECT_EQ(result.line_number(), std::atoi(message.c_str() + marker + 10)) << c.what;
      EXPECT_TRUE(std::string(result.file_name()).ends_with("Unprivileged_test.cpp")) << c.what;
    }
  }
}

TEST(RunUnprivileged, AnExceptionOutOfTheBodyFailsTheTest) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "not root: the body runs here, and its exception is this test's own";
  }
  ::testing::TestPartResultArray results;
  Catch([] { throw std::runtime_error("thrown in the body"); }, &results);
  ASSERT_EQ(results.size(), 1);
  // The child turns the exception into a nonfatal failure and still sends its end record, hence a
  // single result.
  EXPECT_TRUE(results.GetTestPartResult(0).nonfatally_failed());
  EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("thrown in the body"),
            std::string::npos);
}

TEST(RunUnprivileged, AChildThatEndsBeforeItsBodyHasReturnedFailsTheTest) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "not root: the body runs here, so only its own end would be seen";
  }
  struct Case {
    const char* what;
    std::function<void()> body;
    const char* reason;
  };
  // Neither body lets the child send its end record; the parent sees the pipe close and describes
  // the wait status instead.
  const Case cases[] = {
      {"an exit", [] { ::_exit(3); }, "it exited with 3"},
      {"a signal", [] { ::raise(SIGKILL); }, "it was ended by signal 9"},
  };
  for (const Case& c : cases) {
    ::testing::TestPartResultArray results;
    Catch(c.body, &results);
    ASSERT_EQ(results.size(), 1) << c.what;
    EXPECT_TRUE(results.GetTestPartResult(0).nonfatally_failed()) << c.what;
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find(c.reason), std::string::npos)
        << c.what << ": " << results.GetTestPartResult(0).message();
  }
}

TEST(RunWithUnprivilegedFileAccess, TheBodyHereIsBoundByPermissionsUntilItReturns) {
  const bool root = ::geteuid() == 0;
  const pid_t here = ::getpid();
  const TempDir dir("unprivileged-access");
  WriteBytes(dir / "closed", "secret");
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);
  // The answer depends on the calling thread's file access at that moment: with mode 0, only
  // root's override opens the file.
  auto opens = [&] {
    const int fd = ::open((dir / "closed").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
    }
    return fd >= 0;
  };
  const std::function<void()> bodies[] = {
      [&] {
        EXPECT_EQ(::getpid(), here) << "the body runs in this process";
        EXPECT_FALSE(opens());
        WriteBytes(dir / "made", "by the body");
      },
      [] { throw std::runtime_error("out of the body"); },
  };
  for (const auto& body : bodies) {
    // The exception passes through RunWithUnprivilegedFileAccess, whose local guard restores the
    // ids during unwinding; it is caught here so that the check below still runs.
    try {
      RunWithUnprivilegedFileAccess({dir.Path()}, body);
    } catch (const std::runtime_error&) {
    }
    // Root's own access is back, also after an exception.
    EXPECT_EQ(opens(), root);
  }
  EXPECT_EQ(ReadBytes(dir / "made"), "by the body");
}

}  // namespace
}  // namespace testing_support
