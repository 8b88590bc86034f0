#include "platform/os/core/module.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/os/text/pathbytes.h"

namespace os {

namespace {
std::mutex g_lock;
std::optional<UnicodeString> g_override;

constexpr const char* kSelf = "/proc/self/exe";

// The running file's path. When the file was removed or replaced during the run, the kernel's
// link text ends in " (deleted)"; the path the file was started from is the text without it. A
// file whose name really ends so is told apart by being the running file itself.
std::string RunningExecutable() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink(kSelf, ec).string();
  if (ec) {
    return {};
  }
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) {
    struct stat running {};
    struct stat named {};
    const bool same = ::stat(kSelf, &running) == 0 && ::stat(path.c_str(), &named) == 0 &&
                      running.st_dev == named.st_dev && running.st_ino == named.st_ino;
    if (!same) {
      path.resize(path.size() - kDeleted.size());
    }
  }
  return path;
}

}  // namespace

UnicodeString ExecutablePath() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_override) {
      return *g_override;
    }
  }
  const std::string path = RunningExecutable();
  return path.empty() ? UnicodeString() : BytesToPath(path);
}

void SetExecutablePathForTesting(std::optional<UnicodeString> path) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_override = std::move(path);
}

}  // namespace os
