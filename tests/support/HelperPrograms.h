// The small programs that tests start as children, built beside the tests (programs/).
#pragma once

#include <string>

namespace testing_support {

// The recording child: writes how it was started (RecordFormat.h) to the file named by
// SORIX_RECORD_FILE, or to standard output.
std::string ArgvRecorderPath();

// Exits with the code given as its first argument (0 without one).
std::string ExitWithPath();

}  // namespace testing_support
