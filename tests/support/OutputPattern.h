// The byte pattern that the output helper writes for "pattern:N" and that tests check against:
// lines of 63 printable characters and a line feed, with the printable part shifting every line.
#pragma once

#include <string>

namespace testing_support {

inline char PatternByte(unsigned long long index) {
  constexpr unsigned long long kLine = 64;
  if (index % kLine == kLine - 1) {
    return '\n';
  }
  return static_cast<char>('!' + (index % kLine + index / kLine) % 94);
}

inline std::string Pattern(unsigned long long count) {
  std::string out;
  out.reserve(count);
  for (unsigned long long i = 0; i < count; ++i) {
    out += PatternByte(i);
  }
  return out;
}

}  // namespace testing_support
