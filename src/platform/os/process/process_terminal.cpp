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

std::vector<std::string> Compose(const std::string& emulator_path, CommandStyle style,
                                 const std::vector<std::string>& command) {
  std::vector<std::string> argv{emulator_path};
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

std::optional<std::vector<std::string>> TerminalCommand(const TerminalEnvironment& environment,
                                                        const std::vector<std::string>& command) {
  if (command.empty() || !environment.find_program ||
      (!environment.x11_display && !environment.wayland_display)) {
    return std::nullopt;
  }
  if (!environment.terminal_variable.empty()) {
    if (auto path = environment.find_program(environment.terminal_variable)) {
      const Emulator* known = KnownEmulator(BaseName(environment.terminal_variable));
      if (known == nullptr || !known->wayland_only || environment.wayland_display) {
        return Compose(*path, known != nullptr ? known->style : CommandStyle::kDashE, command);
      }
    }
  }
  for (const auto& emulator : kEmulators) {
    if (emulator.wayland_only && !environment.wayland_display) {
      continue;
    }
    if (auto path = environment.find_program(std::string(emulator.name))) {
      return Compose(*path, emulator.style, command);
    }
  }
  return std::nullopt;
}

}  // namespace os
