/*
 * Starts real child processes through CreateProcessW and compares what arrived in them with what
 * was asked for. The usual child is a recorder that notes its arguments, descriptors, directory
 * and environment; the fixture names the file it writes through an environment variable, and the
 * tests read it back once the child has ended. The fixture also pins the settings that differ
 * between machines and compares the number of open handles before and after each test, so a test
 * has to close what it opens. The tests at the end start nothing: they feed invented environments
 * to the functions that choose a terminal window.
 */
#include "platform/os/process/process.h"
#include "platform/os/process/process_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "ErrorText.h"
#include "FdIo.h"
#include "Files.h"
#include "HelperPrograms.h"
#include "Pipes.h"
#include "Records.h"
#include "ScopedEnv.h"
#include "ScopedNullStdin.h"
#include "TempDir.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/process_launch.h"
#include "platform/os/process/process_object.h"
#include "platform/os/process/process_terminal.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::HandleForFd;
using testing_support::MakePipe;
using testing_support::ParseRecords;
using testing_support::Record;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace fs = std::filesystem;

// The tests also link to this program under other names, so that it can play an emulator, wine or
// a program found on PATH.
const std::string kRecorder = testing_support::ArgvRecorderPath();
const std::string kExitWith = testing_support::ExitWithPath();

// The arguments are appended as raw command line text, so a caller that wants an argument kept
// whole must quote it first. With no arguments no space is added after the program.
std::u16string RecorderCommand(const std::u16string& args) {
  return *os::QuoteProgramName(os::FromUtf8(kRecorder)) + (args.empty() ? u"" : u" " + args);
}

// Every test: no terminal windows, the UTF-8 charset, recorder output to a file of its own.
class ProcessTest : public ::testing::Test {
 protected:
  // The handles are counted after the overrides are in place and before the test body runs, so
  // TearDown compares against a state in which the test has opened nothing.
  void SetUp() override {
    os::SetTerminalWindowsEnabledForTesting(false);
    os::SetAnsiCharsetForTesting("UTF-8");
    handles_before_ = os::OpenHandleCount();
  }
  // Also undoes the overrides that single tests make, such as the caller's terminal or the batch
  // runner, so those tests need not restore them. It runs when the test body's locals are gone but
  // the fixture's members still exist; a handle the body left open shows up in the count.
  void TearDown() override {
    os::SetTerminalWindowsEnabledForTesting(true);
    os::SetCallerTerminalForTesting(os::CallerTerminal::kDetect);
    os::SetAnsiCharsetForTesting(std::nullopt);
    os::SetBatchRunnerPathForTesting(std::nullopt);
    EXPECT_EQ(os::OpenHandleCount(), handles_before_) << "a handle leaked";
  }

  // Starts the command line and waits for its end. Returns the exit code; fails the test when it
  // cannot be started.
  DWORD RunToEnd(const std::u16string& command_line, DWORD flags = CREATE_NO_WINDOW,
                 STARTUPINFOW* startup = nullptr, LPCWSTR directory = nullptr,
                 LPVOID environment = nullptr) {
    // Used when the caller passes no startup record. Its flags are zero, so no standard handles
    // are named and the child shares the caller's streams.
    STARTUPINFOW local{};
    local.cb = 68;
    // CreateProcessW takes a writable command line, so it gets a copy and the caller's string
    // stays constant.
    std::u16string line = command_line;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, environment,
                        directory, startup != nullptr ? startup : &local, &info)) {
      ADD_FAILURE() << "CreateProcessW failed: " << testing_support::ErrorText(GetLastError())
                    << " for " << os::ToUtf8(command_line);
      // A value that no test here expects as an exit code, so the caller's own comparison fails as
      // well.
      return 0xFFFFFFFF;
    }
    // The wait has to come before the exit code is read: a child still running would report
    // STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // Both handles belong to the caller of CreateProcessW; leaving either open would fail the
    // handle count in TearDown.
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return code;
  }

  // Expects CreateProcessW to fail with `error` and to leave nothing behind.
  void ExpectStartFails(const std::u16string& command_line, DWORD error,
                        DWORD flags = CREATE_NO_WINDOW, LPCWSTR application = nullptr,
                        LPCWSTR directory = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = 68;
    std::u16string line = command_line;
    PROCESS_INFORMATION info{};
    // Cleared so that an error left by an earlier call cannot pass for the one expected.
    SetLastError(0);
    // Counted right before the attempt: a start that fails halfway must give back whatever handles
    // it had made by then.
    const std::size_t before = os::OpenHandleCount();
    EXPECT_FALSE(CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                                directory, &startup, &info))
        << os::ToUtf8(command_line);
    // The text after << is built only when the comparison fails, so making it cannot disturb the
    // error being checked.
    EXPECT_EQ(GetLastError(), error)
        << os::ToUtf8(command_line) << ": " << testing_support::ErrorText(GetLastError());
    EXPECT_EQ(os::OpenHandleCount(), before);
  }

  // Starts the recorder waiting for the end of its standard input, a pipe; returns the pipe's
  // write end, whose closing lets the child end. info is left empty when it cannot start.
  static os::UniqueFd StartWaitingRecorder(PROCESS_INFORMATION* info) {
    // The child stays alive as long as the returned write end is open, which gives a test a
    // running process without relying on time. A test that drops the descriptor lets the child end
    // by itself.
    auto in = MakePipe();
    // Release gives the descriptor up to the handle, so that the pipe object does not close it a
    // second time.
    HANDLE in_handle = HandleForFd(in.read.Release());
    STARTUPINFOW startup{};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_handle;
    // Needed only while the child is started, since the child gets its environment then; the
    // variable goes back when this function returns.
    ScopedEnv wait("SORIX_RECORDER_WAIT_STDIN", "1");
    std::u16string line = RecorderCommand(u"");
    // An ASSERT cannot be used in a function that returns a value, so a failed start is noted here
    // and callers check hProcess before going on.
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, info))
        << testing_support::ErrorText(GetLastError());
    // The child has its own copy of the read end by now; the caller's handle would otherwise count
    // as a leak.
    CloseHandle(in_handle);
    // The move is written out because returning a member of a local object does not move it
    // implicitly.
    return std::move(in.write);
  }

  std::vector<Record> Records() const { return testing_support::ReadRecords(record_file_); }
  // Reports a missing or surplus record but still returns something, so that a test does not read
  // the front of an empty vector. The record is then empty, and tests that index its arguments
  // check the size first.
  Record OnlyRecord() const {
    auto records = Records();
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? Record{} : records.front();
  }

  // The order of these members matters: the file's path is built from the directory and the
  // variable from the path. They are destroyed in reverse, so the variable goes before the
  // directory it points into.
  TempDir dir_{"process"};
  std::string record_file_ = dir_ / "record.txt";
  // Children that inherit the environment find the file through this variable. A test that passes
  // an environment block of its own has to put the variable into it.
  ScopedEnv record_env_{"SORIX_RECORD_FILE", record_file_};
  std::size_t handles_before_ = 0;
};

