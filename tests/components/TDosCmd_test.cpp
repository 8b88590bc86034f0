#include "components/TDosCmd.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "HelperPrograms.h"
#include "OutputEvents.h"
#include "OutputPattern.h"
#include "platform/forms/application/application.h"
#include "platform/forms/runtime/palette.h"
#include "platform/os/core/clock.h"
#include "platform/os/core/handles.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/process.h"
#include "platform/os/process/process_testing.h"
#include "platform/os/text/codepage.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The command line that starts the output helper with the given steps.
UnicodeString Child(const std::u16string& steps) {
  // Only the program path is quoted here. The steps follow as they are, so spaces split them into
  // separate arguments, and a step that contains a space has to bring its own quotes.
  return *os::QuoteProgramName(os::FromUtf8(testing_support::OutputChildPath())) + u" " + steps;
}

// Gives plain decimal digits, so the result can be joined directly to a step name: 100 << 10
// becomes "pattern:102400".
UnicodeString Number(unsigned long long n) {
  return os::FromUtf8(std::to_string(n));
}

// Runs the user-interface thread's event loop (and with it the reader's hand-overs) until done()
// holds. A run that never ends fails the test instead of hanging it.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  // The qualification matters: the bare name would find this function again and recurse without
  // end.
  if (!testing_support::PumpUntil(done, limit)) {
    // A fatal assertion cannot be used in a function that returns a value, so the failure is only
    // recorded. The calling test goes on unless it checks the result, and later expectations may
    // then fail as well.
    ADD_FAILURE() << "gave up waiting";
    return false;
  }
  return true;
}

using testing_support::PumpFor;

using output_events::CharEvent;
using output_events::LineEvent;

// A component's events as text: "c0a" a character, "l:text" a line (UTF-8), "t+" the end while
// IsOnExecution reads true ("t-" otherwise).
class Recorder {
 public:
  // The handlers capture this object's address, so a recorder must stay in place for as long as
  // its command can still deliver events. Tests that replace one of these handlers push into
  // events themselves, which keeps the recorded order complete.
  explicit Recorder(TDosCommand& command) : command_(command) {
    command.SetOnOutputChar([this](TObject* sender, char ch) {
      EXPECT_EQ(sender, &command_);
      events.push_back(CharEvent(ch));
    });
    command.SetOnOutputLine([this](TObject* sender, const UnicodeString& line) {
      EXPECT_EQ(sender, &command_);
      events.push_back(LineEvent(line));
    });
    command.SetOnTerminate([this](TObject* sender) {
      EXPECT_EQ(sender, &command_);
      // The state has to be read inside the handler. It turns false once OnTerminate has returned,
      // so a later look could not tell whether the run still counted as on during the call.
      events.push_back(command_.IsOnExecution() ? "t+" : "t-");
      // Raised after the event is stored, so a test that waits on this count finds the end event
      // already in the list.
      ++ends;
    });
  }

  // Drops the two-character prefix. An empty line is stored as "l:" and comes back as an empty
  // string, so it still counts as a line.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.starts_with("l:")) {
        out.push_back(e.substr(2));
      }
    }
    return out;
  }
  std::string Bytes() const {
    std::string out;
    for (const auto& e : events) {
      // A character event is "c" and two hexadecimal digits, three characters in all. "c0a" is
      // parsed in base 16 to 10 and becomes a line feed; "t+" and line events fail the test and
      // are skipped.
      if (e.size() == 3 && e[0] == 'c') {
        out += static_cast<char>(std::stoi(e.substr(1), nullptr, 16));
      }
    }
    return out;
  }

  std::vector<std::string> events;
  // Kept apart from events because some tests clear that list, and because a second run on the
  // same component is awaited by waiting for a higher count.
  int ends = 0;

 private:
  TDosCommand& command_;
};

// Expected events of a whole run: those of the output, then the end of the run.
std::vector<std::string> Expected(std::string_view bytes, const std::vector<std::string>& lines) {
  auto out = output_events::ExpectedEvents(bytes, lines);
  // Comparing with this entry demands three things at once: the end comes exactly once, it comes
  // after all the output, and IsOnExecution still reads true inside OnTerminate.
  out.push_back("t+");
  return out;
}

// Kills a process at the end of a test, whatever happened.
struct KillAtEnd {
  pid_t pid = 0;
  ~KillAtEnd() {
    // The check is needed because kill with pid 0 signals the caller's whole process group, which
    // would include the test program.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
    }
  }
};

// Parses what follows the first equals sign, so "pid=1234" gives 1234. Without an equals sign npos
// + 1 wraps to 0 and the whole line is parsed, where std::stoi throws unless a number comes first.
pid_t PidFromLine(const std::string& line) {
  return static_cast<pid_t>(std::stoi(line.substr(line.find('=') + 1)));
}

bool ProcessGone(pid_t pid) {
  // A child of this process is reaped by its handle; until then it still exists as a zombie.
  std::error_code ec;
  // The overload with an error code keeps exists from throwing while the /proc entry disappears
  // under a polling test.
  return !fs::exists("/proc/" + std::to_string(pid), ec);
}

