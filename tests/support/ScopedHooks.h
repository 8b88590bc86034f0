// Scoped guards over the test hooks of the OS half (the ...ForTesting calls): each sets its hook
// when made and returns it to the layer's own behaviour when it goes, also when an ASSERT leaves
// the test early. The hooks have no getter, so a guard restores the default, not an outer
// guard's setting: one guard per hook at a time.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/os/core/module.h"
#include "platform/os/file/userfolders.h"
#include "platform/os/process/console_start.h"
#include "platform/os/process/process.h"
#include "platform/os/process/process_launch.h"
#include "platform/os/process/process_testing.h"
#include "platform/os/serial/portclaim.h"
#include "platform/os/shell/browse/shellitem.h"
#include "platform/os/shell/fileop/filetree.h"
#include "platform/os/sync/mutex.h"
#include "platform/os/text/codepage.h"
#include "platform/os/text/ustring.h"

namespace testing_support {

// A hook that takes one value: set to value now, to reset when the guard goes.
template <class Value, void (*Set)(Value)>
class ScopedHook {
 public:
  ScopedHook(Value value, Value reset) : reset_(std::move(reset)) { Set(std::move(value)); }
  ~ScopedHook() { Set(std::move(reset_)); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

 private:
  Value reset_;
};

// The code page GetACP gives (text/codepage.h).
class ScopedAcp : ScopedHook<std::optional<UINT>, &os::SetAcpForTesting> {
 public:
  explicit ScopedAcp(UINT acp) : ScopedHook(acp, std::nullopt) {}
};

// The charset of "ANSI" text in files and processes (text/codepage.h), e.g. "UTF-8", "EUC-JP".
class ScopedAnsiCharset : ScopedHook<std::optional<std::string>, &os::SetAnsiCharsetForTesting> {
 public:
  explicit ScopedAnsiCharset(std::string charset) : ScopedHook(std::move(charset), std::nullopt) {}
};

// Where the executable seems to live (core/module.h).
class ScopedExecutablePath
    : ScopedHook<std::optional<UnicodeString>, &os::SetExecutablePathForTesting> {
 public:
  explicit ScopedExecutablePath(UnicodeString path) : ScopedHook(std::move(path), std::nullopt) {}
  explicit ScopedExecutablePath(const std::string& utf8)
      : ScopedExecutablePath(os::FromUtf8(utf8)) {}
};

// The shared temporary folder of the private runtime folder's last resort (file/userfolders.h).
class ScopedSharedTempFolder
    : ScopedHook<std::optional<std::string>, &os::SetSharedTempFolderForTesting> {
 public:
  explicit ScopedSharedTempFolder(std::string folder)
      : ScopedHook(std::move(folder), std::nullopt) {}
};

// The folder of the named mutexes' lock files (sync/mutex.h).
class ScopedMutexFolder : ScopedHook<std::optional<std::string>, &os::SetMutexFolderForTesting> {
 public:
  explicit ScopedMutexFolder(std::string folder) : ScopedHook(std::move(folder), std::nullopt) {}
};

// How long a new window's command has to report its start (process/console_start.h).
class ScopedConsoleStartTimeout
    : ScopedHook<std::optional<std::chrono::milliseconds>, &os::SetConsoleStartTimeoutForTesting> {
 public:
  explicit ScopedConsoleStartTimeout(std::chrono::milliseconds timeout)
      : ScopedHook(timeout, std::nullopt) {}
};

// Where the batch runner is (process/process_launch.h).
class ScopedBatchRunnerPath
    : ScopedHook<std::optional<std::string>, &os::SetBatchRunnerPathForTesting> {
 public:
  explicit ScopedBatchRunnerPath(std::string path) : ScopedHook(std::move(path), std::nullopt) {}
};

// Where the tool's own console window is; empty: there is none (process/process_launch.h).
class ScopedConsoleWindowPath
    : ScopedHook<std::optional<std::string>, &os::SetConsoleWindowPathForTesting> {
 public:
  explicit ScopedConsoleWindowPath(std::string path) : ScopedHook(std::move(path), std::nullopt) {}
};

// Whether the caller has a terminal, as CreateProcessW sees it (process/process.h).
class ScopedCallerTerminal : ScopedHook<os::CallerTerminal, &os::SetCallerTerminalForTesting> {
 public:
  explicit ScopedCallerTerminal(os::CallerTerminal terminal)
      : ScopedHook(terminal, os::CallerTerminal::kDetect) {}
};

// Whether a child may get a terminal window of its own (process/process.h).
class ScopedTerminalWindows : ScopedHook<bool, &os::SetTerminalWindowsEnabledForTesting> {
 public:
  explicit ScopedTerminalWindows(bool enabled) : ScopedHook(enabled, true) {}
};

// A fault for the blocks that a copy writes (shell/fileop/filetree.h).
class ScopedWriteFault : ScopedHook<os::WriteFaultHook, &os::SetWriteFaultHookForTesting> {
 public:
  explicit ScopedWriteFault(os::WriteFaultHook hook) : ScopedHook(std::move(hook), {}) {}
};

// The roots that claims of ports are looked for in (serial/portclaim.h).
class ScopedPortClaimRoots
    : ScopedHook<std::optional<os::PortClaimRoots>, &os::SetPortClaimRootsForTesting> {
 public:
  explicit ScopedPortClaimRoots(os::PortClaimRoots roots)
      : ScopedHook(std::move(roots), std::nullopt) {}
};

// What names temporary lock files (serial/portclaim.h).
class ScopedLockTokens : ScopedHook<std::function<std::string()>, &os::SetLockTokensForTesting> {
 public:
  explicit ScopedLockTokens(std::function<std::string()> tokens)
      : ScopedHook(std::move(tokens), {}) {}
};

// SHGetMalloc and SHGetDesktopFolder fail as asked (shell/browse/shellitem.h).
class ScopedShellObjectFailures {
 public:
  ScopedShellObjectFailures(bool allocator_fails, bool desktop_fails) {
    os::SetShellObjectFailuresForTesting(allocator_fails, desktop_fails);
  }
  ~ScopedShellObjectFailures() { os::SetShellObjectFailuresForTesting(false, false); }
  ScopedShellObjectFailures(const ScopedShellObjectFailures&) = delete;
  ScopedShellObjectFailures& operator=(const ScopedShellObjectFailures&) = delete;
};

}  // namespace testing_support
