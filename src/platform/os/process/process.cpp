#include "platform/os/process/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/os/core/eintr.h"
#include "platform/os/core/fdobject.h"
#include "platform/os/core/winerror.h"
#include "platform/os/process/cmdline.h"
#include "platform/os/process/console_start.h"
#include "platform/os/process/environment.h"
#include "platform/os/process/pathsearch.h"
#include "platform/os/process/process_launch.h"
#include "platform/os/process/process_object.h"
#include "platform/os/process/process_spawn.h"
#include "platform/os/process/process_terminal.h"
#include "platform/os/process/process_testing.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/pathbytes.h"

namespace os {

namespace {

std::mutex g_hook_lock;
CallerTerminal g_caller_terminal = CallerTerminal::kDetect;
bool g_terminal_windows = true;

bool CallerHasTerminal() {
  CallerTerminal mode;
  {
    // The lock covers only the copy, so the isatty calls below run without it.
    std::lock_guard<std::mutex> guard(g_hook_lock);
    mode = g_caller_terminal;
  }
  switch (mode) {
    case CallerTerminal::kPresent:
      return true;
    case CallerTerminal::kAbsent:
      return false;
    case CallerTerminal::kDetect:
      break;
  }
  // One standard stream on a terminal is enough: a caller with redirected output but a terminal on
  // its input still counts as having one.
  return ::isatty(0) == 1 || ::isatty(1) == 1 || ::isatty(2) == 1;
}

bool TerminalWindowsEnabled() {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  return g_terminal_windows;
}

bool MoreThanOneBit(DWORD value) {
  // Subtracting 1 and masking clears the lowest set bit, so anything left means a second one:
  // 0x4020 & 0x401F leaves 0x4000, while 0x20 & 0x1F leaves 0. Zero gives 0 as well, so no class
  // at all passes.
  return (value & (value - 1)) != 0;
}

// Reads an environment block: "NAME=value" strings, each ended by a zero, the block by another.
template <class Char>
std::vector<std::basic_string<Char>> BlockStrings(const Char* block) {
  std::vector<std::basic_string<Char>> out;
  while (*block != Char{0}) {
    std::basic_string<Char> entry(block);
    // Steps over the entry and its zero: for "A=1" that is 4 characters, landing on the next entry
    // or on the zero that ends the block. The block must carry that final zero, as nothing else
    // stops the loop.
    block += entry.size() + 1;
    out.push_back(std::move(entry));
  }
  return out;
}

// Stops at the first entry that cannot be converted and may leave earlier ones in out, so the list
// is to be used only on ERROR_SUCCESS.
DWORD ReadEnvironment(LPVOID block, bool unicode, std::vector<std::string>* out) {
  if (unicode) {
    for (const auto& entry : BlockStrings(static_cast<const char16_t*>(block))) {
      auto native = UnicodeToAnsi(entry);
      if (!native) {
        return ERROR_NO_UNICODE_TRANSLATION;
      }
      out->push_back(std::move(*native));
    }
  } else {
    for (auto& entry : BlockStrings(static_cast<const char*>(block))) {
      out->push_back(std::move(entry));
    }
  }
  return ERROR_SUCCESS;
}

DWORD StreamFor(HANDLE handle, StdStream* stream, std::vector<std::shared_ptr<FdObject>>* keep) {
  // An absent handle is no error: the stream is marked kNull. Only a handle that is given but has
  // no open descriptor behind it is refused.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    stream->kind = StdStream::Kind::kNull;
    return ERROR_SUCCESS;
  }
  auto object = FindHandleAs<FdObject>(handle);
  if (!object || object->Fd() < 0) {
    return ERROR_INVALID_HANDLE;
  }
  stream->kind = StdStream::Kind::kFd;
  stream->fd = object->Fd();
  keep->push_back(std::move(object));  // holds the descriptor open until the child has it
  return ERROR_SUCCESS;
}

// A variable set to the empty string counts as not set, so an empty DISPLAY is reported as no X11
// display.
bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The command line of the window to try in the given turn (0 first: TerminalCommands), titled as
// asked, or nothing when there are no more. With a listener, the command is wrapped in the
// runner's start confirmation.
std::optional<std::vector<std::string>> TerminalWrapping(const LaunchPlan& plan,
                                                         const std::string& title,
                                                         const ConsoleStartListener* listener,
                                                         std::size_t turn) {
  TerminalEnvironment environment;
  const char* terminal = std::getenv("TERMINAL");
  environment.terminal_variable = terminal != nullptr ? terminal : "";
  environment.x11_display = EnvironmentSet("DISPLAY");
  environment.wayland_display = EnvironmentSet("WAYLAND_DISPLAY");
  environment.find_program = FindRunnableInPath;
  environment.resolve_program = [](const std::string& path) {
    std::error_code ec;
    const auto target = std::filesystem::canonical(path, ec);
    return ec ? std::string() : target.string();
  };
  environment.own_console = ConsoleWindowPath();
  // The emulator runs the file we resolved, not whatever its own PATH lookup would find.
  std::vector<std::string> command = plan.argv;
  command.front() = plan.program;
  if (listener != nullptr) {
    command.insert(command.begin(),
                   {BatchRunnerPath(), kConsoleStartOption, listener->SocketPath()});
  }
  auto windows = TerminalCommands(environment, command, title);
  if (turn >= windows.size()) {
    return std::nullopt;
  }
  return std::move(windows[turn]);
}

// Ends an emulator that did not start its command (it may still show an error) and reaps it.
void DiscardEmulator(SpawnedChild& child) {
  ::syscall(SYS_pidfd_send_signal, child.pidfd.Get(), SIGKILL, nullptr, 0);
  int status = 0;
  RetryOnEintr([&] { return ::waitpid(child.pid, &status, 0); });
  child = SpawnedChild{};
}

// What CreateProcessW starts: how the program runs (plan), what is spawned for it (spawn), the
// objects of the standard handles given, held open until the child has their descriptors, and
// the program as the command names it (the title of a terminal window).
struct ProcessRequest {
  LaunchPlan plan;
  SpawnRequest spawn;
  std::vector<std::shared_ptr<FdObject>> held_streams;
  std::string command_name;
};

// Builds the request from CreateProcessW's arguments, checked already for null records and
// unsupported flags: the Win32 code of what is wrong with them (a program that cannot be found,
// a name the charset cannot hold, a working folder that is none, a handle that names no stream).
DWORD BuildProcessRequest(LPCWSTR application_name, LPCWSTR command_line, DWORD creation_flags,
                          LPVOID environment_block, LPCWSTR current_directory,
                          const STARTUPINFOW& startup, ProcessRequest* out) {
  // The argument vector: the command line split, or the application name alone.
  std::vector<std::u16string> wide_args;
  if (command_line != nullptr) {
    wide_args = SplitCommandLine(command_line);
  }
  if (wide_args.empty() && application_name != nullptr) {
    wide_args.emplace_back(application_name);
  }
  if (wide_args.empty()) {
    return ERROR_FILE_NOT_FOUND;  // a blank command line names no program
  }
  std::vector<std::string> argv;
  for (const auto& arg : wide_args) {
    // Arguments are often paths: they take the path's bytes (text is the same either way).
    auto native = PathToBytes(arg);
    if (!native) {
      return ERROR_NO_UNICODE_TRANSLATION;  // never start a changed command
    }
    argv.push_back(std::move(*native));
  }

  std::string program;
  DWORD error = ERROR_SUCCESS;
  if (application_name != nullptr) {
    auto name = PathToBytes(application_name);
    if (!name) {
      return ERROR_NO_UNICODE_TRANSLATION;
    }
    error = LocateApplication(*name, &program);
  } else {
    error = FindProgram(argv.front(), &program);
  }
  LaunchPlan& plan = out->plan;
  if (error == ERROR_SUCCESS) {
    error = PlanLaunch(program, argv, &plan);
  }
  if (error != ERROR_SUCCESS) {
    return error;
  }

  SpawnRequest& request = out->spawn;
  request.program = plan.program;
  request.argv = plan.argv;
  request.nice = NiceForPriorityClass(creation_flags);
  request.new_process_group = (creation_flags & CREATE_NEW_PROCESS_GROUP) != 0;

  if (current_directory != nullptr) {
    auto folder = PathToBytes(current_directory);
    if (!folder) {
      return ERROR_NO_UNICODE_TRANSLATION;
    }
    struct stat st {};
    if (folder->empty() || ::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return ERROR_DIRECTORY;
    }
    request.working_directory = std::move(*folder);
  }

  if ((startup.dwFlags & STARTF_USESTDHANDLES) != 0) {
    const std::array<HANDLE, 3> handles{startup.hStdInput, startup.hStdOutput, startup.hStdError};
    for (std::size_t i = 0; i < handles.size(); ++i) {
      error = StreamFor(handles[i], &request.streams[i], &out->held_streams);
      if (error != ERROR_SUCCESS) {
        return error;
      }
    }
  }

  if (environment_block != nullptr) {
    std::vector<std::string> environment;
    error = ReadEnvironment(environment_block, (creation_flags & CREATE_UNICODE_ENVIRONMENT) != 0,
                            &environment);
    if (error != ERROR_SUCCESS) {
      return error;
    }
    request.environment = std::move(environment);
  }
  if (!plan.environment.empty()) {
    request.environment =
        WithEntries(request.environment ? std::move(*request.environment) : CallerEnvironment(),
                    plan.environment);
  }
  out->command_name = std::move(argv.front());
  return ERROR_SUCCESS;
}

std::shared_ptr<ChildProcess> ChildOf(HANDLE handle) {
  // A handle that is not a process object yields null, which the callers below turn into
  // ERROR_INVALID_HANDLE.
  if (auto process = FindHandleAs<ProcessObject>(handle)) {
    // The object keeps its child alive; share ownership through an aliasing pointer.
    return std::shared_ptr<ChildProcess>(process, &process->Child());
  }
  return nullptr;
}

}  // namespace

