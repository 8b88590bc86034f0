/*
 * Converts text to and from bytes: Default goes through the os layer's ANSI conversion, and any
 * other encoding value means little-endian UTF-16, with the mark FF FE written first and skipped
 * on reading if present.
 */
#include "encoding.h"

#include "platform/os/text/codepage.h"
#include "sysutils.h"

namespace forms {

std::string EncodeText(const UnicodeString& text, TEncoding encoding) {
  if (encoding == TEncoding::Default) {
    auto ansi = os::UnicodeToAnsi(text);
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
  // An odd last byte is dropped: FF FE 41 00 42 gives just "A".
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    // Where char is signed, a byte from 0x80 up would otherwise be sign-extended and spoil the
    // other half.
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

}  // namespace forms
