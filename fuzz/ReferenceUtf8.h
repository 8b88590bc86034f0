// A plain UTF-8 decoder for the targets' reference models, written apart from the code under test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzzing {

// The length of the well-formed UTF-8 sequence at bytes[at] (1 to 4) and its code point in *code;
// 0 when none starts there: a continuation or invalid lead byte, a sequence cut short or broken
// by a byte that continues nothing, an overlong form, a surrogate, a value above U+10FFFF.
inline std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t at, char32_t* code) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    *code = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    *code = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    *code = lead & 0x07u;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    *code = (*code << 6) | (next & 0x3Fu);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*code < kSmallest[length] || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Whether every byte belongs to a well-formed sequence.
inline bool IsWellFormedUtf8(std::string_view bytes) {
  char32_t code = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = Utf8SequenceAt(bytes, i, &code);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

// One code point as UTF-16.
inline void AppendUtf16(char32_t code, std::u16string* out) {
  if (code >= 0x10000) {
    *out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    *out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
  } else {
    *out += static_cast<char16_t>(code);
  }
}

}  // namespace fuzzing
