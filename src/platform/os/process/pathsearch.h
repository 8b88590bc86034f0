// Where programs are found: the folders of PATH and the runnable files in them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace os {

// An absolute path: path itself when it begins with '/', else path below the current directory
// (the root when there is none), normalised.
std::string AbsolutePathFromHere(const std::string& path);

// The folders of PATH, in order, each absolute; empty entries are left out. Without PATH: the
// system's default search list.
std::vector<std::string> PathFolders();

// Whether path is a regular file (after links).
bool IsRegularFile(const std::string& path);

// Absolute path of a runnable regular file: a name with '/' as it is, else the first match in PATH.
std::optional<std::string> FindRunnableInPath(const std::string& name);

}  // namespace os
