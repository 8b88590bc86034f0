// The system side of ShellExecuteW: xdg-open started directly with the target as its one
// argument. A recording child stands in for xdg-open in PATH, so nothing is really opened.
#include "platform/os/shell/shellopen.h"
#include "ScopedHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "RecordingOpener.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/process_object.h"
#include "platform/os/shell/showcmd.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::Record;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Holds the recording opener for the length of one test, and builds the plain request that the
// tests vary. Parameters and directory keep their defaults in it.
class OpenerTest : public ::testing::Test {
 protected:
  static os::ShellExecuteRequest Open(const UnicodeString& file) {
    os::ShellExecuteRequest request;
    request.operation = u"open";
    request.file = file;
    request.show_cmd = SW_SHOW;
    return request;
  }

  testing_support::RecordingOpener opener_;
};

// xdg-open would take a leading dash for an option. "./" in front still names the same file
// relative to the working directory and no longer starts with a dash. A dash further on, or after
// a space, needs no change.
TEST(OpenerArgument, OnlyATargetThatLooksLikeAnOptionChanges) {
  struct Case {
    std::u16string target;
    std::u16string argument;
  };
  const Case cases[] = {
      {u"https://www.example.com/sorix/", u"https://www.example.com/sorix/"},
      {u"mailto:sorix-support@example.com", u"mailto:sorix-support@example.com"},
      {u"--help", u"./--help"},
      {u"-v", u"./-v"},
      {u"-", u"./-"},
      {u"a-b", u"a-b"},
      {u" -v", u" -v"},
      {u"/tmp/-v", u"/tmp/-v"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::OpenerArgument(c.target), c.argument) << os::ToUtf8(c.target);
  }
}

TEST_F(OpenerTest, TheOpenerGetsTheTargetAsItsOneArgumentWithoutAShell) {
  // Spaces, quotes, a substitution in both notations and a semicolon: had a shell seen the line,
  // the argument would arrive split or altered.
  const std::string target = "https://www.example.com/a b?x=1&y=$(id);`id` 'q' \"d\"";
  os::SpawnedChild spawned;
  ASSERT_EQ(os::StartOpener(target, opener_.Folder(), &spawned), ERROR_SUCCESS);
  // The child object takes over the pidfd, through which the exit is awaited; the wait is limited
  // to a minute so that a hung child fails the test.
  os::ChildProcess child(std::move(spawned.pidfd));
  ASSERT_EQ(child.Wait(60000), WAIT_OBJECT_0);
  EXPECT_EQ(child.ExitCode(), 0u);
  const std::vector<Record> records = opener_.Records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, (std::vector<std::string>{"xdg-open", target}));
  // Compared in canonical form, as a process sees its working directory with links resolved.
  EXPECT_EQ(records[0].cwd, std::filesystem::canonical(opener_.Folder()).string());
  EXPECT_EQ(records[0].fd_targets[0], "/dev/null");
  EXPECT_EQ(records[0].fd_targets[1], "/dev/null");
  EXPECT_EQ(records[0].fds, (std::vector<int>{0, 1, 2}));  // nothing else leaks into it
}

// PATH is narrowed to an empty folder for this test, which hides the recording opener. StartOpener
// tells the exact error, while ShellOpen turns it into the "no association" code that its callers
// know.
TEST_F(OpenerTest, WithoutXdgOpenInThePathNothingCanOpenATarget) {
  const TempDir empty("empty");
  const ScopedEnv path("PATH", empty.Path());
  os::SpawnedChild spawned;
  EXPECT_EQ(os::StartOpener("https://www.example.com/", std::nullopt, &spawned),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os::ShellOpen(Open(u"https://www.example.com/")), SE_ERR_NOASSOC);
}

