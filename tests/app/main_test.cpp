// The application entry, run as the real executable: a second copy started while the first shows
// its window asks it to come forward and ends at once with exit code 1; a copy started after the
// first has ended runs.
#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProgram.h"
#include "Files.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/sync/instancechannel.h"
#include "platform/os/sync/mutex.h"

namespace {

using testing_support::Child;
namespace fs = std::filesystem;

class ApplicationEntryTest : public ::testing::Test {
 protected:
  ApplicationEntryTest() { os::SetMutexFolderForTesting(runtime_.Path()); }
  ~ApplicationEntryTest() override { os::SetMutexFolderForTesting(std::nullopt); }

  // Starts a copy of the tool, with the test's private runtime folder (0700: the tool keeps its
  // mutex there) and offscreen.
  std::unique_ptr<Child> StartTool() const {
    return std::make_unique<Child>(
        std::vector<std::string>{SORIX_UPDATER_EXE},
        testing_support::EnvironmentOverrides{{"XDG_RUNTIME_DIR", runtime_.Path()},
                                              {"QT_QPA_PLATFORM", "offscreen"}});
  }

  // Waits until a copy of the tool holds the mutex (it has shown its window), at most 60 s.
  static bool WaitForMutex(Child& tool) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && tool.Running()) {
      if (const HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"SorixUpdater")) {
        CloseHandle(mutex);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static std::string Log(const Child& tool) { return tool.OutputSoFar() + tool.ErrorsSoFar(); }

  testing_support::TempDir runtime_{"entry"};
};

TEST_F(ApplicationEntryTest, ASecondCopyEndsAtOnceWithCodeOneWhileTheFirstRuns) {
  const auto first = StartTool();
  ASSERT_TRUE(first->Started());
  ASSERT_TRUE(WaitForMutex(*first)) << "the first copy never showed its window; its output:\n"
                                    << Log(*first);

  const auto second = StartTool();
  ASSERT_TRUE(second->Started());
  ASSERT_TRUE(second->WaitFor(std::chrono::seconds(60))) << "the second copy kept running";
  const testing_support::ProgramResult result = second->Wait();
  EXPECT_EQ(result.exit_code, 1) << "signal " << result.signal << "; its output:\n" << Log(*second);
  EXPECT_TRUE(first->Running());

  first->Stop();
  EXPECT_FALSE(first->Running());

  // The mutex went with the first copy's process: a new copy runs.
  const auto third = StartTool();
  ASSERT_TRUE(third->Started());
  EXPECT_TRUE(WaitForMutex(*third)) << "a copy started after the first had ended did not run; "
                                    << "its output:\n"
                                    << Log(*third);
  EXPECT_TRUE(third->Running());
  third->Stop();
}

// The second copy asks the first to bring its window forward before it leaves. Here the test
// plays the first copy (it holds the mutex and listens), to see the request arrive.
TEST_F(ApplicationEntryTest, ASecondCopyAsksTheFirstToComeForwardThenEndsWithCodeOne) {
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, u"SorixUpdater");
  ASSERT_NE(mutex, nullptr);
  auto listener = os::InstanceListener::Listen(u"SorixUpdater");
  ASSERT_NE(listener, nullptr);

  const auto second = StartTool();
  ASSERT_TRUE(second->Started());
  int requests = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (requests == 0 && second->Running() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{listener->Descriptor(), POLLIN, 0};
    if (::poll(&ready, 1, 20) == 1) {
      for (os::UniqueFd request = listener->Accept(); request.Valid();
           request = listener->Accept()) {
        os::InstanceListener::AnswerRequest(std::move(request), true);
        ++requests;
      }
    }
  }
  EXPECT_EQ(requests, 1);
  ASSERT_TRUE(second->WaitFor(std::chrono::seconds(60))) << "the second copy kept running";
  const testing_support::ProgramResult result = second->Wait();
  EXPECT_EQ(result.exit_code, 1) << "signal " << result.signal;
  EXPECT_EQ(Log(*second), "") << "the second copy showed something";
  CloseHandle(mutex);
}

// The first copy answers such a request by bringing its window forward.
TEST_F(ApplicationEntryTest, TheRunningCopyBringsItsWindowForwardWhenASecondStarts) {
  const auto first = StartTool();
  ASSERT_TRUE(first->Started());
  ASSERT_TRUE(WaitForMutex(*first)) << "the first copy never showed its window; its output:\n"
                                    << Log(*first);
  EXPECT_TRUE(os::RequestInstanceForward(u"SorixUpdater", 30000))
      << "the running copy did not answer that its window came forward";
  EXPECT_TRUE(first->Running());
  first->Stop();
}

// Children of a copy (the console, its programmer, the system's opener and whatever they start)
// live on after it has ended; none of them holds the lock, so the next copy runs.
TEST_F(ApplicationEntryTest, ChildrenThatOutliveACopyNeverKeepTheNextOneOut) {
  const testing_support::TempDir bin("bin");
  const std::string pids = bin / "pids";
  // Each child notes its pid, then waits as a console or a browser would.
  const std::string lingering = "#!/bin/sh\necho $$ >> \"$SORIX_CHILD_PIDS\"\nexec sleep 600\n";
  for (const char* name : {"xdg-open", "lingering-child"}) {
    testing_support::WriteBytes(bin / name, lingering);
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  const char* path = std::getenv("PATH");
  testing_support::Child copy(
      {INSTANCE_WITH_CHILDREN, bin / "lingering-child"},
      {{"XDG_RUNTIME_DIR", runtime_.Path()},
       {"QT_QPA_PLATFORM", "offscreen"},
       {"PATH", bin.Path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
       {"SORIX_CHILD_PIDS", pids}});
  ASSERT_TRUE(copy.WaitFor(std::chrono::seconds(60)));
  const testing_support::ProgramResult ended = copy.Wait();
  ASSERT_EQ(ended.exit_code, 0) << ended.out << ended.err;
  ASSERT_EQ(ended.out, "ready\n");

  std::vector<pid_t> children;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (children.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::istringstream listed(testing_support::ReadBytes(pids));
    children.assign(std::istream_iterator<pid_t>(listed), std::istream_iterator<pid_t>());
  }
  ASSERT_EQ(children.size(), 2u) << "the children did not start";
  for (const pid_t child : children) {
    EXPECT_EQ(::kill(child, 0), 0) << "child " << child << " has ended";
  }

  const auto next = StartTool();
  ASSERT_TRUE(next->Started());
  EXPECT_TRUE(WaitForMutex(*next)) << "a copy started after the first had ended did not run; "
                                   << "its output:\n"
                                   << Log(*next);
  next->Stop();
  for (const pid_t child : children) {
    ::kill(child, SIGKILL);  // orphans now: whoever adopted them reaps them
  }
}

}  // namespace
