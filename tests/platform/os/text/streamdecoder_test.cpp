// Text that arrives in pieces: each character comes out whole in the piece where its last byte
// arrives, whatever charset the locale has, and a bad byte costs one U+FFFD and nothing more.
#include "platform/os/text/streamdecoder.h"
#include "ScopedHooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace {

// Feeds each case's pieces to one decoder in order, then ends the stream. Bytes that could still
// become a character are held back, and bytes that no longer can are replaced at once.
TEST(AnsiStreamDecoder, CharactersComeOutWholeInThePieceThatCompletesThem) {
  struct Case {
    const char* what;
    const char* charset;
    std::vector<std::string> pieces;
    std::vector<std::u16string> decoded;  // one per piece
    std::u16string finished;              // what the end of the stream adds
  };
  // In the four-byte case F0, 9F and 98 each yield nothing, and the piece with 80 yields both
  // surrogates and the "!". E0 80 is not held because the byte after E0 must be at least A0;
  // likewise ED allows at most 9F and F4 at most 8F.
  const Case cases[] = {
      {"UTF-8 cut after the lead", "UTF-8", {"a\xE6", "\x97\xA5z"}, {u"a", u"\u65E5z"}, u""},
      {"UTF-8 cut before the last byte", "UTF-8", {"\xE6\x97", "\xA5"}, {u"", u"\u65E5"}, u""},
      {"four bytes one by one: the surrogate pair comes whole",
       "UTF-8",
       {"\xF0", "\x9F", "\x98", "\x80!"},
       {u"", u"", u"", u"\U0001F600!"},
       u""},
      {"a bad byte in the middle",
       "UTF-8",
       {"a\xFF"
        "b"},
       {u"a\uFFFDb"},
       u""},
      {"a lead whose next piece brings no continuation",
       "UTF-8",
       {"x\xE6", "A"},
       {u"x", u"\uFFFDA"},
       u""},
      {"an overlong start is not waited for", "UTF-8", {"\xE0\x80"}, {u"\uFFFD\uFFFD"}, u""},
      {"an encoded surrogate is not waited for", "UTF-8", {"\xED\xA0"}, {u"\uFFFD\uFFFD"}, u""},
      {"past U+10FFFF is not waited for", "UTF-8", {"\xF4\x90"}, {u"\uFFFD\uFFFD"}, u""},
      {"the stream ends inside a character", "UTF-8", {"ok\xE6\x97"}, {u"ok"}, u"\uFFFD\uFFFD"},
      {"EUC-JP split between and inside characters",
       "EUC-JP",
       {"\xC6", "\xFC\xCB", "\xDC"},
       {u"", u"\u65E5", u"\u672C"},
       u""},
      {"Shift_JIS whose second byte is a backslash",
       "SHIFT_JIS",
       {"\x95", "\x5C!"},
       {u"", u"\u8868!"},
       u""},
      {"GB18030 four bytes split in two",
       "GB18030",
       {"\x81\x30", "\x81\x30"},
       {u"", u"\u0080"},
       u""},
      {"EUC-JP with a byte that starts nothing",
       "EUC-JP",
       {"a\xFF"
        "b"},
       {u"a\uFFFDb"},
       u""},
      {"EUC-JP ends inside a character", "EUC-JP", {"\xC6"}, {u""}, u"\uFFFD"},
      {"a charset iconv does not know", "NO-SUCH-CHARSET", {"a\xC3\xA9"}, {u"a\uFFFD\uFFFD"}, u""},
  };
  for (const auto& c : cases) {
    os::AnsiStreamDecoder decoder{std::string(c.charset)};
    // The loop below indexes decoded by piece number, so a table row with unequal lists must stop
    // the test here.
    ASSERT_EQ(c.pieces.size(), c.decoded.size()) << c.what;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      // Compared as UTF-8 so that a failure prints readable text instead of UTF-16 code units.
      EXPECT_EQ(os::ToUtf8(decoder.Decode(c.pieces[i])), os::ToUtf8(c.decoded[i]))
          << c.what << ", piece " << i;
    }
    // Held bytes are given up one by one: after "ok" E6 97 the end adds two U+FFFD.
    EXPECT_EQ(os::ToUtf8(decoder.Finish()), os::ToUtf8(c.finished)) << c.what;
    // Finish must leave no held bytes behind, or they would come out ahead of this z.
    EXPECT_EQ(decoder.Decode("z"), u"z") << c.what << ": after the end it starts afresh";
  }
}

// The pointer lets the decoder be made inside the block and outlive the charset guard there.
TEST(AnsiStreamDecoder, TakesTheLocalesCharsetByDefault) {
  // The charset in force when the decoder is made, not when it decodes.
  std::unique_ptr<os::AnsiStreamDecoder> decoder;
  {
    testing_support::ScopedAnsiCharset charset("EUC-JP");
    decoder = std::make_unique<os::AnsiStreamDecoder>();
  }
  // C6 FC is one character in EUC-JP but malformed in UTF-8, so the result shows which charset the
  // decoder kept.
  EXPECT_EQ(decoder->Decode("\xC6\xFC"), u"\u65E5");
}

}  // namespace
