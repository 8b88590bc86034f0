// ShellExecuteW: through the dialog host in force, and the real host's way of opening a target,
// xdg-open started directly with the target as its one argument. A recorder program stands in
// for xdg-open in PATH, so nothing is really opened.
#include "platform/os/shell/shellopen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "../platform/os/helpers/process_test_support.h"
#include "ScriptedDialogHost.h"
#include "platform/forms/qtdialoghost.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/process_object.h"
#include "platform/os/shell/showcmd.h"
#include "platform/os/text/codepage.h"

namespace {

using testing_support::ParseRecords;
using testing_support::ReadFile;
using testing_support::Record;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// A PATH with a stand-in xdg-open that records how it was started into a file.
class OpenerTest : public ::testing::Test {
 protected:
  // PATH becomes this one folder, so the link made here is the only xdg-open that can be found.
  // The second variable tells the recorder where to write.
  OpenerTest()
      : bin_("-bin"), path_("PATH", bin_.Path()), record_("SORIX_RECORD_FILE", files_ / "record") {
    std::filesystem::create_symlink(ARGV_RECORDER, bin_ / "xdg-open");
  }

  // Waits for the stand-in's records of count starts (the opener is never waited for by the code
  // under test), with a generous limit against a hang.
  std::vector<Record> Records(std::size_t count) const {
    // A steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<Record> records;
    for (;;) {
      records = ParseRecords(ReadFile(files_ / "record"));
      // When the time is up, whatever has arrived is returned, possibly too few records. Callers
      // therefore check the size before they index.
      if (records.size() >= count || std::chrono::steady_clock::now() > limit) {
        return records;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // A plain request that opens the target. The fields not set here keep their defaults, and the
  // tests change single ones where they need to.
  static os::ShellExecuteRequest Open(const UnicodeString& file) {
    os::ShellExecuteRequest request;
    request.operation = u"open";
    request.file = file;
    request.show_cmd = SW_SHOW;
    return request;
  }

  // The order of these members matters: the two environment settings are built from the folders,
  // so the folders have to be declared first. They also outlive the settings when the fixture is
  // destroyed.
  TempDir bin_;
  TempDir files_;
  ScopedEnv path_;
  ScopedEnv record_;
};

TEST(OpenerArgument, OnlyATargetThatLooksLikeAnOptionChanges) {
  struct Case {
    std::u16string target;
    std::u16string argument;
  };
  // Only a hyphen in first place makes a target look like an option. The added ./ still names the
  // same file in the working directory, while a hyphen after a letter, a space or a path changes
  // nothing.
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
  // Full of characters a shell would act on: space, &, ;, quotes and two forms of command
  // substitution. Arriving unchanged as one argument shows that no shell took part.
  const std::string target = "https://www.example.com/a b?x=1&y=$(id);`id` 'q' \"d\"";
  os::SpawnedChild spawned;
  ASSERT_EQ(os::StartOpener(target, files_.Path(), &spawned), ERROR_SUCCESS);
  // Takes over the descriptor from the start, so that this test can wait for the opener's end.
  os::ChildProcess child(spawned.pid, std::move(spawned.pidfd));
  ASSERT_EQ(child.Wait(60000), WAIT_OBJECT_0);
  EXPECT_EQ(child.ExitCode(), 0u);
  const std::vector<Record> records = Records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, (std::vector<std::string>{"xdg-open", target}));
  // The working directory is reported with links resolved, so the expected path has to be resolved
  // as well.
  EXPECT_EQ(records[0].cwd, std::filesystem::canonical(files_.Path()).string());
  EXPECT_EQ(records[0].fd_targets[0], "/dev/null");
  EXPECT_EQ(records[0].fd_targets[1], "/dev/null");
  EXPECT_EQ(records[0].fds, (std::vector<int>{0, 1, 2}));  // nothing else leaks into it
}

TEST_F(OpenerTest, WithoutXdgOpenInThePathNothingCanOpenATarget) {
  const TempDir empty("-empty");
  // Hides the fixture's PATH until the end of this test, leaving a folder with no programs in it.
  const ScopedEnv path("PATH", empty.Path());
  os::SpawnedChild spawned;
  EXPECT_EQ(os::StartOpener("https://www.example.com/", std::nullopt, &spawned),
            ERROR_FILE_NOT_FOUND);
  // The start reports a Win32 error, while ShellOpen answers in the codes of ShellExecute, so the
  // same failure has two names.
  EXPECT_EQ(os::ShellOpen(Open(u"https://www.example.com/")), SE_ERR_NOASSOC);
}

TEST_F(OpenerTest, AnOpenerThatCannotRunFailsInWin32TermsAndOpensNothing) {
  // The link has to go first. Writing to the name while it still was a link would overwrite the
  // recorder program it points to.
  std::filesystem::remove(bin_ / "xdg-open");
  // The unnamed stream is closed at the end of the statement, so the text is in the file before
  // anything tries to run it.
  std::ofstream(bin_ / "xdg-open") << "neither a program nor a script\n";
  // With the right to execute given, the start can fail only because of the content.
  std::filesystem::permissions(bin_ / "xdg-open", std::filesystem::perms::owner_all);
  os::SpawnedChild spawned;
  EXPECT_EQ(os::StartOpener("https://www.example.com/", std::nullopt, &spawned),
            ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(os::ShellOpen(Open(u"https://www.example.com/")), SE_ERR_NOASSOC);
}

TEST_F(OpenerTest, ShellOpenStartsTheOpenerOnlyForWhatItCanOpen) {
  const TempDir folder("-folder");
  struct Case {
    const char* name;
    os::ShellExecuteRequest request;
    LONG_PTR result;
    std::vector<std::string> args;  // what the opener got, for a start
    std::string cwd;                // its working directory, empty: the caller's
  };
  // Takes the request by value, applies one change and hands the copy back, so that each row of
  // the table shows just what sets it apart.
  const auto with = [](os::ShellExecuteRequest request, auto&& change) {
    change(request);
    return request;
  };
  // Requests that name no folder are expected to start the opener here.
  const std::string here = std::filesystem::current_path().string();
  // Five rows start the opener and five are refused. The row with a zero inside gives its length,
  // 25: 22 characters of address, the zero, and two more. Without the length the text would end at
  // the zero and be an ordinary address.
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
  std::size_t started = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(os::ShellOpen(c.request), c.result) << c.name;
    // Results above 32 mean success in ShellExecute's convention, so this counts the starts to
    // wait for.
    started += c.result > 32 ? 1 : 0;
  }
  // The starts, each with its own argument and folder (in any order: nobody waits for them).
  const std::vector<Record> records = Records(started);
  ASSERT_EQ(records.size(), started);
  // Multisets compare without regard to order but still count repeats, so an opener started twice
  // for one target would not match.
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

TEST_F(OpenerTest, ATargetTheCharsetCannotWriteIsNotChanged) {
  os::SetAnsiCharsetForTesting("ISO-8859-1");
  // These characters do not exist in the charset set above. The target is refused as a whole
  // rather than opened with substitutes.
  EXPECT_EQ(os::ShellOpen(Open(u"https://www.example.com/\u30c6\u30b9\u30c8")), SE_ERR_NOASSOC);
  EXPECT_EQ(os::ShellOpen(Open(u"https://www.example.com/caf\u00e9")), os::kShellOpened);
  // The charset is put back at once, so that it does not reach into later tests.
  os::SetAnsiCharsetForTesting(std::nullopt);
  const std::vector<Record> records = Records(1);
  ASSERT_EQ(records.size(), 1u);
  // In this charset the accented letter is the single byte E9; in UTF-8 it would be the two bytes
  // C3 A9.
  EXPECT_EQ(records[0].args[1], "https://www.example.com/caf\xe9");
}

TEST_F(OpenerTest, TheRealHostOpensThroughXdgOpen) {
  forms::QtDialogHost host;
  // Declared after the host, so the host is no longer in force when it is destroyed.
  const os::ScopedDialogHost scope(host);
  // The function returns a number in the guise of a handle, so it is cast back before it is
  // compared.
  const auto result = reinterpret_cast<LONG_PTR>(
      ShellExecuteW(nullptr, u"OPEN", u"https://www.example.com/sorix/", u"", u"", SW_SHOW));
  EXPECT_GT(result, 32);
  const std::vector<Record> records = Records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args,
            (std::vector<std::string>{"xdg-open", "https://www.example.com/sorix/"}));
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(ShellExecuteW(nullptr, u"OPEN", u"", u"", u"", SW_SHOW)),
            SE_ERR_NOASSOC);
}

// ---- ShellExecuteW and the host ------------------------------------------------------------

TEST(ShellExecuteW, GoesToTheHostInForceWithEveryArgument) {
  ScriptedDialogHost host;
  const os::ScopedDialogHost scope(host);
  // The answers are used up in the order they were queued: the first call below gets 42, the
  // second the error code.
  host.AnswerShellExecute(42);
  host.AnswerShellExecute(SE_ERR_NOASSOC);
  // Not a real window; the value only has to arrive at the host unchanged.
  const auto owner = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(
                ShellExecuteW(owner, u"OPEN", u"https://x.example.com/", u"-a", u"/tmp", SW_SHOW)),
            42);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(
                ShellExecuteW(nullptr, nullptr, nullptr, nullptr, nullptr, SW_SHOWNA)),
            SE_ERR_NOASSOC);
  ASSERT_EQ(host.ShellExecutes().size(), 2u);
  const os::ShellExecuteRequest& first = host.ShellExecutes()[0];
  EXPECT_EQ(first.owner, owner);
  EXPECT_EQ(first.operation, u"OPEN");
  EXPECT_EQ(first.file, u"https://x.example.com/");
  EXPECT_EQ(first.parameters, u"-a");
  EXPECT_EQ(first.directory, u"/tmp");
  EXPECT_EQ(first.show_cmd, SW_SHOW);
  // Null texts arrive as empty ones.
  const os::ShellExecuteRequest& second = host.ShellExecutes()[1];
  EXPECT_EQ(second.operation, u"");
  EXPECT_EQ(second.file, u"");
  EXPECT_EQ(second.show_cmd, SW_SHOWNA);
}

TEST(ShellExecuteW, WithoutAHostNothingOpens) {
  // A host left in force by another test would make the rest meaningless, so the test stops here
  // in that case.
  ASSERT_EQ(os::CurrentDialogHost(), nullptr);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(
                ShellExecuteW(nullptr, u"OPEN", u"https://www.example.com/", u"", u"", SW_SHOW)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