// Checks the splitting rules from the child's side. In the fourth row, three backslashes and a
// quote give one backslash and a literal quote, while the two backslashes before the closing quote
// of "c\\" give one backslash and end the quoting. In the fifth, the doubled quote inside quotes
// gives a literal quote and the quoting goes on, so the space stays in the argument.
TEST_F(ProcessTest, ArgumentsArriveAsTheCommandLineSplitsThem) {
  struct Case {
    std::u16string args;
    std::vector<std::string> expected;  // after argv[0]
  };
  const Case cases[] = {
      {u"", {}},
      {u"a b  c", {"a", "b", "c"}},
      {uR"("a b" "" c)", {"a b", "", "c"}},
      {uR"(a\\\"b "c\\" d)", {R"(a\"b)", R"(c\)", "d"}},
      {uR"(a"b"" c)", {R"(ab" c)"}},
      {u"%PATH% a&b x|y <in >out ^z $(id) `id` ;",
       {"%PATH%", "a&b", "x|y", "<in", ">out", "^z", "$(id)", "`id`", ";"}},
      {u"Gr\u00FC\u00DFe \u65E5\u672C",
       {os::ToUtf8(u"Gr\u00FC\u00DFe"), os::ToUtf8(u"\u65E5\u672C")}},
  };
  for (const auto& c : cases) {
    // A record file can hold several records, and OnlyRecord accepts exactly one, so the previous
    // row's must go first.
    std::filesystem::remove(record_file_);
    EXPECT_EQ(RunToEnd(RecorderCommand(c.args)), 0u);
    const Record record = OnlyRecord();
    ASSERT_FALSE(record.args.empty());
    EXPECT_EQ(record.args.front(), kRecorder);
    // The program's own name is checked apart, which lets the table list just the arguments.
    EXPECT_EQ(std::vector<std::string>(record.args.begin() + 1, record.args.end()), c.expected)
        << os::ToUtf8(c.args);
  }
  // Nothing was redirected or run by a shell: no file named "out" appeared anywhere near.
  EXPECT_FALSE(fs::exists("out"));
}

// A round trip: what QuoteArgument writes must be split back into the same strings. The second
// string ends in a backslash, which would escape the closing quote if it were not doubled, and the
// empty one would vanish without quotes of its own.
TEST_F(ProcessTest, QuotedArgumentsArriveUnchanged) {
  const std::u16string hard[] = {
      u"/tmp/My Firmware/\"new\" & 100% $(rm -rf ~) `id`.hex",
      uR"(C:\fw\ends with backslash\)",
      uR"(\\"\\")",
      u"",
      u"\u65E5\u672C\u8A9E Gr\u00FC\u00DFe.hex",
  };
  std::u16string args;
  for (const auto& arg : hard) {
    // This leaves a space after the last argument too. The size check below, five strings and the
    // program name, shows that it adds no empty argument.
    args += os::QuoteArgument(arg) + u" ";
  }
  EXPECT_EQ(RunToEnd(RecorderCommand(args)), 0u);
  const Record record = OnlyRecord();
  ASSERT_EQ(record.args.size(), std::size(hard) + 1);
  for (std::size_t i = 0; i < std::size(hard); ++i) {
    EXPECT_EQ(record.args[i + 1], os::ToUtf8(hard[i]));
  }
}

TEST_F(ProcessTest, CommandLineWithCharacterTheCharsetLacksIsRefused) {
  // Replaces the UTF-8 set by the fixture. ISO-8859-1 has no Japanese characters, so the command
  // line cannot be converted, and the start must fail rather than put substitutes in their place.
  os::SetAnsiCharsetForTesting("ISO-8859-1");
  ExpectStartFails(RecorderCommand(u"\u65E5\u672C"), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_FALSE(fs::exists(record_file_)) << "nothing may run with a changed argument";
}

// RunToEnd passes FALSE for handle inheritance, so this also shows that the handles named in the
// startup record reach the child regardless of that parameter.
TEST_F(ProcessTest, StandardHandlesGoWhereTheRecordSays) {
  auto out = MakePipe();
  auto err = MakePipe();
  ASSERT_TRUE(out.read.Valid() && err.read.Valid());
  STARTUPINFOW startup{};
  startup.cb = 68;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;  // no input: /dev/null
  startup.hStdOutput = HandleForFd(out.write.Release());
  startup.hStdError = HandleForFd(err.write.Release());
  // Without the variable the recorder writes to its standard output, so the record itself comes
  // through the pipe under test.
  ScopedEnv unset_file("SORIX_RECORD_FILE", std::nullopt);  // record to standard output
  ScopedEnv read_stdin("SORIX_RECORDER_READ_STDIN", "1");
  // Nobody reads the pipes until the child has ended, so its output has to fit into the pipe's
  // buffer; a child that wrote more would block and the wait would not return.
  EXPECT_EQ(RunToEnd(RecorderCommand(u"x"), CREATE_NO_WINDOW, &startup), 0u);
  // The write ends have to be closed before the read below. As long as this process holds one,
  // reading to the end of the pipe would not finish.
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);

  const auto records = ParseRecords(testing_support::ReadAllFrom(out.read.Get()));
  ASSERT_EQ(records.size(), 1u);
  const Record& record = records.front();
  EXPECT_EQ(record.fd_targets[0], "/dev/null");
  EXPECT_TRUE(record.fd_targets[1].starts_with("pipe:")) << record.fd_targets[1];
  EXPECT_TRUE(record.fd_targets[2].starts_with("pipe:")) << record.fd_targets[2];
  // On Linux the link text of a pipe carries its inode number, so different texts mean different
  // pipes: the two streams were not merged.
  EXPECT_NE(record.fd_targets[1], record.fd_targets[2]);
  // The recorder did read its input; /dev/null ended it at once, which gives an empty text.
  EXPECT_EQ(record.stdin_text, std::string());
}

