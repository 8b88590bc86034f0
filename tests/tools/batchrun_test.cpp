// The batch runner (tools/batchrun) started through CreateProcessW, end to end.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "FdIo.h"
#include "Files.h"
#include "HelperPrograms.h"
#include "Pipes.h"
#include "Records.h"
#include "ScopedEnv.h"
#include "ScopedNullStdin.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/module.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileapi.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/process.h"
#include "platform/os/process/process_launch.h"
#include "platform/os/process/process_testing.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::HandleForFd;
using testing_support::MakePipe;
using testing_support::ReadAllFrom;
using testing_support::Record;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace fs = std::filesystem;

const std::string kRecorder = testing_support::ArgvRecorderPath();
const std::string kExitWith = testing_support::ExitWithPath();
const std::string kRunner = BATCH_RUNNER;

class BatchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetTerminalWindowsEnabledForTesting(false);
    os::SetAnsiCharsetForTesting("UTF-8");  // the runner reads UTF-8 too (LC_ALL=C.UTF-8)
    os::SetBatchRunnerPathForTesting(kRunner);
    handles_before_ = os::OpenHandleCount();
  }
  void TearDown() override {
    os::SetTerminalWindowsEnabledForTesting(true);
    os::SetCallerTerminalForTesting(os::CallerTerminal::kDetect);
    os::SetAnsiCharsetForTesting(std::nullopt);
    os::SetExecutablePathForTesting(std::nullopt);
    os::SetBatchRunnerPathForTesting(std::nullopt);
    EXPECT_EQ(os::OpenHandleCount(), handles_before_) << "a handle leaked";
  }

  struct Outcome {
    DWORD exit_code = 0xFFFFFFFF;
    std::string out;
    std::string err;
  };

  // Runs a batch file with standard input from /dev/null and the output captured.
  Outcome RunCaptured(const std::string& batch, LPCWSTR directory = nullptr) {
    auto out = MakePipe();
    auto err = MakePipe();
    STARTUPINFOW startup{};
    startup.cb = 68;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = HandleForFd(out.write.Release());
    startup.hStdError = HandleForFd(err.write.Release());
    std::u16string line = *os::QuoteProgramName(os::FromUtf8(batch));
    PROCESS_INFORMATION info{};
    Outcome outcome;
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        directory, &startup, &info);
    CloseHandle(startup.hStdOutput);  // the child has its copies; ours would keep the pipes open
    CloseHandle(startup.hStdError);
    if (!started) {
      ADD_FAILURE() << "cannot start " << batch << ": "
                    << os::ToUtf8(SysErrorMessage(GetLastError()));
      return outcome;
    }
    outcome.out = ReadAllFrom(out.read.Get());
    outcome.err = ReadAllFrom(err.read.Get());
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    GetExitCodeProcess(info.hProcess, &outcome.exit_code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return outcome;
  }

  std::vector<Record> Records() const { return testing_support::ReadRecords(record_file_); }

  TempDir dir_{"batch"};
  std::string record_file_ = dir_ / "record.txt";
  ScopedEnv record_env_{"SORIX_RECORD_FILE", record_file_};
  // The runner's own texts follow the user's locale: English unless a test says otherwise.
  ScopedEnv locale_{"LC_ALL", "C.UTF-8"};
  std::size_t handles_before_ = 0;
};

