// The application entry, run as the real executable: a second copy started while the first shows
// its window asks it to come forward and ends at once with exit code 1; a copy started after the
// first has ended runs; closing the main window saves the settings and ends with exit code 0.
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

  // Starts a copy of the tool laid out in a folder of the test's (its settings file appears
  // there), with the test's private runtime folder (0700: the tool keeps its mutex there) and
  // offscreen.
  std::unique_ptr<Child> StartTool() const {
    if (!fs::exists(tool_dir_.Path() + "/SorixUpdater")) {
      const fs::path built(SORIX_UPDATER_EXE);
      fs::copy_file(built, tool_dir_ / "SorixUpdater");
      fs::copy(built.parent_path() / "Lang", tool_dir_ / "Lang", fs::copy_options::recursive);
    }
    return std::make_unique<Child>(
        std::vector<std::string>{tool_dir_ / "SorixUpdater"},
        testing_support::EnvironmentOverrides{{"XDG_RUNTIME_DIR", runtime_.Path()},
                                              {"QT_QPA_PLATFORM", "offscreen"}});
  }

  // Waits until a running copy answers a request to come forward, at most 60 s: it has shown its
  // window and serves its event loop. Learnt through the instance channel alone, not the mutex.
  static bool WaitForWindow(Child& tool) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && tool.Running()) {
      if (os::RequestInstanceForward(u"SorixUpdater", 1000)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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
  testing_support::TempDir tool_dir_{"entry-tool"};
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
  EXPECT_TRUE(WaitForWindow(*third)) << "a copy started after the first had ended did not run; "
                                     << "its output:\n"
                                     << Log(*third);
  EXPECT_TRUE(third->Running());
  third->Stop();
}

// Closing the main window is the normal end: the settings are saved beside the tool and the
// process ends with exit code 0. A request to end (the session ending) closes it that way.
TEST_F(ApplicationEntryTest, ANormalEndSavesTheSettingsAndExitsWithCodeZero) {
  const auto tool = StartTool();
  ASSERT_TRUE(tool->Started());
  ASSERT_TRUE(WaitForWindow(*tool)) << "the tool never showed its window; its output:\n"
                                    << Log(*tool);
  EXPECT_FALSE(fs::exists(tool_dir_ / "SorixUpdater.ini"));
  tool->Signal(SIGTERM);
  ASSERT_TRUE(tool->WaitFor(std::chrono::seconds(60))) << "the tool did not close";
  const testing_support::ProgramResult result = tool->Wait();
  EXPECT_EQ(result.exit_code, 0) << "signal " << result.signal << "; its output:\n"
                                 << result.out << result.err;
  const std::string settings = testing_support::ReadBytes(tool_dir_ / "SorixUpdater.ini");
  EXPECT_EQ(settings.substr(0, 2), "\xFF\xFE") << "UTF-16 behind its mark";
  EXPECT_EQ(settings,
            testing_support::Utf16Bytes(u"[Main]\r\nX=100\r\nY=100\r\nComPort=COM1\r\n\r\n"));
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
