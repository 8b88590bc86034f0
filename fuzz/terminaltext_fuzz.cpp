// Outside text made safe for a terminal. Checked in a UTF-8 locale (C.UTF-8) and in the C locale,
// which counts as UTF-8:
//  - the result is exactly a reference's: each well-formed UTF-8 character stays as its bytes
//    unless it is a control character (C0 with tab and line feed, DEL, C1), whose bytes are each
//    written as \xHH; a byte that starts no well-formed character is written as \xHH alone, and
//    the reading goes on at the next byte;
//  - nothing reaches the terminal that could steer it: the result is well-formed UTF-8 without a
//    single control character, and at most four bytes for each byte given;
//  - the text cut at a character boundary escapes to the two halves' results joined.
// And in the multi-byte charsets EUC-JP and GB18030 (their locales compiled once with localedef
// into the fuzzer's folder; left out where that cannot be done): no C0 or DEL byte is left, the
// result reads in the charset as characters none of which is a control, at most four bytes for
// each byte given, and printable ASCII stays as it is.
//
// Input: the first byte chooses the locale, the rest is the text.
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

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

// Whether the result of a multi-byte locale still holds something that could steer a terminal:
// a C0 or DEL byte, something that does not read as a character, or a control character.
bool SteersMultibyte(std::string_view shown) {
  std::mbstate_t state{};
  for (std::size_t i = 0; i < shown.size();) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, shown.data() + i, shown.size() - i, &state);
    if (length == 0 || length > shown.size() - i || std::iswcntrl(static_cast<wint_t>(wide))) {
      return true;
    }
    i += length;
  }
  return false;
}

void CheckUtf8(std::uint8_t choice, std::string_view bytes) {
  const std::string shown = os::EscapeControlCharacters(bytes);
  std::vector<std::size_t> boundaries;
  if (shown != Reference(bytes, &boundaries)) {
    std::abort();
  }
  if (Steers(shown) || shown.size() > 4 * bytes.size()) {
    std::abort();
  }
  if (!boundaries.empty()) {
    const std::size_t cut = boundaries[choice % boundaries.size()];
    if (os::EscapeControlCharacters(bytes.substr(0, cut)) +
            os::EscapeControlCharacters(bytes.substr(cut)) !=
        shown) {
      std::abort();
    }
  }
}

void CheckMultibyte(std::string_view bytes) {
  const std::string shown = os::EscapeControlCharacters(bytes);
  if (SteersMultibyte(shown) || shown.size() > 4 * bytes.size()) {
    std::abort();
  }
  const bool printable_ascii =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (printable_ascii && shown != bytes) {
    std::abort();
  }
}

// The multi-byte locales that could be made, by name.
std::vector<std::string>& MultibyteLocales() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

// Compiles the multi-byte locales into a folder beside the fuzzer once (they stay there for
// later runs) and points LOCPATH at it.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path() / "locales";
  if (error) {
    return 0;
  }
  fs::create_directories(folder, error);
  if (error) {
    return 0;
  }
  ::setenv("LOCPATH", folder.c_str(), 1);
  const struct {
    const char* source;
    const char* charmap;
  } kWanted[] = {{"ja_JP", "EUC-JP"}, {"zh_CN", "GB18030"}};
  for (const auto& wanted : kWanted) {
    const std::string name = std::string(wanted.source) + "." + wanted.charmap;
    if (!fs::exists(folder / name)) {
      // localedef answers 1 for warnings about the definition; the locale is made all the same.
      const std::string command = std::string("localedef -f ") + wanted.charmap + " -i " +
                                  wanted.source + " '" + (folder / name).string() +
                                  "' >/dev/null 2>&1";
      static_cast<void>(std::system(command.c_str()));
    }
    if (std::setlocale(LC_CTYPE, name.c_str()) != nullptr) {
      MultibyteLocales().push_back(name);
    }
  }
  std::setlocale(LC_CTYPE, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view bytes = fuzzing::AsView(data + 1, size - 1);
  const std::vector<std::string>& multibyte = MultibyteLocales();
  const std::size_t choice = data[0] % (2 + multibyte.size());
  if (choice >= 2) {
    if (std::setlocale(LC_CTYPE, multibyte[choice - 2].c_str()) == nullptr) {
      std::abort();
    }
    CheckMultibyte(bytes);
    return 0;
  }
  if (std::setlocale(LC_CTYPE, choice == 0 ? "C.UTF-8" : "C") == nullptr) {
    std::abort();  // both are part of every C library here
  }
  CheckUtf8(data[0] >> 2, bytes);
  return 0;
}
