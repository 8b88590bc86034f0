#include "platform/os/text/streamdecoder.h"

#include <array>
#include <cerrno>
#include <vector>

#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace os {

namespace {

const auto kNoDescriptor = reinterpret_cast<iconv_t>(-1);
constexpr char16_t kReplacement = u'\uFFFD';

bool IsUtf8Name(const std::string& charset) {
  return charset == "UTF-8" || charset == "utf-8" || charset == "UTF8" || charset == "utf8";
}

// The length of the UTF-8 sequence that the lead byte opens; 0 for a byte that opens none.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

// Whether the bytes can begin a well-formed UTF-8 sequence (the ranges of the second byte rule
// out overlong forms, surrogates and values past U+10FFFF already).
bool IsUtf8Prefix(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) {
        low = 0xA0;
      } else if (lead == 0xED) {
        high = 0x9F;
      } else if (lead == 0xF0) {
        low = 0x90;
      } else if (lead == 0xF4) {
        high = 0x8F;
      }
    }
    if (next < low || next > high) {
      return false;
    }
  }
  return true;
}

// How many bytes at the end of the text begin a character that is not complete yet.
std::size_t UnfinishedUtf8Tail(std::string_view bytes) {
  for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - k]);
    if ((byte & 0xC0) == 0x80) {
      continue;  // a continuation byte: its lead lies further back
    }
    const std::size_t length = Utf8Length(byte);
    const std::string_view tail = bytes.substr(bytes.size() - k);
    return length > k && IsUtf8Prefix(tail) ? k : 0;
  }
  return 0;
}

}  // namespace

AnsiStreamDecoder::AnsiStreamDecoder() : AnsiStreamDecoder(AnsiCharset()) {}

AnsiStreamDecoder::AnsiStreamDecoder(const std::string& charset)
    : utf8_(IsUtf8Name(charset)),
      cd_(utf8_ ? kNoDescriptor : iconv_open("UTF-8", charset.c_str())) {}

AnsiStreamDecoder::~AnsiStreamDecoder() {
  if (cd_ != kNoDescriptor) {
    iconv_close(cd_);
  }
}

std::u16string AnsiStreamDecoder::Decode(std::string_view bytes) {
  if (utf8_) {
    return DecodeUtf8(bytes);
  }
  return DecodeWithIconv(bytes);
}

std::u16string AnsiStreamDecoder::Finish() {
  std::u16string out(pending_.size(), kReplacement);
  pending_.clear();
  if (cd_ != kNoDescriptor) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  }
  return out;
}

std::u16string AnsiStreamDecoder::DecodeUtf8(std::string_view bytes) {
  std::string data = std::move(pending_);
  data.append(bytes);
  const std::size_t tail = UnfinishedUtf8Tail(data);
  pending_ = data.substr(data.size() - tail);
  data.resize(data.size() - tail);
  return FromUtf8(data);
}

std::u16string AnsiStreamDecoder::DecodeWithIconv(std::string_view bytes) {
  std::vector<char> data(pending_.begin(), pending_.end());
  data.insert(data.end(), bytes.begin(), bytes.end());
  pending_.clear();
  std::u16string out;
  if (cd_ == kNoDescriptor) {
    for (const char c : data) {
      out += static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : kReplacement;
    }
    return out;
  }
  char* in = data.data();
  std::size_t in_left = data.size();
  std::string utf8;
  std::array<char, 1024> chunk{};
  while (in_left > 0) {
    char* out_ptr = chunk.data();
    std::size_t out_left = chunk.size();
    const std::size_t rc = iconv(cd_, &in, &in_left, &out_ptr, &out_left);
    utf8.append(chunk.data(), chunk.size() - out_left);
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) {
      continue;
    }
    if (errno == EINVAL) {
      pending_.assign(in, in_left);  // a character cut off at the end: wait for its rest
      break;
    }
    // EILSEQ: this byte starts no character; the stream goes on after it.
    out += FromUtf8(utf8);
    utf8.clear();
    out += kReplacement;
    ++in;
    --in_left;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }
  out += FromUtf8(utf8);
  return out;
}

}  // namespace os
