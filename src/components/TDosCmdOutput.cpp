#include "components/TDosCmdOutput.h"

#include <algorithm>
#include <cassert>

#include "platform/os/text/codepage.h"

TDosLineAssembler::TDosLineAssembler(std::size_t limit) : limit_(limit) {
  assert(limit >= 8 && "the limit must hold several characters of any charset");
}

UnicodeString TDosLineAssembler::DecodeLine(std::string_view raw) {
  // The whole line at once: a character of several bytes must never be cut apart.
  UnicodeString line = os::AnsiToUnicode(raw);
  if (!line.empty() && line.back() == u'\r') {
    line.pop_back();
  }
  return line;
}

void TDosLineAssembler::CutHeldLine(std::size_t after, TDosOutputBatch* batch) {
  const std::string_view held(pending_.data(), std::min(pending_.size(), limit_));
  std::size_t cut = held.size() - os::AnsiUnfinishedCharacterBytes(held);
  if (cut == 0) {
    cut = held.size();  // no character ends within the limit: the limit still holds
  }
  // A byte follows that is no line feed, so a carriage return at the end of the part is one
  // inside the line and stays.
  batch->lines.push_back({after, os::AnsiToUnicode(held.substr(0, cut))});
  pending_.erase(0, cut);
}

void TDosLineAssembler::Feed(std::string_view bytes, TDosOutputBatch* batch) {
  const std::size_t base = batch->bytes.size();
  batch->bytes.append(bytes);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t feed = bytes.find('\n', pos);
    const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed;
    if (feed != std::string_view::npos && pending_.empty() && end - pos <= limit_) {
      // A whole line within this run: decoded where it lies.
      batch->lines.push_back({base + feed + 1, DecodeLine(bytes.substr(pos, end - pos))});
      pos = feed + 1;
      continue;
    }
    while (pos < end) {
      if (pending_.size() >= limit_) {
        if (pending_.size() == limit_ && bytes[pos] == '\r') {
          pending_.push_back('\r');  // may be the line's end: the next byte tells
          ++pos;
          continue;
        }
        CutHeldLine(base + pos, batch);
      }
      const std::size_t take = std::min(end - pos, limit_ - pending_.size());
      pending_.append(bytes.substr(pos, take));
      pos += take;
    }
    if (feed == std::string_view::npos) {
      return;
    }
    batch->lines.push_back({base + feed + 1, DecodeLine(pending_)});
    pending_.clear();
    pos = feed + 1;
  }
}

void TDosLineAssembler::Finish(TDosOutputBatch* batch) {
  if (!pending_.empty()) {
    batch->lines.push_back({batch->bytes.size(), DecodeLine(pending_)});
    pending_.clear();
  }
}
