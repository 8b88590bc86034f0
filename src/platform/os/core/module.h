// Where the running executable lies. The tool keeps its files beside it.
#pragma once

#include <optional>

#include "platform/os/text/ustring.h"

namespace os {

// Full path of the running executable (/proc/self/exe, links resolved). When the file was removed
// or replaced while it runs, the path it was started from.
UnicodeString ExecutablePath();

// Tests pretend the executable lives elsewhere, so that its neighbouring files can be staged in a
// temporary folder. An empty optional restores the real path.
void SetExecutablePathForTesting(std::optional<UnicodeString> path);

}  // namespace os
