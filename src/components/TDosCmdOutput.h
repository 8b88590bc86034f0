// Turning a child's output bytes into the command runner's events: one character event per raw
// byte, and one line event per finished line, the line decoded as a whole in the locale's charset
// (os/text/codepage.h) so that characters of more than one byte arrive intact.
//
// Pure: no threads, no handles. The reader thread assembles batches; the user-interface thread
// delivers them.
#pragma once

#include <functional>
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

// Calls the sinks in the order of the stream: OnChar for every byte, and after the OnChar of a
// line feed the OnLine of the line it ends; trailing lines after the last byte. Before every call
// GoOn is asked and delivery stops when it answers false (an owner that has gone away). Returns
// false when it stopped early.
struct TDosOutputSinks {
  std::function<void(char)> OnChar;
  std::function<void(const UnicodeString&)> OnLine;
  std::function<bool()> GoOn;
};
bool DeliverDosOutput(const TDosOutputBatch& batch, const TDosOutputSinks& sinks);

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