// Gives each test an application, a known charset and a baseline of open handles. Exceptions that
// leave a component's handler arrive at app_.OnException, where sender and message are stored
// under the same index of two lists.
class TDosCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetTerminalWindowsEnabledForTesting(false);
    os::SetAnsiCharsetForTesting("UTF-8");
    app_.OnException = [this](TObject* sender, const Exception& e) {
      exception_senders_.push_back(sender);
      exceptions_.push_back(os::ToUtf8(e.Message()));
    };
    // Counted last, so that handles opened by the setup itself belong to the baseline and only
    // those of the runs stand out against it.
    handles_before_ = os::OpenHandleCount();
  }
  void TearDown() override {
    // Every run's handles are closed once its reader has ended.
    EXPECT_TRUE(PumpUntil([&] { return os::OpenHandleCount() == handles_before_; }, 10s));
    // Neither setting belongs to the fixture object, so without these two calls they would carry
    // over into the tests that follow.
    os::SetAnsiCharsetForTesting(std::nullopt);
    os::SetTerminalWindowsEnabledForTesting(true);
  }

  // Runs the helper with the steps to its end; returns the events. last_exit_code_ gets ExitCode.
  std::vector<std::string> RunToEnd(const std::u16string& steps,
                                    const UnicodeString& folder = u"") {
    // Each call uses a component of its own, so no handler, priority or exit code of an earlier
    // run can influence the result.
    TDosCommand command(nullptr);
    Recorder recorder(command);
    EXPECT_TRUE(command.Execute(Child(steps), folder)) << os::ToUtf8(steps);
    // Waiting for the count rather than for a fixed time makes the returned list complete. If
    // Execute was refused, no end ever comes and the wait runs into its limit.
    PumpUntil([&] { return recorder.ends > 0; });
    EXPECT_FALSE(command.IsOnExecution());
    // Copied out because the component is destroyed when this function returns.
    last_exit_code_ = command.ExitCode();
    return recorder.events;
  }

  // Has to exist before Execute is called: with no application the component refuses to start a
  // run.
  TApplication app_;
  std::vector<TObject*> exception_senders_;
  std::vector<std::string> exceptions_;
  std::size_t handles_before_ = 0;
  DWORD last_exit_code_ = 0;
};

// The cases fix the line rules. A line feed ends a line, and a carriage return is dropped only
// directly before it or at the very end of the output: "x\r" gives "x", while "a\rb\n" keeps
// "a\rb". An unfinished last line is still delivered, but a final line feed adds no extra empty
// line, so "a\n\n" gives "a" and "" and nothing more.
TEST_F(TDosCommandTest, OutputGivesItsEventsInOrder) {
  struct Case {
    // The doubled backslashes leave the escapes in the command line for the helper to decode,
    // whereas bytes holds the real control characters.
    std::u16string steps;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The case with "err:" needs standard output and standard error to arrive as one stream in the
  // order of writing. The last case shows that a silent child produces the end event alone.
  const Case cases[] = {
      {u"out:a\\r\\nb\\r\\n", "a\r\nb\r\n", {"a", "b"}},
      {u"out:a\\nb", "a\nb", {"a", "b"}},
      {u"out:\\n\\n", "\n\n", {"", ""}},
      {u"out:a\\n\\n", "a\n\n", {"a", ""}},
      {u"out:x\\r", "x\r", {"x"}},
      {u"out:a\\rb\\n", "a\rb\n", {"a\rb"}},
      {u"out:one\\n err:two\\n out:three", "one\ntwo\nthree", {"one", "two", "three"}},
      {u"out:last\\x20words exit:0", "last words", {"last words"}},
      {u"exit:0", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunToEnd(c.steps), Expected(c.bytes, c.lines)) << os::ToUtf8(c.steps);
  }
}

// The character handler gets one call per byte, but a line is decoded only when complete. The six
// UTF-8 bytes of the second case make six character events, and one more for the line feed, yet a
// line of two characters. In CP932 the same two characters take four bytes, the last of which,
// 0x7B, would read as "{" if it were decoded alone.
TEST_F(TDosCommandTest, CharacterEventsCarryRawBytesAndLinesAreDecodedWhole) {
  struct Case {
    const char* charset;
    std::u16string steps;
    std::string bytes;
    std::vector<std::string> lines;  // UTF-8
  };
  const Case cases[] = {
      {"CP1252", u"out:\\xE9\\n", "\xE9\n", {"\xC3\xA9"}},
      {"UTF-8",
       u"out:\\xE6\\x97\\xA5\\xE6\\x9C\\xAC\\n",
       "\xE6\x97\xA5\xE6\x9C\xAC\n",
       {"\xE6\x97\xA5\xE6\x9C\xAC"}},
      {"CP932", u"out:\\x93\\xFA\\x96\\x7B", "\x93\xFA\x96\x7B", {"\xE6\x97\xA5\xE6\x9C\xAC"}},
  };
  for (const Case& c : cases) {
    os::SetAnsiCharsetForTesting(c.charset);
    EXPECT_EQ(RunToEnd(c.steps), Expected(c.bytes, c.lines)) << c.charset;
  }
}

// The values 0 to 255 contain a single line feed, at 10. The bytes 0 to 9 form the first line and
// 11 to 255 the unfinished second one; the carriage return, 13, stands inside it and ends nothing.
TEST_F(TDosCommandTest, BinaryOutputArrivesByteForByte) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  ASSERT_TRUE(command.Execute(Child(u"binary"), u""));
  PumpUntil([&] { return recorder.ends > 0; });
  std::string all;
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
  }
  EXPECT_TRUE(recorder.Bytes() == all);
  EXPECT_EQ(recorder.Lines().size(), 2u) << "the line feed among the bytes ends the first line";
}

