// A command in a new terminal window confirms its start: CreateProcessW reports success only when
// the window really runs it. The emulator is a stand-in (tests/support/programs/fake_terminal.cpp)
// that takes
// "-e" and runs, hands over, delays or refuses the command; no real terminal window opens.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "Files.h"
#include "HelperPrograms.h"
#include "Planted.h"
#include "RecordFormat.h"
#include "ScopedEnv.h"
#include "ScopedNullStdin.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/console_start.h"
#include "platform/os/process/process.h"
#include "platform/os/process/process_launch.h"
#include "platform/os/process/process_testing.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::ParseRecords;
using testing_support::ReadBytes;
using testing_support::Record;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kRecorder = testing_support::ArgvRecorderPath();
const std::string kRunner = BATCH_RUNNER;

// Splits the log into lines and each line into its tab-separated fields, so an argument with
// spaces stays one field. An empty log gives no lines; the tests use the line count to see how
// often the emulator wrote to it.
std::vector<std::vector<std::string>> LogLines(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(ReadBytes(path));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '\t')) {
      fields.push_back(field);
    }
    lines.push_back(fields);
  }
  return lines;
}

TEST(ConsoleStart, ConfirmationAndAnswer) {
  TempDir runtime("console-session");
  ::chmod(runtime.Path().c_str(), 0700);
  const ScopedEnv session("XDG_RUNTIME_DIR", runtime.Path());
  auto listener = os::ConsoleStartListener::Create();
  ASSERT_TRUE(listener);
  struct stat st {};
  ASSERT_EQ(::stat(fs::path(listener->SocketPath()).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "only the user may report a start";

  bool confirmed = false;
  std::thread window([&] { confirmed = os::ConfirmConsoleStart(listener->SocketPath()); });
  EXPECT_EQ(listener->Await(-1, milliseconds(10000)), os::ConsoleStartListener::Outcome::kStarted);
  window.join();
  EXPECT_TRUE(confirmed);

  EXPECT_EQ(listener->Await(-1, milliseconds(50)), os::ConsoleStartListener::Outcome::kTimedOut);
  const std::string path = listener->SocketPath();
  listener.reset();
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << "the folder goes with the listener";
  EXPECT_FALSE(os::ConfirmConsoleStart(path)) << "nobody answers: the command must not run";
}

// The socket's folder is made in the user's private runtime folder: never in a session folder
// that another user owns or may enter, nor through a link; in /tmp when the private folder's path
// is too long for a socket address.
TEST(ConsoleStart, TheSocketLivesOnlyWhereNoOtherUserCanReach) {
  TempDir dir("console-runtime");
  const ScopedEnv cache("XDG_CACHE_HOME", dir / "cache");
  const std::string mine = dir / "mine";
  ::mkdir(mine.c_str(), 0700);
  const std::string open = dir / "open";
  ::mkdir(open.c_str(), 0777);
  const std::string linked = dir / "linked";
  ::mkdir(linked.c_str(), 0700);
  fs::create_directory_symlink(linked, dir / "link");
  const std::string theirs = dir / "theirs";
  const bool root = testing_support::CanPlantForAnotherUser();
  if (root) {
    testing_support::PlantFolder(theirs);
  }
  const std::string deep = dir / (std::string(90, 'd'));
  ::mkdir(deep.c_str(), 0700);
  struct Case {
    const char* name;
    std::string runtime;  // $XDG_RUNTIME_DIR
    std::string parent;   // where the socket's folder is made; empty: the cache's private folder
    bool needs_root = false;
  };
  const Case cases[] = {
      {"the session folder", mine, mine},
      {"a session folder others may enter", open, ""},
      {"a link as the session folder", dir / "link", ""},
      {"a private folder too deep for a socket address", deep, "/tmp"},
      {"another user's session folder", theirs, "", true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root) {
      continue;
    }
    const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    auto listener = os::ConsoleStartListener::Create();
    ASSERT_TRUE(listener) << c.name;
    const fs::path folder = fs::path(listener->SocketPath()).parent_path();
    if (c.parent.empty()) {
      EXPECT_EQ(folder.parent_path().parent_path(), dir / "cache") << c.name;
    } else {
      EXPECT_EQ(folder.parent_path(), c.parent) << c.name;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    EXPECT_EQ(st.st_uid, ::geteuid()) << c.name;

    bool confirmed = false;
    std::thread window([&] { confirmed = os::ConfirmConsoleStart(listener->SocketPath()); });
    EXPECT_EQ(listener->Await(-1, milliseconds(10000)), os::ConsoleStartListener::Outcome::kStarted)
        << c.name;
    window.join();
    EXPECT_TRUE(confirmed) << c.name;
    for (const std::string& other : {open, linked}) {
      EXPECT_TRUE(fs::is_empty(other)) << c.name;
    }
    if (root) {
      EXPECT_TRUE(fs::is_empty(theirs)) << c.name;
    }
  }
  if (!root) {
    GTEST_SKIP() << "another user's folder is planted only as root";
  }
}

class ConsoleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetTerminalWindowsEnabledForTesting(true);
    os::SetCallerTerminalForTesting(os::CallerTerminal::kAbsent);
    os::SetAnsiCharsetForTesting("UTF-8");
    os::SetBatchRunnerPathForTesting(kRunner);
    os::SetConsoleStartTimeoutForTesting(milliseconds(1500));
  }
  void TearDown() override {
    os::SetTerminalWindowsEnabledForTesting(true);
    os::SetCallerTerminalForTesting(os::CallerTerminal::kDetect);
    os::SetAnsiCharsetForTesting(std::nullopt);
    os::SetBatchRunnerPathForTesting(std::nullopt);
    os::SetConsoleStartTimeoutForTesting(std::nullopt);
    os::SetConsoleWindowPathForTesting(std::nullopt);
  }

  // Starts the recorder with two arguments the way the update launcher starts its batch file.
  // Returns the exit code when the call succeeded (after the process ended), else the error.
  struct Start {
    bool ok = false;
    DWORD code = 0;  // exit code when ok, the last error otherwise
  };
  Start StartRecorder() {
    std::u16string line = *os::QuoteProgramName(os::FromUtf8(kRecorder)) + u" \"a b\" c";
    STARTUPINFOW startup{};
    startup.cb = 68;
    PROCESS_INFORMATION info{};
    Start start;
    // The command line goes in as a writable buffer, as the signature of CreateProcessW asks. The
    // flags leave out CREATE_NO_WINDOW, which would rule the window out.
    start.ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                              nullptr, nullptr, &startup, &info) != FALSE;
    if (!start.ok) {
      // Read at once, before another call can overwrite the thread's last error.
      start.code = GetLastError();
      return start;
    }
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    // This is the exit code of the process behind the handle, which may be the emulator and not
    // the recorder.
    GetExitCodeProcess(info.hProcess, &start.code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return start;
  }

  std::vector<Record> Records() const { return ParseRecords(ReadBytes(record_file_)); }

  // Waits until the recorder has written its record (the test's time-out bounds it).
  Record AwaitRecord() const {
    // Polling is needed because the process waited for can be an emulator that has ended while the
    // recorder still runs elsewhere.
    while (Records().empty()) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    return Records().front();
  }

  TempDir dir_;
  ScopedEnv cache_{"XDG_CACHE_HOME", dir_ / "cache"};  // where the socket's folder is made
  std::string record_file_ = dir_ / "record.txt";
  std::string log_ = dir_ / "terminal.log";
  ScopedEnv record_env_{"SORIX_RECORD_FILE", record_file_};
  // A code other than 0 lets a test tell the recorder's own ending from that of an emulator that
  // ended well.
  ScopedEnv recorder_exit_{"SORIX_RECORDER_EXIT", "7"};
  ScopedEnv log_env_{"SORIX_FAKE_TERMINAL_LOG", log_};
  ScopedEnv terminal_{"TERMINAL", FAKE_TERMINAL};
  ScopedEnv display_{"DISPLAY", ":99"};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
  testing_support::ScopedNullStdin null_stdin_;
};

TEST_F(ConsoleWindow, AWindowThatRunsTheCommandIsASuccess) {
  ScopedEnv mode("SORIX_FAKE_TERMINAL_MODE", "run");
  const Start start = StartRecorder();
  ASSERT_TRUE(start.ok) << start.code;
  EXPECT_EQ(start.code, 7u);
  EXPECT_EQ(AwaitRecord().args, (std::vector<std::string>{kRecorder, "a b", "c"}));
  const auto log = LogLines(log_);
  ASSERT_EQ(log.size(), 1u);
  // Fields 1 to 3 are the option, the runner and the runner's own option, and fields 5 to 7 the
  // command with its arguments; fields 0 and 4 are not compared.
  ASSERT_EQ(log[0].size(), 8u);
  EXPECT_EQ(log[0][1], "-e");
  EXPECT_EQ(log[0][2], kRunner);
  EXPECT_EQ(log[0][3], os::kConsoleStartOption);
  EXPECT_EQ(std::vector<std::string>(log[0].begin() + 5, log[0].end()),
            (std::vector<std::string>{kRecorder, "a b", "c"}));
}

TEST_F(ConsoleWindow, AWindowHandedToAServerIsASuccessOnceItRuns) {
  ScopedEnv mode("SORIX_FAKE_TERMINAL_MODE", "handoff");
  const Start start = StartRecorder();
  ASSERT_TRUE(start.ok) << start.code;
  EXPECT_EQ(start.code, 0u) << "the handle is the emulator, which ended at once";
  EXPECT_EQ(AwaitRecord().args, (std::vector<std::string>{kRecorder, "a b", "c"}));
}

TEST_F(ConsoleWindow, AnEmulatorThatFailsCountsAsNone) {
  ScopedEnv mode("SORIX_FAKE_TERMINAL_MODE", "exit-fail");
  const Start start = StartRecorder();
  ASSERT_TRUE(start.ok) << start.code;
  EXPECT_EQ(start.code, 7u) << "the program itself, without a window";
  EXPECT_EQ(AwaitRecord().args, (std::vector<std::string>{kRecorder, "a b", "c"}));
  // One line means the emulator was tried once before the program was started without it.
  EXPECT_EQ(LogLines(log_).size(), 1u);
}

TEST_F(ConsoleWindow, AWindowThatNeverRunsTheCommandIsAFailedStart) {
  for (const char* how : {"exit-ok", "late"}) {
    // Starting each mode without a log lets the wait after the loop count the lines of the late
    // run alone.
    fs::remove(log_);
    ScopedEnv mode("SORIX_FAKE_TERMINAL_MODE", how);
    const auto before = std::chrono::steady_clock::now();
    const Start start = StartRecorder();
    EXPECT_FALSE(start.ok) << how;
    EXPECT_EQ(start.code, static_cast<DWORD>(ERROR_TIMEOUT)) << how;
    EXPECT_GE(std::chrono::steady_clock::now() - before, milliseconds(1500)) << how;
  }
  // The late window comes up after the start was given up: its command must not run.
  while (LogLines(log_).size() < 2) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  // Absence cannot be waited for, so this leaves half a second for a command that was wrongly run
  // to write its record.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_TRUE(Records().empty()) << "a start reported as failed ran after all";
}

// The tool's own console window (played here by the stand-in emulator) needs no outside program:
// without an emulator on PATH, or when the emulator cannot open a window, the command runs in it.
TEST_F(ConsoleWindow, TheToolsOwnWindowRunsTheCommandWhenNoEmulatorCan) {
  struct Case {
    const char* what;
    std::optional<std::string> terminal;
  };
  const Case cases[] = {
      {"no emulator on PATH", std::nullopt},
      {"an emulator that cannot open a window", "/bin/false"},
  };
  for (const auto& c : cases) {
    fs::remove(log_);
    fs::remove(record_file_);
    TempDir bare("-bin");  // PATH with no terminal emulator in it
    ScopedEnv path("PATH", bare.Path());
    ScopedEnv terminal("TERMINAL", c.terminal);
    ScopedEnv mode("SORIX_FAKE_TERMINAL_MODE", "run");
    os::SetConsoleWindowPathForTesting(FAKE_TERMINAL);
    const Start start = StartRecorder();
    ASSERT_TRUE(start.ok) << c.what << ": " << start.code;
    EXPECT_EQ(start.code, 7u) << c.what;
    EXPECT_EQ(AwaitRecord().args, (std::vector<std::string>{kRecorder, "a b", "c"})) << c.what;
    const auto log = LogLines(log_);
    ASSERT_EQ(log.size(), 1u) << c.what;
    ASSERT_EQ(log[0].size(), 10u) << c.what;
    EXPECT_EQ(std::vector<std::string>(log[0].begin(), log[0].begin() + 6),
              (std::vector<std::string>{FAKE_TERMINAL, "-T", kRecorder, "-e", kRunner,
                                        os::kConsoleStartOption}))
        << c.what << ": titled as the other windows, and confirmed as they are";
    EXPECT_EQ(std::vector<std::string>(log[0].begin() + 7, log[0].end()),
              (std::vector<std::string>{kRecorder, "a b", "c"}))
        << c.what;
  }
}

TEST_F(ConsoleWindow, WhenNoWindowOpensTheCommandRunsWithoutOne) {
  TempDir bare("-bin");
  ScopedEnv path("PATH", bare.Path());
  ScopedEnv terminal("TERMINAL", "/bin/false");
  ScopedEnv mode("SORIX_FAKE_TERMINAL_MODE", "exit-fail");
  os::SetConsoleWindowPathForTesting(FAKE_TERMINAL);
  const Start start = StartRecorder();
  ASSERT_TRUE(start.ok) << start.code;
  EXPECT_EQ(start.code, 7u) << "the program itself, without a window";
  EXPECT_EQ(AwaitRecord().args, (std::vector<std::string>{kRecorder, "a b", "c"}));
  EXPECT_EQ(LogLines(log_).size(), 1u) << "the own window was tried";
}

}  // namespace
