// The system side of ShellExecuteW: a target (a URL, a mailto: address, a file) is handed to the
// desktop's default handler for it by starting `xdg-open target`. The real dialog host calls it.
//
// xdg-open is started directly (never through a shell), found in PATH, in a process group of its
// own, with standard input and output on /dev/null and standard error shared; nobody waits for it
// and the process reaper collects it when it ends. Whether a handler for the target's scheme exists
// is xdg-open's to find out: it reports that on standard error, and the caller learns nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/process/process_spawn.h"
#include "platform/os/shell/dialoghost.h"
#include "platform/os/text/ustring.h"

namespace os {

// What ShellOpen returns on success: a value above 32, as ShellExecuteW documents.
inline constexpr LONG_PTR kShellOpened = 42;

// Opens request.file with xdg-open. The verb must be "open" (any case) or empty; other verbs, an
// empty target, a target holding U+0000 or a character the charset cannot write, parameters
// (xdg-open takes the target alone), and no xdg-open in PATH give SE_ERR_NOASSOC; see StartOpener
// for a failure to start it. A directory that
// does not exist gives SE_ERR_PNF. Returns kShellOpened once xdg-open has started.
LONG_PTR ShellOpen(const ShellExecuteRequest& request);

// The argument that xdg-open gets for target. A target that begins with "-" could only be a
// relative file name (a URL scheme begins with a letter), and xdg-open would read it as an option,
// so it gets "./" in front; every other target passes unchanged.
std::u16string OpenerArgument(std::u16string_view target);

// Starts `xdg-open argument` as ShellOpen does, in directory when given, and hands the child to the
// caller (tests wait for it). Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when xdg-open is not in
// PATH, or the Win32 code of the failure to start it. ShellOpen turns a failure into
// SE_ERR_ACCESSDENIED (ERROR_ACCESS_DENIED), SE_ERR_OOM (ERROR_NOT_ENOUGH_MEMORY) or
// SE_ERR_NOASSOC (any other).
DWORD StartOpener(const std::string& argument, const std::optional<std::string>& directory,
                  SpawnedChild* child);

}  // namespace os
