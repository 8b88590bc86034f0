/*
 * Interprets a small batch language line by line. The text is cut into lines, each line is
 * classified without side effects, and the run loop acts on the resulting statement through the
 * host. Two things carry over from line to line: whether echo is on, and the exit code of the last
 * command. A command goes to the host as one unsplit string; it is split here only to name the
 * program in an error message.
 */
#include "platform/os/process/batchscript.h"

#include "platform/os/core/winerror.h"
#include "platform/os/process/cmdline.h"

namespace os {

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// Folds ASCII letters only, which is enough for the keywords and independent of the locale.
char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// True when `line` starts with the keyword, followed by the end, a blank or (for ECHO) one of
// the characters that can end it in the command interpreter ("ECHO." prints an empty line).
bool StartsWithKeyword(std::u16string_view line, std::u16string_view keyword,
                       std::u16string_view extra_ends = {}) {
  // The length test comes first, so the character after the keyword can be read below. "echoes" is
  // not ECHO, because 'e' cannot end the keyword, and "rem." is a command, because REM is tested
  // without extra ends.
  if (line.size() < keyword.size() ||
      !EqualsIgnoringCase(line.substr(0, keyword.size()), keyword)) {
    return false;
  }
  if (line.size() == keyword.size()) {
    return true;
  }
  const char16_t next = line[keyword.size()];
  return IsBlank(next) || extra_ends.find(next) != std::u16string_view::npos;
}

// Replaces "%1" with first and "%2" with second.
std::u16string Substitute(std::u16string_view text, std::u16string_view first,
                          std::u16string_view second = {}) {
  std::u16string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // One pass over the template: inserted text is not scanned again, so a program called "%2"
    // appears in the message as it is. A '%' before any other character, or at the end, is copied.
    if (text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u'1' || text[i + 1] == u'2')) {
      result += text[i + 1] == u'1' ? first : second;
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

constexpr BatchTexts kEnglish{
    u"Press any key to continue . . . ",
    u"ECHO is on.",
    u"ECHO is off.",
    u"'%1' was not found as a program or batch file.",
    u"'%1' cannot be started: %2",
};

constexpr BatchTexts kJapanese{
    u"続行するには何かキーを押してください . . . ",
    u"ECHO はオンです。",
    u"ECHO はオフです。",
    u"'%1' は、プログラムまたはバッチ ファイルとして見つかりません。",
    u"'%1' を開始できません: %2",
};

}  // namespace

// Returns a reference to a constant that lives as long as the program, so callers may keep it.
const BatchTexts& BatchTextsFor(UINT code_page) {
  return code_page == 932 ? kJapanese : kEnglish;
}

std::vector<std::u16string> SplitBatchLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::u16string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.push_back(std::move(current));
      // The string was moved from; clearing it makes it surely empty for the next line.
      current.clear();
      // CR LF counts as one break: "a\r\n\nb" gives "a", an empty line and "b".
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
      }
    } else {
      current += c;
    }
  }
  // Only text after the last break is still unsaved here: "a\n" gives one line, "a\n\n" gives "a"
  // and an empty line.
  if (!current.empty()) {
    lines.push_back(std::move(current));
  }
  return lines;
}

