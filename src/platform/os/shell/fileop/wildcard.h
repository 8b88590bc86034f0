// Wildcard patterns in the last part of a source name, as the shell reads them.
#pragma once

#include <string_view>

namespace os {

// Whether name holds a wildcard character (* or ?).
bool HasWildcard(std::u16string_view name);

// Whether name matches pattern: * stands for any run of characters (also none), ? for exactly one
// character (a surrogate pair is one). "*.*" matches every name, with or without a dot, as it
// always has on the shell. Case is significant, as it is on the file systems here; a leading dot
// is an ordinary character (* also matches hidden names).
bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name);

}  // namespace os
