// The terminal's received text: line ends and UTF-8 carried across the pieces a line delivers,
// control bytes made visible.
#include "TerminalText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One stream cut into pieces, and the text that all the pieces together must show. The name
// becomes part of the test's name, so it must be unique and hold only characters that GoogleTest
// accepts there.
struct Case {
  const char* name;
  std::vector<std::string> pieces;
  QString shown;
};

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the case.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class TerminalTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalTextTest, ShowsThePiecesAsOneStream) {
  TerminalText text;
  QString shown;
  // One TerminalText takes all the pieces, so a CR or half a character at the end of one piece is
  // still remembered at the next.
  for (const std::string& piece : GetParam().pieces) {
    shown += text.Take(piece.data(), piece.size());
  }
  EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalTextTest,
    ::testing::Values(
        Case{"CrLfIsOneLineEnd", {"Synchronized\r\n"}, QStringLiteral("Synchronized\n")},
        Case{"CrAndLfInTwoPiecesAreStillOne", {"OK\r", "\nnext"}, QStringLiteral("OK\nnext")},
        Case{"LoneCrEndsALine", {"a\rb"}, QStringLiteral("a\nb")},
        Case{"LoneLfEndsALine", {"a\nb"}, QStringLiteral("a\nb")},
        Case{"LfCrIsTwoLineEnds", {"a\n\rb"}, QStringLiteral("a\n\nb")},
        Case{"TwoCrsAreTwoLineEnds", {"a\r\r\nb"}, QStringLiteral("a\n\nb")},
        Case{"ControlBytesShowAsPictures",
             {std::string("\x00\x07\x1b\x7f", 4)},
             QString::fromUtf16(u"\u2400\u2407\u241b\u2421")},
        Case{"TabStaysATab", {"a\tb"}, QStringLiteral("a\tb")},
        Case{"ACharacterSplitAcrossPiecesArrivesWhole",
             {"\xe6", "\x97", "\xa5"},
             QString::fromUtf16(u"\u65e5")},
        // Every byte of a character broken across two pieces shows, and the byte that broke
        // it too.
        Case{"ABrokenCharacterCutAcrossPiecesLosesNoByte",
             {"\xe6\x97", "AZ"},
             QString::fromUtf16(u"\ufffd\ufffdAZ")},
        Case{"ACharacterBrokenInItsThirdPieceLosesNoByte",
             {"\xf0\x9f", "\x98", "\xff!"},
             QString::fromUtf16(u"\ufffd\ufffd\ufffd\ufffd!")},
        // A serial line carries no file: EF BB BF is the character U+FEFF, at the start of the
        // stream or of a piece as anywhere else.
        Case{"AByteOrderMarkIsACharacterWhereverItComes",
             {"\xef\xbb\xbf"
              "A",
              "\xef\xbb\xbf"
              "B"},
             QStringView(u"\ufeffA\ufeffB").toString()},  // (fromUtf16 would drop the first)
        Case{"ABrokenByteShowsAsReplacement",
             {"a\xff"
              "b"},
             QString::fromUtf16(u"a\ufffdb")},
        Case{"NothingGivesNothing", {"", ""}, QString()}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(TerminalText, ResetForgetsAHalfCharacterAndAPendingCr) {
  TerminalText text;
  // This leaves both kinds of state behind at once: a CR that could swallow a following LF, and
  // the first byte of a three-byte character.
  EXPECT_EQ(text.Take("x\r\xe6", 3), QStringLiteral("x\n"));
  text.Reset();
  // After the reset a LF is a line end of its own and the lone continuation bytes are no
  // character.
  EXPECT_EQ(text.Take("\n", 1), QStringLiteral("\n"));
  EXPECT_EQ(text.Take("A", 1), QStringLiteral("A"));
}

}  // namespace
