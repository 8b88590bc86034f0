// One line of the console-start handshake, judged as its bytes come in from the other side: the
// bytes must be the expected line exactly. A wrong byte decides at once (the other side is no
// partner of ours, and waiting on would only wait out the time-out), and nothing past the line is
// ever asked for, so bytes that follow it stay unread for whoever reads next.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

class ExpectedLine {
 public:
  enum class Verdict {
    kIncomplete,  // all bytes so far agree, and some are still missing
    kMatched,     // the whole line has come
    kMismatched,  // a byte differs from the line
  };

  explicit ExpectedLine(std::string_view line) : line_(line) {}

  // How many bytes the next read may ask for: those still missing; 0 once decided.
  std::size_t Wanted() const { return verdict_ == Verdict::kIncomplete ? line_.size() - got_ : 0; }

  // Takes bytes that came in. Looks at no more than Wanted() of them, and at none past a wrong
  // one; returns how many it took.
  std::size_t Take(std::string_view received);

  Verdict Result() const { return verdict_; }

 private:
  std::string line_;
  std::size_t got_ = 0;  // bytes that agree so far
  Verdict verdict_ = line_.empty() ? Verdict::kMatched : Verdict::kIncomplete;
};

}  // namespace os
