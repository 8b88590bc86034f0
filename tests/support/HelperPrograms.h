// The small programs that tests start as children, built beside the tests (programs/).
#pragma once

#include <string>

namespace testing_support {

// The recording child: writes how it was started (RecordFormat.h) to the file named by
// SORIX_RECORD_FILE, or to standard output.
std::string ArgvRecorderPath();

// Exits with the code given as its first argument (0 without one).
std::string ExitWithPath();

// Writes and lives as its arguments script it (programs/output_child.cpp): text, binary bytes,
// OutputPattern.h's pattern, early closing of its output, a grandchild, an exit code.
std::string OutputChildPath();

}  // namespace testing_support