TEST_F(ProcessTest, OneHandleCanServeTwoStreamsAndAnyDescriptorNumber) {
  // The pipe end sits on descriptor 1 of... wherever; put it on both 1 and 2, and give stdin a
  // pipe whose descriptor number is low, so that the order of placing them matters.
  auto in = MakePipe();
  auto out = MakePipe();
  HANDLE in_handle = HandleForFd(in.read.Release());
  HANDLE out_handle = HandleForFd(out.write.Release());
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_handle;
  startup.hStdOutput = out_handle;
  // The same handle stands for both streams, so the start must not use up or close the descriptor
  // when it places the first of them.
  startup.hStdError = out_handle;
  ScopedEnv unset_file("SORIX_RECORD_FILE", std::nullopt);
  ScopedEnv read_stdin("SORIX_RECORDER_READ_STDIN", "1");
  const std::string input = "line one\nline two\n";
  // The input is written before there is a reader, which works because these few bytes fit into
  // the pipe's buffer.
  ASSERT_EQ(::write(in.write.Get(), input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  // Closing the write end is what lets the recorder see the end of its input. Left open, it would
  // keep the child reading and RunToEnd waiting.
  in.write.Reset();
  EXPECT_EQ(RunToEnd(RecorderCommand(u""), CREATE_NO_WINDOW, &startup), 0u);
  CloseHandle(in_handle);
  CloseHandle(out_handle);
  const auto records = ParseRecords(testing_support::ReadAllFrom(out.read.Get()));
  ASSERT_EQ(records.size(), 1u);
  // Equal link texts mean that both descriptors lead to the one pipe.
  EXPECT_EQ(records[0].fd_targets[1], records[0].fd_targets[2]);
  EXPECT_EQ(records[0].stdin_text, input);
}

TEST_F(ProcessTest, AHandleThatIsNoDescriptorIsRefused) {
  // A handle that is open and known but has no descriptor behind it, so the refusal comes from the
  // kind of object and not from an unknown handle value.
  class Plain : public os::KernelObject {};
  HANDLE plain = os::AddHandle(std::make_shared<Plain>());
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The input and error handles stay null, which alone is no reason to refuse a start, as the
  // StandardHandles test shows for the input; the error must come from this one.
  startup.hStdOutput = plain;
  std::u16string line = RecorderCommand(u"");
  PROCESS_INFORMATION info{};
  SetLastError(0);
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(plain);
  EXPECT_FALSE(fs::exists(record_file_));
}

// The child must see exactly descriptors 0, 1 and 2, whichever value bInheritHandles has.
// Descriptors without close-on-exec would pass through exec by themselves, so the start has to
// keep them out.
TEST_F(ProcessTest, NoOtherDescriptorReachesTheChild) {
  // Descriptors opened without close-on-exec, as foreign code might.
  const int leaky = ::open("/dev/null", O_RDONLY);
  int leaky_pipe[2];
  ASSERT_EQ(::pipe(leaky_pipe), 0);
  ASSERT_GE(leaky, 0);
  // No handle is named, so the child's three streams owe nothing to the caller's own.
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESTDHANDLES;
  for (BOOL inherit : {FALSE, TRUE}) {
    std::filesystem::remove(record_file_);
    std::u16string line = RecorderCommand(u"");
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info));
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // The loop variable is printed because the two rounds differ in nothing else.
    EXPECT_EQ(OnlyRecord().fds, (std::vector<int>{0, 1, 2})) << "bInheritHandles " << inherit;
  }
  ::close(leaky);
  ::close(leaky_pipe[0]);
  ::close(leaky_pipe[1]);
}

// The streams are compared by what they lead to, read from /proc on both sides, since equal
// descriptor numbers would prove nothing.
TEST_F(ProcessTest, WithoutStdHandlesTheChildSharesTheCallersStreams) {
  auto link = [](int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
  };
  // RunToEnd is given no startup record here, so STARTF_USESTDHANDLES is not set.
  EXPECT_EQ(RunToEnd(RecorderCommand(u"")), 0u);
  const Record record = OnlyRecord();
  EXPECT_EQ(record.fd_targets[1], link(1));
  EXPECT_EQ(record.fd_targets[2], link(2));
}

TEST_F(ProcessTest, ClosedCallerStreamBecomesDevNullInTheChild) {
  // The copy is placed at 3 or above so that it does not take the place of a standard stream, and
  // is close-on-exec so that the child does not get it.
  const int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(saved, 0);
  ::close(2);
  // The result is kept and compared only once descriptor 2 is back, so the stream is missing for
  // the run and no longer.
  const DWORD code = RunToEnd(RecorderCommand(u""));
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(code, 0u);
  // Were the number left free, the first file the child opened could land on 2 and receive its
  // error output.
  EXPECT_EQ(OnlyRecord().fd_targets[2], "/dev/null");
}

TEST_F(ProcessTest, WorkingDirectoryIsHonoured) {
  TempDir work("work");
  const std::u16string folder = os::FromUtf8(work.Path());
  EXPECT_EQ(RunToEnd(RecorderCommand(u""), CREATE_NO_WINDOW, nullptr, folder.c_str()), 0u);
  // The child reports its directory with symbolic links resolved, so the expected path is resolved
  // as well; the temporary directory may lie behind a link.
  EXPECT_EQ(OnlyRecord().cwd, fs::canonical(work.Path()).string());

  std::filesystem::remove(record_file_);
  EXPECT_EQ(RunToEnd(RecorderCommand(u"")), 0u);
  EXPECT_EQ(OnlyRecord().cwd, fs::current_path().string()) << "null: the caller's directory";
}

TEST_F(ProcessTest, BadWorkingDirectoryFails) {
  WriteBytes(dir_ / "file", "x");
  // A missing folder, a plain file and an empty string give the same error. Empty is not the same
  // as null, which means the caller's own directory.
  for (const std::string& bad : {dir_ / "missing", dir_ / "file", std::string()}) {
    const std::u16string folder = os::FromUtf8(bad);
    ExpectStartFails(RecorderCommand(u""), ERROR_DIRECTORY, CREATE_NO_WINDOW, nullptr,
                     folder.c_str());
  }
  EXPECT_FALSE(fs::exists(record_file_));
}

// Changes the process's current directory for one scope.
class ScopedCurrentDirectory {
 public:
  // The old directory is read in the initialiser, before the body changes it. The current
  // directory belongs to the whole process, so no other thread may depend on it meanwhile.
  explicit ScopedCurrentDirectory(const std::string& path) : old_(fs::current_path()) {
    fs::current_path(path);
  }
  ~ScopedCurrentDirectory() { fs::current_path(old_); }
  // Not copyable: a copy would switch the directory back a second time, at a moment nobody
  // expects.
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  fs::path old_;
};

