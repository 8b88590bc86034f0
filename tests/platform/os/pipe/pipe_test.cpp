#include "platform/os/pipe/pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ErrorText.h"
#include "HelperPrograms.h"
#include "OutputPattern.h"
#include "platform/os/core/clock.h"
#include "platform/os/core/event.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/fileio.h"
#include "platform/os/pipe/pipe_end.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/process.h"
#include "platform/os/process/process_testing.h"

namespace {

const std::string kOutputChild = testing_support::OutputChildPath();

struct PipeHandles {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose ends the fixture closes unless the test did.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetTerminalWindowsEnabledForTesting(false);
    // Taken before the test opens anything. A handle that a test makes without adding it to open_
    // or closing it shows up as a difference in TearDown.
    handles_before_ = os::OpenHandleCount();
  }
  void TearDown() override {
    for (HANDLE handle : open_) {
      CloseHandle(handle);
    }
    os::SetTerminalWindowsEnabledForTesting(true);
    EXPECT_EQ(os::OpenHandleCount(), handles_before_) << "a handle leaked";
  }

  PipeHandles NewPipe(DWORD size = 0, BOOL inherit = TRUE) {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, inherit};
    PipeHandles pipe;
    EXPECT_TRUE(CreatePipe(&pipe.read, &pipe.write, &attributes, size))
        << testing_support::ErrorText(GetLastError());
    open_.push_back(pipe.read);
    open_.push_back(pipe.write);
    return pipe;
  }

  // Closes a handle that NewPipe or Start made, once.
  void Close(HANDLE handle) {
    // Forgotten before it is closed, so that TearDown does not close the same value a second time.
    std::erase(open_, handle);
    EXPECT_TRUE(CloseHandle(handle));
  }

  // Starts the output helper with the steps given, its output and error on `out`, no input.
  HANDLE Start(const std::u16string& steps, HANDLE out) {
    std::u16string line = *os::QuoteProgramName(os::FromUtf8(kOutputChild)) + u" " + steps;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
      ADD_FAILURE() << "cannot start the helper: " << testing_support::ErrorText(GetLastError());
      return nullptr;
    }
    CloseHandle(info.hThread);
    open_.push_back(info.hProcess);
    return info.hProcess;
  }

  // A pipe of the command runner's size with the helper started on its write end, which then
  // only the child holds.
  struct ChildRun {
    PipeHandles pipe;
    HANDLE process = nullptr;
  };
  ChildRun StartChild(const std::u16string& steps) {
    // A suggestion of 256 bytes gives a pipe of one page, 4096 bytes, so a child with more output
    // has to wait for the reader.
    ChildRun run{NewPipe(256), nullptr};
    run.process = Start(steps, run.pipe.write);
    // If this process kept its write end, ReadToFailure would block forever after the child's last
    // byte. The value left in run.pipe.write is stale from here on.
    Close(run.pipe.write);
    return run;
  }

  std::vector<HANDLE> open_;
  std::size_t handles_before_ = 0;
};

struct ReadOutcome {
  std::string bytes;
  DWORD error = ERROR_SUCCESS;
};

// Reads until ReadFile fails; returns what came and the failure.
ReadOutcome ReadToFailure(HANDLE read) {
  ReadOutcome outcome;
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(read, buffer, sizeof buffer, &got, nullptr)) {
      outcome.error = GetLastError();
      // A failing read must report no bytes; otherwise output that came with the failure would be
      // lost here.
      EXPECT_EQ(got, 0u);
      return outcome;
    }
    outcome.bytes.append(buffer, got);
  }
}

DWORD ExitCodeAfterEnd(HANDLE process) {
  // Waits without limit, so output larger than the pipe must be read before this call: a child
  // blocked on a full pipe does not end.
  EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  // A value no test expects, so a call that succeeds without storing a code is noticed.
  DWORD code = 0xDEAD;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  return code;
}

