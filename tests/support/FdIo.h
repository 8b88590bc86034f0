// Whole reads and writes on a file descriptor, for the tests and for the helper programs they
// start (which link nothing else of the test support).
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Reads until the end of input (or an error); a signal's interruption is retried.
std::string ReadAllFrom(int fd);

// Writes all of bytes, retrying interrupted and partial writes; false when the descriptor fails.
bool WriteAllTo(int fd, std::string_view bytes);

}  // namespace testing_support
