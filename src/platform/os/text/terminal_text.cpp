/*
 * Turns raw bytes into printable text by walking them one character at a time and copying or
 * hex-escaping each piece. EscapeControlCharacters asks the C library for the locale's codeset and
 * picks one of two loops: one uses the decoder written here, the other uses mbrtowc. Both loops
 * consume at least one byte per round, so they end on malformed input too.
 */
#include "platform/os/text/terminal_text.h"

#include <langinfo.h>

#include <cstring>
#include <cwchar>
#include <cwctype>

namespace os {

namespace {

void AppendEscaped(std::string_view bytes, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    // Going through unsigned char keeps the shift below from yielding a negative index for bytes
    // of 0x80 and up where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    *out += "\\x";
    *out += kHex[byte >> 4];
    *out += kHex[byte & 0x0F];
  }
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Length of the well-formed UTF-8 sequence at the start of `bytes`, and its code point; 0 when
// the sequence is malformed (overlong forms, surrogates and values above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view bytes, char32_t* code) {
  // Reads the first byte unchecked, so callers must pass a non-empty view.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum catches overlong three- and four-byte forms: E0 80 80 decodes to 0, below 0x800.
  // Two-byte ones already fail at the lead, which starts at 0xC2.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *code = value;
  return length;
}

std::string EscapeUtf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(bytes, &code);
    // A malformed sequence gives up only its first byte, and decoding resumes at the next: E2 28
    // becomes \xE2 followed by a plain parenthesis.
    const std::string_view piece = bytes.substr(0, length == 0 ? 1 : length);
    if (length == 0 || IsControl(code)) {
      AppendEscaped(piece, &out);
    } else {
      out += piece;
    }
    bytes.remove_prefix(piece.size());
  }
  return out;
}

// Any other charset, through the C library's decoder for the locale.
std::string EscapeMultibyte(std::string_view bytes) {
  std::string out;
  std::mbstate_t state{};
  while (!bytes.empty()) {
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, bytes.data(), bytes.size(), &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
      // A failed or incomplete conversion leaves the state unusable for a fresh start, so it is
      // cleared before the next byte is tried.
      state = std::mbstate_t{};
      AppendEscaped(bytes.substr(0, 1), &out);
      bytes.remove_prefix(1);
      continue;
    }
    const std::size_t used = length == 0 ? 1 : length;  // an embedded NUL is one byte
    const std::string_view piece = bytes.substr(0, used);
    if (length == 0 || std::iswcntrl(static_cast<wint_t>(wide)) ||
        IsControl(static_cast<char32_t>(wide))) {
      AppendEscaped(piece, &out);
    } else {
      out += piece;
    }
    bytes.remove_prefix(used);
  }
  return out;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view bytes) {
  const char* codeset = ::nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
      std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
    return EscapeUtf8(bytes);
  }
  return EscapeMultibyte(bytes);
}

}  // namespace os
