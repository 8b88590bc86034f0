#include "components/TDosCmdOutput.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OutputEvents.h"
#include "platform/os/text/codepage.h"

namespace {

using output_events::CharEvent;
using output_events::Events;
using output_events::LineEvent;

Events Expect(std::string_view bytes, const std::vector<std::string>& lines_utf8) {
  return output_events::ExpectedEvents(bytes, lines_utf8);
}

// The predicate is constantly true here, so delivery has to report that it reached the end of the
// batch.
void Collect(const TDosOutputBatch& batch, Events* events) {
  EXPECT_TRUE(DeliverDosOutput(
      batch, [&](char b) { events->push_back(CharEvent(b)); },
      [&](const UnicodeString& line) { events->push_back(LineEvent(line)); }, [] { return true; }));
}

// Feeds the stream in the given pieces, delivering each run as the reader would, then finishes.
// Between runs the assembler never holds more than the limit and a carriage return.
Events FeedInPieces(const std::vector<std::string_view>& pieces,
                    std::size_t limit = kDosLineLimitBytes) {
  TDosLineAssembler assembler(limit);
  Events events;
  for (std::string_view piece : pieces) {
    TDosOutputBatch batch;
    assembler.Feed(piece, &batch);
    EXPECT_LE(assembler.HeldBytes(), limit + 1);
    Collect(batch, &events);
  }
  TDosOutputBatch last;
  assembler.Finish(&last);
  EXPECT_TRUE(last.bytes.empty());
  Collect(last, &events);
  return events;
}

// Sets the ANSI charset for one scope. The destructor clears the override instead of restoring an
// earlier one, so scopes must not be nested; copying is deleted because a copy's end would clear
// it too early.
class ScopedCharset {
 public:
  explicit ScopedCharset(const char* charset) { os::SetAnsiCharsetForTesting(charset); }
  ~ScopedCharset() { os::SetAnsiCharsetForTesting(std::nullopt); }
  ScopedCharset(const ScopedCharset&) = delete;
  ScopedCharset& operator=(const ScopedCharset&) = delete;
};

struct StreamCase {
  const char* what;
  const char* charset;
  // A std::string, not a C string, so that a zero byte can stand inside the stream when the length
  // is given.
  std::string bytes;
  std::vector<std::string> lines;  // UTF-8
};

const StreamCase kStreams[] = {
    {"CR LF ends lines", "UTF-8", "a\r\nb\r\n", {"a", "b"}},
    {"a last line without line feed comes at the end", "UTF-8", "a\nb", {"a", "b"}},
    {"two leading line feeds", "UTF-8", "\n\n", {"", ""}},
    {"an empty line after a line", "UTF-8", "a\n\n", {"a", ""}},
    {"a carriage return before the end", "UTF-8", "x\r", {"x"}},
    {"a carriage return inside a line stays", "UTF-8", "a\rb\n", {"a\rb"}},
    {"only one carriage return is removed", "UTF-8", "a\r\r\n", {"a\r"}},
    {"a lone carriage return is an empty last line", "UTF-8", "\r", {""}},
    {"nothing at all", "UTF-8", "", {}},
    {"a zero byte stays in its line", "UTF-8", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    {"code page 1252", "CP1252", "\xE9\n", {"\xC3\xA9"}},
    {"UTF-8 characters of several bytes",
     "UTF-8",
     "\xE6\x97\xA5\xE6\x9C\xAC\n",
     {"\xE6\x97\xA5\xE6\x9C\xAC"}},
    {"Shift-JIS with a trail byte that is ASCII",
     "CP932",
     "\x93\xFA\x96\x7B\r\n",
     {"\xE6\x97\xA5\xE6\x9C\xAC"}},
    {"undecodable bytes become replacement characters",
     "UTF-8",
     "\xFF"
     "a\n",
     {"\xEF\xBF\xBD"
      "a"}},
};

// The stream fed in one run, byte by byte, and in two runs cut at every place must give the same
// events.
void ExpectTheSameHoweverTheRunsFall(const char* what, std::string_view bytes,
                                     const Events& expected,
                                     std::size_t limit = kDosLineLimitBytes) {
  EXPECT_EQ(FeedInPieces({bytes}, limit), expected) << what << ": in one run";

  std::vector<std::string_view> single;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    single.push_back(bytes.substr(i, 1));
  }
  EXPECT_EQ(FeedInPieces(single, limit), expected) << what << ": byte by byte";

  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    EXPECT_EQ(FeedInPieces({bytes.substr(0, cut), bytes.substr(cut)}, limit), expected)
        << what << ": runs cut at " << cut;
  }
}

