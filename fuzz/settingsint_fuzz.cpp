// The settings file's integers (the window's X and Y): any text a hand may put there. Input: the
// text of X, then 0x01 and the text of Y, units as in FuzzInput.h. Checked: TryStrToInt agrees
// with a plain reference reading of the rules (an optional sign, then decimal digits that fit an
// int, or after "$", "0x" or "0X" hexadecimal digits that spell a 32-bit pattern), StrToIntDef
// falls back exactly when that fails, and every value read comes back from its decimal text. The
// two values then place the main window's frame as the window does (held within X11's
// coordinates, then brought within reach of two screens side by side): it ends wholly on them,
// and one that was wholly on them stays.
#include <QRegion>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "FuzzInput.h"
#include "platform/forms/application/screenplace.h"
#include "platform/forms/controls/controls.h"
#include "platform/forms/runtime/sysutils.h"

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

// Reads one value as the settings file's reader does; aborts where it breaks the rules.
int CheckedSetting(const UnicodeString& text) {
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
  return read.value_or(100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pieces = fuzzing::Pieces(fuzzing::AsView(data, size), '\x01');
  const int x = CheckedSetting(fuzzing::Units(pieces[0]));
  const int y = pieces.size() > 1 ? CheckedSetting(fuzzing::Units(pieces[1])) : 100;

  // The main window's frame before the window manager framed it, on a laptop with a panel and a
  // larger screen to its right.
  const QRect laptop(0, 0, 1280, 770);
  const QRect right(1280, -200, 1920, 1080);
  const QRect frame(QPoint(forms::ClampWindowPosition(x), forms::ClampWindowPosition(y)),
                    QSize(312 + 2 * forms::kAssumedBorderWidth,
                          143 + forms::kAssumedTitleBarHeight + forms::kAssumedBorderWidth));
  const QPoint at = forms::ReachablePosition(frame, {laptop, right}, laptop);
  const auto on_screens = [&](const QRect& rect) {
    return (QRegion(rect) - QRegion(laptop) - QRegion(right)).isEmpty();
  };
  if (!on_screens(QRect(at, frame.size()))) {
    std::abort();
  }
  if (on_screens(frame) && at != frame.topLeft()) {
    std::abort();  // a window wholly on the screens stays
  }
  return 0;
}
