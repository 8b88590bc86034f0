/*
 * Turns record text back into Record values, and holds the escaping that both sides share.
 * ParseRecords splits on raw line feeds, which works only because escaped values contain none.
 */
#include "RecordFormat.h"

#include <sstream>

namespace testing_support {

std::string EscapeRecordValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The backslash must be escaped too, or a backslash followed by the letter n would read back
    // as a line feed.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeRecordValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Any character other than n or r after a backslash stands for itself, which covers the
    // doubled backslash. A lone backslash at the end is kept.
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<Record> ParseRecords(std::string_view text) {
  std::vector<Record> records;
  Record current;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "end") {
      records.push_back(std::move(current));
      // Starts the next block from defaults, so no field carries over from the last one.
      current = Record{};
      continue;
    }
    // Splits at the first '=', so "arg=a=b" gives the value "a=b".
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      continue;
    }
    const std::string key = line.substr(0, eq);
    const std::string value = UnescapeRecordValue(std::string_view(line).substr(eq + 1));
    if (key == "arg") {
      current.args.push_back(value);
    } else if (key == "cwd") {
      current.cwd = value;
    } else if (key == "fds") {
      std::istringstream list(value);
      std::string number;
      while (std::getline(list, number, ',')) {
        current.fds.push_back(std::stoi(number));
      }
    } else if (key.size() == 3 && key.starts_with("fd") && key[2] >= '0' && key[2] <= '2') {
      // The range check on the digit keeps the index within the three entries.
      current.fd_targets[key[2] - '0'] = value;
    } else if (key == "nice") {
      current.nice = std::stoi(value);
    } else if (key == "probe") {
      current.probe = value;
    } else if (key == "stdin") {
      current.stdin_text = value;
    }
  }
  return records;
}

}  // namespace testing_support