// Blocks until thread `tid` of this process sleeps in the kernel.
void WaitUntilAsleep(pid_t tid) {
  // The file reads like "123 (name) S 1 ...". The name may itself hold spaces and parentheses, so
  // the search is for the last closing one; the state letter stands two characters after it.
  const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (;;) {
    std::ifstream file(stat);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    // S is the interruptible sleep of a blocked call. A file that cannot be read gives an empty
    // text and another round, so the thread must still be alive when it is watched.
    if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S') {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(PipeTest, PeekCopiesWithoutTakingAndReadTakesWhatWaits) {
  const PipeHandles pipe = NewPipe();
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(pipe.write, "hello", 5, &done, nullptr));
  EXPECT_EQ(done, 5u);

  // Preset to 99 so that the zeros expected below can only come from the call.
  DWORD copied = 99;
  DWORD available = 0;
  DWORD left = 99;
  // Without a buffer the peek copies nothing but still reports all five waiting bytes.
  ASSERT_TRUE(PeekNamedPipe(pipe.read, nullptr, 0, &copied, &available, &left));
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(available, 5u);
  EXPECT_EQ(left, 0u);
  for (int pass = 0; pass < 2; ++pass) {  // a peek takes nothing: the second sees the same
    char three[3] = {};
    ASSERT_TRUE(PeekNamedPipe(pipe.read, three, 3, &copied, &available, nullptr));
    EXPECT_EQ(std::string(three, copied), "hel");
    EXPECT_EQ(available, 5u);
  }
  char big[64] = {};
  ASSERT_TRUE(PeekNamedPipe(pipe.read, big, sizeof big, &copied, nullptr, nullptr));
  EXPECT_EQ(std::string(big, copied), "hello");

  // Five bytes are waiting here, and the next read still finds all of them, so the zero count took
  // nothing.
  ASSERT_TRUE(ReadFile(pipe.read, big, 0, &done, nullptr));  // a zero count returns at once
  EXPECT_EQ(done, 0u);
  ASSERT_TRUE(ReadFile(pipe.read, big, sizeof big, &done, nullptr));  // no wait for the rest
  EXPECT_EQ(std::string(big, done), "hello");
  // An empty pipe whose writer is still open is a success with zero bytes; only a missing writer
  // turns this into an error.
  ASSERT_TRUE(PeekNamedPipe(pipe.read, big, sizeof big, &copied, &available, nullptr));
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(available, 0u);
}

TEST_F(PipeTest, EachEndServesOnlyItsOwnDirection) {
  const PipeHandles pipe = NewPipe();
  char byte = 'x';
  DWORD done = 0;
  DWORD available = 0;
  struct Case {
    const char* what;
    std::function<BOOL()> call;
  };
  const Case cases[] = {
      {"read the write end", [&] { return ReadFile(pipe.write, &byte, 1, &done, nullptr); }},
      {"write the read end", [&] { return WriteFile(pipe.read, &byte, 1, &done, nullptr); }},
      {"peek the write end",
       [&] { return PeekNamedPipe(pipe.write, nullptr, 0, nullptr, &available, nullptr); }},
  };
  for (const Case& c : cases) {
    // Cleared before each call, so the code checked below was set by that call and not left from
    // an earlier one.
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.what;
  }
}

