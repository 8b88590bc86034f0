// What the port claim reads from files that other programs and the kernel write: UUCP lock files,
// /proc/<pid>/fdinfo entries and the list of active consoles. Only the reading; no file is touched
// here.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace os {

// A decimal number (digits only, no sign) with nothing around it but blanks (space, tab, CR, LF);
// nothing for anything else, or a number beyond the range of long.
std::optional<long> ParseDecimal(std::string_view text);

// The process a UUCP lock file names: its content in the ASCII form (a decimal number between
// blanks; written as "%10d\n") or in the old binary form (exactly the four bytes of a native int).
// Nothing when it names none: other content, or a number outside 1..INT_MAX (0 and negative
// numbers would address process groups, not a process).
std::optional<pid_t> UucpLockOwner(std::string_view content);

// What this process writes into its own lock file: the pid as "%10d\n".
std::string UucpLockContent(pid_t pid);

// The number on the "tty-index:" line of a /proc/<pid>/fdinfo/<fd> entry (the pseudo-terminal a
// master side stands for). Lines are "key:\tvalue"; the first tty-index line counts. Nothing when
// there is none or its value is no number.
std::optional<long> FdinfoTtyIndex(std::string_view fdinfo);

// Whether the console list (/sys/class/tty/console/active: names such as "tty0 ttyS0" between
// blanks, space, tab, CR, LF, vertical tab or form feed) names the device ("ttyS0", "pts/3").
// An empty name is named by no list.
bool ConsoleListNames(std::string_view list, std::string_view device_name);

}  // namespace os