// Counts instead of recording, since a Recorder would keep one string per byte. The pattern has
// lines of 64 bytes, 63 characters and the line feed, so 102400 bytes give 1600 lines and 1048576
// bytes give 16384.
TEST_F(TDosCommandTest, LargeOutputArrivesWhole) {
  for (unsigned long long size : {100ULL << 10, 1ULL << 20}) {
    TDosCommand command(nullptr);
    unsigned long long count = 0;
    unsigned long long wrong = 0;
    unsigned long long lines = 0;
    unsigned long long wrong_lines = 0;
    bool ended = false;
    command.SetOnOutputChar([&](TObject*, char c) {
      // Here count is still the offset of the byte just received, so it is raised only after the
      // comparison. A lost or doubled byte shifts the offsets of what follows and shows up as
      // mismatches.
      wrong += c != testing_support::PatternByte(count) ? 1 : 0;
      ++count;
    });
    command.SetOnOutputLine([&](TObject*, const UnicodeString& line) {
      wrong_lines += line.size() != 63 ? 1 : 0;
      ++lines;
    });
    command.SetOnTerminate([&](TObject*) { ended = true; });
    ASSERT_TRUE(command.Execute(Child(u"pattern:" + Number(size)), u""));
    PumpUntil([&] { return ended; }, 600s);
    EXPECT_EQ(count, size);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(lines, size / 64);
    EXPECT_EQ(wrong_lines, 0u);
  }
}

// Large output with only the line handler assigned; each line is checked against the pattern.
TEST_F(TDosCommandTest, HundredMebibytesArriveWhole) {
  constexpr unsigned long long kSize = 100ULL << 20;
  TDosCommand command(nullptr);
  unsigned long long lines = 0;
  unsigned long long wrong_lines = 0;
  bool ended = false;
  command.SetOnOutputLine([&](TObject*, const UnicodeString& line) {
    bool right = line.size() == 63;
    for (std::size_t i = 0; right && i < line.size(); ++i) {
      right = line[i] == static_cast<char16_t>(testing_support::PatternByte(lines * 64 + i));
    }
    wrong_lines += right ? 0 : 1;
    ++lines;
  });
  command.SetOnTerminate([&](TObject*) { ended = true; });
  ASSERT_TRUE(command.Execute(Child(u"pattern:" + Number(kSize)), u""));
  PumpUntil([&] { return ended; }, 600s);
  EXPECT_EQ(lines, kSize / 64);
  EXPECT_EQ(wrong_lines, 0u);
}

// A child that writes more than the runner holds of one line, without a line feed: the part so
// far comes as a line of its own once the limit is reached, while the child runs, cut where a
// character ends; every byte still comes, and the rest of the line follows at the end.
TEST_F(TDosCommandTest, ALineThatNeverEndsComesInPartsWhileTheChildRuns) {
  os::SetAnsiCharsetForTesting("CP932");
  // "\u65E5a" in Shift_JIS. The limit is one byte more than whole repetitions, so the last byte
  // held is a lead byte: that character goes to the rest.
  const std::string unit =
      "\x93\xFA"
      "a";
  ASSERT_EQ(kDosLineLimitBytes % unit.size(), 1u);
  constexpr std::size_t kUnitsInPart = kDosLineLimitBytes / 3;
  constexpr std::size_t kUnitsInRest = 1000;
  const unsigned long long total = (kUnitsInPart + kUnitsInRest) * unit.size();

  TDosCommand command(nullptr);
  unsigned long long count = 0;
  unsigned long long wrong = 0;
  std::vector<UnicodeString> lines;
  std::vector<unsigned long long> bytes_before_line;
  bool ended = false;
  command.SetOnOutputChar([&](TObject*, char c) {
    wrong += c != unit[count % unit.size()] ? 1 : 0;
    if (++count == total) {
      command.Terminate();  // the child waits for ever after its output
    }
  });
  command.SetOnOutputLine([&](TObject*, const UnicodeString& line) {
    lines.push_back(line);
    bytes_before_line.push_back(count);
  });
  command.SetOnTerminate([&](TObject*) { ended = true; });
  ASSERT_TRUE(command.Execute(Child(u"fill:" + Number(total) + u":\\x93\\xFAa forever"), u""));
  PumpUntil([&] { return ended; }, 600s);

  EXPECT_EQ(count, total);
  EXPECT_EQ(wrong, 0u);
  auto repeated = [](std::size_t times) {
    UnicodeString text;
    for (std::size_t i = 0; i < times; ++i) {
      text += u"\u65E5a";
    }
    return text;
  };
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(bytes_before_line, (std::vector<unsigned long long>{kDosLineLimitBytes, total}))
      << "the part comes as soon as a byte beyond the limit does; the rest at the end";
  EXPECT_TRUE(lines[0] == repeated(kUnitsInPart)) << "part of " << lines[0].size() << " units";
  EXPECT_TRUE(lines[1] == repeated(kUnitsInRest)) << "rest of " << lines[1].size() << " units";
  EXPECT_EQ(command.ExitCode(), 0u);
}

