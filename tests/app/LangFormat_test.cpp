/*
 * Runs LangFormat over a table of templates, arguments and expected texts: %s takes an argument
 * while one is left, %% becomes one percent sign, and the rest is copied as it stands.
 */
#include "app/LangFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LangFormat, OnlyPercentSAndPercentPercentAreInterpreted) {
  struct Case {
    const char16_t* text;
    std::vector<UnicodeString> args;
    const char16_t* expected;
  };
  // In "%%s" the first two characters are used up together, so the s is plain text and the
  // argument goes unused.
  const Case cases[] = {
      {u"", {}, u""},
      {u"plain text", {}, u"plain text"},
      {u"Write %s now?", {u"/fw/main.hex"}, u"Write /fw/main.hex now?"},
      {u"100%% sure", {}, u"100% sure"},
      {u"%s: 50%%", {u"COM3"}, u"COM3: 50%"},
      {u"%s and %s", {u"one"}, u"one and %s"},  // more conversions than arguments
      {u"%s", {}, u"%s"},
      {u"%d items", {u"x"}, u"%d items"},  // other conversions stay as written
      {u"%n%x%p", {u"x"}, u"%n%x%p"},
      {u"%1$s", {u"x"}, u"%1$s"},
      {u"%-10s|", {u"x"}, u"%-10s|"},
      {u"trailing %", {u"x"}, u"trailing %"},
      {u"%%s", {u"x"}, u"%s"},
      {u"%s", {u"%s %d %%"}, u"%s %d %%"},  // an argument is never re-read as a template
      {u"%s", {u"a\\nb"}, u"a\\nb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LangFormat(c.text, c.args), c.expected) << os::ToUtf8(c.text);
  }
}

}  // namespace
