#include "platform/os/text/pathbytes.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/os/text/codepage.h"
#include "platform/os/text/iconvcache.h"
#include "platform/os/text/ustring.h"

namespace os {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF carry the bytes 0x80..0xFF

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

bool IsUtf8(const std::string& charset) {
  return charset == "UTF-8" || charset == "utf8" || charset == "UTF8";
}

// Decodes bytes from the charset into UTF-16, escaping each byte that does not decode.
class Decoder {
 public:
  explicit Decoder(const std::string& charset) : cd_(CachedIconv("UTF-8", charset)) {}

  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::u16string Decode(std::string_view bytes) {
    std::u16string out;
    std::vector<char> in(bytes.begin(), bytes.end());
    char* in_ptr = in.data();
    std::size_t in_left = in.size();
    std::string utf8;
    std::array<char, 1024> chunk{};
    while (in_left > 0) {
      char* out_ptr = chunk.data();
      std::size_t out_left = chunk.size();
      const std::size_t rc = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      utf8.append(chunk.data(), chunk.size() - out_left);
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
        // EILSEQ, or EINVAL for a sequence cut off at the end: this byte does not decode.
        out += FromUtf8(utf8);
        utf8.clear();
        out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(*in_ptr));
        ++in_ptr;
        --in_left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
      }
    }
    out += FromUtf8(utf8);
    return out;
  }

 private:
  iconv_t cd_;
};

// The length of the valid UTF-8 sequence at bytes[i], or 0 when the byte there starts none.
std::size_t SequenceLength(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC0 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                                           : 4;
  return length > 0 && i + length <= bytes.size() && IsValidUtf8(bytes.substr(i, length)) ? length
                                                                                          : 0;
}

// UTF-8 is checked here rather than by iconv, which passes the forms of values past U+10FFFF
// through as if they were text: they would then turn into U+FFFD and name another file.
std::u16string DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  std::size_t run = 0;  // start of the valid text not yet converted
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (const std::size_t length = SequenceLength(bytes, i); length > 0) {
      i += length;
      continue;
    }
    out += FromUtf8(bytes.substr(run, i - run));
    out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
    run = ++i;
  }
  out += FromUtf8(bytes.substr(run));
  return out;
}

}  // namespace

std::optional<std::string> PathToBytes(std::u16string_view path) {
  std::string bytes;
  std::size_t run = 0;  // start of the text not yet converted
  auto flush = [&](std::size_t end) {
    if (end == run) {
      return true;
    }
    const auto converted = UnicodeToAnsi(path.substr(run, end - run));
    if (!converted) {
      return false;
    }
    bytes += *converted;
    return true;
  };
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    if (IsHighSurrogate(c) && i + 1 < path.size() && IsLowSurrogate(path[i + 1])) {
      ++i;  // a pair: ordinary text
      continue;
    }
    if (!IsLowSurrogate(c) && !IsHighSurrogate(c)) {
      continue;
    }
    if (c < kEscapeBase + 0x80 || c > kEscapeBase + 0xFF || !flush(i)) {
      return std::nullopt;  // a lone surrogate that carries no byte
    }
    bytes += static_cast<char>(c - kEscapeBase);
    run = i + 1;
  }
  if (!flush(path.size())) {
    return std::nullopt;
  }
  return bytes;
}

std::u16string BytesToPath(std::string_view bytes) {
  const std::string charset = AnsiCharset();
  if (IsUtf8(charset)) {
    return DecodeUtf8(bytes);
  }
  Decoder decoder(charset);
  if (!decoder.Ok()) {
    return DecodeUtf8(bytes);  // a charset iconv does not know: UTF-8, as the C locale is read
  }
  return decoder.Decode(bytes);
}

}  // namespace os
