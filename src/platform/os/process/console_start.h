// Confirming that a terminal window runs the command it was given. An emulator that has started
// says nothing about its command: it may have refused the arguments, failed to reach the display,
// or handed the command to a server that failed. So the command in the window is wrapped in the
// batch runner's start confirmation,
//   sorix-batchrun --console-start SOCKET PROGRAM ARGS...
// which connects to a socket of the caller's, reports, and runs PROGRAM only when the caller
// answers. A caller that has given up answers nothing, so a start that was reported as failed
// never runs later on.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/core/uniquefd.h"

namespace os {

inline constexpr char kConsoleStartOption[] = "--console-start";

// The caller's side: a listening socket in a private folder of its own (removed with the object).
class ConsoleStartListener {
 public:
  // Nothing when no socket can be made.
  static std::unique_ptr<ConsoleStartListener> Create();
  ~ConsoleStartListener();
  ConsoleStartListener(const ConsoleStartListener&) = delete;
  ConsoleStartListener& operator=(const ConsoleStartListener&) = delete;

  const std::string& SocketPath() const { return socket_path_; }

  enum class Outcome {
    kStarted,        // the command reported and has been told to run
    kEmulatorEnded,  // the emulator ended with a failure before the command reported
    kTimedOut,       // nothing reported within the time-out
  };
  // Blocks until one of the outcomes. `emulator_pidfd` is the emulator's process descriptor; its
  // end with exit code 0 is no failure (emulators that hand the window to a server end at once).
  // The emulator is not reaped.
  Outcome Await(int emulator_pidfd, std::chrono::milliseconds timeout);

 private:
  ConsoleStartListener(std::string folder, UniqueFd socket);
  bool Answer(int connection);

  std::string folder_;
  std::string socket_path_;
  UniqueFd socket_;
};

// The window's side: connects to the caller's socket, reports, and waits for the answer. True
// when the command may run.
bool ConfirmConsoleStart(const std::string& socket_path);

// How long a caller waits for the command in a new window to report (20 s unless a test says).
std::chrono::milliseconds ConsoleStartTimeout();
void SetConsoleStartTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);

}  // namespace os
