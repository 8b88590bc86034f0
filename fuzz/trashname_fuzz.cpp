// The trash's names and records: the item's path percent-encoded into its .trashinfo record, and
// the names tried for it in the trash. Input: four bytes give the number of the name tried (1 +
// their big-endian value), the rest is the item's path as bytes (its last part is the item's
// name). Checked: the encoding uses only the letters of the record's format and decodes back to
// the path; the record holds it on one line; a name is never empty, always fits with its record's
// suffix in a folder entry, is the item's own name when that fits and the first is asked for,
// keeps the item's extension, carries its number, differs from the next number's, and stays
// UTF-8 when the item's name is.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "platform/os/shell/fileop/trash.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;  // lower case is not written
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~' || c == '/';
}

// The plain reading of a record's Path=; nothing (abort) on anything the encoder may not write.
std::string Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size()) {
        std::abort();
      }
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0 || Unreserved(static_cast<unsigned char>(high * 16 + low))) {
        std::abort();  // a broken escape, or one for a byte that stands for itself
      }
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      std::abort();
    }
  }
  return out;
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      value = (value << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

void CheckEncoding(std::string_view path) {
  const std::string encoded = os::PercentEncode(path);
  if (encoded.size() > 3 * path.size() || Decode(encoded) != path) {
    std::abort();
  }
  const std::string record = os::TrashInfoText(path, 0);
  const std::string head = "[Trash Info]\nPath=" + encoded + "\nDeletionDate=";
  if (record.compare(0, head.size(), head) != 0 || record.back() != '\n' ||
      record.find('\n', head.size()) != record.size() - 1) {
    std::abort();
  }
}

void CheckName(std::string_view base, unsigned n) {
  constexpr std::size_t kLimit = NAME_MAX - std::string_view(".trashinfo").size();
  const std::string name = os::TrashItemName(base, n);
  if (name.empty() || name.size() > kLimit || name.find('/') != std::string::npos) {
    std::abort();
  }
  if (n <= 1) {
    // The item's own name, or as much of it as fits.
    if (base.size() <= kLimit ? name != base : !base.starts_with(name)) {
      std::abort();
    }
  } else {
    const std::string number = "." + std::to_string(n);
    const auto dot = base.rfind('.');
    const bool has_ext =
        dot != std::string_view::npos && dot != 0 && base.size() - dot <= kLimit / 2;
    const std::string_view ext = has_ext ? base.substr(dot) : std::string_view();
    const std::string_view stem = has_ext ? base.substr(0, dot) : base;
    const std::string_view tail = std::string_view(name).substr(name.size() - ext.size());
    if (name.size() < number.size() + ext.size() || tail != ext ||
        std::string_view(name).substr(name.size() - ext.size() - number.size(), number.size()) !=
            number ||
        !stem.starts_with(
            std::string_view(name).substr(0, name.size() - ext.size() - number.size()))) {
      std::abort();
    }
    if (n < UINT_MAX && os::TrashItemName(base, n + 1) == name) {
      std::abort();
    }
  }
  if (ValidUtf8(base) && !ValidUtf8(name)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) {
    return 0;
  }
  const std::uint32_t value = (static_cast<std::uint32_t>(data[0]) << 24) |
                              (static_cast<std::uint32_t>(data[1]) << 16) |
                              (static_cast<std::uint32_t>(data[2]) << 8) | data[3];
  const unsigned n = value == UINT32_MAX ? value : value + 1;
  const std::string_view path = fuzzing::AsView(data + 4, size - 4);
  CheckEncoding(path);
  const auto slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!base.empty()) {
    CheckName(base, n);
    CheckName(base, 1);
  }
  return 0;
}
