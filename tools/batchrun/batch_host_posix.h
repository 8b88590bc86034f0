// The batch runner's outside world: the terminal or whatever its descriptors lead to, and child
// processes started through CreateProcessW.
#pragma once

#include "platform/os/process/batchscript.h"

class PosixBatchHost : public os::BatchHost {
 public:
  void Output(std::u16string_view line) override;
  void ErrorOutput(std::u16string_view line) override;
  // On a terminal whose foreground the runner is: raw mode without echo, input typed before the
  // prompt is dropped, one key (with the rest of its escape sequence) is read, and the terminal is
  // restored, also when a signal ends the runner meanwhile. Elsewhere it returns at once.
  void WaitForKey(std::u16string_view prompt) override;
  // Children share the runner's descriptors; they never get a window of their own. Ctrl+C ends
  // the child, and the runner goes on with the next line.
  RunResult Run(std::u16string_view command_line) override;
};