// 255 is the largest status a normal exit can carry on this platform, and a helper without steps
// ends with 0. The code is read after the end event, when it is final.
TEST_F(TDosCommandTest, ExitCodeOfTheChild) {
  RunToEnd(u"out:x exit:7");
  EXPECT_EQ(last_exit_code_, 7u);
  RunToEnd(u"exit:255");
  EXPECT_EQ(last_exit_code_, 255u);
  RunToEnd(u"");
  EXPECT_EQ(last_exit_code_, 0u);
}

TEST_F(TDosCommandTest, CommandsThatCannotStartReturnFalseAndRaiseNothing) {
  const fs::path missing_folder = fs::temp_directory_path() / "sorix-no-such-folder-for-doscmd";
  struct Case {
    const char* what;
    UnicodeString command;
    UnicodeString folder;
  };
  const Case cases[] = {
      {"no such program", u"sorix-no-such-program-anywhere arg", u""},
      {"an empty command line", u"", u""},
      {"a blank command line", u"   ", u""},
      {"a working folder that does not exist", Child(u""), os::FromUtf8(missing_folder.string())},
  };
  for (const Case& c : cases) {
    TDosCommand command(nullptr);
    Recorder recorder(command);
    ASSERT_TRUE(command.Execute(Child(u"exit:9"), u""));  // an earlier run's code stays
    PumpUntil([&] { return recorder.ends > 0; });
    // Removes the events of the successful run, so that anything found below must stem from the
    // refused call.
    recorder.events.clear();

    EXPECT_FALSE(command.Execute(c.command, c.folder)) << c.what;
    EXPECT_FALSE(command.IsOnExecution()) << c.what;
    EXPECT_EQ(command.ExitCode(), 9u) << c.what;
    // An event queued by the refused call would reach the handlers only while the loop runs, so
    // the list is checked after a short pump.
    PumpFor(20ms);
    EXPECT_TRUE(recorder.events.empty()) << c.what;
    EXPECT_EQ(os::OpenHandleCount(), handles_before_) << c.what << ": nothing is held";
  }
}

TEST_F(TDosCommandTest, WorkingFolderEmptyMeansTheCallersOwn) {
  const fs::path other = fs::temp_directory_path();
  RunToEnd(u"cwd");
  EXPECT_EQ(RunToEnd(u"cwd"), Expected("cwd=" + fs::current_path().string() + "\n",
                                       {"cwd=" + fs::current_path().string()}));
  // A process sees its current folder with symbolic links resolved, so the expected path is
  // resolved too; the temporary folder may itself be reached through a link.
  const std::string there = "cwd=" + fs::canonical(other).string();
  EXPECT_EQ(RunToEnd(u"cwd", os::FromUtf8(other.string())), Expected(there + "\n", {there}));
}

// The helper gets two steps and writes their texts without a separator: a b from the quoted
// argument, then "q" with its quotes and a line feed. Together they make one line.
TEST_F(TDosCommandTest, QuotedArgumentsWithSpacesFollowTheWindowsRules) {
  // "out:a b" is one argument; \" is a quote inside an argument.
  EXPECT_EQ(RunToEnd(u"\"out:a b\" out:\\\"q\\\"\\n"), Expected("a b\"q\"\n", {"a b\"q\""}));
}

TEST_F(TDosCommandTest, TheChildHasNoStandardInput) {
  EXPECT_EQ(RunToEnd(u"stdin"), Expected("stdin=0\n", {"stdin=0"}));
}

// The nice scale runs from 19, the most yielding, to -20. The value 42 is outside the enumeration
// and has to act like dcpNormal rather than make Execute fail.
TEST_F(TDosCommandTest, PriorityChoosesTheChildsNiceValue) {
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  rlimit limit{};
  ::getrlimit(RLIMIT_NICE, &limit);
  const bool privileged = ::geteuid() == 0;
  struct Case {
    TDosCommandPriorityType priority;
    int nice;
  };
  const Case cases[] = {{dcpIdle, 19},
                        {dcpNormal, 0},
                        {dcpHigh, -10},
                        {dcpRealTime, -20},
                        {static_cast<TDosCommandPriorityType>(42), 0}};
  for (const Case& c : cases) {
    TDosCommand command(nullptr);
    Recorder recorder(command);
    EXPECT_EQ(command.Priority(), dcpNormal);
    command.SetPriority(c.priority);
    ASSERT_TRUE(command.Execute(Child(u"nice"), u""));
    PumpUntil([&] { return recorder.ends > 0; });
    ASSERT_EQ(recorder.Lines().size(), 1u);
    // Skips the five characters in front of the number; std::stoi accepts the minus sign of a
    // raised priority.
    const int nice = std::stoi(recorder.Lines()[0].substr(5));
    // Anyone may raise a nice value, but lowering it takes a privilege. If the test runs
    // unprivileged at 0, dcpIdle must give exactly 19, while dcpHigh may end anywhere from -10 to
    // 0.
    if (privileged || c.nice >= own) {
      EXPECT_EQ(nice, c.nice) << c.priority;
    } else {
      // Without the privilege a child cannot run at a higher priority than the caller.
      EXPECT_GE(nice, c.nice) << c.priority;
      EXPECT_LE(nice, own) << c.priority;
    }
  }
}

