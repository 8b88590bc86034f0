/*
 * Runs a program on a pseudo-terminal and carries bytes between it and the window. Start prepares
 * the master side before it spawns the program with the other side as controlling terminal, and
 * returns null with a message in *error if a step fails. Read and Flush never wait, since the
 * master is non-blocking; input that the terminal does not take yet stays in waiting_input_ for a
 * later Flush. HangUp closes the master, after which the other calls that use it find it invalid
 * and do no terminal work.
 */
#include "console_session.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/core/eintr.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/environment.h"
#include "platform/os/process/pathsearch.h"
#include "platform/os/process/process_object.h"
#include "platform/os/process/process_spawn.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace {

bool CharsetIsUtf8() {
  const std::string charset = os::AnsiCharset();
  return charset == "UTF-8" || charset == "utf-8" || charset == "UTF8" || charset == "utf8";
}

// Reads errno, so it has to be called before anything else can change it.
std::string Reason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<ConsoleSession> ConsoleSession::Start(const std::vector<std::string>& argv,
                                                      int columns, int rows, std::string* error) {
  if (argv.empty()) {
    *error = "no program to run";
    return nullptr;
  }
  // O_NOCTTY keeps this process from taking the terminal as its own. O_CLOEXEC keeps the master
  // out of started programs; a copy held there would prevent the hang-up when this one closes.
  os::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  char terminal[128] = {};
  if (!master.Valid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
      ::ptsname_r(master.Get(), terminal, sizeof terminal) != 0) {
    *error = Reason("no pseudo-terminal can be opened");
    return nullptr;
  }
  // The existing flags are read first so that adding O_NONBLOCK keeps them. Without it, Read would
  // block when the program is silent, and Flush when the input queue is full.
  const int flags = ::fcntl(master.Get(), F_GETFL);
  termios settings{};
  if (flags < 0 || ::fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::tcgetattr(master.Get(), &settings) != 0) {
    *error = Reason("the pseudo-terminal cannot be set up");
    return nullptr;
  }
  // The usual line settings of a new terminal, with erasing by whole characters when the text
  // is UTF-8 and Backspace as DEL, which the window sends for it.
  if (CharsetIsUtf8()) {
    settings.c_iflag |= IUTF8;
  }
  settings.c_cc[VERASE] = '\x7f';
  // winsize takes rows before columns. The size is set before the program starts, so its first
  // query already sees it.
  const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  if (::tcsetattr(master.Get(), TCSANOW, &settings) != 0 ||
      ::ioctl(master.Get(), TIOCSWINSZ, &size) != 0) {
    *error = Reason("the pseudo-terminal cannot be set up");
    return nullptr;
  }

  // Only request.program gets the path that was found; the program still sees the name it was
  // called by as argv[0].
  const auto program = os::FindRunnableInPath(argv.front());
  if (!program) {
    *error = argv.front() + ": no such program";
    return nullptr;
  }
  os::SpawnRequest request;
  request.program = *program;
  request.argv = argv;
  // TERM=dumb tells programs not to count on cursor movement or colours, in keeping with a screen
  // that drops control sequences.
  request.environment = os::WithEntries(os::CallerEnvironment(), {"TERM=dumb"});
  request.controlling_terminal = terminal;
  os::SpawnedChild child;
  if (const DWORD code = os::SpawnProcess(request, &child); code != ERROR_SUCCESS) {
    *error = argv.front() + " cannot be started: " + os::ToUtf8(SysErrorMessage(code));
    return nullptr;
  }
  // The window watches a copy of the process descriptor; the child object reaps through its own.
  os::UniqueFd process_fd(::fcntl(child.pidfd.Get(), F_DUPFD_CLOEXEC, 3));
  const pid_t pid = child.pid;
  auto owner = std::make_shared<os::ChildProcess>(std::move(child.pidfd));
  if (!process_fd.Valid()) {
    *error = Reason("the program cannot be watched");
    owner.reset();  // hangs up below when master goes; reaped in the background
    return nullptr;
  }
  return std::unique_ptr<ConsoleSession>(
      new ConsoleSession(std::move(master), pid, std::move(process_fd), std::move(owner)));
}

ConsoleSession::ConsoleSession(os::UniqueFd master, pid_t pid, os::UniqueFd process_fd,
                               std::shared_ptr<os::ChildProcess> child)
    : master_(std::move(master)),
      pid_(pid),
      process_fd_(std::move(process_fd)),
      child_(std::move(child)) {}

ConsoleSession::~ConsoleSession() {
  HangUp();
}

// Appends to *bytes and takes at most 16384 bytes per call, so more may be waiting after kData.
// The caller has read everything available once it gets another result.
ConsoleSession::ReadResult ConsoleSession::Read(std::string* bytes) {
  if (!master_.Valid()) {
    return ReadResult::kClosed;
  }
  char buffer[16384];
  const ssize_t n = os::RetryOnEintr([&] { return ::read(master_.Get(), buffer, sizeof buffer); });
  if (n > 0) {
    bytes->append(buffer, static_cast<std::size_t>(n));
    return ReadResult::kData;
  }
  if (n < 0 && errno == EAGAIN) {
    return ReadResult::kNothing;
  }
  // EIO: the last holder of the terminal side closed it, and everything it wrote was read.
  return ReadResult::kClosed;
}

bool ConsoleSession::Write(std::string_view bytes) {
  // New bytes go behind those still waiting, so the program gets its input in the order typed.
  waiting_input_.append(bytes);
  return Flush();
}

// True when nothing is left waiting, also when the input was discarded because the terminal is
// gone. After false, it has to be called again once the master can be written to.
bool ConsoleSession::Flush() {
  while (!waiting_input_.empty() && master_.Valid()) {
    const ssize_t n = os::RetryOnEintr(
        [&] { return ::write(master_.Get(), waiting_input_.data(), waiting_input_.size()); });
    if (n < 0 && errno == EAGAIN) {
      return false;  // the terminal's input queue is full: the rest waits
    }
    if (n <= 0) {
      waiting_input_.clear();  // hung up: nobody will read it
      break;
    }
    // A write may take only part: of 10 bytes with 4 accepted, the other 6 stay at the front for
    // the next round.
    waiting_input_.erase(0, static_cast<std::size_t>(n));
  }
  if (!master_.Valid()) {
    waiting_input_.clear();
  }
  return waiting_input_.empty();
}

void ConsoleSession::Resize(int columns, int rows) {
  if (!master_.Valid()) {
    return;
  }
  const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ::ioctl(master_.Get(), TIOCSWINSZ, &size);  // the kernel signals the foreground group
}

TerminalCharacters ConsoleSession::Characters() const {
  // The usual characters stand when the terminal is closed or cannot be asked.
  TerminalCharacters characters;
  termios settings{};
  if (master_.Valid() && ::tcgetattr(master_.Get(), &settings) == 0) {
    // Either value can be 0 when the program has switched that character off; KeyBytes then sends
    // the usual one.
    characters.erase = static_cast<char>(settings.c_cc[VERASE]);
    characters.interrupt = static_cast<char>(settings.c_cc[VINTR]);
  }
  return characters;
}

DWORD ConsoleSession::ExitCode() {
  return child_->ExitCode();
}

void ConsoleSession::HangUp() {
  // Closing the master hangs up the terminal for the program. Input not yet written is dropped
  // with it, as it has nowhere to go.
  master_.Reset();
  waiting_input_.clear();
}
