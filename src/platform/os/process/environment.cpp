/*
 * Builds and edits lists of environment entries, working on copies so that the process's own
 * environ stays as it is. WithEntries relies on WithoutNames to drop the old entries of a name
 * before it appends the new one.
 */
#include "platform/os/process/environment.h"

#include <unistd.h>

extern char** environ;

namespace os {

namespace {

bool HasName(const std::string& entry, std::string_view name) {
  // The '=' must follow the name directly: "PATH" matches "PATH=/bin" but not "PATHEXT=x".
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

}  // namespace

std::vector<std::string> CallerEnvironment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    out.emplace_back(*entry);
  }
  return out;
}

std::vector<std::string> WithEntries(std::vector<std::string> environment,
                                     const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    // When entries lists a name twice, the later one wins, since it removes the earlier.
    environment =
        WithoutNames(std::move(environment), {std::string_view(entry).substr(0, entry.find('='))});
    environment.push_back(entry);
  }
  return environment;
}

std::vector<std::string> WithoutNames(std::vector<std::string> environment,
                                      const std::vector<std::string_view>& names) {
  std::erase_if(environment, [&](const std::string& entry) {
    for (const auto name : names) {
      if (HasName(entry, name)) {
        return true;
      }
    }
    return false;
  });
  return environment;
}

}  // namespace os