TEST_F(TDosCommandTest, ExecuteDuringARunIsRefusedAndLeavesTheChildAlone) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  // The pause keeps the child alive while the second Execute is tried. Output "b" and code 4 come
  // after it, so they show that the refused call did not disturb the first run.
  ASSERT_TRUE(command.Execute(Child(u"out:a\\n sleep:200 out:b\\n exit:4"), u""));
  EXPECT_TRUE(command.IsOnExecution());
  EXPECT_FALSE(command.Execute(Child(u"out:other\\n"), u""));
  PumpUntil([&] { return recorder.ends > 0; });
  EXPECT_EQ(recorder.events, Expected("a\nb\n", {"a", "b"}));
  EXPECT_EQ(command.ExitCode(), 4u);
}

TEST_F(TDosCommandTest, InsideOnTerminateTheRunIsStillOnAndANewOneStartsAfterIt) {
  TDosCommand command(nullptr);
  std::vector<bool> accepted;
  int ends = 0;
  command.SetOnTerminate([&](TObject*) {
    ++ends;
    EXPECT_TRUE(command.IsOnExecution());
    // IsOnExecution is still true here, so the call must be refused. The answer is stored and
    // compared after the first run, before the second run adds an entry of its own.
    accepted.push_back(command.Execute(Child(u""), u""));
  });
  ASSERT_TRUE(command.Execute(Child(u"exit:1"), u""));
  PumpUntil([&] { return ends == 1; });
  EXPECT_EQ(accepted, std::vector<bool>{false});
  EXPECT_FALSE(command.IsOnExecution());
  EXPECT_EQ(command.ExitCode(), 1u);
  ASSERT_TRUE(command.Execute(Child(u"exit:2"), u""));
  PumpUntil([&] { return ends == 2; });
  EXPECT_EQ(command.ExitCode(), 2u);
}

TEST_F(TDosCommandTest, TerminateEndsTheChildWithCodeZeroAndTheRestStillComes) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  // The handler of the line "a" ends the child, which never ends by itself; "b" was written
  // before and comes after the child's end, as the unfinished last line, before OnTerminate.
  command.SetOnOutputLine([&](TObject*, const UnicodeString& line) {
    recorder.events.push_back(LineEvent(line));
    if (line == u"a") {
      command.Terminate();
    }
  });
  ASSERT_TRUE(command.Execute(Child(u"out:a\\nb forever"), u""));
  PumpUntil([&] { return recorder.ends > 0; });
  EXPECT_EQ(recorder.events, Expected("a\nb", {"a", "b"}));
  // An end through Terminate reports 0, unlike a signal from elsewhere, which reports 128 plus its
  // number.
  EXPECT_EQ(command.ExitCode(), 0u);
}

// A child that a signal ends (killed from outside, or aborted): the run ends as with any end,
// everything the child wrote before comes first, and the exit code says which signal it was.
TEST_F(TDosCommandTest, AChildEndedByASignalEndsTheRunWithAllItsOutput) {
  // Pairs a signal with the code expected for it: SIGKILL, 9, gives 137, SIGTERM, 15, gives 143
  // and SIGABRT, 6, gives 134.
  struct Case {
    int signal;
    DWORD code;
  };
  for (const Case c :
       {Case{SIGKILL, 128 + SIGKILL}, Case{SIGTERM, 128 + SIGTERM}, Case{SIGABRT, 128 + SIGABRT}}) {
    SCOPED_TRACE(c.signal);
    TDosCommand command(nullptr);
    Recorder recorder(command);
    pid_t pid = 0;
    command.SetOnOutputLine([&](TObject*, const UnicodeString& line) {
      const std::string text = os::ToUtf8(line);
      recorder.events.push_back(LineEvent(line));
      if (text.starts_with("pid=")) {
        // The helper writes its pid as the first line, so the number is known by the time
        // "partial" arrives and the signal is sent.
        pid = PidFromLine(text);
      } else if (text == "partial") {
        ::kill(pid, c.signal);  // "half" was written with it
      }
    });
    ASSERT_TRUE(command.Execute(Child(u"pid out:partial\\nhalf forever"), u""));
    ASSERT_TRUE(PumpUntil([&] { return recorder.ends > 0; }, 30s));
    ASSERT_GT(pid, 0);
    const std::string first = "pid=" + std::to_string(pid);
    EXPECT_EQ(recorder.events, Expected(first + "\npartial\nhalf", {first, "partial", "half"}));
    EXPECT_EQ(command.ExitCode(), c.code);
    EXPECT_FALSE(command.IsOnExecution());
  }
}

