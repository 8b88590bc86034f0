#include "batch_host_posix.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/os/core/eintr.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/waitable.h"
#include "platform/os/core/winerror.h"
#include "platform/os/core/writeall.h"
#include "platform/os/process/process.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/terminal_text.h"

namespace {

// Text for the terminal in the locale's charset. Only shown, never run: a character the charset
// lacks becomes '?', and control characters (of a file name, for instance) are shown escaped.
std::string ForDisplay(std::u16string_view text) {
  if (auto whole = os::UnicodeToAnsi(text)) {
    return os::EscapeControlCharacters(*whole);
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t length = 1;
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      length = 2;
    }
    auto piece = os::UnicodeToAnsi(text.substr(i, length));
    out += piece ? *piece : std::string("?");
    i += length - 1;
  }
  return os::EscapeControlCharacters(out);
}

termios g_saved_terminal;

extern "C" void RestoreTerminalAndDie(int signal_number) {
  ::tcsetattr(0, TCSANOW, &g_saved_terminal);  // async-signal-safe
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void WaitForOneKey() {
  if (::tcgetattr(0, &g_saved_terminal) != 0) {
    return;
  }
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction restore {};
  restore.sa_handler = RestoreTerminalAndDie;
  sigemptyset(&restore.sa_mask);
  struct sigaction previous[4];
  for (int i = 0; i < 4; ++i) {
    ::sigaction(kSignals[i], &restore, &previous[i]);
  }

  termios raw = g_saved_terminal;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSAFLUSH drops what was typed before the prompt: only a key pressed now continues.
  ::tcsetattr(0, TCSAFLUSH, &raw);
  char key = 0;
  os::RetryOnEintr([&] { return ::read(0, &key, 1); });
  // A key such as an arrow sends several bytes; take the rest so none reaches the next reader.
  raw.c_cc[VMIN] = 0;
  ::tcsetattr(0, TCSANOW, &raw);
  char rest[64];
  while (::read(0, rest, sizeof rest) > 0) {
  }
  ::tcsetattr(0, TCSANOW, &g_saved_terminal);
  for (int i = 0; i < 4; ++i) {
    ::sigaction(kSignals[i], &previous[i], nullptr);
  }
}

// False when standard input is the controlling terminal and the runner is in the background
// there (a tool started with '&' from a shell): touching the terminal would stop it. A terminal
// that is not the controlling one has no job control and can always be used.
bool MayUseTerminal() {
  const pid_t foreground = ::tcgetpgrp(0);
  if (foreground == -1) {
    return errno == ENOTTY;
  }
  return foreground == ::getpgrp();
}

// Ignores Ctrl+C and Ctrl+\ in the runner while a child runs (the child gets them and ends).
class InterruptsToChild {
 public:
  InterruptsToChild() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &int_);
    ::sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~InterruptsToChild() {
    ::sigaction(SIGINT, &int_, nullptr);
    ::sigaction(SIGQUIT, &quit_, nullptr);
  }
  InterruptsToChild(const InterruptsToChild&) = delete;
  InterruptsToChild& operator=(const InterruptsToChild&) = delete;

 private:
  struct sigaction int_ {};
  struct sigaction quit_ {};
};

}  // namespace

// A failed write loses the text (there is nowhere to write to); the script goes on.
void PosixBatchHost::Output(std::u16string_view line) {
  os::WriteAll(1, ForDisplay(line) + "\n");
}

void PosixBatchHost::ErrorOutput(std::u16string_view line) {
  os::WriteAll(2, ForDisplay(line) + "\n");
}

void PosixBatchHost::WaitForKey(std::u16string_view prompt) {
  os::WriteAll(1, ForDisplay(prompt));
  if (::isatty(0) == 1 && MayUseTerminal()) {
    WaitForOneKey();
  }
}

os::BatchHost::RunResult PosixBatchHost::Run(std::u16string_view command_line) {
  std::u16string line(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  InterruptsToChild interrupts;  // the child starts with default signal handling all the same
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    return {false, GetLastError()};
  }
  DWORD code = 0;
  if (WaitForSingleObject(info.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(info.hProcess, &code)) {
    code = 1;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {true, code};
}