// Update.bat as the update launcher writes and starts it: the programmer beside the executable
// in a folder with spaces and non-ASCII letters, a firmware path with every character that a
// shell or the command interpreter would take apart, started by its (unchanged) short path.
TEST_F(BatchRunTest, UpdateBatchDeliversTheFirmwarePathAsOneArgument) {
  testing_support::ScopedNullStdin null_stdin;  // PAUSE must not wait for a real key
  os::SetCallerTerminalForTesting(os::CallerTerminal::kAbsent);  // a desktop tool has none
  const std::string exe_dir = dir_ / "My Tools \u00C4\u00F6 \u65E5\u672C";
  fs::create_directory(exe_dir);
  os::SetExecutablePathForTesting(os::FromUtf8(exe_dir + "/SorixUpdater"));
  const std::string programmer = exe_dir + "/lpcsp.exe";
  fs::create_symlink(kRecorder, programmer);  // a native stand-in: no "MZ", so run as it is
  const std::u16string firmware =
      os::FromUtf8(dir_ /
                   "fw \"new\" & 100% $(touch pwned) `touch pwned2` ^| <x >y \\\" end\\ "
                   "\u65E5\u672C Gr\u00FC\u00DFe.hex");

  const std::u16string command =
      *os::QuoteProgramName(os::FromUtf8(programmer), os::Quoting::kAlways) + u" " +
      os::QuoteArgument(firmware, os::Quoting::kAlways) + u" -P12:230400";
  const std::string batch = exe_dir + "/Update.bat";
  WriteBytes(batch, "@ECHO OFF\r\n" + *os::UnicodeToAnsi(command) + "\r\nPAUSE\r\n");

  // The launcher's own call sequence.
  STARTUPINFOW startup{};
  startup.cb = 68;
  const std::u16string batch_path = os::FromUtf8(batch);
  std::vector<WCHAR> short_path(MAX_PATH);
  DWORD length = GetShortPathNameW(batch_path.c_str(), short_path.data(), MAX_PATH);
  if (length >= MAX_PATH) {
    short_path.resize(length);
    length = GetShortPathNameW(batch_path.c_str(), short_path.data(), length);
  }
  ASSERT_EQ(std::u16string(short_path.data(), length), batch_path);
  std::u16string command_line = *os::QuoteProgramName(std::u16string(short_path.data(), length));
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                             NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &info))
      << os::ToUtf8(SysErrorMessage(GetLastError()));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);

  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args,
            (std::vector<std::string>{programmer, os::ToUtf8(firmware), "-P12:230400"}));
  EXPECT_FALSE(fs::exists("pwned") || fs::exists("pwned2") || fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists("y") || fs::exists(exe_dir + "/y"));
}

TEST_F(BatchRunTest, EchoMessagesPauseAndExitCode) {
  const std::string batch = dir_ / "job.bat";
  WriteBytes(batch, "ECHO on-line\r\n\"" + kExitWith +
                        "\" 3\r\n@ECHO OFF\r\nsorix-no-such-program arg\r\nECHO after\r\n"
                        "PAUSE\r\n");
  const Outcome outcome = RunCaptured(batch);
  EXPECT_EQ(outcome.out, "ECHO on-line\non-line\n\"" + kExitWith +
                             "\" 3\nafter\nPress any key to continue . . . \n");
  EXPECT_EQ(outcome.err, "'sorix-no-such-program' was not found as a program or batch file.\n");
  EXPECT_EQ(outcome.exit_code, 127u) << "the last command could not be found";

  WriteBytes(batch, "@ECHO OFF\r\n\"" + kExitWith + "\" 3\r\n\"" + kExitWith + "\" 4\r\nPAUSE\r\n");
  EXPECT_EQ(RunCaptured(batch).exit_code, 4u) << "PAUSE keeps the last command's code";
}

// Under a Japanese locale (code page 932) the runner's prompt and messages are Japanese, written
// in the terminal's charset.
TEST_F(BatchRunTest, UnderAJapaneseLocaleTheRunnerSpeaksJapanese) {
  const std::string batch = dir_ / "job.bat";
  testing_support::WriteBytes(batch, "@ECHO OFF\r\nsorix-no-such-program arg\r\nPAUSE\r\n");
  ScopedEnv japanese("LC_ALL", "ja_JP.UTF-8");
  const Outcome outcome = RunCaptured(batch);
  EXPECT_EQ(outcome.out,
            "\xe7\xb6\x9a\xe8\xa1\x8c\xe3\x81\x99\xe3\x82\x8b\xe3\x81\xab\xe3\x81\xaf\xe4\xbd"
            "\x95\xe3\x81\x8b\xe3\x82\xad\xe3\x83\xbc\xe3\x82\x92\xe6\x8a\xbc\xe3\x81\x97\xe3"
            "\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84 . . . \n");
  EXPECT_EQ(outcome.err, os::ToUtf8(u"'sorix-no-such-program' \u306f\u3001\u30d7\u30ed\u30b0\u30e9"
                                    u"\u30e0\u307e\u305f\u306f\u30d0\u30c3\u30c1 \u30d5\u30a1"
                                    u"\u30a4\u30eb\u3068\u3057\u3066\u898b\u3064\u304b\u308a\u307e"
                                    u"\u305b\u3093\u3002\n"));
}

