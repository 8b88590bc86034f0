// The one way between a path as the tool holds it (UTF-16) and the bytes the file system knows it
// by. Every path that goes to or comes from the system (files, folders, programs, the executable's
// own path, dropped and picked files) crosses here, so that all parts agree on the bytes.
//
// The bytes are in the locale's charset (AnsiCharset, codepage.h). Bytes that the charset cannot
// decode (a name made under another locale) become the lone surrogates U+DC80 to U+DCFF, one per
// byte, and turn back into the same bytes: a name of any bytes survives the round trip, and only
// its readable part looks like text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// The path's bytes; nothing when a character has no form in the charset, or a lone surrogate other
// than an escaped byte is there. Never a replacement character: a changed path would name
// another file.
std::optional<std::string> PathToBytes(std::u16string_view path);

// The path that bytes name (see above); never fails.
std::u16string BytesToPath(std::string_view bytes);

}  // namespace os