TEST_F(TDosCommandTest, TerminateWithoutARunDoesNothing) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  // Both calls are made on a component that never ran. Neither may block or queue an event, and
  // the exit code keeps its initial 0.
  command.Terminate();
  command.WaitForTermination();
  PumpFor(10ms);
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(command.ExitCode(), 0u);
}

TEST_F(TDosCommandTest, ChildThatClosesItsOutputEarlyEndsTheRunOnlyWhenItEnds) {
  {
    // Its output is over for good, yet the run lasts as long as the child.
    TDosCommand command(nullptr);
    Recorder recorder(command);
    ASSERT_TRUE(command.Execute(Child(u"out:early\\n close-out forever"), u""));
    PumpUntil([&] { return recorder.Lines().size() == 1; });
    // By now the line has arrived. The extra time lets an end event show itself if the run wrongly
    // took the closed output for the end of the child.
    PumpFor(50ms);
    EXPECT_TRUE(command.IsOnExecution());
    EXPECT_EQ(recorder.ends, 0);
    command.Terminate();
    PumpUntil([&] { return recorder.ends > 0; });
    EXPECT_EQ(recorder.events, Expected("early\n", {"early"}));
  }
  {
    // It ends by itself later, with its own code.
    TDosCommand command(nullptr);
    Recorder recorder(command);
    // The output closes about 100 ms before the child exits, so code 6 can be reported only if the
    // component waits for the process as well as for the end of its output.
    ASSERT_TRUE(command.Execute(Child(u"out:early\\n close-out sleep:100 exit:6"), u""));
    PumpUntil([&] { return recorder.ends > 0; });
    EXPECT_EQ(recorder.events, Expected("early\n", {"early"}));
    EXPECT_EQ(command.ExitCode(), 6u);
  }
}

// The reader sleeps until output or the child's end comes: it never polls on the clock, also not
// while a child that closed its output runs on.
TEST_F(TDosCommandTest, TheReaderWaitsForTheChildsEndWithoutPausing) {
  os::VirtualClock clock;
  os::ScopedClock scoped(clock);
  for (const std::u16string steps :
       {u"out:early\\n sleep:100 exit:6", u"out:early\\n close-out sleep:100 exit:6"}) {
    EXPECT_EQ(RunToEnd(steps), Expected("early\n", {"early"})) << os::ToUtf8(steps);
    EXPECT_EQ(last_exit_code_, 6u);
  }
  EXPECT_EQ(clock.Pauses(), std::vector<DWORD>{});
}

TEST_F(TDosCommandTest, TheRunEndsWithTheChildWhileAGrandchildLivesOn) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  ASSERT_TRUE(command.Execute(Child(u"grandchild out:bye\\n exit:3"), u""));
  PumpUntil([&] { return recorder.ends > 0; });
  const auto lines = recorder.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Takes charge of the grandchild as soon as its pid is known, so a failing check further down
  // cannot leave it running.
  KillAtEnd grandchild{PidFromLine(lines[0])};
  EXPECT_EQ(lines[1], "bye");
  EXPECT_EQ(command.ExitCode(), 3u);
  // Signal 0 delivers nothing; kill only reports whether the process exists.
  EXPECT_EQ(::kill(grandchild.pid, 0), 0) << "the grandchild outlives the run";
}

TEST_F(TDosCommandTest, AHandlerThatRaisesIsReportedAndTheRunGoesOn) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  command.SetOnOutputChar([&](TObject*, char ch) {
    // The event is stored before the throw, so the list shows each call, including those that
    // raise. The output after "b" must still come in full.
    recorder.events.push_back(CharEvent(ch));
    if (ch == 'b') {
      throw std::runtime_error("char handler failed");
    }
  });
  command.SetOnOutputLine([&](TObject*, const UnicodeString& line) {
    recorder.events.push_back(LineEvent(line));
    throw std::runtime_error("line handler failed");
  });
  ASSERT_TRUE(command.Execute(Child(u"out:ab\\nc"), u""));
  PumpUntil([&] { return recorder.ends > 0; });
  EXPECT_EQ(recorder.events, Expected("ab\nc", {"ab", "c"}));
  // The order follows the output "ab\nc": first the byte b, then the line "ab", then the
  // unfinished line "c" at the end of the run.
  EXPECT_EQ(exceptions_, (std::vector<std::string>{"char handler failed", "line handler failed",
                                                   "line handler failed"}));
  EXPECT_EQ(exception_senders_, std::vector<TObject*>(3, &command));
}

