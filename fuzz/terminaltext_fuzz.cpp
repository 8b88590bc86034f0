// Outside text made safe for a terminal, in a UTF-8 locale (C.UTF-8) and in the C locale, which
// counts as UTF-8. Checked:
//  - the result is exactly a reference's: each well-formed UTF-8 character stays as its bytes
//    unless it is a control character (C0 with tab and line feed, DEL, C1), whose bytes are each
//    written as \xHH; a byte that starts no well-formed character is written as \xHH alone, and
//    the reading goes on at the next byte;
//  - nothing reaches the terminal that could steer it: the result is well-formed UTF-8 without a
//    single control character, and at most four bytes for each byte given;
//  - the text cut at a character boundary escapes to the two halves' results joined.
//
// Input: the first byte's low bit chooses the locale, the rest is the text.
#include <clocale>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "ReferenceUtf8.h"
#include "platform/os/text/terminal_text.h"

namespace {

bool IsControl(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

void Escape(std::string_view bytes, std::string* out) {
  for (const char byte : bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto value = static_cast<unsigned char>(byte);
    *out += {'\\', 'x', kDigits[value / 16], kDigits[value % 16]};
  }
}

// The reference, and the character boundaries it passed.
std::string Reference(std::string_view bytes, std::vector<std::size_t>* boundaries) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    boundaries->push_back(i);
    char32_t code = 0;
    const std::size_t length = fuzzing::Utf8SequenceAt(bytes, i, &code);
    if (length == 0) {
      Escape(bytes.substr(i, 1), &out);
      ++i;
      continue;
    }
    if (IsControl(code)) {
      Escape(bytes.substr(i, length), &out);
    } else {
      out += bytes.substr(i, length);
    }
    i += length;
  }
  return out;
}

bool Steers(std::string_view shown) {
  char32_t code = 0;
  for (std::size_t i = 0; i < shown.size();) {
    const std::size_t length = fuzzing::Utf8SequenceAt(shown, i, &code);
    if (length == 0 || IsControl(code)) {
      return true;
    }
    i += length;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  static const char* const kLocales[] = {"C.UTF-8", "C"};
  const char* locale = kLocales[data[0] & 1];
  if (std::setlocale(LC_CTYPE, locale) == nullptr) {
    std::abort();  // both are part of every C library here
  }
  const std::string_view bytes = fuzzing::AsView(data + 1, size - 1);

  const std::string shown = os::EscapeControlCharacters(bytes);
  std::vector<std::size_t> boundaries;
  if (shown != Reference(bytes, &boundaries)) {
    std::abort();
  }
  if (Steers(shown) || shown.size() > 4 * bytes.size()) {
    std::abort();
  }
  if (!boundaries.empty()) {
    const std::size_t cut = boundaries[(data[0] >> 1) % boundaries.size()];
    if (os::EscapeControlCharacters(bytes.substr(0, cut)) +
            os::EscapeControlCharacters(bytes.substr(cut)) !=
        shown) {
      std::abort();
    }
  }
  return 0;
}
