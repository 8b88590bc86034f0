/*
 * Assembles lines from chunks that may break anywhere, keeping the unfinished tail in pending_
 * between Feed calls. Bytes are decoded only once their line is complete, and Finish releases a
 * tail that no line feed ended.
 */
#include "components/TDosCmdOutput.h"

#include "platform/os/text/codepage.h"

UnicodeString TDosLineAssembler::DecodeLine(std::string_view raw) {
  // The whole line at once: a character of several bytes must never be cut apart.
  UnicodeString line = os::AnsiToUnicode(raw);
  if (!line.empty() && line.back() == u'\r') {
    line.pop_back();
  }
  return line;
}

// Feeding "ab\ncd" and then "e\n" yields the line "ab" from the first call and "cde" from the
// second.
void TDosLineAssembler::Feed(std::string_view bytes, TDosOutputBatch* batch) {
  batch->bytes.append(bytes);
  while (!bytes.empty()) {
    const auto feed = bytes.find('\n');
    if (feed == std::string_view::npos) {
      pending_.append(bytes);
      return;
    }
    if (pending_.empty()) {
      batch->lines.push_back(DecodeLine(bytes.substr(0, feed)));
    } else {
      pending_.append(bytes.substr(0, feed));
      batch->lines.push_back(DecodeLine(pending_));
      pending_.clear();
    }
    bytes.remove_prefix(feed + 1);
  }
}

void TDosLineAssembler::Finish(TDosOutputBatch* batch) {
  if (!pending_.empty()) {
    batch->lines.push_back(DecodeLine(pending_));
    pending_.clear();
  }
}
