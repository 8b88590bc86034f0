// Reading a fuzzer's bytes as the pieces a target needs. Each target's corpus stays readable text:
// bytes stand for themselves, and a few control bytes mark the structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

// The bytes as UTF-16 code units: each byte is the unit of the same value (Latin-1), except
// 0x02 followed by two bytes, which gives any unit (big-endian), lone surrogates and zero
// included.
inline std::u16string Units(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x02 && i + 2 < bytes.size()) {
      out.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                          static_cast<unsigned char>(bytes[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<char16_t>(byte));
    }
  }
  return out;
}

// The bytes cut at every `separator`; n separators give n + 1 pieces.
inline std::vector<std::string_view> Pieces(std::string_view bytes, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == separator) {
      out.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The locale charset a target that reads 8-bit text runs under, chosen by one input byte: UTF-8
// and two charsets whose characters take several bytes (EUC-JP, GB18030).
inline const char* CharsetChosenBy(std::uint8_t byte) {
  static const char* const kCharsets[] = {"UTF-8", "EUC-JP", "GB18030"};
  return kCharsets[byte % 3];
}

inline std::string_view AsView(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzing
