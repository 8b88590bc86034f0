// The command runner's events written as text, for comparing whole event sequences: "c0a" is a
// character event of byte 0x0a, "l:text" a line event (the line in UTF-8).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/text/ustring.h"

namespace output_events {

using Events = std::vector<std::string>;

inline std::string CharEvent(char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "c%02x", static_cast<unsigned char>(byte));
  return text;
}

inline std::string LineEvent(const UnicodeString& line) {
  return "l:" + os::ToUtf8(line);
}

// The events of output bytes: a character event per byte, after each line feed the next of the
// lines (UTF-8), and the lines left over after the last byte.
inline Events ExpectedEvents(std::string_view bytes, const std::vector<std::string>& lines) {
  Events out;
  std::size_t line = 0;
  for (char b : bytes) {
    out.push_back(CharEvent(b));
    if (b == '\n') {
      out.push_back("l:" + lines.at(line++));
    }
  }
  for (; line < lines.size(); ++line) {
    out.push_back("l:" + lines[line]);
  }
  return out;
}

}  // namespace output_events
