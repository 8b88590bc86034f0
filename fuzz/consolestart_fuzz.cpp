// The console-start handshake line, as bytes come from a peer in pieces of any size: the verdict
// and the number of bytes taken are those of a plain comparison of everything received with the
// line (whatever the pieces), a wrong byte decides at once, nothing is ever taken beyond what was
// asked for, and a decided line takes nothing more.
//
// Input: the first byte's low bit chooses the line ("started\n" or "go\n"); then pieces, each a
// length byte (0 to 15) and that many bytes.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "platform/os/process/console_start_line.h"

namespace {

using Verdict = os::ExpectedLine::Verdict;

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

struct Expected {
  Verdict verdict;
  std::size_t taken;
};

Expected Reference(std::string_view line, std::string_view received) {
  const std::size_t common = std::min(line.size(), received.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (line[i] != received[i]) {
      return {Verdict::kMismatched, i + 1};
    }
  }
  if (received.size() >= line.size()) {
    return {Verdict::kMatched, line.size()};
  }
  return {Verdict::kIncomplete, received.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view line = (data[0] & 1) != 0 ? "go\n" : "started\n";
  os::ExpectedLine expected(line);
  std::string received;
  std::size_t taken = 0;
  std::size_t at = 1;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(data[at] % 16, size - at - 1);
    const std::string_view piece = fuzzing::AsView(data + at + 1, length);
    at += 1 + length;
    const std::size_t wanted = expected.Wanted();
    const bool decided = expected.Result() != Verdict::kIncomplete;
    const std::size_t took = expected.Take(piece);
    Check(took <= wanted && took <= piece.size());
    Check(!decided || took == 0);
    taken += took;
    received.append(piece);
    const Expected reference = Reference(line, received);
    Check(expected.Result() == reference.verdict);
    Check(taken == reference.taken);
    Check(expected.Wanted() ==
          (reference.verdict == Verdict::kIncomplete ? line.size() - taken : 0));
  }
  return 0;
}