void SetCallerTerminalForTesting(CallerTerminal terminal) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_caller_terminal = terminal;
}

void SetTerminalWindowsEnabledForTesting(bool enabled) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_terminal_windows = enabled;
}

}  // namespace os

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES /*lpProcessAttributes*/,
                    LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, BOOL /*bInheritHandles*/,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  using namespace os;
  if (lpStartupInfo == nullptr || lpProcessInformation == nullptr ||
      (lpApplicationName == nullptr && lpCommandLine == nullptr)) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  if ((dwCreationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) != 0) {
    return FailWith(ERROR_NOT_SUPPORTED);
  }
  if ((dwCreationFlags & (CREATE_NEW_CONSOLE | DETACHED_PROCESS)) ==
          (CREATE_NEW_CONSOLE | DETACHED_PROCESS) ||
      MoreThanOneBit(dwCreationFlags & kPriorityClasses)) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }

  ProcessRequest built;
  DWORD error = BuildProcessRequest(lpApplicationName, lpCommandLine, dwCreationFlags,
                                    lpEnvironment, lpCurrentDirectory, *lpStartupInfo, &built);
  if (error != ERROR_SUCCESS) {
    return FailWith(error);
  }
  const LaunchPlan& plan = built.plan;
  const SpawnRequest& request = built.spawn;

  SpawnedChild child;
  bool in_window_runs = false;
  const ConsoleRequest console{dwCreationFlags, lpStartupInfo->dwFlags, lpStartupInfo->wShowWindow,
                               CallerHasTerminal()};
  if (TerminalWindowsEnabled() && WantsTerminalWindow(console)) {
    // The window is titled as a console is: lpTitle, or else the program as the command names it.
    const auto asked =
        lpStartupInfo->lpTitle != nullptr ? UnicodeToAnsi(lpStartupInfo->lpTitle) : std::nullopt;
    const std::string title = asked ? *asked : built.command_name;
    const bool confirmed = !BatchRunnerPath().empty();
    // The emulator first, then the tool's own console window, each while the one before could
    // not open a window.
    for (std::size_t turn = 0; !in_window_runs; ++turn) {
      // A listener of its own for each window: a late report of one given up is never taken
      // for the next one's.
      std::unique_ptr<ConsoleStartListener> listener =
          confirmed ? ConsoleStartListener::Create() : nullptr;
      const auto window = TerminalWrapping(plan, title, listener.get(), turn);
      if (!window) {
        break;
      }
      SpawnRequest in_window = request;
      in_window.program = window->front();
      in_window.argv = *window;
      if (SpawnProcess(in_window, &child) != ERROR_SUCCESS) {
        continue;  // this one cannot even start: the next
      }
      in_window_runs = true;
      if (!listener) {
        break;
      }
      switch (listener->Await(child.pidfd.Get(), ConsoleStartTimeout())) {
        case ConsoleStartListener::Outcome::kStarted:
          break;
        case ConsoleStartListener::Outcome::kEmulatorEnded:
          // It could not open the window (no display it can use, arguments it refused): the
          // next one, or as without an emulator.
          DiscardEmulator(child);
          in_window_runs = false;
          break;
        case ConsoleStartListener::Outcome::kTimedOut:
          // The window never ran the command; the confirmation that would run it late is refused.
          DiscardEmulator(child);
          return FailWith(ERROR_TIMEOUT);
      }
    }
  }
  if (!in_window_runs) {
    // No window wanted, or none could be opened: run without one.
    error = SpawnProcess(request, &child);
  }
  if (error != ERROR_SUCCESS) {
    return FailWith(error);
  }

  auto shared = std::make_shared<ChildProcess>(std::move(child.pidfd));
  lpProcessInformation->hProcess = AddHandle(std::make_shared<ProcessObject>(shared));
  lpProcessInformation->hThread = AddHandle(std::make_shared<ThreadObject>(shared));
  lpProcessInformation->dwProcessId = static_cast<DWORD>(child.pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(child.pid);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (lpExitCode == nullptr) {
    return os::FailWith(ERROR_INVALID_PARAMETER);
  }
  // The returned pointer shares ownership of the process object, so the child stays alive through
  // this call even if another thread closes the handle.
  auto child = os::ChildOf(hProcess);
  if (!child) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  *lpExitCode = child->ExitCode();
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto child = os::ChildOf(hProcess);
  if (!child) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  return child->Terminate(uExitCode);
}
