/*
 * Checks how a locale name turns into a Windows code page number, and how text passes between
 * UTF-16 and the narrow charset in force. The conversion tests pin that charset through testing
 * hooks instead of changing the locale, so the expected bytes do not depend on the machine's
 * settings. UnicodeToAnsi reports text it cannot write through an empty optional, and the last
 * test counts the trailing bytes of a character that is not yet complete.
 */
#include "platform/os/text/codepage.h"

#include <gtest/gtest.h>

#include "ScopedHooks.h"
#include "platform/os/core/wintypes.h"

namespace {

TEST(CodePage, LocaleLanguageDecides) {
  struct Case {
    const char* locale;
    UINT code_page;
  };
  // The charset after the dot does not count: ja_JP.UTF-8 and ja_JP.eucJP both give 932. For
  // Chinese the territory matters as well, since zh_CN gives 936 and zh_TW gives 950.
  const Case cases[] = {
      {"ja_JP.UTF-8", 932},  {"ja_JP.eucJP", 932},  {"ja", 932},
      {"C", 1252},           {"POSIX", 1252},       {"", 1252},
      {"C.UTF-8", 1252},     {"en_US.UTF-8", 1252}, {"de_DE@euro", 1252},
      {"ru_RU.UTF-8", 1251}, {"uk_UA", 1251},       {"zh_CN.UTF-8", 936},
      {"zh_TW.UTF-8", 950},  {"ko_KR.UTF-8", 949},  {"el_GR", 1253},
      {"tr_TR", 1254},       {"he_IL", 1255},       {"ar_EG", 1256},
      {"fa_IR", 1256},       {"lt_LT", 1257},       {"vi_VN", 1258},
      {"th_TH", 874},        {"pl_PL.UTF-8", 1250}, {"cs_CZ", 1250},
      {"jam_JM", 1252},  // a language that merely starts with "ja"
      {"xx_YY", 1252},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::CodePageForLocale(c.locale), c.code_page) << c.locale;
  }
}

TEST(CodePage, AcpHookPinsTheAnswer) {
  testing_support::ScopedAcp acp(932);
  EXPECT_EQ(GetACP(), 932u);
  os::SetAcpForTesting(1251);
  EXPECT_EQ(GetACP(), 1251u);
}

TEST(CodePage, Utf8CharsetRoundTrips) {
  testing_support::ScopedAnsiCharset charset("UTF-8");
  const std::u16string text = u"C:/fw/Gr\u00FC\u00DFe \u65E5\u672C.hex";
  auto bytes = os::UnicodeToAnsi(text);
  ASSERT_TRUE(bytes);
  // The literal is split before the e because a hex escape swallows every hex digit after it, so
  // \x9Fe would read as one escape.
  EXPECT_EQ(*bytes,
            "C:/fw/Gr\xC3\xBC\xC3\x9F"
            "e \xE6\x97\xA5\xE6\x9C\xAC.hex");
  EXPECT_EQ(os::AnsiToUnicode(*bytes), text);
}

TEST(CodePage, UnrepresentableCharacterFailsInsteadOfReplacing) {
  testing_support::ScopedAnsiCharset charset("ISO-8859-1");
  EXPECT_EQ(os::UnicodeToAnsi(u"caf\u00E9"), std::optional<std::string>("caf\xE9"));
  EXPECT_FALSE(os::UnicodeToAnsi(u"\u65E5\u672C"));
  EXPECT_EQ(os::AnsiToUnicode("caf\xE9"), u"caf\u00E9");
  os::SetAnsiCharsetForTesting("UTF-8");
  EXPECT_FALSE(os::UnicodeToAnsi(std::u16string(1, char16_t{0xD800})));  // lone surrogate
}

TEST(CodePage, MultiByteCharset) {
  testing_support::ScopedAnsiCharset charset("EUC-JP");
  auto bytes = os::UnicodeToAnsi(u"\u65E5\u672C");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "\xC6\xFC\xCB\xDC");
  EXPECT_EQ(os::AnsiToUnicode(*bytes), u"\u65E5\u672C");
}

// Where a text may be cut: the decoder reads from the start, so the same last byte can end a
// character or begin one.
TEST(CodePage, UnfinishedCharacterBytesAreFoundByDecodingFromTheStart) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::size_t unfinished;
  };
  // E6 announces three bytes in UTF-8, so E6 97 leaves 2 unfinished and E6 97 A5 leaves 0.
  const Case cases[] = {
      {"UTF-8", "ab", 0},
      {"UTF-8", "", 0},
      {"UTF-8", "a\xE6\x97", 2},
      {"UTF-8", "a\xE6\x97\xA5", 0},
      {"UTF-8", "a\xF0\x9F\x98", 3},
      {"UTF-8", "a\xFF", 0},         // refused: a character of its own
      {"UTF-8", "\xFF\xE6", 1},      // a refused byte, then a character begun
      {"CP932", "\x93\x93\x93", 1},  // the third byte begins a character
      {"CP932", "a\x93\x93", 0},     // the same last bytes after "a": they are one character
      {"CP932", "\x93\xFA\x96", 1},
      {"GB18030", "a\x81\x30\x81", 3},
      {"GB18030", "a\x81\x30\x81\x30", 0},
      {"EUC-JP", "a\x8F\xB0", 2},
      {"CP1252", "a\x81\xE9", 0},
  };
  for (const Case& c : cases) {
    os::SetAnsiCharsetForTesting(c.charset);
    EXPECT_EQ(os::AnsiUnfinishedCharacterBytes(c.bytes), c.unfinished)
        << c.charset << " " << testing::PrintToString(c.bytes);
  }
  // With a charset that cannot be opened nothing counts as unfinished, not even E6, which would in
  // UTF-8.
  testing_support::ScopedAnsiCharset charset("no-such-charset");
  EXPECT_EQ(os::AnsiUnfinishedCharacterBytes("a\xE6"), 0u);
}

}  // namespace
