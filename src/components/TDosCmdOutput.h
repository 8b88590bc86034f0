// Turning a child's output bytes into the command runner's events: one character event per raw
// byte, and one line event per finished line, the line decoded as a whole in the locale's charset
// (os/text/codepage.h) so that characters of more than one byte arrive intact.
//
// Pure: no threads, no handles. The reader thread assembles batches; the user-interface thread
// delivers them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/text/ustring.h"

// One run of output, ready to deliver: its raw bytes, and the lines they finish, in order. The
// first lines correspond one to one to the line feeds among the bytes; any line beyond those
// (the unfinished last line of a run's end) follows the last byte.
struct TDosOutputBatch {
  std::string bytes;
  std::vector<UnicodeString> lines;

  bool Empty() const { return bytes.empty() && lines.empty(); }
};

// Calls the sinks in the order of the stream: on_char(byte) for every byte, and after the on_char
// of a line feed on_line(line) for the line it ends; trailing lines after the last byte. Before
// every call go_on() is asked, and delivery stops when it answers false (an owner that has gone
// away). A sink that tests false (an empty std::function) is skipped. Returns false when it
// stopped early. A template, so that per-byte delivery costs no indirect call of its own.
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
  std::size_t line = 0;
  for (const char byte : batch.bytes) {
    if (!go_on()) {
      return false;
    }
    if (chars) {
      on_char(byte);
    }
    if (byte == '\n') {
      if (!go_on()) {
        return false;
      }
      if (lines && line < batch.lines.size()) {
        on_line(batch.lines[line]);
      }
      ++line;
    }
  }
  for (; line < batch.lines.size(); ++line) {
    if (!go_on()) {
      return false;
    }
    if (lines) {
      on_line(batch.lines[line]);
    }
  }
  return true;
}

// Cuts a byte stream into lines: a line feed ends a line and never belongs to it; one carriage
// return at the end of a line is removed, others stay. Not thread-safe; one per run.
class TDosLineAssembler {
 public:
  // Appends the run's bytes to `batch` and the lines they finish, decoded.
  void Feed(std::string_view bytes, TDosOutputBatch* batch);
  // At the end of the stream: an unfinished last line, if any bytes of one are left, is appended
  // to batch->lines (a lone carriage return gives an empty line).
  void Finish(TDosOutputBatch* batch);

  // The bytes of one line, without its line feed, as the line event's text.
  static UnicodeString DecodeLine(std::string_view raw);

 private:
  std::string pending_;  // bytes of the line not finished yet
};
