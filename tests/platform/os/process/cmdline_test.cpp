/*
 * Checks how a command line is split into arguments and how arguments are quoted so that splitting
 * gives them back. Fixed tables pin the splitter first: the rules for arguments, then the
 * different ones for the program name in front. The quoting tests lean on it: they put quoted text
 * into a line, split that line and compare the result with the original. A few exact-text checks
 * pin what a round trip cannot show, such as whether quotes were added without need.
 */
#include "platform/os/process/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/text/ustring.h"

namespace {

using Args = std::vector<std::u16string>;

// Brackets keep the argument boundaries visible: {"a b"} becomes [a b] and {"a", "b"} becomes
// [a][b]. An empty argument shows as [], while an empty list gives an empty string, so the two
// cannot be confused in a comparison.
std::string Show(const Args& args) {
  std::string out;
  for (const auto& a : args) {
    out += "[" + os::ToUtf8(a) + "]";
  }
  return out;
}

// Backslashes count only in front of a quote, where each pair gives one. In a\\\"b three of them
// give one backslash and a literal quote; in a\\\\"b c" four give two, and the quote opens a run
// that keeps the space before c.
TEST(SplitCommandLine, DocumentedArgumentRules) {
  struct Case {
    std::u16string line;
    Args expected;
  };
  // The program name "p" first, then the argument rules.
  const Case cases[] = {
      {uR"(p "abc" d e)", {u"p", u"abc", u"d", u"e"}},
      {uR"(p a\\\b d"e f"g h)", {u"p", uR"(a\\\b)", u"de fg", u"h"}},
      {uR"(p a\\\"b c d)", {u"p", uR"(a\"b)", u"c", u"d"}},
      {uR"(p a\\\\"b c" d e)", {u"p", uR"(a\\b c)", u"d", u"e"}},
      {uR"(p a"b"" c d)", {u"p", uR"(ab" c d)"}},  // "" inside quotes: literal, run goes on
      {uR"(p """")", {u"p", u"\""}},
      {uR"(p "" x)", {u"p", u"", u"x"}},
      {uR"(p "a b)", {u"p", u"a b"}},  // unterminated quote runs to the end
      {uR"(p a\)", {u"p", uR"(a\)"}},
      {uR"(p \\server\share)", {u"p", uR"(\\server\share)"}},
      {u"p\ta\t\tb  ", {u"p", u"a", u"b"}},
      {u"p a&b %PATH% ^x |y <z >w $(id) `id`",
       {u"p", u"a&b", u"%PATH%", u"^x", u"|y", u"<z", u">w", u"$(id)", u"`id`"}},
      {u"p a\nb", {u"p", u"a\nb"}},  // only space and tab separate
      {u"p Gr\u00FC\u00DFe \u65E5\u672C", {u"p", u"Gr\u00FC\u00DFe", u"\u65E5\u672C"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(os::SplitCommandLine(c.line)), Show(c.expected)) << os::ToUtf8(c.line);
  }
}

TEST(SplitCommandLine, ProgramNameHasNoEscapes) {
  struct Case {
    std::u16string line;
    Args expected;
  };
  const Case cases[] = {
      {u"", {}},
      {u"   \t ", {}},
      {u"prog", {u"prog"}},
      {u"  prog  a", {u"prog", u"a"}},
      {uR"("C:\Program Files\x.exe" a)", {uR"(C:\Program Files\x.exe)", u"a"}},
      {uR"(C:\dir\x.exe a)", {uR"(C:\dir\x.exe)", u"a"}},
      {uR"("C:\dir\" a)", {uR"(C:\dir\)", u"a"}},  // the backslash does not eat the quote
      {uR"("/opt/My Tools/lpcsp.exe" "/fw/a b.hex" -P3:230400)",
       {u"/opt/My Tools/lpcsp.exe", u"/fw/a b.hex", u"-P3:230400"}},
      {uR"(a"b c"d e)", {u"ab cd", u"e"}},  // quotes toggle inside the name
      {uR"(""x)", {u"x"}},
      {uR"("" x)", {u"", u"x"}},
      {uR"(p\"q r)", {uR"(p\q r)"}},  // \" is no escape in the name: the quote opens a run
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(os::SplitCommandLine(c.line)), Show(c.expected)) << os::ToUtf8(c.line);
  }
}

TEST(QuoteArgument, GivesTheArgumentBack) {
  const std::u16string arguments[] = {
      u"",
      u"plain",
      u"two words",
      u"tab\there",
      u"\"",
      u"\"\"",
      uR"(a"b)",
      uR"(\)",
      uR"(a\)",
      uR"(a\\)",
      uR"(a\"b)",
      uR"(a\\"b)",
      uR"(\\server\share\)",
      uR"(C:\fw\"quoted" name\)",
      u"/home/u/Firmware & Co/100% \"new\" $(rm -rf ~) `id` ^x |y <z >w.hex",
      u"/home/u/\u65E5\u672C\u8A9E/Gr\u00FC\u00DFe.hex",
      u"line\nbreak",
  };
  for (const auto& arg : arguments) {
    for (auto quoting : {os::Quoting::kWhenNeeded, os::Quoting::kAlways}) {
      // The tail after the argument shows that the quoting closed: a quote left open, or a last
      // backslash that escapes it, would pull tail into the argument.
      const std::u16string line = u"prog " + os::QuoteArgument(arg, quoting) + u" tail";
      const Args expected{u"prog", arg, u"tail"};
      EXPECT_EQ(Show(os::SplitCommandLine(line)), Show(expected)) << os::ToUtf8(line);
    }
  }
}

// Every argument over the characters that matter, up to six long, survives quoting.
TEST(QuoteArgument, RoundTripsEveryShortCombination) {
  const char16_t alphabet[] = {u'a', u' ', u'"', u'\\'};
  std::vector<std::u16string> current{u""};
  // Each pass tests the strings of one length and builds those one longer from them: 1, 4, 16 and
  // so on up to 4096, which makes 5461 arguments, each in both quoting modes.
  for (int length = 0; length <= 6; ++length) {
    std::vector<std::u16string> next;
    for (const auto& arg : current) {
      for (auto quoting : {os::Quoting::kWhenNeeded, os::Quoting::kAlways}) {
        // The argument stands once before a space and once at the very end of the line, since a
        // trailing backslash could behave differently in the two places.
        const std::u16string line =
            u"p " + os::QuoteArgument(arg, quoting) + u" " + os::QuoteArgument(arg, quoting);
        const Args split = os::SplitCommandLine(line);
        ASSERT_EQ(split.size(), 3u) << os::ToUtf8(line);
        ASSERT_EQ(split[1], arg) << os::ToUtf8(line);
        ASSERT_EQ(split[2], arg) << os::ToUtf8(line);
      }
      for (char16_t c : alphabet) {
        next.push_back(arg + c);
      }
    }
    current = std::move(next);
  }
}

TEST(QuoteArgument, QuotesOnlyWhenNeededUnlessAlways) {
  EXPECT_EQ(os::QuoteArgument(u"-P12:230400"), u"-P12:230400");
  EXPECT_EQ(os::QuoteArgument(uR"(C:\dir\)"), uR"(C:\dir\)");  // no quote follows: literal
  EXPECT_EQ(os::QuoteArgument(u"a b"), u"\"a b\"");
  EXPECT_EQ(os::QuoteArgument(u""), u"\"\"");
  EXPECT_EQ(os::QuoteArgument(uR"(C:\dir\)", os::Quoting::kAlways), uR"("C:\dir\\")");
  EXPECT_EQ(os::QuoteArgument(uR"(say "hi")", os::Quoting::kAlways), uR"("say \"hi\"")");
}

TEST(QuoteProgramName, QuotesSpacesAndRefusesQuotes) {
  EXPECT_EQ(os::QuoteProgramName(u"/usr/bin/prog"), u"/usr/bin/prog");
  EXPECT_EQ(os::QuoteProgramName(u"/usr/bin/prog", os::Quoting::kAlways), u"\"/usr/bin/prog\"");
  EXPECT_EQ(os::QuoteProgramName(u"/opt/My Tools/lpcsp.exe"), u"\"/opt/My Tools/lpcsp.exe\"");
  EXPECT_EQ(os::QuoteProgramName(u""), u"\"\"");
  // The rules for the name have no escape for a quote, so such a name cannot be written and there
  // is no result.
  EXPECT_EQ(os::QuoteProgramName(u"/opt/a\"b/prog"), std::nullopt);

  // A quoted name with backslashes, '&', '%' and '$' comes back whole.
  const std::u16string name = uR"(/opt/A & B 100% $(x)\y\lpcsp.exe)";
  const auto quoted = os::QuoteProgramName(name);
  ASSERT_TRUE(quoted.has_value());
  const auto split = os::SplitCommandLine(*quoted + u" arg");
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0], name);
}

}  // namespace
