// Text types: UnicodeString is UTF-16; 8-bit strings are byte strings that pass unchanged.
#pragma once

#include <string>
#include <string_view>

using UnicodeString = std::u16string;
using AnsiString = std::string;
using RawByteString = std::string;

namespace os {

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16. Invalid sequences become U+FFFD, one per offending byte.
std::u16string FromUtf8(std::string_view text);
// Whether text is valid UTF-8 throughout (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Case-insensitive comparison of names (INI sections and keys, component names, verbs): only the
// ASCII letters A-Z and a-z fold, whatever the locale. Folding as LC_CTYPE says would make names
// depend on the user's language (under tr_TR, I lowers to a dotless i and "MAIN" misses "Main").
bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace os
