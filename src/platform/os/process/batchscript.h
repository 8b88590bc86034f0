// The batch files that the batch runner (tools/batchrun) executes: reading the lines and running
// them. The runner supplies the outside world through BatchHost; the rest is pure.
//
// Understood: '@' before a line (not echoed), ECHO OFF / ECHO ON (any case), ECHO alone (reports
// the state), ECHO text (also "ECHO." for an empty line), REM comments, labels (":name", ignored),
// empty lines, PAUSE, and every other line as a command line: split by the rules in cmdline.h and
// started directly. There is no shell: %, &, |, <, >, ^ and parentheses are ordinary characters,
// and nothing is expanded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/core/wintypes.h"

namespace os {

// Splits text at CR LF, LF or CR. A line break at the very end does not open another line.
std::vector<std::u16string> SplitBatchLines(std::u16string_view text);

struct BatchStatement {
  enum class Kind {
    kNothing,    // empty line or label: no effect, never echoed
    kRem,        // comment
    kEchoOff,    // ECHO OFF
    kEchoOn,     // ECHO ON
    kEchoState,  // ECHO alone: says whether echo is on
    kEchoText,   // ECHO text: prints text
    kPause,      // PAUSE
    kCommand,    // a program and its arguments
  };
  Kind kind = Kind::kNothing;
  bool quiet = false;    // began with '@': the line is not echoed
  std::u16string text;   // kEchoText: the text printed; kCommand: the command line
  std::u16string shown;  // the line as echo-on shows it (without '@' and leading blanks)
};

BatchStatement ParseBatchLine(std::u16string_view line);

// What the runner says of its own, in one language. In not_found and cannot_start, "%1" stands
// for the program and "%2" for the reason it could not start.
struct BatchTexts {
  std::u16string_view pause_prompt;  // shown without a line end
  std::u16string_view echo_is_on;
  std::u16string_view echo_is_off;
  std::u16string_view not_found;
  std::u16string_view cannot_start;
};

// The runner's texts in the user's language as the code page (GetACP) tells it: Japanese for
// 932, English for every other.
const BatchTexts& BatchTextsFor(UINT code_page);

class BatchHost {
 public:
  virtual ~BatchHost() = default;
  // One line (a line end is added) to standard output or standard error.
  virtual void Output(std::u16string_view line) = 0;
  virtual void ErrorOutput(std::u16string_view line) = 0;
  // Shows the prompt without a line end and waits for one key when standard input is a terminal;
  // returns at once otherwise.
  virtual void WaitForKey(std::u16string_view prompt) = 0;
  struct RunResult {
    bool started = false;
    DWORD code = 0;  // the exit code when started, else the Win32 error that stopped it
  };
  // Starts the command line and waits for it to end.
  virtual RunResult Run(std::u16string_view command_line) = 0;
};

// Exit codes for a command that could not be started, as shells use them.
inline constexpr int kBatchNotFoundExitCode = 127;
inline constexpr int kBatchNotRunnableExitCode = 126;

// Runs a whole script with echo on at the start, saying what it says itself in texts. Returns the
// exit code of the last command that was run (kBatchNotFoundExitCode / kBatchNotRunnableExitCode
// when it could not be started), or 0 when the script ran no command.
int RunBatchScript(std::u16string_view script, BatchHost& host,
                   const BatchTexts& texts = BatchTextsFor(1252));

}  // namespace os
