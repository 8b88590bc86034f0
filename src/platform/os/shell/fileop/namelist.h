// Double-NUL name lists, the form in which the shell's file operations take their names.
#pragma once

#include <vector>

#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

namespace os {

// The names of list, in order: each ends with a NUL, and an empty name ends the list (whatever
// follows it is not read). A null list has no names.
std::vector<UnicodeString> ParseNameList(const WCHAR* list);

}  // namespace os
