#include "platform/os/text/ustring.h"

#include <gtest/gtest.h>

#include "CompiledLocale.h"

namespace {

TEST(Utf, RoundTripsAllPlanes) {
  const std::u16string text = u"A\u00E9\u65E5\U0001F600z";
  EXPECT_EQ(os::ToUtf8(text), "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z");
  EXPECT_EQ(os::FromUtf8(os::ToUtf8(text)), text);
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string expected;
  };
  const Case cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},                    // truncated sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE6\x97x", u"\uFFFD\uFFFDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::FromUtf8(c.utf8), c.expected);
  }
  EXPECT_EQ(os::ToUtf8(std::u16string(1, char16_t{0xDC00})), "\xEF\xBF\xBD");
}

TEST(Utf, SameTextIgnoringCase) {
  EXPECT_TRUE(os::SameTextIgnoringCase(u"VXFL_Main", u"vxfl_MAIN"));
  EXPECT_FALSE(os::SameTextIgnoringCase(u"GB1", u"GB2"));
  EXPECT_FALSE(os::SameTextIgnoringCase(u"GB", u"GB1"));
}

// Only A-Z and a-z fold, whatever LC_CTYPE says: under Turkish rules I lowers to a dotless i,
// and other scripts' letters would make a name's match depend on the user's language.
TEST(Utf, SameTextIgnoringCaseFoldsAsciiLettersOnlyInAnyLocale) {
  const testing_support::CompiledLocale turkish("tr_TR", "UTF-8");
  if (!turkish.Ok()) {
    GTEST_SKIP() << "no tr_TR.UTF-8 locale can be made here (localedef and `locales` needed)";
  }
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool same;
  };
  const Case cases[] = {
      {u"MAIN", u"Main", true}, {u"ComPort", u"COMPORT", true},
      {u"i", u"I", true},       {u"ı", u"I", false},  // dotless i
      {u"İ", u"i", false},      {u"Ä", u"ä", false},
      {u"[", u"{", false},      {u"@", u"`", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::SameTextIgnoringCase(c.a, c.b), c.same)
        << os::ToUtf8(c.a) << " / " << os::ToUtf8(c.b);
  }
}

}  // namespace