TEST_F(TDosCommandTest, AnOnTerminateThatRaisesStillEndsTheRun) {
  TDosCommand command(nullptr);
  bool ran = false;
  command.SetOnTerminate([&](TObject*) {
    ran = true;
    throw std::runtime_error("end handler failed");
  });
  ASSERT_TRUE(command.Execute(Child(u""), u""));
  // Waits on a flag set before the throw. The run must be over afterwards even though the handler
  // did not return normally.
  PumpUntil([&] { return ran; });
  EXPECT_FALSE(command.IsOnExecution());
  EXPECT_EQ(exceptions_, std::vector<std::string>{"end handler failed"});
}

// A run keeps the handlers it was started with. The first line handler replaces itself and removes
// the character handler during "a", yet "b" and its bytes still reach the old ones; only the line
// "c" of the second run goes to the new handler.
TEST_F(TDosCommandTest, ReassignedHandlersTakeEffectWithTheNextRun) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  std::vector<std::string> second;
  command.SetOnOutputLine([&](TObject*, const UnicodeString& line) {
    recorder.events.push_back(LineEvent(line));
    command.SetOnOutputLine(
        [&](TObject*, const UnicodeString& other) { second.push_back(os::ToUtf8(other)); });
    command.SetOnOutputChar(nullptr);
  });
  ASSERT_TRUE(command.Execute(Child(u"out:a\\nb\\n"), u""));
  PumpUntil([&] { return recorder.ends > 0; });
  EXPECT_EQ(recorder.events, Expected("a\nb\n", {"a", "b"}));
  EXPECT_TRUE(second.empty());
  ASSERT_TRUE(command.Execute(Child(u"out:c\\n"), u""));
  // The end handler was not replaced, so the recorder goes on counting and the second run's end
  // raises the count to 2.
  PumpUntil([&] { return recorder.ends > 1; });
  EXPECT_EQ(second, std::vector<std::string>{"c"});
}

TEST_F(TDosCommandTest, WaitForTerminationWithoutARunReturnsAtOnce) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  ASSERT_TRUE(command.Execute(Child(u"exit:5"), u""));
  PumpUntil([&] { return recorder.ends > 0; });
  command.WaitForTermination();
  EXPECT_EQ(command.ExitCode(), 5u);
}

TEST_F(TDosCommandTest, WaitForTerminationServesTheOutputOfAChildThatFillsItsPipe) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  // Far more than the pipe holds: the child can only end when the output is taken meanwhile.
  ASSERT_TRUE(command.Execute(Child(u"pattern:307200 exit:5"), u""));
  command.WaitForTermination();
  EXPECT_EQ(command.ExitCode(), 5u);
  // The child has ended and its code is known, but the run counts as on until the event loop has
  // delivered OnTerminate.
  EXPECT_TRUE(command.IsOnExecution());
  EXPECT_EQ(recorder.ends, 0) << "OnTerminate never comes from WaitForTermination";
  PumpUntil([&] { return recorder.ends > 0; });
  EXPECT_EQ(recorder.events.back(), "t+");
  EXPECT_TRUE(recorder.Bytes() == testing_support::Pattern(307200));
  EXPECT_EQ(recorder.Lines().size(), 307200u / 64);
  EXPECT_EQ(command.ExitCode(), 5u);
}

TEST_F(TDosCommandTest, WaitForTerminationFromAnOutputHandlerStillEnds) {
  TDosCommand command(nullptr);
  Recorder recorder(command);
  bool waited = false;
  command.SetOnOutputLine([&](TObject*, const UnicodeString& line) {
    recorder.events.push_back(LineEvent(line));
    // WaitForTermination serves further lines to this same handler while the first call is still
    // in progress. The flag keeps those nested calls from waiting again.
    if (!waited) {
      waited = true;
      command.WaitForTermination();  // the child still has far more to write than the pipe holds
      EXPECT_EQ(command.ExitCode(), 8u);
    }
  });
  ASSERT_TRUE(command.Execute(Child(u"pattern:307200 exit:8"), u""));
  PumpUntil([&] { return recorder.ends > 0; });
  // Although most of the output was served from inside a handler, it has to arrive complete and in
  // order: 307200 bytes, or 4800 lines.
  EXPECT_TRUE(recorder.Bytes() == testing_support::Pattern(307200));
  EXPECT_EQ(recorder.Lines().size(), 307200u / 64);
  EXPECT_EQ(command.ExitCode(), 8u);
}

TEST_F(TDosCommandTest, DestroyedDuringARunItEndsTheChildAndHearsNothingMore) {
  auto command = std::make_unique<TDosCommand>(nullptr);
  Recorder recorder(*command);
  ASSERT_TRUE(command->Execute(Child(u"pid out:x forever"), u""));
  // The x follows the pid line, so once it is there the first line can be read. The pid is taken
  // before the component is destroyed, as it is the only way to follow the child afterwards.
  PumpUntil([&] { return recorder.Bytes().find('x') != std::string::npos; });
  const pid_t child = PidFromLine(recorder.Lines().at(0));
  command.reset();
  recorder.events.clear();
  PumpFor(50ms);
  EXPECT_TRUE(recorder.events.empty());
  // The child stays visible as a zombie until it is reaped, which may happen after the destructor,
  // so its disappearance is polled.
  EXPECT_TRUE(PumpUntil([&] { return ProcessGone(child); }, 10s));
}

