// Decoding a stream of 8-bit text that arrives in pieces of any size (a child's output read from
// a pipe or a terminal), in the locale's charset (AnsiCharset, codepage.h). A character whose
// bytes are split across pieces comes out whole once its last byte has arrived; a byte that
// starts no character of the charset comes out as U+FFFD, and the stream goes on after it.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace os {

class AnsiStreamDecoder {
 public:
  // The charset AnsiCharset() names now.
  AnsiStreamDecoder();
  // An iconv charset name; one that iconv does not know decodes ASCII and gives U+FFFD for
  // every other byte.
  explicit AnsiStreamDecoder(const std::string& charset);
  ~AnsiStreamDecoder();
  AnsiStreamDecoder(const AnsiStreamDecoder&) = delete;
  AnsiStreamDecoder& operator=(const AnsiStreamDecoder&) = delete;

  // The text of the next piece: only whole characters, so a surrogate pair is never split
  // between two results. The bytes of a character not yet complete are kept for the next call.
  std::u16string Decode(std::string_view bytes);
  // The end of the stream: the bytes of a character left unfinished, as U+FFFD each. The decoder
  // starts afresh afterwards.
  std::u16string Finish();

 private:
  std::u16string DecodeUtf8(std::string_view bytes);
  std::u16string DecodeWithIconv(std::string_view bytes);

  bool utf8_ = false;
  iconv_t cd_;
  std::string pending_;  // the first bytes of a character not yet complete
};

}  // namespace os
