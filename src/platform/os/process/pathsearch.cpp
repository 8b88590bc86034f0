/*
 * Resolves program names to absolute paths by asking the file system at the time of the call;
 * nothing is cached. FindRunnableInPath either checks one path directly or walks the folders from
 * PathFolders, and both ways go through AbsolutePathFromHere, so a result stays valid after a
 * later change of directory.
 */
#include "platform/os/process/pathsearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace os {

namespace fs = std::filesystem;

std::string AbsolutePathFromHere(const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return ((ec ? fs::path("/") : cwd) / path).lexically_normal().string();
}

std::vector<std::string> PathFolders() {
  const char* path = std::getenv("PATH");
  std::string value = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> folders;
  std::size_t start = 0;
  for (;;) {
    const auto colon = value.find(':', start);
    // For the last entry colon is npos, and substr cuts the oversized length to what is left:
    // "/a::b" gives "/a", an empty entry and "b".
    std::string folder = value.substr(start, colon - start);
    if (!folder.empty()) {  // an empty entry is the current directory, searched first anyway
      folders.push_back(AbsolutePathFromHere(folder));
    }
    if (colon == std::string::npos) {
      break;
    }
    start = colon + 1;
  }
  return folders;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> FindRunnableInPath(const std::string& name) {
  if (name.empty()) {
    return std::nullopt;
  }
  auto runnable = [](const std::string& path) {
    // Directories can pass the X_OK check as well, so the file type is tested first.
    return IsRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) {
    const std::string absolute = AbsolutePathFromHere(name);
    return runnable(absolute) ? std::optional<std::string>(absolute) : std::nullopt;
  }
  for (const auto& folder : PathFolders()) {
    const std::string candidate = (fs::path(folder) / name).string();
    if (runnable(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace os
