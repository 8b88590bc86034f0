/*
 * Splits a command line into arguments and, in the other direction, quotes text so that splitting
 * returns it unchanged. The program name and the later arguments are read by different rules, so
 * each has a quoting function of its own, and the two are not interchangeable. A change to the
 * splitting loops has to be matched in the quoting function for that position.
 */
#include "platform/os/process/cmdline.h"

namespace os {

namespace {

bool IsSeparator(char16_t c) {
  return c == u' ' || c == u'\t';
}

// Characters that make an argument need quotes: separators, a quote, and the line breaks that
// some readers also take as separators.
bool NeedsQuotes(std::u16string_view text) {
  // Left bare, an empty argument would vanish when the line is split.
  if (text.empty()) {
    return true;
  }
  for (char16_t c : text) {
    if (IsSeparator(c) || c == u'"' || c == u'\n' || c == u'\v' || c == u'\r') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && IsSeparator(line[i])) {
    ++i;
  }
  if (i == n) {
    return args;
  }

  // The program name: quotes toggle, backslashes are literal.
  {
    std::u16string name;
    bool quoted = false;
    // Quotes may open in mid-name: "C:\my dir"\a.exe is read as C:\my dir\a.exe.
    while (i < n && (quoted || !IsSeparator(line[i]))) {
      if (line[i] == u'"') {
        quoted = !quoted;
      } else {
        name += line[i];
      }
      ++i;
    }
    args.push_back(std::move(name));
  }

  for (;;) {
    while (i < n && IsSeparator(line[i])) {
      ++i;
    }
    if (i == n) {
      break;
    }
    std::u16string arg;
    bool quoted = false;
    while (i < n && (quoted || !IsSeparator(line[i]))) {
      // The run is counted first, because its meaning depends on whether a quote follows it.
      std::size_t backslashes = 0;
      while (i + backslashes < n && line[i + backslashes] == u'\\') {
        ++backslashes;
      }
      if (i + backslashes < n && line[i + backslashes] == u'"') {
        // Three backslashes and a quote give one backslash and a literal quote; two and a quote
        // give one backslash, and the quote toggles.
        arg.append(backslashes / 2, u'\\');
        i += backslashes;
        if (backslashes % 2 == 1) {
          arg += u'"';  // escaped quote
          ++i;
        } else if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg += u'"';  // "" inside a quoted run: a literal quote, the run goes on
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (backslashes > 0) {
        arg.append(backslashes, u'\\');
        i += backslashes;
      } else {
        arg += line[i];
        ++i;
      }
    }
    // Pushed even when empty, so a bare pair of quotes counts as an argument.
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string QuoteArgument(std::u16string_view argument, Quoting quoting) {
  if (quoting == Quoting::kWhenNeeded && !NeedsQuotes(argument)) {
    return std::u16string(argument);
  }
  std::u16string out;
  out.reserve(argument.size() + 2);
  out += u'"';
  std::size_t i = 0;
  while (i < argument.size()) {
    std::size_t backslashes = 0;
    while (i + backslashes < argument.size() && argument[i + backslashes] == u'\\') {
      ++backslashes;
    }
    if (i + backslashes == argument.size()) {
      // Before the closing quote: double them, so that the quote stays a closing quote.
      out.append(backslashes * 2, u'\\');
      i += backslashes;
    } else if (argument[i + backslashes] == u'"') {
      // One backslash before a quote becomes three, which splitting turns back into one and a
      // literal quote.
      out.append(backslashes * 2 + 1, u'\\');
      out += u'"';
      i += backslashes + 1;
    } else {
      out.append(backslashes, u'\\');
      out += argument[i + backslashes];
      i += backslashes + 1;
    }
  }
  out += u'"';
  return out;
}

std::optional<std::u16string> QuoteProgramName(std::u16string_view program, Quoting quoting) {
  if (program.find(u'"') != std::u16string_view::npos) {
    return std::nullopt;
  }
  bool needs = program.empty();
  for (char16_t c : program) {
    needs = needs || IsSeparator(c);
  }
  if (quoting == Quoting::kWhenNeeded && !needs) {
    return std::u16string(program);
  }
  return u"\"" + std::u16string(program) + u"\"";
}

}  // namespace os
