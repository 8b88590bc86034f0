// The test hooks of CreateProcessW (process.h): whether the caller has a terminal, and whether a
// child may get a terminal window. For tests only; not part of the installed interface.
#pragma once

namespace os {

// Test hooks. Tests must never open real terminal windows: they either disable terminal windows,
// or point $TERMINAL at a helper program.
enum class CallerTerminal {
  kDetect,   // isatty on descriptors 0, 1 and 2 (the default)
  kPresent,  // behave as a caller that has a terminal
  kAbsent,   // behave as a caller without one
};
void SetCallerTerminalForTesting(CallerTerminal terminal);
// false: no child ever gets a terminal window (as if no display were there). Default true.
void SetTerminalWindowsEnabledForTesting(bool enabled);

}  // namespace os
