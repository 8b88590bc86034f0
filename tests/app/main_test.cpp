// The application entry, run as the real executable: a second copy started while the first shows
// its window asks it to come forward and ends at once with exit code 1; a copy started after the
// first has ended runs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/core/handles.h"
#include "platform/os/sync/instancechannel.h"
#include "platform/os/sync/mutex.h"

extern char** environ;

namespace {

// A started copy of the tool; ended and reaped when it goes, so that no zombie is left.
class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& environment, const std::string& log) {
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(SORIX_UPDATER_EXE), nullptr};
    const int error = posix_spawn(&pid_, SORIX_UPDATER_EXE, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      ADD_FAILURE() << "cannot start " << SORIX_UPDATER_EXE << ": " << std::strerror(error);
      pid_ = -1;
    }
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;
  ~ToolProcess() { Stop(); }

  bool Started() const { return pid_ > 0; }

  // Whether it still runs; collects its status once it has ended.
  bool Running() {
    if (pid_ <= 0 || ended_) {
      return false;
    }
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      ended_ = true;
    }
    return !ended_;
  }

  // Waits for its end, at most timeout; true when it ended.
  bool WaitForEnd(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended_;
  }

  int Status() const { return status_; }

  // Ends it (SIGTERM, then SIGKILL if it lingers) and reaps it.
  void Stop() {
    if (!Running()) {
      return;
    }
    ::kill(pid_, SIGTERM);
    if (!WaitForEnd(std::chrono::seconds(20))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      ended_ = true;
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

class ApplicationEntryTest : public ::testing::Test {
 protected:
  ApplicationEntryTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorix-entry-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    runtime_ = pattern;  // private (0700): the tool keeps its mutex there
    log_ = (runtime_ / "tool.log").string();
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (text.rfind("XDG_RUNTIME_DIR=", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0) {
        environment_.push_back(text);
      }
    }
    environment_.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    environment_.push_back("QT_QPA_PLATFORM=offscreen");
    os::SetMutexFolderForTesting(runtime_.string());
  }
  ~ApplicationEntryTest() override {
    os::SetMutexFolderForTesting(std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
  }

  // Waits until a copy of the tool holds the mutex (it has shown its window), at most 60 s.
  bool WaitForMutex(ToolProcess& tool) {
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

  std::string Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path runtime_;
  std::string log_;
  std::vector<std::string> environment_;
};

TEST_F(ApplicationEntryTest, ASecondCopyEndsAtOnceWithCodeOneWhileTheFirstRuns) {
  ToolProcess first(environment_, log_);
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WaitForMutex(first)) << "the first copy never showed its window; its output:\n"
                                   << Log();

  ToolProcess second(environment_, log_);
  ASSERT_TRUE(second.Started());
  ASSERT_TRUE(second.WaitForEnd(std::chrono::seconds(60))) << "the second copy kept running";
  ASSERT_TRUE(WIFEXITED(second.Status())) << "status " << second.Status();
  EXPECT_EQ(WEXITSTATUS(second.Status()), 1);
  EXPECT_TRUE(first.Running());

  first.Stop();
  EXPECT_FALSE(first.Running());

  // The mutex went with the first copy's process: a new copy runs.
  ToolProcess third(environment_, log_);
  ASSERT_TRUE(third.Started());
  EXPECT_TRUE(WaitForMutex(third)) << "a copy started after the first had ended did not run; "
                                   << "its output:\n"
                                   << Log();
  EXPECT_TRUE(third.Running());
  third.Stop();
}

// The second copy asks the first to bring its window forward before it leaves. Here the test
// plays the first copy (it holds the mutex and listens), to see the request arrive.
TEST_F(ApplicationEntryTest, ASecondCopyAsksTheFirstToComeForwardThenEndsWithCodeOne) {
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, u"SorixUpdater");
  ASSERT_NE(mutex, nullptr);
  auto listener = os::InstanceListener::Listen(u"SorixUpdater");
  ASSERT_NE(listener, nullptr);

  ToolProcess second(environment_, log_);
  ASSERT_TRUE(second.Started());
  int requests = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (requests == 0 && second.Running() && std::chrono::steady_clock::now() < deadline) {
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
  ASSERT_TRUE(second.WaitForEnd(std::chrono::seconds(60))) << "the second copy kept running";
  ASSERT_TRUE(WIFEXITED(second.Status())) << "status " << second.Status();
  EXPECT_EQ(WEXITSTATUS(second.Status()), 1);
  EXPECT_EQ(Log(), "") << "the second copy showed something";
  CloseHandle(mutex);
}

// The first copy answers such a request by bringing its window forward.
TEST_F(ApplicationEntryTest, TheRunningCopyBringsItsWindowForwardWhenASecondStarts) {
  ToolProcess first(environment_, log_);
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WaitForMutex(first)) << "the first copy never showed its window; its output:\n"
                                   << Log();
  EXPECT_TRUE(os::RequestInstanceForward(u"SorixUpdater", 30000))
      << "the running copy did not answer that its window came forward";
  EXPECT_TRUE(first.Running());
  first.Stop();
}

}  // namespace