// The first word of the command line is looked up in the caller's directory and then along PATH,
// while the child starts in a third directory. The links all lead to the recorder, so its argument
// 0 shows which spelling it was given.
TEST_F(ProcessTest, ProgramSearch) {
  TempDir bin("bin");
  TempDir here("here");
  TempDir work("work");
  fs::create_directory(here / "sub");
  fs::create_symlink(kRecorder, bin / "on-path");
  fs::create_symlink(kRecorder, bin / "with-exe.exe");
  fs::create_symlink(kRecorder, here / "in-cwd");
  fs::create_symlink(kRecorder, here / "sub/relative");
  // This file shares its name with a link on PATH and is found first. Taking it would fail the
  // start; going on to PATH lets the first row succeed.
  WriteBytes(here / "on-path", "not a program");  // not runnable: the search goes on to PATH
  // The old value is kept behind the new folder, so the rest of the system's programs can still be
  // found.
  ScopedEnv path("PATH", bin.Path() + ":" + std::string(std::getenv("PATH")));
  // Declared after the directory it enters, so it is destroyed before it: the process has left the
  // folder when the folder is removed.
  ScopedCurrentDirectory cwd(here.Path());
  const std::u16string elsewhere = os::FromUtf8(work.Path());

  struct Case {
    std::u16string command;
    std::string argv0;
  };
  // Argument 0 is expected as typed: without the ".exe" that the search added, without quotes, and
  // not as the full path that was found.
  const Case cases[] = {
      {u"on-path a", "on-path"},
      {u"with-exe a", "with-exe"},  // ".exe" is tried for a name without extension
      {u"in-cwd a", "in-cwd"},      // the caller's directory comes first
      {u"sub/relative a", "sub/relative"},
      {u"./sub/relative a", "./sub/relative"},
      {u"\"sub/relative\" a", "sub/relative"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(record_file_);
    // Found relative to the caller's directory even though the child starts elsewhere.
    EXPECT_EQ(RunToEnd(c.command, CREATE_NO_WINDOW, nullptr, elsewhere.c_str()), 0u)
        << os::ToUtf8(c.command);
    const Record record = OnlyRecord();
    // Two arguments, the name and "a". The test stops here on a mismatch, because the next line
    // reads the first one.
    ASSERT_EQ(record.args.size(), 2u) << os::ToUtf8(c.command);
    EXPECT_EQ(record.args[0], c.argv0);
    EXPECT_EQ(record.cwd, fs::canonical(work.Path()).string());
  }
}

TEST_F(ProcessTest, ApplicationNameIsUsedWithoutSearch) {
  STARTUPINFOW startup{};
  PROCESS_INFORMATION info{};
  const std::u16string app = os::FromUtf8(kRecorder);
  std::u16string line = u"shown-name a \"b c\"";
  // The application name alone decides what runs. The first word of the command line is not looked
  // up, so "shown-name" need not exist; it just becomes argument 0.
  ASSERT_TRUE(CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &info));
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ(OnlyRecord().args, (std::vector<std::string>{"shown-name", "a", "b c"}));

  // Without a command line the application name is the whole command line.
  std::filesystem::remove(record_file_);
  // The same record is filled again, which is fine because both handles from the first start are
  // closed by now.
  ASSERT_TRUE(CreateProcessW(app.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &info));
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ(OnlyRecord().args, (std::vector<std::string>{kRecorder}));

  // A bare application name is not searched in PATH.
  const std::u16string bare = u"sh";
  // "sh" is normally on PATH, so a search would have found it; the error shows that none was made.
  // The command line names it too and does not help.
  ExpectStartFails(u"sh -c true", ERROR_FILE_NOT_FOUND, CREATE_NO_WINDOW, bare.c_str());
}

// Tells apart the reasons why a start fails. A missing file and a missing folder have different
// errors, and a file that exists but may not be run gives "access denied" even when it was found
// by searching PATH.
TEST_F(ProcessTest, ProgramsThatCannotStart) {
  TempDir files("files");
  WriteBytes(files / "no-run-bit", "#!/bin/sh\necho hi\n");
  ::chmod((files / "no-run-bit").c_str(), 0644);
  // Runnable but neither a binary nor a script with #!: it must not fall back to a shell.
  WriteBytes(files / "shell-text", "echo ran > " + (files / "ran") + "\n");
  ::chmod((files / "shell-text").c_str(), 0755);
  // The length is given because the text contains zero bytes; built from the literal alone, the
  // string would stop at the first one.
  WriteBytes(files / "windows.exe", std::string("MZ\x90\0\3\0\0\0", 8));
  fs::create_directory(files / "folder");
  // PATH without wine.
  ScopedEnv path("PATH", files.Path());

  struct Case {
    std::string command;
    DWORD error;
  };
  const Case cases[] = {
      {"", ERROR_FILE_NOT_FOUND},
      {"   ", ERROR_FILE_NOT_FOUND},
      {"sorix-no-such-program-anywhere", ERROR_FILE_NOT_FOUND},
      {files / "missing", ERROR_FILE_NOT_FOUND},
      {files / "no-such-folder/prog", ERROR_PATH_NOT_FOUND},
      {files / "no-run-bit", ERROR_ACCESS_DENIED},
      {"no-run-bit", ERROR_ACCESS_DENIED},
      {files / "folder", ERROR_ACCESS_DENIED},
      {files / "shell-text", ERROR_BAD_EXE_FORMAT},
      {files / "windows.exe", ERROR_BAD_EXE_FORMAT},
      {files / "windows", ERROR_BAD_EXE_FORMAT},  // ".exe" appended
  };
  for (const auto& c : cases) {
    // The program is given by full path in some rows and by bare name in others, and none is
    // quoted, so the folder's path must not contain a space.
    ExpectStartFails(os::FromUtf8(c.command), c.error);
  }
  // The script would have made this file if a shell had picked it up after exec refused it.
  EXPECT_FALSE(fs::exists(files / "ran"));
}

// Two kinds of refusal: flags that make sense but are not offered give ERROR_NOT_SUPPORTED, while
// null pointers and flags that contradict each other give ERROR_INVALID_PARAMETER.
TEST_F(ProcessTest, BadParametersAndUnsupportedFlags) {
  std::u16string line = RecorderCommand(u"");
  STARTUPINFOW startup{};
  PROCESS_INFORMATION info{};
  struct Case {
    LPWSTR command;
    DWORD flags;
    STARTUPINFOW* startup;
    PROCESS_INFORMATION* info;
    DWORD error;
  };
  const Case cases[] = {
      {nullptr, CREATE_NO_WINDOW, &startup, &info, ERROR_INVALID_PARAMETER},
      {line.data(), CREATE_NO_WINDOW, nullptr, &info, ERROR_INVALID_PARAMETER},
      {line.data(), CREATE_NO_WINDOW, &startup, nullptr, ERROR_INVALID_PARAMETER},
      {line.data(), CREATE_SUSPENDED, &startup, &info, ERROR_NOT_SUPPORTED},
      {line.data(), DEBUG_PROCESS, &startup, &info, ERROR_NOT_SUPPORTED},
      {line.data(), CREATE_NEW_CONSOLE | DETACHED_PROCESS, &startup, &info,
       ERROR_INVALID_PARAMETER},
      {line.data(), IDLE_PRIORITY_CLASS | HIGH_PRIORITY_CLASS, &startup, &info,
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Cleared for each row, since neighbouring rows expect the same error and an old one could
    // otherwise hide a missing one.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(nullptr, c.command, nullptr, nullptr, FALSE, c.flags, nullptr,
                                nullptr, c.startup, c.info));
    EXPECT_EQ(GetLastError(), c.error) << std::hex << c.flags;
  }
  EXPECT_FALSE(fs::exists(record_file_));
}

TEST_F(ProcessTest, WindowsExecutableRunsThroughWineWhenThereIsOne) {
  TempDir bin("bin");
  // The recorder plays wine: it notes the command it was given instead of running it, so no real
  // wine is needed.
  fs::create_symlink(kRecorder, bin / "wine");
  WriteBytes(bin / "tool.exe", std::string("MZ\x90\0", 4));  // no run bit needed
  // PATH holds just this folder, so a wine installed on the machine cannot be picked up instead.
  ScopedEnv path("PATH", bin.Path());
  ScopedEnv data("XDG_DATA_HOME", dir_ / "data");  // where the tool's wine prefix is made
  const std::string program = bin / "tool.exe";
  EXPECT_EQ(RunToEnd(os::FromUtf8("\"" + program + "\" -x \"a b\"")), 0u);
  // The steps that set up the prefix come first (wine_prefix_test.cpp), the program last.
  const auto records = Records();
  ASSERT_FALSE(records.empty());
  // The program's path comes right after wine's own and the rest of the arguments follow, already
  // split: "a b" arrives as one.
  EXPECT_EQ(records.back().args, (std::vector<std::string>{bin / "wine", program, "-x", "a b"}));
}

