// Decoding PARMRK marks and the rules for received bytes, piece by piece as reads cut the stream.
#include "platform/os/serial/linemarks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using os::LineMarkDecoder;
using os::ReceiveRules;

// Feeds byte streams to a LineMarkDecoder in the pieces that successive reads would hand over, and
// checks the decoded bytes along with the summed counts of breaks and error bytes. The table cases
// all run through one parameterised test, each with its own rules, pieces and expected results.
// The decoder carries a partial mark from one call to the next, so the pieces of a stream go to
// the same decoder in order. A separate test cuts a mark on purpose and drops it with Reset.
constexpr ReceiveRules kMarks{true, false, false, '\0'};
constexpr ReceiveRules kMarksNoNul{true, true, false, '\0'};
constexpr ReceiveRules kMarksReplace{true, false, true, '?'};
// The replacement is itself a NUL while NULs are dropped. In "\0\xff\0x" the first NUL goes, but
// the one standing for the bad x stays.
constexpr ReceiveRules kMarksReplaceByNulNoNul{true, true, true, '\0'};
constexpr ReceiveRules kPlain{false, false, false, '\0'};
constexpr ReceiveRules kPlainNoNul{false, true, false, '\0'};

struct DecodeCase {
  const char* name;
  ReceiveRules rules;
  std::vector<std::string> pieces;  // what successive reads handed over
  std::string data;                 // what reaches the input queue
  int breaks;
  int error_bytes;
};

class LineMarkDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LineMarkDecoderTest, DecodesTheStream) {
  const DecodeCase& c = GetParam();
  LineMarkDecoder decoder;
  std::string data;
  int breaks = 0;
  int error_bytes = 0;
  for (const std::string& piece : c.pieces) {
    const os::ReceivedMarks marks = decoder.Decode(piece, c.rules, &data);
    breaks += marks.breaks;
    error_bytes += marks.error_bytes;
  }
  EXPECT_EQ(data, c.data);
  EXPECT_EQ(breaks, c.breaks);
  EXPECT_EQ(error_bytes, c.error_bytes);
  // Each stream in the table ends on a whole mark, so a decoder that still holds a part here has
  // misread where a mark ends.
  EXPECT_FALSE(decoder.Cut());
}

using namespace std::string_literals;

// The s suffix keeps embedded NULs in the strings. Literals are split after \xff where a hex digit
// such as b follows, because the escape would otherwise take it in.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineMarkDecoderTest,
    ::testing::Values(
        DecodeCase{"PlainBytesPass", kMarks, {"abc"s}, "abc"s, 0, 0},
        DecodeCase{"ADoubledMarkIsOneFF",
                   kMarks,
                   {"a\xff\xff"
                    "b"s},
                   "a\xff"
                   "b"s,
                   0,
                   0},
        DecodeCase{"AnFFCutBetweenReads",
                   kMarks,
                   {"a\xff"s,
                    "\xff"
                    "b"s},
                   "a\xff"
                   "b"s,
                   0,
                   0},
        DecodeCase{"ABreakIsTheNulByteReceivedWithIt",
                   kMarks,
                   {"a\xff\0\0"
                    "b"s},
                   "a\0b"s,
                   1,
                   0},
        DecodeCase{"ABreakCutTwice", kMarks, {"\xff"s, "\0"s, "\0"s}, "\0"s, 1, 0},
        DecodeCase{"ABreaksNulDroppedWithNuls", kMarksNoNul, {"a\xff\0\0b"s}, "ab"s, 1, 0},
        DecodeCase{"ABadByteAsReceived", kMarks, {"\xff\0x"s}, "x"s, 0, 1},
        DecodeCase{"ABadByteReplaced",
                   kMarksReplace,
                   {"a\xff\0x"
                    "b"s},
                   "a?b"s,
                   0,
                   1},
        DecodeCase{"ABadFFReplaced", kMarksReplace, {"\xff\0"s, "\xff"s}, "?"s, 0, 1},
        DecodeCase{"NulsDropped", kMarksNoNul, {"\0a\0\0b\0"s}, "ab"s, 0, 0},
        DecodeCase{"AReplacementByNulStays", kMarksReplaceByNulNoNul, {"\0\xff\0x"s}, "\0"s, 0, 1},
        DecodeCase{"NulsKeptUnlessAsked", kMarks, {"\0a\0"s}, "\0a\0"s, 0, 0},
        DecodeCase{"WithoutMarksFFIsData", kPlain, {"\xff\0\0"s}, "\xff\0\0"s, 0, 0},
        DecodeCase{"WithoutMarksNulsDropped",
                   kPlainNoNul,
                   {"\xff\0a"s},
                   "\xff"
                   "a"s,
                   0,
                   0}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(LineMarkDecoder, APurgeForgetsACutMark) {
  LineMarkDecoder decoder;
  std::string data;
  decoder.Decode("a\xff", kMarks, &data);
  EXPECT_TRUE(decoder.Cut());
  decoder.Reset();
  // Had the 0xFF survived the Reset, this NUL and b would complete a bad-byte mark and the data
  // would be "ab". The explicit length keeps the leading NUL.
  decoder.Decode(std::string("\0b", 2), kMarks, &data);
  EXPECT_EQ(data, std::string("a\0b", 3));
}

}  // namespace
