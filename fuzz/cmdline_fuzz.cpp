// Command lines: quoting a program name and arguments and splitting the line gives them back
// unchanged, whatever units they hold; splitting any line ends and yields no argument with a
// separator outside of what the line had.
//
// Input: pieces separated by 0x01 (the first is the program name), units as in FuzzInput.h. The
// first byte chooses the quoting: odd always, even only when needed.
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/os/process/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view bytes = fuzzing::AsView(data, size);
  const os::Quoting quoting = (data[0] & 1) != 0 ? os::Quoting::kAlways : os::Quoting::kWhenNeeded;

  // Any line splits without fault; every argument holds only units of the line.
  const std::u16string raw = fuzzing::Units(bytes.substr(1));
  for (const auto& argument : os::SplitCommandLine(raw)) {
    if (argument.size() > raw.size()) {
      std::abort();
    }
  }

  std::vector<std::u16string> args;
  for (const auto piece : fuzzing::Pieces(bytes.substr(1), '\x01')) {
    args.push_back(fuzzing::Units(piece));
  }
  const auto program = os::QuoteProgramName(args.front(), quoting);
  if (!program) {
    // Only a name holding a double quote cannot be written.
    if (args.front().find(u'"') == std::u16string::npos) {
      std::abort();
    }
    return 0;
  }
  std::u16string line = *program;
  for (std::size_t i = 1; i < args.size(); ++i) {
    line += u' ';
    line += os::QuoteArgument(args[i], quoting);
  }
  if (os::SplitCommandLine(line) != args) {
    std::abort();
  }
  return 0;
}
