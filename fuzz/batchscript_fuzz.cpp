// Batch files as the runner reads them: the file's bytes decoded in the locale's charset (UTF-8,
// EUC-JP or GB18030, chosen by the first byte) and run against a host that records every command
// instead of starting it. Checked: the decoding gives back the very bytes (a path of any bytes
// survives), every recorded command is one line of the file whose bytes are there unchanged, and
// no command is made up: there are at most as many as lines.
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/os/process/batchscript.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/pathbytes.h"

namespace {

class RecordingHost : public os::BatchHost {
 public:
  void Output(std::u16string_view line) override { Check(line); }
  void ErrorOutput(std::u16string_view line) override { Check(line); }
  void WaitForKey(std::u16string_view prompt) override { Check(prompt); }
  RunResult Run(std::u16string_view command_line) override {
    Check(command_line);
    commands.emplace_back(command_line);
    return {commands.size() % 2 == 0, 0};  // started or not, alternately
  }

  std::vector<std::u16string> commands;

 private:
  // Nothing the runner says or starts spans two lines.
  static void Check(std::u16string_view text) {
    if (text.find_first_of(u"\r\n") != std::u16string_view::npos) {
      std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  os::SetAnsiCharsetForTesting(fuzzing::CharsetChosenBy(data[0]));
  const std::string_view bytes = fuzzing::AsView(data + 1, size - 1);

  const std::u16string script = os::BytesToPath(bytes);
  if (os::PathToBytes(script) != std::string(bytes)) {
    std::abort();
  }
  RecordingHost host;
  const int code = os::RunBatchScript(script, host);
  if (host.commands.size() > os::SplitBatchLines(script).size()) {
    std::abort();
  }
  if (host.commands.empty() && code != 0) {
    std::abort();
  }
  for (const auto& command : host.commands) {
    const auto command_bytes = os::PathToBytes(command);
    if (!command_bytes || bytes.find(*command_bytes) == std::string_view::npos) {
      std::abort();
    }
  }
  return 0;
}