TEST_F(OpenerTest, AnOpenerThatCannotRunFailsInWin32TermsAndOpensNothing) {
  const std::filesystem::path opener = std::filesystem::path(opener_.Bin()) / "xdg-open";
  std::filesystem::remove(opener);
  // The temporary stream closes at the end of this statement, so the file is no longer open for
  // writing when it is started; Linux refuses to execute a file that is.
  std::ofstream(opener) << "neither a program nor a script\n";
  // Executable for its owner, so the start fails on the content and not on permissions. An execvp
  // would hand such a file to the shell as a script; the bad-format error shows that this doesn't
  // happen here.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  os::SpawnedChild spawned;
  EXPECT_EQ(os::StartOpener("https://www.example.com/", std::nullopt, &spawned),
            ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(os::ShellOpen(Open(u"https://www.example.com/")), SE_ERR_NOASSOC);
}

// Each row is one request with the result it must give and, for a start, what the opener must have
// received. Refused rows leave args empty, so a start that shouldn't have happened shows up as a
// surplus record.
TEST_F(OpenerTest, ShellOpenStartsTheOpenerOnlyForWhatItCanOpen) {
  const TempDir folder("folder");
  struct Case {
    const char* name;
    os::ShellExecuteRequest request;
    LONG_PTR result;
    std::vector<std::string> args;  // what the opener got, for a start
    std::string cwd;                // its working directory, empty: the caller's
  };
  // Takes the request by value, so each row changes a copy of its own.
  const auto with = [](os::ShellExecuteRequest request, auto&& change) {
    change(request);
    return request;
  };
  const std::string here = std::filesystem::current_path().string();
  const Case cases[] = {
      {"open",
       Open(u"https://a.example.com/"),
       os::kShellOpened,
       {"xdg-open", "https://a.example.com/"},
       here},
      {"OPEN",
       with(Open(u"https://b.example.com/"), [](auto& r) { r.operation = u"OPEN"; }),
       os::kShellOpened,
       {"xdg-open", "https://b.example.com/"},
       here},
      {"default verb",
       with(Open(u"mailto:c@example.com"), [](auto& r) { r.operation = u""; }),
       os::kShellOpened,
       {"xdg-open", "mailto:c@example.com"},
       here},
      {"option-like target",
       Open(u"--version"),
       os::kShellOpened,
       {"xdg-open", "./--version"},
       here},
      {"in a folder",
       with(Open(u"notes.txt"), [&](auto& r) { r.directory = os::FromUtf8(folder.Path()); }),
       os::kShellOpened,
       {"xdg-open", "notes.txt"},
       std::filesystem::canonical(folder.Path()).string()},
      {"other verb",
       with(Open(u"https://d.example.com/"), [](auto& r) { r.operation = u"print"; }),
       SE_ERR_NOASSOC,
       {},
       ""},
      {"empty target", Open(u""), SE_ERR_NOASSOC, {}, ""},
      {"zero inside",
       Open(std::u16string(u"https://e.example.com/\0-x", 25)),
       SE_ERR_NOASSOC,
       {},
       ""},
      {"parameters",
       with(Open(u"https://f.example.com/"), [](auto& r) { r.parameters = u"-x"; }),
       SE_ERR_NOASSOC,
       {},
       ""},
      {"missing folder",
       with(Open(u"https://g.example.com/"),
            [&](auto& r) { r.directory = os::FromUtf8(folder / "missing"); }),
       SE_ERR_PNF,
       {},
       ""},
  };
  // Results above 32 mean success, as with ShellExecuteW, so this counts the records to expect.
  std::size_t started = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(os::ShellOpen(c.request), c.result) << c.name;
    started += c.result > 32 ? 1 : 0;
  }
  // The starts, each with its own argument and folder (in any order: nobody waits for them).
  const std::vector<Record> records = opener_.Records(started);
  ASSERT_EQ(records.size(), started);
  // Multisets, because the started children finish in no fixed order; equality still demands the
  // same number of each argument and folder pair.
  std::multiset<std::pair<std::vector<std::string>, std::string>> got;
  std::multiset<std::pair<std::vector<std::string>, std::string>> expected;
  for (const Record& record : records) {
    got.emplace(record.args, record.cwd);
  }
  for (const Case& c : cases) {
    if (c.result > 32) {
      expected.emplace(c.args, c.cwd);
    }
  }
  EXPECT_EQ(got, expected);
}

// Katakana has no place in ISO-8859-1, so that target is refused instead of being opened with
// substitutes in it. U+00E9 has one, the single byte E9, and goes through. The one record shows
// that the refused target started nothing.
TEST_F(OpenerTest, ATargetTheCharsetCannotWriteIsNotChanged) {
  testing_support::ScopedAnsiCharset charset("ISO-8859-1");
  EXPECT_EQ(os::ShellOpen(Open(u"https://www.example.com/\u30c6\u30b9\u30c8")), SE_ERR_NOASSOC);
  EXPECT_EQ(os::ShellOpen(Open(u"https://www.example.com/caf\u00e9")), os::kShellOpened);
  const std::vector<Record> records = opener_.Records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args[1], "https://www.example.com/caf\xe9");
}

}  // namespace
