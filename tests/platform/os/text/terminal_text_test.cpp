// Outside text made safe for a terminal: control characters escaped, letters of the charset kept.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "CompiledLocale.h"

#include "platform/os/text/terminal_text.h"

namespace {

// Sets LC_CTYPE for one scope. Ok() is false when the machine lacks the locale.
class ScopedCtype {
 public:
  explicit ScopedCtype(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~ScopedCtype() { std::setlocale(LC_CTYPE, old_.c_str()); }
  ScopedCtype(const ScopedCtype&) = delete;
  ScopedCtype& operator=(const ScopedCtype&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

struct Case {
  std::string in;
  std::string out;
};

TEST(EscapeControlCharacters, Utf8AndTheCLocale) {
  const Case cases[] = {
      {"", ""},
      {"plain/path name.hex", "plain/path name.hex"},
      {"C:\\fw\\x.hex", "C:\\fw\\x.hex"},  // backslashes are no control characters
      {"\x1B[2J", "\\x1B[2J"},
      {"a\tb\nc\rd", "a\\x09b\\x0Ac\\x0Dd"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"del\x7F", "del\\x7F"},
      {"csi \xC2\x9B"
       "1m",
       "csi \\xC2\\x9B1m"},  // C1 control, UTF-8 encoded
      {"nbsp \xC2\xA0 \xC3\xA4 \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "nbsp \xC2\xA0 \xC3\xA4 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"bad \xFF\xC3", "bad \\xFF\\xC3"},  // undecodable bytes
      {"overlong \xC0\x9B", "overlong \\xC0\\x9B"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"lone \x9B", "lone \\x9B"},
  };
  for (const char* locale : {"C.UTF-8", "C"}) {
    ScopedCtype ctype(locale);
    ASSERT_TRUE(ctype.Ok()) << locale;
    for (const auto& c : cases) {
      EXPECT_EQ(os::EscapeControlCharacters(c.in), c.out) << locale << ": " << c.in;
    }
  }
}

TEST(EscapeControlCharacters, EightBitCharsets) {
  const testing_support::CompiledLocale locale("en_US", "ISO-8859-1");
  if (!locale.Ok()) {
    GTEST_SKIP() << "no ISO-8859-1 locale can be made here (localedef and `locales` needed)";
  }
  // In ISO-8859-1 each byte is a character; 0x80 to 0x9F are the C1 controls (0x9B: CSI).
  EXPECT_EQ(os::EscapeControlCharacters("\x9B"
                                        "31m \xE4 \x1B"),
            "\\x9B31m \xE4 \\x1B");
}

}  // namespace
