// Starting a Windows program (a file that begins with "MZ") through wine: in the tool's own wine
// prefix with its COM ports set from the tool's resolution (wine_prefix.h), and with the arguments
// that name files given as the Windows program can open them.
#pragma once

#include <string>
#include <vector>

#include "platform/os/core/wintypes.h"
#include "platform/os/process/launchplan.h"

namespace os {

// An argument that names an absolute path, in the form a Windows program under wine opens: drive
// Z: (wine's drive for "/") and backslashes, "/home/u/fw.hex" giving "Z:\home\u\fw.hex". An
// argument counts as a path when it begins with a single '/', holds no backslash (a Windows path
// cannot express one in a name) and either exists or has more than one part and an existing
// folder above it; so "/S" or "/P3", switches in Windows fashion, stay as they are. Any other
// argument is returned unchanged.
std::string WindowsPathArgument(const std::string& argument);

// Plans `wine program args...` (args: the caller's arguments after argv[0]) in the tool's prefix,
// preparing that prefix first (which may block for tens of seconds on first use). ERROR_SUCCESS,
// or the code of what failed (no home folder: ERROR_PATH_NOT_FOUND).
DWORD PlanWineLaunch(const std::string& wine, const std::string& program,
                     const std::vector<std::string>& args, LaunchPlan* plan);

}  // namespace os
