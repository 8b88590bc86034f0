// What the recording child (programs/argv_recorder.cpp) writes about how it was started: one
// block of "key=value" lines a start, closed by a line "end". Shared by the program that writes
// the blocks and the tests that read them.
//   arg=<argv[i]>        one line per argument, argv[0] first
//   cwd=<working directory>
//   fds=<open descriptors, comma-separated>
//   fd0=, fd1=, fd2=     what descriptors 0, 1 and 2 lead to (/proc/self/fd link text)
//   nice=<nice value>
//   probe=<value of SORIX_PROBE>   only when set
//   stdin=<everything read from standard input>   only with SORIX_RECORDER_READ_STDIN=1
// Values escape '\' as "\\", line feed as "\n" and carriage return as "\r".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// One start of the recording child.
struct Record {
  std::vector<std::string> args;
  std::string cwd;
  std::vector<int> fds;
  std::string fd_targets[3];
  int nice = 0;
  std::optional<std::string> probe;
  std::optional<std::string> stdin_text;
};

std::string EscapeRecordValue(std::string_view text);
std::string UnescapeRecordValue(std::string_view text);

// The whole blocks of text, in order; a block not yet closed by "end" is left out.
std::vector<Record> ParseRecords(std::string_view text);

}  // namespace testing_support
