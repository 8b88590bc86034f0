// What a failure message says about a Win32 error code: its text and the number, so that a
// failing test reads "Access is denied. (5)" rather than a bare 5.
#pragma once

#include <string>

#include "platform/os/core/wintypes.h"

namespace testing_support {

// The text of code (SysErrorMessage) in UTF-8, followed by the code in parentheses.
std::string ErrorText(DWORD code);

}  // namespace testing_support
