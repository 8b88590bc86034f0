#include "platform/os/process/process_terminal.h"

#include <array>
#include <string_view>

#include "platform/os/process/processtypes.h"

namespace os {

namespace {

// How an emulator is told which command to run.
enum class CommandStyle {
  kDashE,       // emulator -e prog args...     (takes every following argument)
  kDashX,       // emulator -x prog args...     (-e there wants one string: avoided)
  kDoubleDash,  // emulator -- prog args...
  kPlain,       // emulator prog args...
  kStartDash,   // emulator start -- prog args...
};

struct Emulator {
  std::string_view name;
  CommandStyle style;
  bool wayland_only;
};

// In the order they are tried. x-terminal-emulator, the Debian alternative that points at the
// desktop's choice, comes first; xterm, the most widespread, comes last.
constexpr std::array<Emulator, 14> kEmulators{{
    {"x-terminal-emulator", CommandStyle::kDashE, false},
    {"gnome-terminal", CommandStyle::kDoubleDash, false},
    {"konsole", CommandStyle::kDashE, false},
    {"xfce4-terminal", CommandStyle::kDashX, false},
    {"mate-terminal", CommandStyle::kDashX, false},
    {"terminator", CommandStyle::kDashX, false},
    {"alacritty", CommandStyle::kDashE, false},
    {"kitty", CommandStyle::kPlain, false},
    {"foot", CommandStyle::kPlain, true},
    {"wezterm", CommandStyle::kStartDash, false},
    {"urxvt", CommandStyle::kDashE, false},
    {"rxvt", CommandStyle::kDashE, false},
    {"st", CommandStyle::kDashE, false},
    {"xterm", CommandStyle::kDashE, false},
}};

std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

const Emulator* KnownEmulator(std::string_view name) {
  for (const auto& emulator : kEmulators) {
    if (emulator.name == name) {
      return &emulator;
    }
  }
  return nullptr;
}

// The emulator's options that set the window title; none for an emulator whose option is not
// known.
std::vector<std::string> TitleArguments(std::string_view emulator, const std::string& title) {
  if (title.empty()) {
    return {};
  }
  if (emulator == "x-terminal-emulator" || emulator == "xterm" || emulator == "urxvt" ||
      emulator == "rxvt" || emulator == "xfce4-terminal" || emulator == "terminator") {
    return {"-T", title};
  }
  if (emulator == "gnome-terminal" || emulator == "mate-terminal" || emulator == "foot") {
    return {"--title=" + title};
  }
  if (emulator == "alacritty" || emulator == "kitty") {
    return {"--title", title};
  }
  if (emulator == "st") {
    return {"-t", title};
  }
  if (emulator == "konsole") {
    return {"-p", "tabtitle=" + title};
  }
  return {};
}

// Which emulator a found program is: by the name it was found under, else by the file it leads
// to. Null for an unknown one (and for a Debian wrapper): those take "-e".
const Emulator* IdentifyEmulator(const TerminalEnvironment& environment, std::string_view name,
                                 const std::string& path) {
  const Emulator* known = KnownEmulator(BaseName(name));
  if (known != nullptr && known->name != "x-terminal-emulator") {
    return known;
  }
  if (!environment.resolve_program) {
    return known;
  }
  const std::string target = environment.resolve_program(path);
  const Emulator* resolved = KnownEmulator(BaseName(target));
  return resolved != nullptr ? resolved : known;
}

std::vector<std::string> Compose(const std::string& emulator_path, CommandStyle style,
                                 const std::vector<std::string>& command,
                                 const std::vector<std::string>& title_arguments) {
  std::vector<std::string> argv{emulator_path};
  argv.insert(argv.end(), title_arguments.begin(), title_arguments.end());
  switch (style) {
    case CommandStyle::kDashE:
      argv.emplace_back("-e");
      break;
    case CommandStyle::kDashX:
      argv.emplace_back("-x");
      break;
    case CommandStyle::kDoubleDash:
      argv.emplace_back("--");
      break;
    case CommandStyle::kPlain:
      break;
    case CommandStyle::kStartDash:
      argv.emplace_back("start");
      argv.emplace_back("--");
      break;
  }
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

}  // namespace

bool WantsTerminalWindow(const ConsoleRequest& request) {
  if ((request.creation_flags & (CREATE_NO_WINDOW | DETACHED_PROCESS)) != 0) {
    return false;
  }
  if ((request.startup_flags & STARTF_USESTDHANDLES) != 0) {
    return false;  // the standard handles go elsewhere: a window would stay empty
  }
  if ((request.startup_flags & STARTF_USESHOWWINDOW) != 0 && request.show_window == SW_HIDE) {
    return false;
  }
  return (request.creation_flags & CREATE_NEW_CONSOLE) != 0 || !request.caller_has_terminal;
}

namespace {

// The emulator of the desktop or the user's choice, as TerminalCommand describes it.
std::optional<std::vector<std::string>> OutsideEmulator(const TerminalEnvironment& environment,
                                                        const std::vector<std::string>& command,
                                                        const std::string& title) {
  if (!environment.find_program) {
    return std::nullopt;
  }
  // The command for the program of that name when it is there and can show a window here.
  auto attempt = [&](const std::string& name) -> std::optional<std::vector<std::string>> {
    auto path = environment.find_program(name);
    if (!path) {
      return std::nullopt;
    }
    const Emulator* known = IdentifyEmulator(environment, name, *path);
    if (known != nullptr && known->wayland_only && !environment.wayland_display) {
      return std::nullopt;
    }
    return Compose(
        *path, known != nullptr ? known->style : CommandStyle::kDashE, command,
        known != nullptr ? TitleArguments(known->name, title) : std::vector<std::string>{});
  };
  if (!environment.terminal_variable.empty()) {
    if (auto argv = attempt(environment.terminal_variable)) {
      return argv;
    }
  }
  for (const auto& emulator : kEmulators) {
    if (auto argv = attempt(std::string(emulator.name))) {
      return argv;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::vector<std::string>> TerminalCommands(const TerminalEnvironment& environment,
                                                       const std::vector<std::string>& command,
                                                       const std::string& title) {
  std::vector<std::vector<std::string>> windows;
  if (command.empty() || (!environment.x11_display && !environment.wayland_display)) {
    return windows;
  }
  if (auto argv = OutsideEmulator(environment, command, title)) {
    windows.push_back(std::move(*argv));
  }
  if (!environment.own_console.empty()) {
    const std::vector<std::string> title_arguments =
        title.empty() ? std::vector<std::string>{} : std::vector<std::string>{"-T", title};
    windows.push_back(
        Compose(environment.own_console, CommandStyle::kDashE, command, title_arguments));
  }
  return windows;
}

std::optional<std::vector<std::string>> TerminalCommand(const TerminalEnvironment& environment,
                                                        const std::vector<std::string>& command,
                                                        const std::string& title) {
  auto windows = TerminalCommands(environment, command, title);
  if (windows.empty()) {
    return std::nullopt;
  }
  return std::move(windows.front());
}

}  // namespace os