BatchStatement ParseBatchLine(std::u16string_view line) {
  BatchStatement statement;
  std::size_t i = 0;
  // Blanks and '@' may come in any mixture: " @ @dir" is quiet and is kept as "dir".
  while (i < line.size() && (IsBlank(line[i]) || line[i] == u'@')) {
    statement.quiet = statement.quiet || line[i] == u'@';
    ++i;
  }
  const std::u16string_view rest = line.substr(i);
  statement.shown = std::u16string(rest);
  // The emptiness test must come first, since front() on an empty view is undefined. A line of
  // nothing but '@' ends here too.
  if (Trim(rest).empty() || rest.front() == u':') {
    statement.kind = BatchStatement::Kind::kNothing;
    return statement;
  }
  static constexpr std::u16string_view kEcho = u"echo";
  if (StartsWithKeyword(rest, kEcho, u".:/(+=,;[]\\")) {
    if (rest.size() == kEcho.size()) {
      statement.kind = BatchStatement::Kind::kEchoState;
      return statement;
    }
    const char16_t separator = rest[kEcho.size()];
    // Exactly one separator is dropped: "echo  hi" with two blanks prints " hi", and "echo."
    // prints an empty line.
    const std::u16string_view after = rest.substr(kEcho.size() + 1);
    // Only a blank separator leads to the state words, so "echo.off" prints "off" and leaves the
    // state alone. "echo off now" is text as well, because the whole remainder must match.
    if (IsBlank(separator)) {
      const auto word = Trim(after);
      if (word.empty()) {
        statement.kind = BatchStatement::Kind::kEchoState;
        return statement;
      }
      if (EqualsIgnoringCase(word, u"off")) {
        statement.kind = BatchStatement::Kind::kEchoOff;
        return statement;
      }
      if (EqualsIgnoringCase(word, u"on")) {
        statement.kind = BatchStatement::Kind::kEchoOn;
        return statement;
      }
    }
    statement.kind = BatchStatement::Kind::kEchoText;
    statement.text = std::u16string(after);
    return statement;
  }
  if (StartsWithKeyword(rest, u"rem")) {
    statement.kind = BatchStatement::Kind::kRem;
    return statement;
  }
  // Whatever follows the keyword is ignored: "pause now" waits just like "pause".
  if (StartsWithKeyword(rest, u"pause")) {
    statement.kind = BatchStatement::Kind::kPause;
    return statement;
  }
  statement.kind = BatchStatement::Kind::kCommand;
  statement.text = std::u16string(rest);
  return statement;
}

int RunBatchScript(std::u16string_view script, BatchHost& host, const BatchTexts& texts) {
  bool echo = true;
  int last = 0;
  for (const auto& line : SplitBatchLines(script)) {
    const BatchStatement statement = ParseBatchLine(line);
    if (statement.kind == BatchStatement::Kind::kNothing) {
      continue;
    }
    // Uses the state from before this line takes effect: "echo off" is itself shown unless it
    // begins with '@', and "echo on" is not shown while echo is off.
    if (echo && !statement.quiet) {
      host.Output(statement.shown);
    }
    switch (statement.kind) {
      case BatchStatement::Kind::kNothing:
      case BatchStatement::Kind::kRem:
        break;
      case BatchStatement::Kind::kEchoOff:
        echo = false;
        break;
      case BatchStatement::Kind::kEchoOn:
        echo = true;
        break;
      case BatchStatement::Kind::kEchoState:
        host.Output(echo ? texts.echo_is_on : texts.echo_is_off);
        break;
      case BatchStatement::Kind::kEchoText:
        host.Output(statement.text);
        break;
      case BatchStatement::Kind::kPause:
        host.WaitForKey(texts.pause_prompt);
        // The prompt has no line end, so this empty line finishes it before further output.
        host.Output(u"");
        break;
      case BatchStatement::Kind::kCommand: {
        // A command that fails or cannot start does not stop the script; it only changes the
        // result, which the other statements leave alone.
        const auto result = host.Run(statement.text);
        if (result.started) {
          // Codes above 0x7FFFFFFF turn negative: 0xC0000005 is returned as -1073741819.
          last = static_cast<int>(result.code);
          break;
        }
        // Splitting removes the quotes, so the message names the bare program without its
        // arguments.
        const auto args = SplitCommandLine(statement.text);
        const std::u16string program = args.empty() ? std::u16string() : args.front();
        // These two errors mean that there was nothing to start. Any other error is reported
        // together with the system's message for it and gives the other exit code.
        if (result.code == ERROR_FILE_NOT_FOUND || result.code == ERROR_PATH_NOT_FOUND) {
          host.ErrorOutput(Substitute(texts.not_found, program));
          last = kBatchNotFoundExitCode;
        } else {
          host.ErrorOutput(Substitute(texts.cannot_start, program, SysErrorMessage(result.code)));
          last = kBatchNotRunnableExitCode;
        }
        break;
      }
    }
  }
  return last;
}

}  // namespace os
