/*
 * Compares incoming bytes with the expected line, keeping its position between calls so that the
 * line may arrive in pieces.
 */
#include "platform/os/process/console_start_line.h"

namespace os {

std::size_t ExpectedLine::Take(std::string_view received) {
  std::size_t taken = 0;
  while (verdict_ == Verdict::kIncomplete && taken < received.size()) {
    if (received[taken++] != line_[got_]) {
      verdict_ = Verdict::kMismatched;
    } else if (++got_ == line_.size()) {
      verdict_ = Verdict::kMatched;
    }
  }
  return taken;
}

}  // namespace os
