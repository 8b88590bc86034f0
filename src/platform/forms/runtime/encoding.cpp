#include "platform/forms/runtime/encoding.h"

#include <string_view>

#include "platform/forms/runtime/sysutils.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/pathbytes.h"

namespace forms {

namespace {

// Whether the bytes hold no zero byte and are valid UTF-8. Empty input does not count: it decodes
// to nothing either way.
bool LooksLikeUtf8(std::string_view bytes) {
  return !bytes.empty() && bytes.find('\0') == std::string_view::npos && os::IsValidUtf8(bytes);
}

}  // namespace

std::string EncodeText(const UnicodeString& text, TEncoding encoding) {
  if (encoding == TEncoding::Default) {
    // The text's paths (a batch file's command) keep their bytes exactly.
    auto ansi = os::PathToBytes(text);
    if (!ansi) {
      throw EEncodingError(
          u"No mapping for the Unicode character exists in the target multi-byte code page.");
    }
    return std::move(*ansi);
  }
  std::string bytes;
  bytes.reserve(2 + text.size() * 2);
  bytes += "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

std::optional<UnicodeString> DecodeHandEditedText(const std::string& bytes) {
  if (bytes.starts_with("\xFF\xFE") || !LooksLikeUtf8(bytes)) {
    return std::nullopt;
  }
  // In UTF-16 every ASCII character (the brackets, "=", the line ends of any INI text) carries a
  // zero byte, so no file the tool wrote is read so.
  std::string_view utf8(bytes);
  if (utf8.starts_with("\xEF\xBB\xBF")) {
    utf8.remove_prefix(3);
  }
  return os::FromUtf8(utf8);
}

UnicodeString DecodeText(const std::string& bytes, TEncoding encoding) {
  if (encoding == TEncoding::Default) {
    return os::AnsiToUnicode(bytes);
  }
  std::size_t start = 0;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    start = 2;
  }
  UnicodeString text;
  text.reserve((bytes.size() - start) / 2);
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

}  // namespace forms
