// The pseudo-terminal index of a /proc/<pid>/fdinfo entry: whatever the bytes, the answer agrees
// with a plain reading (the text cut into lines, the first line that begins with "tty-index:"
// decides, and its value is digits between blanks that fit a long), so no line that merely holds
// the key elsewhere, and no value with a sign or a stray character, makes a process the master
// side of a terminal.
//
// Input: the entry's text.
#include <climits>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "FuzzInput.h"
#include "platform/os/serial/portclaim_parse.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::optional<long> Number(const std::string& text) {
  const std::string blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return std::nullopt;
  }
  const std::string digits = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  unsigned long long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<unsigned long long>(c - '0');
    if (value > (static_cast<unsigned long long>(LONG_MAX) - digit) / 10) {
      return std::nullopt;  // beyond long
    }
    value = value * 10 + digit;
  }
  return static_cast<long>(value);
}

std::optional<long> Reference(const std::string& fdinfo) {
  std::istringstream lines(fdinfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("tty-index:", 0) == 0) {
      return Number(line.substr(10));
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fdinfo(fuzzing::AsView(data, size));
  const std::optional<long> index = os::FdinfoTtyIndex(fdinfo);
  Check(index == Reference(fdinfo));
  Check(!index || *index >= 0);
  return 0;
}