TEST_F(TDosCommandTest, DestroyedFromItsOwnHandlersItHearsNothingMore) {
  struct Case {
    const char* what;
    // Installs the handler under test. It receives the component, its owner and the event list by
    // reference, so the handler can store the event and then destroy the component that is calling
    // it.
    std::function<void(TDosCommand*, std::unique_ptr<TDosCommand>&, std::vector<std::string>&)> arm;
  };
  const Case cases[] = {
      {"character handler",
       [](TDosCommand* command, std::unique_ptr<TDosCommand>& holder,
          std::vector<std::string>& events) {
         command->SetOnOutputChar([&](TObject*, char ch) {
           events.push_back(CharEvent(ch));
           if (ch == 'x') {
             // The last action of the handler: the reset destroys the component in the middle of
             // its own call, so nothing of it is used afterwards.
             holder.reset();
           }
         });
       }},
      {"line handler",
       [](TDosCommand* command, std::unique_ptr<TDosCommand>& holder,
          std::vector<std::string>& events) {
         command->SetOnOutputLine([&](TObject*, const UnicodeString& line) {
           events.push_back(LineEvent(line));
           if (line == u"x") {
             holder.reset();
           }
         });
       }},
  };
  for (const Case& c : cases) {
    auto holder = std::make_unique<TDosCommand>(nullptr);
    std::vector<std::string> events;
    holder->SetOnTerminate([&](TObject*) { events.push_back("t"); });
    c.arm(holder.get(), holder, events);
    ASSERT_TRUE(holder->Execute(Child(u"pid out:x\\ny\\n forever"), u""));
    PumpUntil([&] { return holder == nullptr; });
    PumpFor(50ms);
    ASSERT_FALSE(events.empty());
    const std::string last = events.back();
    // 0x78 is the letter x, the moment of destruction. Any later delivery, such as "c0a", "l:y" or
    // "t", would have taken the last place.
    EXPECT_TRUE(last == "c78" || last == "l:x") << c.what << ": nothing after the handler";
    EXPECT_TRUE(PumpUntil([&] { return os::OpenHandleCount() == handles_before_; }, 10s))
        << c.what << ": the reader closes the run's handles";
  }
}

TEST_F(TDosCommandTest, DestroyedByAHandlerThatWaitForTerminationServes) {
  auto holder = std::make_unique<TDosCommand>(nullptr);
  // A plain pointer is needed because the handler empties holder while WaitForTermination is still
  // running on the same object.
  TDosCommand* const command = holder.get();
  std::vector<std::string> lines;
  holder->SetOnOutputLine([&](TObject*, const UnicodeString& line) {
    lines.push_back(os::ToUtf8(line));
    holder.reset();  // the child never ends by itself: this ends it
  });
  ASSERT_TRUE(holder->Execute(Child(u"out:x\\ny\\n forever"), u""));
  command->WaitForTermination();  // returns without touching the freed component
  EXPECT_EQ(holder, nullptr);
  PumpFor(20ms);
  EXPECT_EQ(lines, std::vector<std::string>{"x"});
}

TEST_F(TDosCommandTest, DestroyedFromItsOnTerminateHandler) {
  auto holder = std::make_unique<TDosCommand>(nullptr);
  int ends = 0;
  holder->SetOnTerminate([&](TObject*) {
    ++ends;
    holder.reset();
  });
  ASSERT_TRUE(holder->Execute(Child(u"out:x"), u""));
  PumpUntil([&] { return holder == nullptr; });
  PumpFor(20ms);
  // The end event must not be repeated for a component that was destroyed during it.
  EXPECT_EQ(ends, 1);
}

// Uses no fixture, so no TApplication exists here. The unchanged handle count shows that the
// refusal leaves nothing open.
TEST(TDosCommandWithoutApplicationTest, ExecuteRefusesWhenNoEventCouldBeDelivered) {
  TDosCommand command(nullptr);
  const std::size_t before = os::OpenHandleCount();
  EXPECT_FALSE(command.Execute(Child(u""), u""));
  EXPECT_FALSE(command.IsOnExecution());
  EXPECT_EQ(os::OpenHandleCount(), before);
}

TEST(TDosCommandRegisterTest, RegisteredOnTheSamplesPage) {
  TDosCmd::Register();
  const std::vector<UnicodeString> samples = forms::PaletteClasses(u"Samples");
  // Looks for the class among the others, as the page may hold more than this one.
  EXPECT_NE(std::find(samples.begin(), samples.end(), u"TDosCommand"), samples.end());
  TComponent owner(nullptr);
  TComponent* made = forms::CreateComponent(u"TDosCommand", &owner);
  // Creation by name returns only the base type. The checked cast proves the real type and makes
  // the static cast below valid.
  ASSERT_NE(dynamic_cast<TDosCommand*>(made), nullptr);
  EXPECT_EQ(made->Owner(), &owner);
  EXPECT_EQ(static_cast<TDosCommand*>(made)->Priority(), dcpNormal);
}

}  // namespace
