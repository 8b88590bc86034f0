// Which way of taking a command an emulator gets when it is reached through a link
// (x-terminal-emulator, the Debian alternative, or $TERMINAL). The emulators found without links
// are in process_test.cpp.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/process/process_terminal.h"

namespace {

// No emulator is started here: the two callbacks stand in for the file system, and the test
// compares the argument vector that comes back. The first element expected is the link's own path,
// not its target, so the target decides nothing but the arguments placed before the command. The
// last row turns this round: kitty is known by name, so its leading to xterm adds no "-e".
TEST(TerminalChoice, AnEmulatorBehindALinkGetsItsOwnArgumentStyle) {
  struct Case {
    const char* what;
    std::string terminal_variable;
    std::string name;    // the program found (in /usr/bin)
    std::string target;  // the file it leads to, empty when unknown
    std::vector<std::string> head;
  };
  const Case cases[] = {
      {"to gnome-terminal",
       "",
       "x-terminal-emulator",
       "/usr/bin/gnome-terminal",
       {"/usr/bin/x-terminal-emulator", "--"}},
      {"to Debian's gnome-terminal wrapper",
       "",
       "x-terminal-emulator",
       "/usr/bin/gnome-terminal.wrapper",
       {"/usr/bin/x-terminal-emulator", "-e"}},
      {"to konsole",
       "",
       "x-terminal-emulator",
       "/usr/bin/konsole",
       {"/usr/bin/x-terminal-emulator", "-e"}},
      {"to xfce4-terminal",
       "",
       "x-terminal-emulator",
       "/usr/bin/xfce4-terminal",
       {"/usr/bin/x-terminal-emulator", "-x"}},
      {"to terminator",
       "",
       "x-terminal-emulator",
       "/usr/share/terminator/terminator",
       {"/usr/bin/x-terminal-emulator", "-x"}},
      {"to kitty", "", "x-terminal-emulator", "/usr/bin/kitty", {"/usr/bin/x-terminal-emulator"}},
      {"to wezterm",
       "",
       "x-terminal-emulator",
       "/usr/bin/wezterm",
       {"/usr/bin/x-terminal-emulator", "start", "--"}},
      {"to an unknown one",
       "",
       "x-terminal-emulator",
       "/usr/bin/lxterminal",
       {"/usr/bin/x-terminal-emulator", "-e"}},
      {"not resolvable", "", "x-terminal-emulator", "", {"/usr/bin/x-terminal-emulator", "-e"}},
      {"$TERMINAL as a link to mate-terminal",
       "myterm",
       "myterm",
       "/opt/mate/mate-terminal",
       {"/usr/bin/myterm", "-x"}},
      {"a known name wins over its target", "kitty", "kitty", "/usr/bin/xterm", {"/usr/bin/kitty"}},
  };
  // The second element holds a space, so a choice that joined the command into one string, or
  // split it again, would not match.
  const std::vector<std::string> command{"/opt/bin/sorix-batchrun", "/opt/a b/Update.bat"};
  for (const auto& c : cases) {
    os::TerminalEnvironment environment;
    environment.terminal_variable = c.terminal_variable;
    environment.x11_display = true;
    // Just the row's own name is found. If the choice passed over it, there would be no other
    // emulator to fall back on and the result would be empty.
    environment.find_program = [&](const std::string& name) -> std::optional<std::string> {
      return name == c.name ? std::optional<std::string>("/usr/bin/" + name) : std::nullopt;
    };
    // An empty string means that the path leads nowhere known; the "not resolvable" row gets it
    // for its own link and still expects "-e".
    environment.resolve_program = [&](const std::string& path) {
      return path == "/usr/bin/" + c.name ? c.target : std::string();
    };
    // For the wezterm row this gives /usr/bin/x-terminal-emulator, start, --, and then the two
    // elements of the command.
    std::vector<std::string> expected = c.head;
    expected.insert(expected.end(), command.begin(), command.end());
    EXPECT_EQ(os::TerminalCommand(environment, command), expected) << c.what;
  }
}

// foot is refused on X11 even when a link with another name hides it. The same environment is
// asked twice, with just wayland_display changed, so the different answers come from that flag.
TEST(TerminalChoice, ALinkToAWaylandOnlyEmulatorNeedsWayland) {
  os::TerminalEnvironment environment;
  environment.x11_display = true;
  environment.find_program = [](const std::string& name) -> std::optional<std::string> {
    if (name == "x-terminal-emulator" || name == "xterm") {
      return "/usr/bin/" + name;
    }
    return std::nullopt;
  };
  // A path that is no link resolves to itself, so xterm is judged by its own name.
  environment.resolve_program = [](const std::string& path) {
    return path == "/usr/bin/x-terminal-emulator" ? std::string("/usr/bin/foot") : path;
  };
  const std::vector<std::string> command{"/bin/prog"};
  EXPECT_EQ(os::TerminalCommand(environment, command),
            (std::vector<std::string>{"/usr/bin/xterm", "-e", "/bin/prog"}));
  // With Wayland present the link is taken again, ahead of xterm, and the command follows without
  // "-e", as foot takes it.
  environment.wayland_display = true;
  EXPECT_EQ(os::TerminalCommand(environment, command),
            (std::vector<std::string>{"/usr/bin/x-terminal-emulator", "/bin/prog"}));
}

// The tool's own console window needs no outside program: it comes after the emulator, and is
// the only window when there is none.
TEST(TerminalChoice, TheToolsOwnConsoleWindowIsTheLastToTry) {
  const std::vector<std::string> command{"/opt/bin/sorix-batchrun", "/opt/a b/Update.bat"};
  const std::string own = "/opt/bin/sorix-console";
  // Builds the command expected for the tool's own window. An empty title leaves out "-T"
  // altogether rather than passing an empty argument after it.
  auto own_window = [&](const std::string& title) {
    std::vector<std::string> argv{own};
    if (!title.empty()) {
      argv.insert(argv.end(), {"-T", title});
    }
    argv.emplace_back("-e");
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  };
  std::vector<std::string> xterm{"/usr/bin/xterm", "-T", "Update", "-e"};
  xterm.insert(xterm.end(), command.begin(), command.end());
  struct Case {
    const char* what;
    bool x11;
    bool wayland;
    bool xterm_installed;
    std::string own_console;
    std::string title;
    // The commands in the order in which they are to be tried; empty when no window can be opened.
    std::vector<std::vector<std::string>> expected;
  };
  const Case cases[] = {
      {"no emulator", true, false, false, own, "Update", {own_window("Update")}},
      {"after the emulator", true, false, true, own, "Update", {xterm, own_window("Update")}},
      {"on Wayland alone", false, true, false, own, "Update", {own_window("Update")}},
      {"no title", true, false, false, own, "", {own_window("")}},
      {"not beside the tool", true, false, true, "", "Update", {xterm}},
      {"no display", false, false, true, own, "Update", {}},
  };
  for (const auto& c : cases) {
    os::TerminalEnvironment environment;
    environment.x11_display = c.x11;
    environment.wayland_display = c.wayland;
    environment.own_console = c.own_console;
    // Finds xterm or nothing, so the list can hold one emulator at most before the tool's own
    // window.
    environment.find_program = [&](const std::string& name) -> std::optional<std::string> {
      return c.xterm_installed && name == "xterm" ? std::optional<std::string>("/usr/bin/xterm")
                                                  : std::nullopt;
    };
    EXPECT_EQ(os::TerminalCommands(environment, command, c.title), c.expected) << c.what;
    // The single-command form has to agree with the list: its first entry, or no value when the
    // list is empty, as in the "no display" row.
    const auto first = os::TerminalCommand(environment, command, c.title);
    EXPECT_EQ(first.has_value(), !c.expected.empty()) << c.what;
    // Both sides are tested because the expectation above lets the test go on after a mismatch,
    // and neither may be read when empty.
    if (first && !c.expected.empty()) {
      EXPECT_EQ(*first, c.expected.front()) << c.what << ": the first to try";
    }
  }
}

}  // namespace
