// Pure helpers on absolute byte paths, as the file operations use them.
#pragma once

#include <string>
#include <string_view>

namespace os {

// path made absolute against folder (when relative) and normalised lexically: no "." parts, no
// ".." parts (a ".." above the root stays at the root), no doubled or trailing "/". An empty
// path gives folder.
std::string AbsolutePath(std::string_view path, std::string_view folder);

// The folder holding path ("/a/b" gives "/a", "/a" gives "/", "/" gives "/").
std::string ParentOf(std::string_view path);
// The last part of path ("/a/b" gives "b"; "/" gives "").
std::string BaseName(std::string_view path);
// folder + "/" + name, without doubling the "/" after the root.
std::string JoinPath(std::string_view folder, std::string_view name);
// Whether path lies strictly below folder (both normalised absolute paths).
bool IsBelow(std::string_view path, std::string_view folder);

}  // namespace os
