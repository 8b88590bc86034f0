// A program on a pseudo-terminal of the console window's own: the program leads a session whose
// controlling terminal is the terminal side, and the window holds the other side (the master),
// reading what the program writes and writing what the user types. No Qt; the window watches the
// two descriptors (MasterFd, ProcessFd) in its event loop.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console_keys.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/wintypes.h"

namespace os {
class ChildProcess;
}

class ConsoleSession {
 public:
  // Opens a terminal of columns x rows cells and starts argv[0] (a path, or a name looked up in
  // PATH) on it, with TERM=dumb, since the window carries out no control sequences. The
  // terminal's line settings are the usual ones, with IUTF8 when the locale's charset is UTF-8.
  // Nothing when it cannot, with the reason in *error.
  static std::unique_ptr<ConsoleSession> Start(const std::vector<std::string>& argv, int columns,
                                               int rows, std::string* error);
  // Hangs the terminal up when it is still open (HangUp). A program still running is reaped in
  // the background once it ends.
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Readable when the program has written something, or once nobody holds the terminal side;
  // writable when typed bytes that waited can go. -1 after HangUp.
  int MasterFd() const { return master_.Get(); }
  // Readable once the program has ended.
  int ProcessFd() const { return process_fd_.Get(); }
  pid_t ProcessId() const { return pid_; }

  enum class ReadResult {
    kData,     // bytes were appended
    kNothing,  // nothing to read now
    kClosed,   // nobody holds the terminal side any more and everything was read (or hung up)
  };
  // Appends what the program wrote, without blocking, at most one buffer full.
  ReadResult Read(std::string* bytes);

  // Sends typed bytes to the program. What the terminal cannot take now waits, in order, for
  // Flush; true when nothing waits.
  bool Write(std::string_view bytes);
  bool Flush();
  bool HasWaitingInput() const { return !waiting_input_.empty(); }

  // The terminal's new size; the program hears of it through SIGWINCH.
  void Resize(int columns, int rows);
  // The erase and interrupt characters as the terminal has them now.
  TerminalCharacters Characters() const;

  // STILL_ACTIVE while the program runs, then its exit code (128 + the signal that ended it).
  DWORD ExitCode();

  // Closes the window's side: the kernel hangs the terminal up, which sends SIGHUP to the
  // session's leader (and, once it has gone, to the group in the foreground), as closing a
  // terminal window does.
  void HangUp();

 private:
  ConsoleSession(os::UniqueFd master, pid_t pid, os::UniqueFd process_fd,
                 std::shared_ptr<os::ChildProcess> child);

  os::UniqueFd master_;
  pid_t pid_;
  os::UniqueFd process_fd_;
  std::shared_ptr<os::ChildProcess> child_;
  std::string waiting_input_;
};
