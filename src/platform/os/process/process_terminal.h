// When a child gets a terminal window of its own, and which emulator opens it. Pure functions;
// CreateProcessW supplies the facts (flags, environment, a PATH lookup).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/core/wintypes.h"

namespace os {

struct ConsoleRequest {
  DWORD creation_flags = 0;
  DWORD startup_flags = 0;  // STARTUPINFOW dwFlags
  WORD show_window = 0;     // STARTUPINFOW wShowWindow, used with STARTF_USESHOWWINDOW
  bool caller_has_terminal = false;
};

// True when the child should run in a window of its own (see process.h): CREATE_NEW_CONSOLE or a
// caller without a terminal, and nothing that asks for no window or redirects the standard
// handles. Whether a display and an emulator are there is decided by TerminalCommand.
bool WantsTerminalWindow(const ConsoleRequest& request);

struct TerminalEnvironment {
  std::string terminal_variable;  // $TERMINAL, empty when unset
  bool x11_display = false;       // DISPLAY is set and not empty
  bool wayland_display = false;   // WAYLAND_DISPLAY is set and not empty
  // Absolute path of a runnable program: a name is looked up in PATH, a path with '/' is checked
  // as it is. Nothing when there is none.
  std::function<std::optional<std::string>(const std::string&)> find_program;
  // The file a found program path finally is, links followed (x-terminal-emulator is a link to
  // the chosen emulator); empty when unknown. May be left unset.
  std::function<std::string(const std::string&)> resolve_program;
  // The tool's own console window (sorix-console, beside the executable), empty when it is not
  // there. It takes "-T TITLE -e PROGRAM ARGS..." and depends on no outside program.
  std::string own_console;
};

// The full argument vector (emulator path first) that runs `command` in a new terminal window, or
// nothing when there is no display, or no usable emulator and no own console window. Tried in
// order: $TERMINAL,
// x-terminal-emulator, then gnome-terminal, konsole, xfce4-terminal, mate-terminal, terminator,
// alacritty, kitty, foot (Wayland only), wezterm, urxvt, rxvt, st, xterm. Each receives the
// command as separate arguments in its own way ("-e", "-x", "--", or as plain trailing arguments),
// never as one string that something would parse again. An emulator is known by its file name,
// else by the name of the file its path leads to (x-terminal-emulator or $TERMINAL as a link to
// konsole is konsole); a Debian wrapper ("*.wrapper") and any unknown program take "-e", which
// Debian asks of every x-terminal-emulator. A title that is not empty is passed with the
// emulator's own option for the window title (x-terminal-emulator: "-T", as Debian requires of
// it); an emulator whose option is not known gets none. Without any of them, the tool's own
// console window (own_console) when it is there.
std::optional<std::vector<std::string>> TerminalCommand(const TerminalEnvironment& environment,
                                                        const std::vector<std::string>& command,
                                                        const std::string& title = {});

// The windows to try in turn, each as TerminalCommand gives it: the emulator TerminalCommand
// chooses (when there is one), then the tool's own console window (when it is there), which
// takes over when the emulator cannot open a window (no display it can reach, say) or when there
// is none. Empty without a display.
std::vector<std::vector<std::string>> TerminalCommands(const TerminalEnvironment& environment,
                                                       const std::vector<std::string>& command,
                                                       const std::string& title = {});

}  // namespace os
