// The console runner's output: bytes that arrive in runs of any size are cut into lines exactly as
// a plain split of the whole stream cuts them (a line feed ends a line, one carriage return before
// it goes, an unfinished last line comes at the end), and delivery hands on every byte, each line
// after its line feed.
//
// Input: the first byte chooses the charset (UTF-8, EUC-JP, GB18030) and seeds the run sizes; the
// rest is the stream.
#include <algorithm>
#include <cstdlib>

#include "FuzzInput.h"
#include "components/TDosCmdOutput.h"
#include "platform/os/text/codepage.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  os::SetAnsiCharsetForTesting(fuzzing::CharsetChosenBy(data[0]));
  const std::string_view stream = fuzzing::AsView(data + 1, size - 1);

  TDosLineAssembler assembler;
  std::vector<TDosOutputBatch> batches;
  unsigned seed = data[0];
  for (std::size_t pos = 0; pos < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t run = 1 + (seed >> 16) % 17;
    batches.emplace_back();
    assembler.Feed(stream.substr(pos, run), &batches.back());
    pos += run;
  }
  batches.emplace_back();
  assembler.Finish(&batches.back());

  std::string bytes;
  std::vector<UnicodeString> lines;
  for (const auto& batch : batches) {
    std::size_t batch_bytes = 0;
    std::size_t feeds = 0;
    std::size_t batch_lines = 0;
    const bool done = DeliverDosOutput(
        batch,
        [&](char byte) {
          bytes.push_back(byte);
          ++batch_bytes;
          feeds += byte == '\n' ? 1 : 0;
        },
        [&](const UnicodeString& line) {
          // The n-th line comes after the n-th line feed, or after the batch's last byte.
          if (batch_lines >= feeds && batch_bytes != batch.bytes.size()) {
            std::abort();
          }
          ++batch_lines;
          lines.push_back(line);
        },
        [] { return true; });
    if (!done || batch_lines != batch.lines.size()) {
      std::abort();
    }
  }
  // Runs finish exactly the lines whose line feed they hold; only the end adds one more.
  for (std::size_t i = 0; i + 1 < batches.size(); ++i) {
    const auto& batch = batches[i];
    if (batch.lines.size() !=
        static_cast<std::size_t>(std::count(batch.bytes.begin(), batch.bytes.end(), '\n'))) {
      std::abort();
    }
  }
  if (!batches.back().bytes.empty() || batches.back().lines.size() > 1) {
    std::abort();
  }
  if (bytes != stream || lines != ReferenceLines(stream)) {
    std::abort();
  }
  return 0;
}
