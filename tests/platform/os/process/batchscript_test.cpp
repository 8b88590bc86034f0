/*
 * Tests the batch interpreter in three layers: splitting a text into lines, parsing one line into
 * a statement, and running whole scripts. For the last, ScriptedHost stands between the
 * interpreter and the system: it starts no program, but notes each request in a transcript and
 * answers commands from a table. Comparing the transcript therefore checks what was done and in
 * which order, and the exit code is checked beside it.
 */
#include "platform/os/process/batchscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/core/winerror.h"
#include "platform/os/text/ustring.h"

namespace {

using Kind = os::BatchStatement::Kind;

TEST(BatchLines, SplitAtEveryKindOfLineEnd) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> lines;
  };
  // A line end closes a line and does not open another, so "a\r\n\r\n" gives "a" and one empty
  // line, not two. An empty text has no lines at all.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb\r\n", {u"a", u"b"}},
      {u"a\nb\rc\r\nd", {u"a", u"b", u"c", u"d"}},
      {u"a\r\n\r\nb", {u"a", u"", u"b"}},
      {u"a\r\r\nb", {u"a", u"", u"b"}},  // CR, then CR LF
      {u"a\n\rb", {u"a", u"", u"b"}},    // LF, then CR: two line ends
      {u"\n", {u""}},
      {u"a\r\n\r\n", {u"a", u""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::SplitBatchLines(c.text), c.lines) << os::ToUtf8(c.text);
  }
}

TEST(BatchLines, ParseEachKindOfLine) {
  struct Case {
    std::u16string line;
    Kind kind;
    bool quiet;
    std::u16string text;
  };
  // A keyword counts only as a whole word, so ECHOED and REMARK are commands. ON and OFF switch
  // only when they stand alone; "ECHO off and on" is text. One separator after ECHO is dropped and
  // the rest kept, so two spaces leave one. Any number of @ signs, with blanks between them, sets
  // quiet. Characters such as &, | and %1 stay in the text unchanged.
  const Case cases[] = {
      {u"", Kind::kNothing, false, u""},
      {u"   \t", Kind::kNothing, false, u""},
      {u":label", Kind::kNothing, false, u""},
      {u"  :: comment", Kind::kNothing, false, u""},
      {u"@", Kind::kNothing, true, u""},
      {u"@ECHO OFF", Kind::kEchoOff, true, u""},
      {u"echo off", Kind::kEchoOff, false, u""},
      {u"  @ @Echo   oFF  ", Kind::kEchoOff, true, u""},
      {u"ECHO ON", Kind::kEchoOn, false, u""},
      {u"ECHO", Kind::kEchoState, false, u""},
      {u"echo   ", Kind::kEchoState, false, u""},
      {u"ECHO Hello  world ", Kind::kEchoText, false, u"Hello  world "},
      {u"ECHO  two spaces", Kind::kEchoText, false, u" two spaces"},
      {u"ECHO.", Kind::kEchoText, false, u""},
      {u"echo.text", Kind::kEchoText, false, u"text"},
      {u"ECHO off and on", Kind::kEchoText, false, u"off and on"},
      {u"ECHO 100% & more | <x> ^", Kind::kEchoText, false, u"100% & more | <x> ^"},
      {u"ECHOED", Kind::kCommand, false, u"ECHOED"},
      {u"REM anything & | %x%", Kind::kRem, false, u""},
      {u"rem", Kind::kRem, false, u""},
      {u"REMARK", Kind::kCommand, false, u"REMARK"},
      {u"PAUSE", Kind::kPause, false, u""},
      {u"@pause  ", Kind::kPause, true, u""},
      {u"PAUSED", Kind::kCommand, false, u"PAUSED"},
      {u"\"C:\\Tools\\lpcsp.exe\" \"D:\\fw\\main.hex\" -P3:230400", Kind::kCommand, false,
       u"\"C:\\Tools\\lpcsp.exe\" \"D:\\fw\\main.hex\" -P3:230400"},
      {u"  @prog %1 & del x", Kind::kCommand, true, u"prog %1 & del x"},
  };
  for (const auto& c : cases) {
    const auto statement = os::ParseBatchLine(c.line);
    EXPECT_EQ(statement.kind, c.kind) << os::ToUtf8(c.line);
    EXPECT_EQ(statement.quiet, c.quiet) << os::ToUtf8(c.line);
    EXPECT_EQ(statement.text, c.text) << os::ToUtf8(c.line);
  }
}

