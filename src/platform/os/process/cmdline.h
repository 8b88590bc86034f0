// Command lines as Windows programs read them: splitting a line into arguments, and quoting an
// argument so that splitting gives it back unchanged. Pure functions.
//
// Splitting rules (those that CommandLineToArgvW and the C runtime document):
//  - Leading spaces and tabs are skipped. An empty or blank line has no arguments.
//  - The first argument, the program name, ends at the first space or tab outside double quotes.
//    Inside it each double quote only toggles quoting and is dropped; backslashes are always
//    literal (a Windows path such as "C:\dir\" must not lose its quote to an escape).
//  - Every further argument: spaces and tabs outside quotes separate arguments; double quotes
//    group and are dropped; 2n backslashes followed by a quote give n backslashes and the quote
//    toggles quoting; 2n+1 backslashes followed by a quote give n backslashes and a literal quote;
//    backslashes not followed by a quote are literal.
//  - Inside a quoted run, two double quotes in a row give one literal quote and the run goes on
//    (the runtime's behaviour since 2008; older runtimes ended the run there).
//  - An unterminated quoted run extends to the end of the line.
// Only space and tab separate; every other character (&, |, %, <, >, ^, $, line breaks) is
// ordinary: nothing here is a shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

enum class Quoting {
  kWhenNeeded,  // leave an argument bare when splitting gives it back as it is
  kAlways,      // always wrap it in double quotes
};

// Quotes one argument that follows the program name, so that SplitCommandLine returns it
// unchanged: quotes become \" and backslashes before a quote (or before the closing quote) are
// doubled. Any text can be quoted this way.
std::u16string QuoteArgument(std::u16string_view argument, Quoting quoting = Quoting::kWhenNeeded);

// Quotes a program name for the first place of a command line. The program name has no escapes,
// so a name that holds a double quote cannot be written at all: nothing is returned then.
std::optional<std::u16string> QuoteProgramName(std::u16string_view program,
                                               Quoting quoting = Quoting::kWhenNeeded);

}  // namespace os