TEST(TDosCmdOutputTest, StreamsGiveTheirEventsHoweverTheyAreCut) {
  for (const StreamCase& c : kStreams) {
    ScopedCharset charset(c.charset);
    ExpectTheSameHoweverTheRunsFall(c.what, c.bytes, Expect(c.bytes, c.lines));
  }
}

// A line longer than the limit: the stream is written as the spans between the places where a
// part of the line is handed over, so each span but the last ends where a part comes (before the
// next span's first character event).
struct OverlongCase {
  const char* what;
  const char* charset;
  std::vector<std::string> spans;
  std::vector<std::string> lines;  // every line event in order, parts included (UTF-8)
};

constexpr std::size_t kSmallLimit = 8;

const OverlongCase kOverlong[] = {
    {"a line of exactly the limit stays whole", "UTF-8", {"abcdefgh\n"}, {"abcdefgh"}},
    {"one byte more gives a part and the rest", "UTF-8", {"abcdefgh", "i\n"}, {"abcdefgh", "i"}},
    {"a line of the limit ended by CR LF stays whole", "UTF-8", {"abcdefgh\r\n"}, {"abcdefgh"}},
    {"a line of the limit ended by CR at the end stays whole",
     "UTF-8",
     {"abcdefgh\r"},
     {"abcdefgh"}},
    {"a carriage return after the limit that ends nothing belongs to the rest",
     "UTF-8",
     {"abcdefgh\r", "x\n"},
     {"abcdefgh", "\rx"}},
    {"a line that never ends comes in parts and its rest at the end",
     "UTF-8",
     {"abcdefgh", "ijklmnop", "qr"},
     {"abcdefgh", "ijklmnop", "qr"}},
    {"UTF-8: a character of three bytes across the limit goes whole to the rest",
     "UTF-8",
     {"abcdef\xE6\x97", "\xA5gh\n"},
     {"abcdef", "\xE6\x97\xA5gh"}},
    {"UTF-8: a lead byte of four at the limit",
     "UTF-8",
     {"abcdefg\xF0", "\x9F\x98\x80\n"},
     {"abcdefg", "\xF0\x9F\x98\x80"}},
    {"UTF-8: a character that ends at the limit stays in the part",
     "UTF-8",
     {"abcde\xE6\x97\xA5", "x\n"},
     {"abcde\xE6\x97\xA5", "x"}},
    {"UTF-8: an undecodable byte counts as a character of its own",
     "UTF-8",
     {"abc\xFF"
      "defg",
      "h\n"},
     {"abc\xEF\xBF\xBD"
      "defg",
      "h"}},
    {"Shift_JIS: a lead byte at the limit after characters whose trail bytes look like ASCII",
     "CP932",
     {"abc\x93\xFA\x96\x7B\x93", "\xFA\n"},
     {"abc\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5"}},
    // The same byte closes both helds; only a decode from the line's start tells whether it ends
    // a character or begins one.
    {"Shift_JIS: lead bytes that are also trail bytes, even count",
     "CP932",
     {"\x93\x93\x93\x93\x93\x93\x93\x93", "\x93\x93\n"},
     {"\xE6\xB6\x9B\xE6\xB6\x9B\xE6\xB6\x9B\xE6\xB6\x9B", "\xE6\xB6\x9B"}},
    {"Shift_JIS: lead bytes that are also trail bytes, odd count",
     "CP932",
     {"a\x93\x93\x93\x93\x93\x93\x93", "\x93\n"},
     {"a\xE6\xB6\x9B\xE6\xB6\x9B\xE6\xB6\x9B", "\xE6\xB6\x9B"}},
    {"GB18030: a character of four bytes across the limit",
     "GB18030",
     {"abcde\x81\x30\x81", "\x30\n"},
     {"abcde", "\xC2\x80"}},
    {"EUC-JP: a character of three bytes (SS3) across the limit",
     "EUC-JP",
     {"abcdef\x8F\xB0", "\xA1\n"},
     {"abcdef", "\xE4\xB8\x82"}},
    {"code page 1252: every byte is a character",
     "CP1252",
     {"abcdefg\xE9", "\xE9\n"},
     {"abcdefg\xC3\xA9", "\xC3\xA9"}},
};

// The events of the spans: every byte's character event, a line after each line feed, a part at
// the end of each span but the last, and the lines left over at the end.
Events ExpectSpans(const std::vector<std::string>& spans, const std::vector<std::string>& lines) {
  Events out;
  std::size_t line = 0;
  for (std::size_t s = 0; s < spans.size(); ++s) {
    for (char b : spans[s]) {
      out.push_back(CharEvent(b));
      if (b == '\n') {
        out.push_back("l:" + lines.at(line++));
      }
    }
    if (s + 1 < spans.size()) {
      out.push_back("l:" + lines.at(line++));
    }
  }
  for (; line < lines.size(); ++line) {
    out.push_back("l:" + lines[line]);
  }
  return out;
}

