// The settings file's integers (the window's X and Y): any text a hand may put there. Input: the
// text, units as in FuzzInput.h. Checked: TryStrToInt agrees with a plain reference reading of
// the rules (an optional sign, then decimal digits that fit an int, or after "$", "0x" or "0X"
// hexadecimal digits that spell a 32-bit pattern), StrToIntDef falls back exactly when that
// fails, and every value read comes back from its decimal text.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzInput.h"
#include "platform/forms/sysutils.h"

namespace {

bool IsDigit(char16_t unit, int base) {
  if (unit >= u'0' && unit <= u'9') {
    return true;
  }
  return base == 16 && ((unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F'));
}

// The rules read the long way: the digits are checked, their leading zeros dropped, and what is
// left, if it can be in range at all, converted by the standard library into 64 bits.
std::optional<int> Reference(const std::u16string& text) {
  std::u16string rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == u'+' || rest.front() == u'-')) {
    negative = rest.front() == u'-';
    rest.erase(0, 1);
  }
  int base = 10;
  if (rest.starts_with(u"$")) {
    base = 16;
    rest.erase(0, 1);
  } else if (rest.starts_with(u"0x") || rest.starts_with(u"0X")) {
    base = 16;
    rest.erase(0, 2);
  }
  if (rest.empty()) {
    return std::nullopt;
  }
  std::string digits;
  for (const char16_t unit : rest) {
    if (!IsDigit(unit, base)) {
      return std::nullopt;
    }
    digits.push_back(static_cast<char>(unit));
  }
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.empty()) {
    return 0;
  }
  if (digits.size() > (base == 16 ? 8U : 10U)) {
    return std::nullopt;  // more than 32 bits of pattern, or more than ten decimal digits
  }
  std::uint64_t magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  std::int64_t value = static_cast<std::int64_t>(magnitude);
  if (base == 16 && magnitude >= 0x80000000U) {
    value -= std::int64_t{1} << 32;  // the pattern's sign bit
  }
  if (negative) {
    value = -value;
  }
  if (value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const UnicodeString text = fuzzing::Units(fuzzing::AsView(data, size));
  const std::optional<int> read = TryStrToInt(text);
  if (read != Reference(text)) {
    std::abort();
  }
  if (StrToIntDef(text, 100) != read.value_or(100) || StrToIntDef(text, -7) != read.value_or(-7)) {
    std::abort();
  }
  if (read && TryStrToInt(IntToStr(*read)) != read) {
    std::abort();
  }
  return 0;
}
