// The console runner's output: bytes that arrive in runs of any size give the same events as the
// same bytes one at a time; every byte is handed on; a line feed ends a line (one carriage return
// before it goes, an unfinished last line comes at the end); and a line whose text grows beyond
// the limit comes in parts, each handed over when a byte beyond the limit comes, cut where a
// character ends, so that the parts of a line that decodes cleanly join to the line decoded whole.
// The held bytes never exceed the limit and one carriage return.
//
// Input: the first byte chooses the charset (UTF-8, EUC-JP, GB18030) and seeds the run sizes; the
// second chooses the line limit (8 to 71 bytes); the rest is the stream.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "components/TDosCmdOutput.h"
#include "platform/os/text/codepage.h"

namespace {

// The longest character the charsets' decoders know: iconv's UTF-8 decoder still reads the old
// forms of up to six bytes. A part leaves at most one less behind, a character begun.
constexpr std::size_t kLongestCharacter = 6;

void Check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

std::vector<UnicodeString> ReferenceLines(std::string_view stream) {
  std::vector<UnicodeString> lines;
  std::size_t start = 0;
  while (start < stream.size()) {
    const std::size_t end = stream.find('\n', start);
    std::string_view line =
        stream.substr(start, (end == std::string_view::npos ? stream.size() : end) - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(os::AnsiToUnicode(line));
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return lines;
}

// What delivery handed on, in order: "c" + byte, or "l" + the line as UTF-8.
struct Delivered {
  std::vector<std::string> events;
  std::string bytes;
  // The lines with their parts joined, and whether each had parts.
  std::vector<UnicodeString> lines;
  std::vector<bool> had_parts;
  UnicodeString open;  // the parts of the line that goes on
  bool open_has_parts = false;
  bool after_feed = false;  // the last event was the character event of a line feed

  void Take(const TDosOutputBatch& batch, bool at_end) {
    std::size_t delivered_bytes = 0;
    Check(DeliverDosOutput(
        batch,
        [&](char byte) {
          events.push_back(std::string("c") + byte);
          bytes.push_back(byte);
          ++delivered_bytes;
          after_feed = byte == '\n';
        },
        [&](const UnicodeString& line) {
          events.push_back("l" + os::ToUtf8(line));
          open += line;
          const bool last = at_end && delivered_bytes == batch.bytes.size();
          if (after_feed || last) {
            lines.push_back(open);
            had_parts.push_back(open_has_parts);
            open.clear();
            open_has_parts = false;
          } else {
            Check(!line.empty());  // a part holds at least one character
            open_has_parts = true;
          }
          after_feed = false;
        },
        [] { return true; }));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  os::SetAnsiCharsetForTesting(fuzzing::CharsetChosenBy(data[0]));
  const std::size_t limit = 8 + data[1] % 64;
  const std::string_view stream = fuzzing::AsView(data + 2, size - 2);

  // In runs of 1 to 17 bytes.
  TDosLineAssembler in_runs(limit);
  Delivered runs;
  unsigned seed = data[0];
  for (std::size_t pos = 0; pos < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t run = 1 + (seed >> 16) % 17;
    TDosOutputBatch batch;
    in_runs.Feed(stream.substr(pos, run), &batch);
    Check(batch.bytes == stream.substr(pos, run));
    Check(in_runs.HeldBytes() <= limit + 1);
    runs.Take(batch, false);
    pos += run;
  }
  TDosOutputBatch last;
  in_runs.Finish(&last);
  Check(last.bytes.empty() && last.lines.size() <= 1);
  runs.Take(last, true);
  Check(runs.open.empty());

  // One byte at a time, the held count followed byte by byte.
  TDosLineAssembler by_byte(limit);
  Delivered single;
  for (const char byte : stream) {
    const std::size_t held = by_byte.HeldBytes();
    TDosOutputBatch batch;
    by_byte.Feed(std::string_view(&byte, 1), &batch);
    const std::size_t now = by_byte.HeldBytes();
    if (byte == '\n') {
      Check(now == 0 && batch.lines.size() == 1 && batch.lines[0].after == 1);
    } else if (held < limit || (held == limit && byte == '\r')) {
      Check(now == held + 1 && batch.lines.empty());  // no part before the limit is passed
    } else {
      // A part, before this byte; what stays is the begun character, a held carriage return and
      // this byte.
      Check(batch.lines.size() == 1 && batch.lines[0].after == 0);
      Check(now >= 1 && now <= kLongestCharacter + (held > limit ? 1 : 0));
    }
    single.Take(batch, false);
  }
  TDosOutputBatch end;
  by_byte.Finish(&end);
  single.Take(end, true);

  Check(runs.events == single.events);
  Check(runs.bytes == stream);
  const std::vector<UnicodeString> reference = ReferenceLines(stream);
  Check(runs.lines.size() == reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // A line without parts is the line decoded whole. One in parts joins to it when it decodes
    // cleanly: a part never splits a character.
    const bool clean = reference[i].find(u'\uFFFD') == UnicodeString::npos;
    if (!runs.had_parts[i] || clean) {
      Check(runs.lines[i] == reference[i]);
    }
  }
  return 0;
}