TEST(TDosCmdOutputTest, AnOverlongLineComesInPartsCutBetweenCharacters) {
  for (const OverlongCase& c : kOverlong) {
    ScopedCharset charset(c.charset);
    std::string bytes;
    for (const std::string& span : c.spans) {
      bytes += span;
    }
    ExpectTheSameHoweverTheRunsFall(c.what, bytes, ExpectSpans(c.spans, c.lines), kSmallLimit);
  }
}

TEST(TDosCmdOutputTest, TheHeldPartOfALineStaysWithinTheLimitAndShrinksAfterACut) {
  ScopedCharset charset("UTF-8");
  TDosLineAssembler assembler(kSmallLimit);
  TDosOutputBatch batch;
  assembler.Feed("abcdefg\xE6", &batch);
  EXPECT_EQ(assembler.HeldBytes(), 8u);
  EXPECT_TRUE(batch.lines.empty());
  assembler.Feed("\x97", &batch);
  EXPECT_EQ(assembler.HeldBytes(), 2u) << "the begun character and the byte that did not fit";
  EXPECT_EQ(batch.lines, (std::vector<TDosOutputLine>{{8, u"abcdefg"}}));
  assembler.Feed("\xA5\n", &batch);
  EXPECT_EQ(assembler.HeldBytes(), 0u);
  EXPECT_EQ(batch.lines.back(), (TDosOutputLine{11, u"\u65E5"}));
}

TEST(TDosCmdOutputTest, TheRunnersLimitIsFourMebibytes) {
  ScopedCharset charset("UTF-8");
  EXPECT_EQ(kDosLineLimitBytes, std::size_t{4} << 20);
  TDosLineAssembler assembler;
  TDosOutputBatch batch;
  const std::string full(kDosLineLimitBytes, 'x');
  assembler.Feed(full, &batch);
  EXPECT_EQ(assembler.HeldBytes(), kDosLineLimitBytes);
  EXPECT_TRUE(batch.lines.empty());
  assembler.Feed("y", &batch);
  EXPECT_EQ(assembler.HeldBytes(), 1u);
  ASSERT_EQ(batch.lines.size(), 1u);
  EXPECT_EQ(batch.lines[0].after, kDosLineLimitBytes);
  EXPECT_TRUE(batch.lines[0].text == UnicodeString(kDosLineLimitBytes, u'x'));
}

TEST(TDosCmdOutputTest, CharacterEventsCarryTheRawBytesWhateverTheCharset) {
  ScopedCharset charset("CP932");
  TDosLineAssembler assembler;
  TDosOutputBatch batch;
  assembler.Feed("\x93\xFA\n", &batch);
  EXPECT_EQ(batch.bytes, "\x93\xFA\n");
  EXPECT_EQ(batch.lines, (std::vector<TDosOutputLine>{{3, u"\u65E5"}}));
}

TEST(TDosCmdOutputTest, DeliveryStopsAtOnceWhenItMayNotGoOn) {
  ScopedCharset charset("UTF-8");
  TDosLineAssembler assembler;
  TDosOutputBatch batch;
  assembler.Feed("ab\ncd", &batch);
  assembler.Finish(&batch);
  const Events all = Expect("ab\ncd", {"ab", "cd"});
  // "ab\ncd" gives seven events: three characters, the line "ab", two characters, the line "cd".
  // With 4 allowed, delivery ends right after "ab".
  for (std::size_t allowed = 0; allowed <= all.size(); ++allowed) {
    Events events;
    const bool whole = DeliverDosOutput(
        batch, [&](char b) { events.push_back(CharEvent(b)); },
        [&](const UnicodeString& line) { events.push_back(LineEvent(line)); },
        [&] { return events.size() < allowed; });
    // With all seven allowed the predicate would be false after the last event, yet the result
    // must be true: it is asked before an event, not after the final one.
    EXPECT_EQ(whole, allowed == all.size());
    EXPECT_EQ(events, Events(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(allowed)));
  }
}

TEST(TDosCmdOutputTest, UnassignedSinksAreSkipped) {
  const TDosOutputBatch batch{"a\nb\n", {{2, u"a"}, {4, u"b"}}};
  const auto always = [] { return true; };
  std::vector<UnicodeString> lines;
  EXPECT_TRUE(DeliverDosOutput(
      batch, std::function<void(char)>(), [&](const UnicodeString& l) { lines.push_back(l); },
      always));
  EXPECT_EQ(lines, (std::vector<UnicodeString>{u"a", u"b"}));
  std::string bytes;
  EXPECT_TRUE(DeliverDosOutput(
      batch, [&](char b) { bytes += b; }, std::function<void(const UnicodeString&)>(), always));
  EXPECT_EQ(bytes, "a\nb\n");
}

}  // namespace