// Records what the interpreter asks of the outside world, and answers Run from a table.
class ScriptedHost : public os::BatchHost {
 public:
  // The command must match to the character, quotes included. The result starts with whether the
  // program was started; the number after it is an exit code if so, else an error code.
  struct Answer {
    std::u16string command;
    RunResult result;
  };
  explicit ScriptedHost(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  void Output(std::u16string_view line) override { Log(u"out:" + std::u16string(line)); }
  void ErrorOutput(std::u16string_view line) override { Log(u"err:" + std::u16string(line)); }
  void WaitForKey(std::u16string_view prompt) override { Log(u"key:" + std::u16string(prompt)); }
  RunResult Run(std::u16string_view command) override {
    // Logged before the lookup, so an unexpected command appears in the transcript as well.
    Log(u"run:" + std::u16string(command));
    // Answers are looked up and not used up, so a script may run the same command more than once.
    for (const auto& answer : answers_) {
      if (answer.command == command) {
        return answer.result;
      }
    }
    // An unlisted command fails the test but still gets an answer, so the script runs on and the
    // transcript is complete.
    ADD_FAILURE() << "unexpected command " << os::ToUtf8(std::u16string(command));
    return {false, ERROR_FILE_NOT_FOUND};
  }

  std::vector<std::string> transcript;

 private:
  void Log(const std::u16string& entry) { transcript.push_back(os::ToUtf8(entry)); }
  std::vector<Answer> answers_;
};

TEST(BatchScript, RunsTheLinesInOrder) {
  struct Case {
    const char* what;
    std::u16string script;
    std::vector<ScriptedHost::Answer> answers;
    std::vector<std::string> transcript;
    int exit_code;
  };
  // While echo is on, a line without @ is shown before it takes effect, so "ECHO hi" gives two
  // entries; labels and empty lines show nothing. In the echo case "echo off" is still shown, as
  // echo was on when it was read, while "echo on" is not. The last command decides the exit code:
  // 3 then 5 gives 5, and a later ECHO leaves it alone. A program not found counts as 127, one
  // that cannot be started as 126.
  const Case cases[] = {
      {"the update file",
       u"@ECHO OFF\r\n\"/opt/lpcsp.exe\" \"/fw/a b.hex\" -P12:230400\r\nPAUSE\r\n",
       {{u"\"/opt/lpcsp.exe\" \"/fw/a b.hex\" -P12:230400", {true, 0}}},
       {"run:\"/opt/lpcsp.exe\" \"/fw/a b.hex\" -P12:230400",
        "key:Press any key to continue . . . ", "out:"},
       0},
      {"echo on shows each line first",
       u"prog a\nECHO hi\nREM note\n@prog b\n\n:label\nECHO\n",
       {{u"prog a", {true, 0}}, {u"prog b", {true, 0}}},
       {"out:prog a", "run:prog a", "out:ECHO hi", "out:hi", "out:REM note", "run:prog b",
        "out:ECHO", "out:ECHO is on."},
       0},
      {"echo off is shown itself unless quiet",
       u"echo off\rECHO\recho on\r@ECHO\r",
       {},
       {"out:echo off", "out:ECHO is off.", "out:ECHO is on."},
       0},
      {"exit code of the last command",
       u"@echo off\nfirst\nsecond\nECHO done\n",
       {{u"first", {true, 3}}, {u"second", {true, 5}}},
       {"run:first", "run:second", "out:done"},
       5},
      {"a program that cannot be found: message, go on",
       u"@echo off\nnosuch x\nprog\nnosuch2 \"a b\"\n",
       {{u"nosuch x", {false, ERROR_FILE_NOT_FOUND}},
        {u"prog", {true, 0}},
        {u"nosuch2 \"a b\"", {false, ERROR_PATH_NOT_FOUND}}},
       {"run:nosuch x", "err:'nosuch' was not found as a program or batch file.", "run:prog",
        "run:nosuch2 \"a b\"", "err:'nosuch2' was not found as a program or batch file."},
       127},
      {"a program that cannot run",
       u"@echo off\n\"/opt/x y/tool\" 1\n",
       {{u"\"/opt/x y/tool\" 1", {false, ERROR_ACCESS_DENIED}}},
       {"run:\"/opt/x y/tool\" 1", "err:'/opt/x y/tool' cannot be started: Access is denied."},
       126},
      {"nothing run", u"REM only\r\n", {}, {"out:REM only"}, 0},
      {"empty file", u"", {}, {}, 0},
  };
  for (const auto& c : cases) {
    // A new host for each case, so that every transcript starts empty.
    ScriptedHost host(c.answers);
    EXPECT_EQ(os::RunBatchScript(c.script, host), c.exit_code) << c.what;
    EXPECT_EQ(host.transcript, c.transcript) << c.what;
  }
}

// The runner speaks the user's language: Japanese under code page 932, English under any other.
TEST(BatchScript, ItsOwnTextsFollowTheCodePage) {
  // The first line runs with echo on, so it is shown and then answered with the state; @ECHO OFF
  // hides the lines after it. The two commands fail in different ways, which brings up both error
  // messages.
  const std::u16string script = u"ECHO\r\n@ECHO OFF\r\nnosuch a\r\n\"/opt/tool\"\r\nPAUSE\r\n";
  const std::vector<ScriptedHost::Answer> answers = {
      {u"nosuch a", {false, ERROR_FILE_NOT_FOUND}},
      {u"\"/opt/tool\"", {false, ERROR_ACCESS_DENIED}},
  };
  const std::vector<std::string> english = {
      "out:ECHO",
      "out:ECHO is on.",
      "run:nosuch a",
      "err:'nosuch' was not found as a program or batch file.",
      "run:\"/opt/tool\"",
      "err:'/opt/tool' cannot be started: Access is denied.",
      "key:Press any key to continue . . . ",
      "out:",
  };
  // Only the runner's own wording changes. The echoed line, the commands, the program names and
  // the system's error text are the same as in the English list.
  const std::vector<std::string> japanese = {
      "out:ECHO",
      "out:ECHO \u306f\u30aa\u30f3\u3067\u3059\u3002",
      "run:nosuch a",
      "err:'nosuch' \u306f\u3001\u30d7\u30ed\u30b0\u30e9\u30e0\u307e\u305f\u306f\u30d0\u30c3"
      "\u30c1 \u30d5\u30a1\u30a4\u30eb\u3068\u3057\u3066\u898b\u3064\u304b\u308a\u307e\u305b"
      "\u3093\u3002",
      "run:\"/opt/tool\"",
      "err:'/opt/tool' \u3092\u958b\u59cb\u3067\u304d\u307e\u305b\u3093: Access is denied.",
      "key:\u7d9a\u884c\u3059\u308b\u306b\u306f\u4f55\u304b\u30ad\u30fc\u3092\u62bc\u3057\u3066"
      "\u304f\u3060\u3055\u3044 . . . ",
      "out:",
  };
  struct Case {
    UINT code_page;
    const std::vector<std::string>* transcript;
  };
  // Besides 932, another East Asian page (936), a Cyrillic one (1251) and 0 are tried, to show
  // that nothing but 932 selects Japanese.
  const Case cases[] = {
      {932, &japanese}, {1252, &english}, {1251, &english}, {936, &english}, {0, &english},
  };
  for (const Case& c : cases) {
    ScriptedHost host(answers);
    // The language has no effect on the exit code. The first command gives 127, the second 126,
    // and the later one counts.
    EXPECT_EQ(os::RunBatchScript(script, host, os::BatchTextsFor(c.code_page)), 126);
    EXPECT_EQ(host.transcript, *c.transcript) << c.code_page;
  }
}

}  // namespace
