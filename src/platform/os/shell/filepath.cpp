/*
 * Handles paths purely as text and never asks the file system, so links are not resolved and a
 * path need not exist. The other helpers expect the normalised form that AbsolutePath produces.
 */
#include "platform/os/shell/filepath.h"

#include <vector>

namespace os {

std::string AbsolutePath(std::string_view path, std::string_view folder) {
  std::string joined;
  if (path.empty() || path.front() != '/') {
    joined.assign(folder);
    joined += '/';
  }
  joined += path;
  std::vector<std::string_view> parts;
  // The parts are views into joined, so joined must stay unchanged until out has been built.
  std::string_view rest = joined;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      // A ".." with nothing left to remove is dropped: "/a/../../b" gives "/b".
      if (!parts.empty()) {
        parts.pop_back();
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

std::string ParentOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) {
    return "/";
  }
  return std::string(path.substr(0, slash));
}

std::string BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') {
    out += '/';
  }
  out += name;
  return out;
}

bool IsBelow(std::string_view path, std::string_view folder) {
  if (folder == "/") {
    return path.size() > 1 && path.front() == '/';
  }
  // The slash after the prefix keeps "/ab" from counting as below "/a". The size test comes first
  // so that the index is valid.
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace os
