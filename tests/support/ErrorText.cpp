/*
 * Converts the system's message for a code to UTF-8 and appends the decimal number.
 */
#include "ErrorText.h"

#include "platform/os/core/winerror.h"
#include "platform/os/text/ustring.h"

namespace testing_support {

std::string ErrorText(DWORD code) {
  return os::ToUtf8(SysErrorMessage(code)) + " (" + std::to_string(code) + ")";
}

}  // namespace testing_support
