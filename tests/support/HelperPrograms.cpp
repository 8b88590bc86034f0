/*
 * Returns helper paths from macros that must be defined when this is compiled.
 */
#include "HelperPrograms.h"

namespace testing_support {

std::string ArgvRecorderPath() {
  return SORIX_ARGV_RECORDER;
}

std::string ExitWithPath() {
  return SORIX_EXIT_WITH;
}

std::string OutputChildPath() {
  return SORIX_OUTPUT_CHILD;
}

}  // namespace testing_support