TEST_F(PipeTest, BadArgumentsAndHandles) {
  HANDLE read = nullptr;
  SetLastError(0);
  // With no place for the write handle the call must create nothing, so the read handle stays null
  // too.
  EXPECT_FALSE(CreatePipe(&read, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(read, nullptr);

  DWORD available = 0;
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(PeekNamedPipe(bad, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  const PipeHandles pipe = NewPipe();
  // The local copy keeps the old value after the close, which makes it the stale handle for the
  // peek below.
  Close(pipe.read);
  SetLastError(0);
  EXPECT_FALSE(PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "a closed end";
}

TEST_F(PipeTest, ClosedWriterLeavesTheRestToReadThenTheBrokenPipe) {
  const PipeHandles pipe = NewPipe();
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(pipe.write, "abc", 3, &done, nullptr));
  Close(pipe.write);

  DWORD available = 0;
  ASSERT_TRUE(PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 3u) << "waiting bytes outlive the writer";
  char buffer[8] = {};
  // Of "abc" this takes "ab". The next read asks for eight bytes and succeeds with the single "c",
  // and only the one after that, with nothing left, reports the broken pipe.
  ASSERT_TRUE(ReadFile(pipe.read, buffer, 2, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "ab");
  ASSERT_TRUE(ReadFile(pipe.read, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "c");

  SetLastError(0);
  EXPECT_FALSE(ReadFile(pipe.read, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_EQ(done, 0u);
  SetLastError(0);
  EXPECT_FALSE(PeekNamedPipe(pipe.read, buffer, 1, &done, &available, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  // The count was 3 from the earlier peek, so the failing call must have stored the zero.
  EXPECT_EQ(available, 0u);
}

TEST_F(PipeTest, WritingWithoutAReaderFailsAndRaisesNoSignal) {
  const PipeHandles pipe = NewPipe();
  Close(pipe.read);
  DWORD done = 99;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(pipe.write, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  EXPECT_EQ(done, 0u);
  // An unblocked SIGPIPE would by default have ended the test process already. This looks for the
  // other case, a signal that was held back and is still pending.
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left behind";
}

TEST_F(PipeTest, SuggestedSizeOnlyEverGrowsThePipe) {
  const int max_size = [] {
    std::ifstream file("/proc/sys/fs/pipe-max-size");
    int value = 1 << 20;
    file >> value;
    return value;
  }();
  struct Case {
    DWORD suggested;
    int expected;
  };
  const Case cases[] = {
      {0, 65536},    // the system default
      {1, 65536},    // smaller suggestions keep the default
      {256, 65536},  // what the command runner asks for
      {4097, 65536},
      {65536, 65536},
      {65537, 131072},  // whole pages, and the kernel takes a power of two pages
      {100000, 131072},
      {static_cast<DWORD>(max_size), max_size},
      {static_cast<DWORD>(max_size) * 2, 65536},  // refused: the default stays
      {0xFFFFFFFF, 65536},
  };
  for (const Case& c : cases) {
    const PipeHandles pipe = NewPipe(c.suggested);
    for (HANDLE end : {pipe.read, pipe.write}) {
      auto object = os::FindHandleAs<os::PipeEnd>(end);
      ASSERT_TRUE(object);
      EXPECT_EQ(::fcntl(object->Fd(), F_GETPIPE_SZ), c.expected) << c.suggested;
    }
  }
}

TEST_F(PipeTest, WaitingForInputEndsWhenBytesWaitOrTheTimeIsUp) {
  const PipeHandles pipe = NewPipe();
  EXPECT_EQ(os::WaitForPipeInput(pipe.read, 0), WAIT_TIMEOUT);
  EXPECT_EQ(os::WaitForPipeInput(pipe.read, 20), WAIT_TIMEOUT);

  DWORD done = 0;
  ASSERT_TRUE(WriteFile(pipe.write, "x", 1, &done, nullptr));
  // Waiting does not take the byte, so the single one written satisfies all three waits, even the
  // endless one.
  for (DWORD ms : {DWORD{0}, DWORD{20}, INFINITE}) {
    EXPECT_EQ(os::WaitForPipeInput(pipe.read, ms), WAIT_OBJECT_0) << ms;
  }
  // Empties the pipe, so that the endless wait below has something to wait for.
  char byte = 0;
  ASSERT_TRUE(ReadFile(pipe.read, &byte, 1, &done, nullptr));

  // Bytes that come during an endless wait end it.
  std::thread writer([&] {
    // The delay lets the main thread reach its wait first. Should the byte come earlier, the wait
    // still succeeds, so the result does not hang on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DWORD written = 0;
    WriteFile(pipe.write, "y", 1, &written, nullptr);
  });
  EXPECT_EQ(os::WaitForPipeInput(pipe.read, INFINITE), WAIT_OBJECT_0);
  writer.join();
}

// Each case: what the pipe holds, whether its writer is gone, whether the event is set; what a
// wait of 20 ms answers.
TEST_F(PipeTest, WaitingForInputOrAnObjectAnswersWhicheverCameFirst) {
  struct Case {
    const char* name;
    bool bytes;
    bool writer_closed;
    bool event_set;
    DWORD expected;
  };
  const Case cases[] = {
      {"nothing", false, false, false, WAIT_TIMEOUT},
      {"bytes", true, false, false, WAIT_OBJECT_0},
      {"object", false, false, true, WAIT_OBJECT_0 + 1},
      {"bytes and object", true, false, true, WAIT_OBJECT_0},
      {"broken pipe: a wait, not a failure", false, true, false, WAIT_TIMEOUT},
      {"broken pipe and object", false, true, true, WAIT_OBJECT_0 + 1},
      {"bytes left in a broken pipe", true, true, false, WAIT_OBJECT_0},
  };
  for (const Case& c : cases) {
    const PipeHandles pipe = NewPipe();
    const HANDLE event = CreateEventW(nullptr, TRUE, c.event_set ? TRUE : FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    open_.push_back(event);
    DWORD done = 0;
    if (c.bytes) {
      ASSERT_TRUE(WriteFile(pipe.write, "x", 1, &done, nullptr));
    }
    if (c.writer_closed) {
      Close(pipe.write);
    }
    os::VirtualClock clock;  // a broken pipe must not turn the wait into pauses of the clock
    os::ScopedClock scoped(clock);
    EXPECT_EQ(os::WaitForPipeInputOr(pipe.read, event, 20), c.expected) << c.name;
    EXPECT_EQ(os::WaitForPipeInputOr(pipe.read, event, 0), c.expected) << c.name;
    EXPECT_TRUE(clock.Pauses().empty()) << c.name;
  }
}

TEST_F(PipeTest, WaitingForInputOrAnObjectRefusesWhatItCannotWaitFor) {
  const PipeHandles pipe = NewPipe();
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  open_.push_back(event);
  struct Case {
    const char* name;
    HANDLE pipe;
    HANDLE object;
    DWORD error;
  };
  const Case cases[] = {
      {"write end", pipe.write, event, ERROR_ACCESS_DENIED},
      {"no pipe", event, event, ERROR_INVALID_HANDLE},
      {"no object", pipe.read, pipe.write, ERROR_INVALID_HANDLE},
      {"no handle", pipe.read, nullptr, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(os::WaitForPipeInputOr(c.pipe, c.object, 0), WAIT_FAILED) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

// An endless wait ends with the child, also when the child closed its output long before.
TEST_F(PipeTest, WaitingForInputOrAChildEndsWhenTheChildEnds) {
  for (const std::u16string steps : {u"sleep:50", u"close-out sleep:50"}) {
    ChildRun run = StartChild(steps);
    ASSERT_NE(run.process, nullptr);
    os::VirtualClock clock;
    os::ScopedClock scoped(clock);
    EXPECT_EQ(os::WaitForPipeInputOr(run.pipe.read, run.process, INFINITE), WAIT_OBJECT_0 + 1)
        << os::ToUtf8(steps);
    EXPECT_EQ(WaitForSingleObject(run.process, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(clock.Pauses().empty()) << os::ToUtf8(steps);
  }
  // Output wakes it before the end.
  ChildRun run = StartChild(u"out:x forever");
  ASSERT_NE(run.process, nullptr);
  EXPECT_EQ(os::WaitForPipeInputOr(run.pipe.read, run.process, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(TerminateProcess(run.process, 0));
}

TEST_F(PipeTest, WaitingForInputOnABrokenPipeIsAPauseThroughTheClock) {
  const PipeHandles pipe = NewPipe();
  Close(pipe.write);
  // A poll on a pipe without a writer returns at once, so a caller looping on short waits would
  // spin. The five milliseconds must therefore be spent as a pause, and the installed clock
  // records it.
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
  EXPECT_EQ(os::WaitForPipeInput(pipe.read, 5), WAIT_TIMEOUT);
  EXPECT_EQ(clock.Pauses(), std::vector<DWORD>{5});
  SetLastError(0);
  EXPECT_EQ(os::WaitForPipeInput(pipe.read, INFINITE), WAIT_FAILED) << "nothing can ever come";
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
}

TEST_F(PipeTest, WaitingForInputNeedsAReadEndThatStaysOpen) {
  const PipeHandles pipe = NewPipe();
  struct Case {
    const char* what;
    HANDLE handle;
    DWORD error;
  };
  for (const Case& c : {Case{"the write end", pipe.write, ERROR_ACCESS_DENIED},
                        Case{"no handle", nullptr, ERROR_INVALID_HANDLE}}) {
    SetLastError(0);
    EXPECT_EQ(os::WaitForPipeInput(c.handle, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }

  // Zero means the thread has not started yet, since no thread has that id.
  std::atomic<pid_t> tid{0};
  DWORD result = 0;
  DWORD error = 0;
  std::thread waiter([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    result = os::WaitForPipeInput(pipe.read, INFINITE);
    // Read on the waiting thread, because the last error belongs to the thread that made the call.
    error = GetLastError();
  });
  while (tid.load() == 0) {
    std::this_thread::yield();
  }
  // Closing before the wait began would give the same error, but merely for a stale handle. Only a
  // sleeping thread shows that a close ends a wait in progress.
  WaitUntilAsleep(tid.load());
  Close(pipe.read);
  // The join comes before the checks because result and error are plain variables written by the
  // other thread.
  waiter.join();
  EXPECT_EQ(result, WAIT_FAILED);
  EXPECT_EQ(error, ERROR_INVALID_HANDLE) << "closed during the wait";
}

TEST_F(PipeTest, EndsKeepTheInheritanceAsked) {
  PipeHandles pipe;
  // Made by hand because NewPipe always passes attributes, so the handles must be added to open_
  // here.
  ASSERT_TRUE(CreatePipe(&pipe.read, &pipe.write, nullptr, 0));
  open_.push_back(pipe.read);
  open_.push_back(pipe.write);
  EXPECT_FALSE(os::FindHandleAs<os::PipeEnd>(pipe.read)->Inheritable()) << "no attributes";
  for (BOOL inherit : {FALSE, TRUE}) {
    const PipeHandles asked = NewPipe(0, inherit);
    for (HANDLE end : {asked.read, asked.write}) {
      EXPECT_EQ(os::FindHandleAs<os::PipeEnd>(end)->Inheritable(), inherit == TRUE);
      // Inheritance is a property of the handle object. The descriptor itself stays close-on-exec
      // even for an inheritable end.
      EXPECT_NE(::fcntl(os::FindHandleAs<os::PipeEnd>(end)->Fd(), F_GETFD) & FD_CLOEXEC, 0)
          << "descriptors never leak into children";
    }
  }
}

TEST_F(PipeTest, ClosingAnEndOnAnotherThreadEndsItsBlockedTransfer) {
  struct Case {
    const char* what;
    bool read_side;
  };
  for (const Case c : {Case{"blocked read", true}, Case{"blocked write", false}}) {
    const PipeHandles pipe = NewPipe(1);  // the usual 64 KiB: a larger write blocks
    const HANDLE end = c.read_side ? pipe.read : pipe.write;
    std::atomic<pid_t> tid{0};
    BOOL ok = TRUE;
    DWORD error = 0;
    DWORD done = 0;
    std::thread worker([&] {
      std::string data(c.read_side ? 16 : 1 << 17, 'x');
      tid = static_cast<pid_t>(::syscall(SYS_gettid));
      ok = c.read_side
               ? ReadFile(end, data.data(), 16, &done, nullptr)
               : WriteFile(end, data.data(), static_cast<DWORD>(data.size()), &done, nullptr);
      error = GetLastError();
    });
    while (tid.load() == 0) {
      std::this_thread::yield();
    }
    WaitUntilAsleep(tid.load());
    Close(end);
    worker.join();
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED)
        << c.what << ": " << testing_support::ErrorText(error);
    if (!c.read_side) {
      EXPECT_EQ(done, 65536u) << "the bytes that went in before: the pipe's size";
    }
  }
}

TEST_F(PipeTest, ChildOutputArrivesWholeThenTheBrokenPipe) {
  struct Case {
    std::u16string steps;
    std::string output;
    DWORD exit_code;
  };
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) {
    all_bytes += static_cast<char>(b);
  }
  const Case cases[] = {
      {u"out:one\\r\\ntwo err:three", "one\r\ntwothree", 0},
      {u"binary exit:3", all_bytes, 3},
      {u"pattern:1048576", testing_support::Pattern(1 << 20), 0},
      {u"stdin", "stdin=0\n", 0},  // no standard input: end of file at once
      {u"exit:255", "", 255},
  };
  for (const Case& c : cases) {
    const auto [pipe, process] = StartChild(c.steps);
    ASSERT_NE(process, nullptr);
    const ReadOutcome outcome = ReadToFailure(pipe.read);
    EXPECT_EQ(outcome.error, ERROR_BROKEN_PIPE) << testing_support::ErrorText(outcome.error);
    EXPECT_EQ(outcome.bytes.size(), c.output.size()) << os::ToUtf8(c.steps);
    EXPECT_TRUE(outcome.bytes == c.output) << os::ToUtf8(c.steps);
    EXPECT_EQ(ExitCodeAfterEnd(process), c.exit_code) << os::ToUtf8(c.steps);
    Close(process);
  }
}

TEST_F(PipeTest, OutputOfAChildThatHasEndedIsStillWaiting) {
  // The space is written as an escape because plain spaces separate the steps.
  const auto [pipe, process] = StartChild(u"out:last\\x20words");
  ASSERT_NE(process, nullptr);
  // Waiting before reading is possible here only because ten bytes fit into the pipe.
  EXPECT_EQ(ExitCodeAfterEnd(process), 0u);
  DWORD available = 0;
  ASSERT_TRUE(PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 10u);
  EXPECT_EQ(ReadToFailure(pipe.read).bytes, "last words");
}

TEST_F(PipeTest, FullPipeHoldsTheChildUntilItIsRead) {
  const auto [pipe, process] = StartChild(u"pattern:100000");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 200), WAIT_TIMEOUT) << "cannot end with a full pipe";
  DWORD available = 0;
  ASSERT_TRUE(PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 65536u);
  EXPECT_TRUE(ReadToFailure(pipe.read).bytes == testing_support::Pattern(100000));
  EXPECT_EQ(ExitCodeAfterEnd(process), 0u);
}

TEST_F(PipeTest, ChildThatClosesItsOutputEarlyLivesOn) {
  const auto [pipe, process] = StartChild(u"out:early close-out forever");
  ASSERT_NE(process, nullptr);
  const ReadOutcome outcome = ReadToFailure(pipe.read);
  EXPECT_EQ(outcome.bytes, "early");
  EXPECT_EQ(outcome.error, ERROR_BROKEN_PIPE);
  DWORD code = 0;
  // The broken pipe tells only that the output was closed, so the end of the process has to be
  // asked for separately.
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // This child does not end by itself, so without the call the wait below would never return.
  ASSERT_TRUE(TerminateProcess(process, 7));
  EXPECT_EQ(ExitCodeAfterEnd(process), 7u);
}

TEST_F(PipeTest, NeverEndingChildEndsWithTheCodeTerminateGives) {
  const auto [pipe, process] = StartChild(u"out:x forever");
  ASSERT_NE(process, nullptr);
  char byte = 0;
  DWORD done = 0;
  // A byte read proves that the child has started and got past its first step before it is ended.
  ASSERT_TRUE(ReadFile(pipe.read, &byte, 1, &done, nullptr));
  EXPECT_EQ(byte, 'x');
  // Code 0 shows that the caller's value is reported, not one derived from how the process was
  // killed.
  ASSERT_TRUE(TerminateProcess(process, 0));
  EXPECT_EQ(ExitCodeAfterEnd(process), 0u);
  EXPECT_EQ(ReadToFailure(pipe.read).error, ERROR_BROKEN_PIPE);
}

TEST_F(PipeTest, GrandchildHoldingTheOutputKeepsThePipeOpenAfterTheChildEnds) {
  const auto [pipe, process] = StartChild(u"out:a\\n grandchild");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(ExitCodeAfterEnd(process), 0u);

  std::string text;
  char buffer[256];
  while (text.find('\n', text.find("grandchild=")) == std::string::npos) {
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(pipe.read, buffer, sizeof buffer, &done, nullptr));
    text.append(buffer, done);
  }
  const pid_t grandchild = std::stoi(text.substr(text.find('=') + 1));
  ASSERT_GT(grandchild, 0);
  struct KillOnExit {
    pid_t pid;
    ~KillOnExit() { ::kill(pid, SIGKILL); }
  } kill_on_exit{grandchild};
  EXPECT_EQ(text, "a\ngrandchild=" + std::to_string(grandchild) + "\n");

  // The child has ended, its output is read, and the pipe is neither waiting nor broken.
  DWORD available = 99;
  EXPECT_TRUE(PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &available, nullptr))
      << testing_support::ErrorText(GetLastError());
  EXPECT_EQ(available, 0u);
  EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild outlives the child";

  ASSERT_EQ(::kill(grandchild, SIGKILL), 0);
  EXPECT_EQ(ReadToFailure(pipe.read).error, ERROR_BROKEN_PIPE) << "its end closes the pipe";
}

}  // namespace