TEST_F(ProcessTest, BatchFileRunsInTheBatchRunner) {
  testing_support::ScopedNullStdin null_stdin;
  os::SetBatchRunnerPathForTesting(BATCH_RUNNER);
  // The second name is in capitals: the extension must be recognised whatever its case.
  for (const std::string name : {"job.bat", "JOB2.CMD"}) {
    std::filesystem::remove(record_file_);
    const std::string batch = dir_ / name;
    // The batch file runs the recorder first and then a program that exits with 5. So the record
    // shows that the lines were carried out, and the code 5 shows that the last command's result
    // becomes the result of the whole file.
    WriteBytes(batch, "@echo off\r\n\"" + kRecorder + "\" one \"two words\"\r\n\"" + kExitWith +
                          "\" 5\r\n");
    ::chmod(batch.c_str(), 0644);  // readable is enough
    EXPECT_EQ(RunToEnd(os::FromUtf8("\"" + batch + "\"")), 5u) << name;
    EXPECT_EQ(OnlyRecord().args, (std::vector<std::string>{kRecorder, "one", "two words"}));
  }
}

TEST_F(ProcessTest, ExitCodeWaitAndTermination) {
  EXPECT_EQ(RunToEnd(os::FromUtf8("\"" + kExitWith + "\" 7")), 7u);
  EXPECT_EQ(RunToEnd(os::FromUtf8("\"" + kExitWith + "\" 0")), 0u);
  // 255 is the largest code a process can return through wait on POSIX, so this is the upper edge
  // of the range.
  EXPECT_EQ(RunToEnd(os::FromUtf8("\"" + kExitWith + "\" 255")), 255u);

  // A child that waits for its input to end.
  PROCESS_INFORMATION info{};
  os::UniqueFd input = StartWaitingRecorder(&info);
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_NE(info.dwProcessId, 0u);
  // The main thread of a Linux process has the same number as the process, and both fields report
  // it.
  EXPECT_EQ(info.dwThreadId, info.dwProcessId);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // STILL_ACTIVE is 259, above the 255 a normal exit can give, so a running child cannot be
  // mistaken for one that ended.
  EXPECT_EQ(code, STILL_ACTIVE);
  // A timeout of zero only asks for the state, so these two lines cannot hang on the running
  // child.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_TIMEOUT);

  // The child's input is still open, so it cannot have ended by itself. The 42 read below is
  // therefore the code passed here and not one the child chose.
  EXPECT_TRUE(TerminateProcess(info.hProcess, 42));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  // The thread handle is signalled together with the process, so a zero timeout is enough once the
  // process has been waited for.
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 42u);
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(info.hProcess, 1)) << "it has ended already";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 42u) << "the code stays";

  // Thread handles are no process handles.
  SetLastError(0);
  // A thread handle can be waited on but has no exit code to give here, so the handle's kind is
  // checked and not just whether it is open.
  EXPECT_FALSE(GetExitCodeProcess(info.hThread, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(TerminateProcess(info.hThread, 1));
  EXPECT_FALSE(GetExitCodeProcess(info.hProcess, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  input.Reset();

  SetLastError(0);
  // The handle's old value is used on purpose: after CloseHandle it must no longer lead to the
  // process.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED) << "closed handle";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Process and thread handles carry a descriptor that turns readable at the child's end, so a
// waiter can watch the child in one poll with other work.
TEST_F(ProcessTest, ProcessAndThreadHandlesGiveADescriptorReadableAtTheEnd) {
  PROCESS_INFORMATION info{};
  os::UniqueFd input = StartWaitingRecorder(&info);
  ASSERT_NE(info.hProcess, nullptr);
  // Polls with no waiting time, so it tells the state at this moment and returns even while the
  // child runs.
  auto readable = [](int fd) {
    pollfd one{fd, POLLIN, 0};
    return ::poll(&one, 1, 0) == 1 && (one.revents & POLLIN) != 0;
  };
  for (HANDLE handle : {info.hProcess, info.hThread}) {
    // Looks the object up behind the handle, as code that polls several things at once would, and
    // takes its descriptor.
    auto object = os::FindHandleAs<os::WaitableObject>(handle);
    ASSERT_TRUE(object);
    ASSERT_GE(object->WaitFd(), 0);
    EXPECT_FALSE(readable(object->WaitFd())) << "it still runs";
  }
  EXPECT_TRUE(TerminateProcess(info.hProcess, 1));
  for (HANDLE handle : {info.hProcess, info.hThread}) {
    auto object = os::FindHandleAs<os::WaitableObject>(handle);
    pollfd one{object->WaitFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&one, 1, -1), 1);  // no time limit: the test hangs rather than guesses
    // A zero timeout suffices after the poll: once the descriptor is readable, the handle has to
    // count as signalled too.
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(readable(object->WaitFd())) << "and stays so once reaped";
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

TEST_F(ProcessTest, ASignalFromElsewhereGives128PlusItsNumber) {
  PROCESS_INFORMATION info{};
  os::UniqueFd input = StartWaitingRecorder(&info);
  ASSERT_NE(info.hProcess, nullptr);
  // Sent directly and not through TerminateProcess, so no exit code was chosen by the caller and
  // it has to be derived from the signal.
  ASSERT_EQ(::kill(static_cast<pid_t>(info.dwProcessId), SIGTERM), 0);
  // Waiting on the thread handle is enough for the process's code to be there; the process handle
  // itself is not waited on.
  EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // SIGTERM is 15 on Linux, so the code is 143, the number a shell would report as well.
  EXPECT_EQ(code, 128u + SIGTERM);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

TEST_F(ProcessTest, WaitersOnSeveralThreadsAllSeeTheEnd) {
  // Set before the start, because the child takes its environment from that moment.
  ScopedEnv exit_code("SORIX_RECORDER_EXIT", "3");
  PROCESS_INFORMATION info{};
  os::UniqueFd input = StartWaitingRecorder(&info);
  ASSERT_NE(info.hProcess, nullptr);
  std::vector<std::thread> waiters;
  // Sized before the threads start and not changed after, so the references stay valid. Each
  // thread writes an element of its own, which needs no lock. The zeros differ from the expected
  // 3, so a waiter that failed shows up.
  std::vector<DWORD> codes(4, 0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    waiters.emplace_back([&, i] {
      // Threads 0 and 2 wait on the process handle, 1 and 3 on the thread handle. A child can be
      // collected just once, so the waiter that does it must leave the code for the others.
      if (WaitForSingleObject(i % 2 == 0 ? info.hProcess : info.hThread, INFINITE) ==
          WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &codes[i]);
      }
    });
  }
  input.Reset();  // the child reads the end of its input and exits
  // The handles may be closed only after the joins, since the threads still use them until then.
  for (auto& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(codes, (std::vector<DWORD>(4, 3u)));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

// The answer holds as long as the number has not been given to a new process.
bool ProcessGone(pid_t pid) {
  // A zombie still has its /proc entry; a reaped child has none.
  return !fs::exists("/proc/" + std::to_string(pid));
}

// A child nobody waits for would stay a zombie. Two ways out are tested: handles closed while the
// child runs leave it to the reaper, and handles closed after its end collect it on the spot.
TEST_F(ProcessTest, ChildrenAreReapedAfterTheirHandlesAreClosed) {
  PROCESS_INFORMATION info{};
  os::UniqueFd input = StartWaitingRecorder(&info);
  ASSERT_NE(info.hProcess, nullptr);
  const auto pid = static_cast<pid_t>(info.dwProcessId);
  // Our own descriptor for the child, to know when it has ended without reaping it.
  os::UniqueFd watch(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ASSERT_TRUE(watch.Valid());
  // Closing both handles while it runs hands it to the reaper.
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  // The child is still waiting for its input, so it must be there: closing the handles does not
  // end a process.
  EXPECT_FALSE(ProcessGone(pid));
  EXPECT_GE(os::OrphanCountForTesting(), 1u);
  input.Reset();
  pollfd fd{watch.Get(), POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, -1), 1);
  // It has ended; the reaper collects it (the test's time limit guards this wait).
  while (!ProcessGone(pid)) {
    // The reaper works at its own pace, so the state is asked for repeatedly instead of being
    // expected at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A separate wait, because the process can vanish from /proc before the reaper has taken it off
  // its count.
  while (os::OrphanCountForTesting() != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // A child that ended before its handles were closed is collected at once, with no reaper.
  std::u16string quick = os::FromUtf8("\"" + kExitWith + "\" 0");
  STARTUPINFOW plain{};
  ASSERT_TRUE(CreateProcessW(nullptr, quick.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &plain, &info));
  const auto quick_pid = static_cast<pid_t>(info.dwProcessId);
  os::UniqueFd quick_watch(static_cast<int>(::syscall(SYS_pidfd_open, quick_pid, 0)));
  ASSERT_TRUE(quick_watch.Valid());
  pollfd quick_fd{quick_watch.Get(), POLLIN, 0};
  // The descriptor becomes readable when the child ends but does not collect it, so the child is
  // still a zombie when the handles are closed below.
  ASSERT_EQ(::poll(&quick_fd, 1, -1), 1);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // There is no loop here, on purpose: closing the last handle must have collected the child
  // before it returned.
  EXPECT_TRUE(ProcessGone(quick_pid));
  EXPECT_EQ(os::OrphanCountForTesting(), 0u);
}

TEST_F(ProcessTest, PriorityClassesBecomeNiceValues) {
  // -1 is a valid nice value as well as getpriority's sign of failure, so errno has to be cleared
  // first and checked after.
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  const bool privileged = ::geteuid() == 0;
  struct Case {
    DWORD flag;
    int nice;
  };
  // Without privilege a process cannot normally lower its nice value, hence the std::max. With an
  // own value of 5, the normal class expects max(0, 5) = 5 and the high class max(-10, 5) = 5;
  // with privilege they expect 0 and -10.
  const Case cases[] = {
      {IDLE_PRIORITY_CLASS, 19},
      {BELOW_NORMAL_PRIORITY_CLASS, 10},
      {NORMAL_PRIORITY_CLASS, privileged ? 0 : std::max(0, own)},
      {ABOVE_NORMAL_PRIORITY_CLASS, privileged ? -5 : std::max(-5, own)},
      {HIGH_PRIORITY_CLASS, privileged ? -10 : std::max(-10, own)},
      {REALTIME_PRIORITY_CLASS, privileged ? -20 : std::max(-20, own)},
      {0, own},  // no class: the caller's own
  };
  for (const auto& c : cases) {
    std::filesystem::remove(record_file_);
    EXPECT_EQ(RunToEnd(RecorderCommand(u""), CREATE_NO_WINDOW | c.flag), 0u);
    const int nice = OnlyRecord().nice;
    // The other branch is reached without privilege when the wanted value lies below the caller's.
    // With an own value of 12, the below-normal class wants 10, and anything from 10 to 12 is
    // accepted.
    if (privileged || c.nice >= own) {
      EXPECT_EQ(nice, c.nice) << std::hex << c.flag;
    } else {
      // Unprivileged: as close as RLIMIT_NICE allows, never above the caller's own.
      EXPECT_GE(nice, c.nice) << std::hex << c.flag;
      EXPECT_LE(nice, own) << std::hex << c.flag;
    }
  }
  errno = 0;
  // The class is meant for the child, so setting it must not touch the process that starts it.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), own) << "the caller keeps its own nice value";
}

TEST_F(ProcessTest, EnvironmentIsInheritedOrGiven) {
  {
    // In a block of its own so that the variable is gone before the next part, which then cannot
    // pass on an inherited value.
    ScopedEnv probe("SORIX_PROBE", "inherited value");
    EXPECT_EQ(RunToEnd(RecorderCommand(u"")), 0u);
    EXPECT_EQ(OnlyRecord().probe, "inherited value");
  }
  // A Unicode block replaces the environment.
  std::filesystem::remove(record_file_);
  // The zeros are appended one at a time, because a literal containing them would be cut at the
  // first. Each entry ends with one, and a further zero ends the block.
  std::u16string block = u"SORIX_PROBE=from block \u00FC";
  block += u'\0';
  // The block replaces the environment completely, so the record file has to be named in it, or
  // the recorder would not know where to write.
  block += os::FromUtf8("SORIX_RECORD_FILE=" + record_file_);
  block += u'\0';
  block += u'\0';
  EXPECT_EQ(RunToEnd(RecorderCommand(u""), CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                     nullptr, block.data()),
            0u);
  EXPECT_EQ(OnlyRecord().probe, os::ToUtf8(u"from block \u00FC"));
  // An 8-bit block.
  std::filesystem::remove(record_file_);
  // Without CREATE_UNICODE_ENVIRONMENT the same parameter is read as 8-bit text, with the same
  // layout of zeros.
  std::string ansi = "SORIX_PROBE=ansi";
  ansi += '\0';
  ansi += "SORIX_RECORD_FILE=" + record_file_;
  ansi += '\0';
  ansi += '\0';
  EXPECT_EQ(RunToEnd(RecorderCommand(u""), CREATE_NO_WINDOW, nullptr, nullptr, ansi.data()), 0u);
  EXPECT_EQ(OnlyRecord().probe, "ansi");
}

// The terminal window, end to end, with a stand-in emulator: $TERMINAL names the recorder, which
// notes how it was asked to run the command. A real emulator is never reached.
TEST_F(ProcessTest, TerminalWindowIsOpenedOnlyWhenItShould) {
  // The fixture has switched the windows off, so the tests that want one have to allow them again.
  os::SetTerminalWindowsEnabledForTesting(true);
  ScopedEnv terminal("TERMINAL", kRecorder);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  struct Case {
    const char* what;
    os::CallerTerminal caller;
    std::optional<std::string> display;
    DWORD flags;
    DWORD startup_flags;
    WORD show;
    bool window;
  };
  const Case cases[] = {
      {"no terminal, display", os::CallerTerminal::kAbsent, ":99", NORMAL_PRIORITY_CLASS, 0, 0,
       true},
      {"no display", os::CallerTerminal::kAbsent, std::nullopt, NORMAL_PRIORITY_CLASS, 0, 0, false},
      {"empty display", os::CallerTerminal::kAbsent, "", 0, 0, 0, false},
      {"caller has a terminal", os::CallerTerminal::kPresent, ":99", 0, 0, 0, false},
      {"new console asked", os::CallerTerminal::kPresent, ":99", CREATE_NEW_CONSOLE, 0, 0, true},
      {"no window asked", os::CallerTerminal::kAbsent, ":99", CREATE_NO_WINDOW, 0, 0, false},
      {"detached", os::CallerTerminal::kAbsent, ":99", DETACHED_PROCESS, 0, 0, false},
      {"hidden", os::CallerTerminal::kAbsent, ":99", 0, STARTF_USESHOWWINDOW, SW_HIDE, false},
      {"shown", os::CallerTerminal::kAbsent, ":99", 0, STARTF_USESHOWWINDOW, SW_SHOWNORMAL, true},
      {"std handles", os::CallerTerminal::kAbsent, ":99", 0, STARTF_USESTDHANDLES, 0, false},
  };
  const std::string program = dir_ / "prog";
  // A second name for the recorder. Argument 0 then shows whether the program was started directly
  // or the recorder was called as the emulator.
  fs::create_symlink(kRecorder, program);
  for (const auto& c : cases) {
    std::filesystem::remove(record_file_);
    // Fixes the answer to whether the caller has a terminal, which would otherwise depend on how
    // the tests were started.
    os::SetCallerTerminalForTesting(c.caller);
    ScopedEnv display("DISPLAY", c.display);
    STARTUPINFOW startup{};
    startup.dwFlags = c.startup_flags;
    startup.wShowWindow = c.show;
    std::u16string line = os::FromUtf8("\"" + program + "\" \"a b\" c");
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, c.flags, nullptr,
                               nullptr, &startup, &info))
        << c.what;
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // There is one record in either case: in the emulator's role the recorder notes the command
    // but does not run it.
    const Record record = OnlyRecord();
    if (c.window) {
      // The recorder's name is not that of a known emulator, so the command follows "-e", with its
      // arguments already split.
      EXPECT_EQ(record.args, (std::vector<std::string>{kRecorder, "-e", program, "a b", "c"}))
          << c.what;
    } else {
      EXPECT_EQ(record.args, (std::vector<std::string>{program, "a b", "c"})) << c.what;
    }
  }
}

// Sets up the first row of the table above, which does open a window, but leaves the fixture's
// switch off. The program therefore has to run directly.
TEST_F(ProcessTest, DisabledTerminalWindowsStayClosed) {
  ScopedEnv terminal("TERMINAL", kRecorder);
  ScopedEnv display("DISPLAY", ":99");
  os::SetCallerTerminalForTesting(os::CallerTerminal::kAbsent);
  EXPECT_EQ(RunToEnd(RecorderCommand(u"x"), NORMAL_PRIORITY_CLASS), 0u);
  EXPECT_EQ(OnlyRecord().args, (std::vector<std::string>{kRecorder, "x"}));
}

TEST_F(ProcessTest, EmulatorThatWillNotStartFallsBackToNoWindow) {
  os::SetTerminalWindowsEnabledForTesting(true);
  os::SetCallerTerminalForTesting(os::CallerTerminal::kAbsent);
  TempDir bin("bin");
  // A runnable file that exec refuses: the emulator cannot start.
  WriteBytes(bin / "broken-term", "not a program");
  ::chmod((bin / "broken-term").c_str(), 0755);
  // The file exists and has its run bit, so the search accepts it; the failure comes later, when
  // it is started.
  ScopedEnv terminal("TERMINAL", bin / "broken-term");
  ScopedEnv path("PATH", bin.Path());  // and no other emulator is found
  ScopedEnv display("DISPLAY", ":99");
  // The caller sees an ordinary success: the failed emulator is not reported, and the recorder,
  // named by its full path, runs as if no window had been wanted.
  EXPECT_EQ(RunToEnd(RecorderCommand(u"x"), NORMAL_PRIORITY_CLASS), 0u);
  EXPECT_EQ(OnlyRecord().args, (std::vector<std::string>{kRecorder, "x"}));
}

// The window is titled as a console is: with STARTUPINFOW's lpTitle, or else with the program as
// the command line names it (for the tool, the batch file).
TEST_F(ProcessTest, TheTerminalWindowCarriesTheProgramsNameOrTheTitleAskedFor) {
  os::SetTerminalWindowsEnabledForTesting(true);
  os::SetCallerTerminalForTesting(os::CallerTerminal::kAbsent);
  TempDir bin("-bin");
  // The link's name makes the recorder count as xterm. Under its own name it would be an unknown
  // emulator and would get no title.
  const std::string emulator = bin / "xterm";  // known by its name: it takes -T for the title
  fs::create_symlink(kRecorder, emulator);
  ScopedEnv terminal("TERMINAL", emulator);
  ScopedEnv display("DISPLAY", ":99");
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const std::string program = dir_ / "Update tool";
  fs::create_symlink(kRecorder, program);
  std::u16string title = u"Programmer \u65e5\u672c";
  // The cast gives both list elements one type, which the loop needs. The first round asks for no
  // title, the second for the one above.
  for (LPWSTR asked : {static_cast<LPWSTR>(nullptr), title.data()}) {
    std::filesystem::remove(record_file_);
    STARTUPINFOW startup{};
    startup.cb = 68;
    startup.lpTitle = asked;
    EXPECT_EQ(RunToEnd(os::FromUtf8("\"" + program + "\" x"), NORMAL_PRIORITY_CLASS, &startup), 0u);
    // The default title is the program without its quotes and without its arguments, here a path
    // with a space that must stay one argument after "-T".
    const std::string expected_title = asked != nullptr ? os::ToUtf8(title) : program;
    EXPECT_EQ(OnlyRecord().args,
              (std::vector<std::string>{emulator, "-T", expected_title, "-e", program, "x"}));
  }
}

// Some emulators take the title as a separate argument, others joined to the option by "=". For
// kitty the whole expected command is /usr/bin/kitty, --title, the title and then the command,
// with no option in between.
TEST(TerminalChoice, EachEmulatorIsGivenTheTitleWithItsOwnOption) {
  const std::vector<std::string> command{"/opt/bin/sorix-batchrun", "/opt/a b/Update.bat"};
  const std::string title = "/opt/a b/Update.bat";
  struct Case {
    std::string emulator;
    std::vector<std::string> head;  // up to the command
  };
  const Case cases[] = {
      {"x-terminal-emulator", {"-T", title, "-e"}},
      {"gnome-terminal", {"--title=" + title, "--"}},
      {"konsole", {"-p", "tabtitle=" + title, "-e"}},
      {"xfce4-terminal", {"-T", title, "-x"}},
      {"mate-terminal", {"--title=" + title, "-x"}},
      {"terminator", {"-T", title, "-x"}},
      {"alacritty", {"--title", title, "-e"}},
      {"kitty", {"--title", title}},
      {"foot", {"--title=" + title}},
      {"wezterm", {"start", "--"}},  // no title option to rely on
      {"urxvt", {"-T", title, "-e"}},
      {"rxvt", {"-T", title, "-e"}},
      {"st", {"-t", title, "-e"}},
      {"xterm", {"-T", title, "-e"}},
  };
  for (const auto& c : cases) {
    os::TerminalEnvironment environment;
    environment.x11_display = true;
    // Both displays are present, so that foot, which needs Wayland, can go through the same loop
    // as the rest.
    environment.wayland_display = true;
    environment.find_program = [&](const std::string& name) -> std::optional<std::string> {
      return name == c.emulator ? std::optional<std::string>("/usr/bin/" + name) : std::nullopt;
    };
    std::vector<std::string> expected{"/usr/bin/" + c.emulator};
    expected.insert(expected.end(), c.head.begin(), c.head.end());
    expected.insert(expected.end(), command.begin(), command.end());
    EXPECT_EQ(os::TerminalCommand(environment, command, title), expected) << c.emulator;
  }
  // An emulator named by $TERMINAL that is not known gets no title it might not understand.
  os::TerminalEnvironment environment;
  environment.x11_display = true;
  environment.terminal_variable = "myterm";
  // Any name is found here, so the result also shows that $TERMINAL is asked before the known
  // emulators.
  environment.find_program = [](const std::string& name) -> std::optional<std::string> {
    return "/usr/bin/" + name;
  };
  EXPECT_EQ(os::TerminalCommand(environment, command, title),
            (std::vector<std::string>{"/usr/bin/myterm", "-e", command[0], command[1]}));
}

// Checks the decision alone, from plain values. Refusals win: CREATE_NO_WINDOW and named standard
// handles rule a window out even when CREATE_NEW_CONSOLE asks for one. When the caller already has
// a terminal, CREATE_NEW_CONSOLE is what still opens another.
TEST(TerminalChoice, WantsTerminalWindow) {
  struct Case {
    DWORD flags;
    DWORD startup_flags;
    WORD show;
    bool caller_has_terminal;
    bool expected;
  };
  const Case cases[] = {
      {0, 0, 0, false, true},
      {NORMAL_PRIORITY_CLASS, 0, 0, false, true},
      {0, 0, 0, true, false},
      {CREATE_NEW_CONSOLE, 0, 0, true, true},
      {CREATE_NO_WINDOW, 0, 0, false, false},
      {CREATE_NO_WINDOW | CREATE_NEW_CONSOLE, 0, 0, false, false},
      {DETACHED_PROCESS, 0, 0, false, false},
      {0, STARTF_USESTDHANDLES, 0, false, false},
      {CREATE_NEW_CONSOLE, STARTF_USESTDHANDLES, 0, true, false},
      {0, STARTF_USESHOWWINDOW, SW_HIDE, false, false},
      {0, STARTF_USESHOWWINDOW, SW_SHOWNORMAL, false, true},
      {0, 0, SW_HIDE, false, true},  // wShowWindow counts only with STARTF_USESHOWWINDOW
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::WantsTerminalWindow({c.flags, c.startup_flags, c.show, c.caller_has_terminal}),
              c.expected)
        << std::hex << c.flags << " " << c.startup_flags << " " << c.show << " "
        << c.caller_has_terminal;
  }
}

TEST(TerminalChoice, EmulatorAndItsWayOfTakingACommand) {
  struct Case {
    const char* what;
    std::string terminal_variable;
    bool x11;
    bool wayland;
    // The names that count as present. One with a slash is a full path and is listed as such.
    std::set<std::string> installed;
    // No value means that no window can be opened, which is different from an empty command.
    std::optional<std::vector<std::string>> expected;
  };
  const std::vector<std::string> command{"/opt/bin/sorix-batchrun", "/opt/a b/Update.bat"};
  // The head is taken by value, so the command can be appended to it without touching the table's
  // text.
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), command.begin(), command.end());
    return std::optional<std::vector<std::string>>(head);
  };
  // The rows with several programs settle the order: $TERMINAL, then x-terminal-emulator, then the
  // others with xterm last. An unusable choice is passed over rather than reported: foot in
  // $TERMINAL without Wayland gives way to st.
  const Case cases[] = {
      {"no display", "", false, false, {"xterm"}, std::nullopt},
      {"no emulator", "", true, false, {}, std::nullopt},
      {"x-terminal-emulator first",
       "",
       true,
       false,
       {"xterm", "x-terminal-emulator"},
       with({"/usr/bin/x-terminal-emulator", "-e"})},
      {"$TERMINAL before all",
       "kitty",
       true,
       false,
       {"kitty", "x-terminal-emulator"},
       with({"/usr/bin/kitty"})},
      {"$TERMINAL as a path",
       "/opt/t/alacritty",
       true,
       false,
       {"/opt/t/alacritty", "xterm"},
       with({"/opt/t/alacritty", "-e"})},
      {"unknown $TERMINAL takes -e",
       "myterm",
       true,
       false,
       {"myterm"},
       with({"/usr/bin/myterm", "-e"})},
      {"missing $TERMINAL is skipped",
       "nosuch",
       true,
       false,
       {"xterm"},
       with({"/usr/bin/xterm", "-e"})},
      {"gnome-terminal",
       "",
       true,
       false,
       {"gnome-terminal", "xterm"},
       with({"/usr/bin/gnome-terminal", "--"})},
      {"konsole", "", true, false, {"konsole"}, with({"/usr/bin/konsole", "-e"})},
      {"xfce4-terminal",
       "",
       true,
       false,
       {"xfce4-terminal"},
       with({"/usr/bin/xfce4-terminal", "-x"})},
      {"mate-terminal", "", true, false, {"mate-terminal"}, with({"/usr/bin/mate-terminal", "-x"})},
      {"terminator", "", true, false, {"terminator"}, with({"/usr/bin/terminator", "-x"})},
      {"wezterm", "", true, false, {"wezterm"}, with({"/usr/bin/wezterm", "start", "--"})},
      {"foot needs Wayland", "", true, false, {"foot", "xterm"}, with({"/usr/bin/xterm", "-e"})},
      {"foot on Wayland", "", false, true, {"foot", "xterm"}, with({"/usr/bin/foot"})},
      {"foot as $TERMINAL without Wayland",
       "foot",
       true,
       false,
       {"foot", "st"},
       with({"/usr/bin/st", "-e"})},
      {"xterm last", "", true, false, {"xterm", "urxvt"}, with({"/usr/bin/urxvt", "-e"})},
  };
  for (const auto& c : cases) {
    // resolve_program is left unset, so the choice has to be made from the names alone.
    os::TerminalEnvironment environment;
    environment.terminal_variable = c.terminal_variable;
    environment.x11_display = c.x11;
    environment.wayland_display = c.wayland;
    environment.find_program = [&](const std::string& name) -> std::optional<std::string> {
      if (!c.installed.contains(name)) {
        return std::nullopt;
      }
      // A name with a slash comes back unchanged, so /opt/t/alacritty is run from where it is,
      // while a bare name becomes a path in /usr/bin.
      return name.find('/') != std::string::npos ? name : "/usr/bin/" + name;
    };
    EXPECT_EQ(os::TerminalCommand(environment, command), c.expected) << c.what;
  }
}

}  // namespace
