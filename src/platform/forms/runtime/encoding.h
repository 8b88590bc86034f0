// TEncoding: the encodings that text files are read and written in, and the conversions.
#pragma once

#include <optional>
#include <string>

#include "platform/os/text/ustring.h"

enum class TEncoding {
  Unicode,  // UTF-16 little-endian; FF FE mark on writing, skipped (and optional) on reading
  Default,  // the 8-bit charset of the locale, no mark
};

namespace forms {

// Text to the file's bytes. Throws EEncodingError when a character has no form in the charset:
// a replacement character could silently change a path or a command.
std::string EncodeText(const UnicodeString& text, TEncoding encoding);
// The file's bytes to text. UTF-16 LE: a leading mark is skipped and an odd last byte dropped;
// the 8-bit charset: undecodable bytes become U+FFFD.
UnicodeString DecodeText(const std::string& bytes, TEncoding encoding);
// A file of the tool's own edited by hand in a plain editor: bytes without the FF FE mark that hold
// no zero byte and are valid UTF-8 (a leading UTF-8 mark skipped) as text; nothing otherwise.
std::optional<UnicodeString> DecodeHandEditedText(const std::string& bytes);

}  // namespace forms
