// The one way between a path and its bytes: the locale's charset, bytes that do not decode carried
// as U+DC80..U+DCFF, and a failure (never a replacement) for what the charset cannot write.
#include "platform/os/text/pathbytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CompiledLocale.h"
#include "platform/os/text/codepage.h"

namespace {

class PathBytes : public ::testing::Test {
 protected:
  ~PathBytes() override { os::SetAnsiCharsetForTesting(std::nullopt); }
};

// Any bytes come back unchanged; those the charset decodes read as its text.
TEST_F(PathBytes, NamesOfAnyBytesSurviveTheRoundTrip) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::u16string path;
  };
  const Case cases[] = {
      {"UTF-8", "/fw/main.hex", u"/fw/main.hex"},
      {"UTF-8", "/fw/\xE6\x97\xA5\xE6\x9C\xAC.hex", u"/fw/\u65E5\u672C.hex"},
      {"UTF-8", "/fw/\xF0\x9F\x8E\xB5", u"/fw/\U0001F3B5"},
      {"UTF-8", "/fw/caf\xE9.hex", u"/fw/caf\xDCE9.hex"},  // Latin-1 in a UTF-8 locale
      {"UTF-8", "/fw/\xE6\x97", u"/fw/\xDCE6\xDC97"},      // cut short
      {"UTF-8", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},    // an encoded surrogate
      {"UTF-8", "\xFF\xFE", u"\xDCFF\xDCFE"},              //
      // Forms of values past U+10FFFF, which iconv would let through as text.
      {"UTF-8", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
      {"UTF-8",
       "a\xF6\xAF\xBE\xAA"
       "z",
       u"a\xDCF6\xDCAF\xDCBE\xDCAA"
       "z"},
      {"UTF-8", "\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
      {"EUC-JP", "/fw/\xC6\xFC\xCB\xDC.hex", u"/fw/\u65E5\u672C.hex"},
      {"EUC-JP", "/fw/\xE6\x97\xA5.hex", u"/fw/\xDCE6\u0097\xDCA5.hex"},  // UTF-8 bytes
      {"ISO-8859-1", "/fw/caf\xE9.hex", u"/fw/caf\u00E9.hex"},
      {"ISO-8859-1", "\x80\xFF", u"\u0080\u00FF"},
  };
  for (const Case& c : cases) {
    os::SetAnsiCharsetForTesting(c.charset);
    const std::u16string path = os::BytesToPath(c.bytes);
    EXPECT_EQ(path, c.path) << c.charset << ": " << c.bytes;
    EXPECT_EQ(os::PathToBytes(path), c.bytes) << c.charset << ": " << c.bytes;
  }
}

// What the charset cannot write fails: a replaced character would name another file.
TEST_F(PathBytes, UnwritablePathsFailRatherThanChange) {
  struct Case {
    const char* charset;
    std::u16string path;
  };
  const Case cases[] = {
      {"UTF-8", u"/fw/\xD800.hex"},         // a lone high surrogate
      {"UTF-8", u"/fw/\xDC10.hex"},         // a lone low surrogate that carries no byte
      {"UTF-8", u"/fw/\xDFFF"},             //
      {"EUC-JP", u"/fw/\u0E01.hex"},        // Thai has no form in EUC-JP
      {"ISO-8859-1", u"/fw/\u65E5.hex"},    //
      {"ISO-8859-1", u"/fw/\xDBFF\xDC00"},  // a pair, outside the charset
  };
  for (const Case& c : cases) {
    os::SetAnsiCharsetForTesting(c.charset);
    EXPECT_EQ(os::PathToBytes(c.path), std::nullopt) << c.charset;
  }
  os::SetAnsiCharsetForTesting("UTF-8");
  EXPECT_EQ(os::PathToBytes(u"/fw/\xD83C\xDFB5"), "/fw/\xF0\x9F\x8E\xB5");  // a pair is text
}

// Under a real non-UTF-8 locale the charset is the locale's own.
TEST_F(PathBytes, AJapaneseEucLocaleGivesItsBytes) {
  const testing_support::CompiledLocale japanese("ja_JP", "EUC-JP");
  if (!japanese.Ok()) {
    GTEST_SKIP() << "no ja_JP.EUC-JP locale can be made here (localedef and `locales` needed)";
  }
  EXPECT_EQ(os::PathToBytes(u"/\u65E5\u672C/main.hex"), "/\xC6\xFC\xCB\xDC/main.hex");
  EXPECT_EQ(os::BytesToPath("/\xC6\xFC\xCB\xDC/main.hex"), u"/\u65E5\u672C/main.hex");
  EXPECT_EQ(os::PathToBytes(u"/\u0E01"), std::nullopt);
}

}  // namespace
