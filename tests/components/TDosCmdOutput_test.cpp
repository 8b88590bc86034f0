/*
 * Checks how raw output bytes become character and line events, in two stages: an assembler fed
 * with runs of bytes fills batches, and DeliverDosOutput plays a batch into two sinks while a
 * predicate lets it go on. Both stages are compared as text events against a sequence computed
 * from the bytes and the expected lines. A table of streams is replayed under different cuts,
 * since where a read happens to end must not show in the events. The charset is process-wide
 * state, so the tests that decode set it for their own scope.
 */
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
Events FeedInPieces(const std::vector<std::string_view>& pieces) {
  // One assembler serves all pieces, because an unfinished line or a split character has to carry
  // over from one Feed to the next; the batch is new for each piece, so nothing is delivered
  // twice.
  TDosLineAssembler assembler;
  Events events;
  for (std::string_view piece : pieces) {
    TDosOutputBatch batch;
    assembler.Feed(piece, &batch);
    Collect(batch, &events);
  }
  TDosOutputBatch last;
  assembler.Finish(&last);
  // Feed has already passed on each byte, so finishing may add only a leftover line.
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

TEST(TDosCmdOutputTest, StreamsGiveTheirEventsHoweverTheyAreCut) {
  for (const StreamCase& c : kStreams) {
    ScopedCharset charset(c.charset);
    const Events expected = Expect(c.bytes, c.lines);
    EXPECT_EQ(FeedInPieces({c.bytes}), expected) << c.what << ": in one run";

    std::vector<std::string_view> single;
    // An empty stream leaves no pieces, so only Finish runs and no events may come.
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      single.push_back(std::string_view(c.bytes).substr(i, 1));
    }
    EXPECT_EQ(FeedInPieces(single), expected) << c.what << ": byte by byte";

    // Both ends are included, so an empty piece comes first or last. For "a\r\nb\r\n" the cut at 2
    // parts the carriage return from its line feed.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      const std::string_view all(c.bytes);
      EXPECT_EQ(FeedInPieces({all.substr(0, cut), all.substr(cut)}), expected)
          << c.what << ": cut at " << cut;
    }
  }
}

TEST(TDosCmdOutputTest, CharacterEventsCarryTheRawBytesWhateverTheCharset) {
  ScopedCharset charset("CP932");
  TDosLineAssembler assembler;
  TDosOutputBatch batch;
  assembler.Feed("\x93\xFA\n", &batch);
  EXPECT_EQ(batch.bytes, "\x93\xFA\n");
  ASSERT_EQ(batch.lines.size(), 1u);
  EXPECT_EQ(batch.lines[0], u"\u65E5");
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

// Calling an empty std::function throws, so delivery has to test each sink first and still serve
// the other one in full.
TEST(TDosCmdOutputTest, UnassignedSinksAreSkipped) {
  const TDosOutputBatch batch{"a\nb\n", {u"a", u"b"}};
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
