// Turning a child's output bytes into the command runner's events: one character event per raw
// byte, and one line event per finished line, the line decoded as a whole in the locale's charset
// (os/text/codepage.h) so that characters of more than one byte arrive intact.
//
// A line that never ends is not held without bound: once its text has reached
// kDosLineLimitBytes, the part so far, cut where the charset's decoder says a character ends, is
// handed over as a line of its own, and the line goes on from there.
//
// Pure: no threads, no handles. The reader thread assembles batches; the user-interface thread
// delivers them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/text/ustring.h"

// The most bytes of an unfinished line's text that the command runner holds: 4 MiB. Far longer
// than any line a console program writes for a reader, so no real line is cut; small enough that
// a child that never writes a line feed costs a few mebibytes (the held bytes, and the part's
// UTF-16 text while it is handed over), whatever it writes.
inline constexpr std::size_t kDosLineLimitBytes = std::size_t{4} << 20;

// One line event of a batch: its text, and how many of the batch's bytes come before it.
struct TDosOutputLine {
  std::size_t after;
  UnicodeString text;

  bool operator==(const TDosOutputLine&) const = default;
};

// One run of output, ready to deliver: its raw bytes, and the lines they finish, in order of
// `after`. A line ended by a line feed comes right after that line feed; the part of an overlong
// line comes before the first byte that did not fit; the unfinished last line of a run's end
// comes after the last byte.
struct TDosOutputBatch {
  std::string bytes;
  std::vector<TDosOutputLine> lines;

  bool Empty() const { return bytes.empty() && lines.empty(); }
};

// Calls the sinks in the order of the stream: on_char(byte) for every byte, and on_line(line) for
// each line at its place among them. Before every call go_on() is asked, and delivery stops when
// it answers false (an owner that has gone away). A sink that tests false (an empty
// std::function) is skipped. Returns false when it stopped early. A template, so that per-byte
// delivery costs no indirect call of its own.
template <class CharSink, class LineSink, class GoOn>
bool DeliverDosOutput(const TDosOutputBatch& batch, CharSink&& on_char, LineSink&& on_line,
                      GoOn&& go_on) {
  auto assigned = [](const auto& sink) {
    if constexpr (requires { static_cast<bool>(sink); }) {
      return static_cast<bool>(sink);
    } else {
      return true;
    }
  };
  const bool chars = assigned(on_char);
  const bool lines = assigned(on_line);
  const std::string& bytes = batch.bytes;
  std::size_t next = 0;
  auto chars_until = [&](std::size_t end) {
    for (; next < end; ++next) {
      if (!go_on()) {
        return false;
      }
      if (chars) {
        on_char(bytes[next]);
      }
    }
    return true;
  };
  for (const TDosOutputLine& line : batch.lines) {
    if (!chars_until(line.after < bytes.size() ? line.after : bytes.size()) || !go_on()) {
      return false;
    }
    if (lines) {
      on_line(line.text);
    }
  }
  return chars_until(bytes.size());
}

// Cuts a byte stream into lines: a line feed ends a line and never belongs to it; one carriage
// return at the end of a line is removed, others stay. A line whose text grows beyond the limit is
// handed over in parts (see the top of this file); a carriage return right at the limit waits
// for the next byte, so that a line of exactly the limit ended by CR LF stays whole. Not
// thread-safe; one per run.
class TDosLineAssembler {
 public:
  // limit: the most bytes of a line's text held; at least a few characters of any charset.
  explicit TDosLineAssembler(std::size_t limit = kDosLineLimitBytes);

  // Appends the run's bytes to `batch` and the lines they finish, decoded.
  void Feed(std::string_view bytes, TDosOutputBatch* batch);
  // At the end of the stream: an unfinished last line, if any bytes of one are left, is appended
  // to batch->lines (a lone carriage return gives an empty line).
  void Finish(TDosOutputBatch* batch);

  // The bytes of the unfinished line held now: at most the limit, plus a carriage return.
  std::size_t HeldBytes() const { return pending_.size(); }

  // The bytes of one line, without its line feed, as the line event's text.
  static UnicodeString DecodeLine(std::string_view raw);

 private:
  // Hands over the held part of an overlong line before the batch's byte `after`, up to the last
  // whole character within the limit; what begins a character not finished yet stays held.
  void CutHeldLine(std::size_t after, TDosOutputBatch* batch);

  std::size_t limit_;
  std::string pending_;  // bytes of the line not finished yet
};
