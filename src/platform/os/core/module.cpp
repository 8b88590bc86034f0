#include "platform/os/core/module.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace os {

namespace {
std::mutex g_lock;
std::optional<UnicodeString> g_override;
}  // namespace

UnicodeString ExecutablePath() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_override) {
      return *g_override;
    }
  }
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? UnicodeString() : FromUtf8(path.string());
}

void SetExecutablePathForTesting(std::optional<UnicodeString> path) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_override = std::move(path);
}

}  // namespace os
