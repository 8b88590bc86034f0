// Text about to be printed on a terminal, made safe: file names and other outside text may hold
// control characters (an escape sequence in a file name can retitle, recolour or rewrite a
// terminal), so they are shown escaped.
#pragma once

#include <string>
#include <string_view>

namespace os {

// The bytes, in the charset of the calling process's LC_CTYPE (the C locale counts as UTF-8),
// with every control character (C0 including tab and line feed, DEL, C1) and every byte that does
// not decode written as \xHH per byte; every other character stays as it is.
std::string EscapeControlCharacters(std::string_view bytes);

}  // namespace os