TEST_F(BatchRunTest, SpecialCharactersAreOrdinary) {
  TempDir work("work");
  const std::string batch = dir_ / "special.bat";
  WriteBytes(batch, "@echo off\r\n\"" + kRecorder +
                        "\" 100% a&b \"x|y\" ^z <in >out %PATH% $(touch pwned) (a) ;b\r\n");
  const std::u16string folder = os::FromUtf8(work.Path());
  const Outcome outcome = RunCaptured(batch, folder.c_str());
  EXPECT_EQ(outcome.exit_code, 0u);
  EXPECT_EQ(outcome.err, "");
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args,
            (std::vector<std::string>{kRecorder, "100%", "a&b", "x|y", "^z", "<in", ">out",
                                      "%PATH%", "$(touch", "pwned)", "(a)", ";b"}));
  EXPECT_EQ(records[0].cwd, fs::canonical(work.Path()).string());
  EXPECT_TRUE(fs::is_empty(work.Path())) << "nothing was redirected or run by a shell";
}

TEST_F(BatchRunTest, EveryLineEndWorks) {
  const std::string first = "\"" + kRecorder + "\" one";
  const std::string second = "\"" + kRecorder + "\" two";
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    fs::remove(record_file_);
    const std::string batch = dir_ / "ends.bat";
    WriteBytes(batch, "@echo off" + end + first + end + second);  // no line end at the very end
    EXPECT_EQ(RunCaptured(batch).exit_code, 0u);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].args.back(), "one");
    EXPECT_EQ(records[1].args.back(), "two");
  }
}

TEST_F(BatchRunTest, MissingBatchFileOrNoArgument) {
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESTDHANDLES;  // the runner's complaint goes to /dev/null
  for (const std::string& args :
       {std::string(" \"") + (dir_ / "missing.bat") + "\"", std::string()}) {
    std::u16string line = os::FromUtf8("\"" + kRunner + "\"" + args);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info));
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 2u) << args;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  // Through CreateProcessW a missing batch file is not found before anything starts.
  std::u16string line = os::FromUtf8("\"" + (dir_ / "missing.bat") + "\"");
  PROCESS_INFORMATION info{};
  SetLastError(0);
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

bool TerminalIsRaw(int master) {
  termios mode{};
  return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
}

bool TerminalIsCooked(int master) {
  termios mode{};
  return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
         (mode.c_lflag & ECHO) != 0;
}

TEST_F(BatchRunTest, PauseOnATerminalWaitsForOneKeyAndRestoresTheTerminal) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  os::UniqueFd master_fd(master);
  HANDLE terminal = HandleForFd(slave);
  auto out = MakePipe();
  HANDLE out_handle = HandleForFd(out.write.Release());

  const std::string batch = dir_ / "pause.bat";
  WriteBytes(batch, "@ECHO OFF\r\nPAUSE\r\n\"" + kRecorder + "\"\r\n");
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = terminal;
  startup.hStdOutput = out_handle;
  startup.hStdError = out_handle;
  ScopedEnv read_stdin("SORIX_RECORDER_READ_STDIN", "1");
  std::u16string line = *os::QuoteProgramName(os::FromUtf8(batch));
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &info));
  CloseHandle(terminal);
  CloseHandle(out_handle);

  // The prompt comes, then the terminal goes raw, and the runner waits.
  const std::string prompt = "Press any key to continue . . . ";
  std::string shown;
  while (shown.find(prompt) == std::string::npos) {
    char buffer[256];
    const ssize_t n = ::read(out.read.Get(), buffer, sizeof buffer);
    ASSERT_GT(n, 0) << "the runner ended before its prompt";
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  // The terminal goes raw and the runner waits. Had PAUSE not waited, the line end that follows
  // the prompt would come instead (perhaps with the prompt itself).
  bool went_on = shown.size() > shown.find(prompt) + prompt.size();
  while (!went_on && !TerminalIsRaw(master_fd.Get())) {
    pollfd more{out.read.Get(), POLLIN, 0};
    went_on = ::poll(&more, 1, 2) == 1;
  }
  if (went_on) {
    ADD_FAILURE() << "PAUSE did not wait for a key";
    master_fd.Reset();  // hang up the terminal: whatever reads it next ends
  } else {
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT) << "it waits for a key";
    // An arrow key: three bytes, all taken by PAUSE.
    ASSERT_EQ(::write(master_fd.Get(), "\x1b[A", 3), 3);
    // The terminal is restored before the next program runs; that program reads the terminal in
    // raw mode and ends at once if it was not.
    while (!TerminalIsCooked(master_fd.Get()) &&
           WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(TerminalIsCooked(master_fd.Get())) << "the terminal was not restored";
    // The next program reads only what is typed now: a line, then end of input.
    EXPECT_EQ(::write(master_fd.Get(), "tail\n\x04", 6), 6);
  }
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].stdin_text, "tail\n");
}

}  // namespace
