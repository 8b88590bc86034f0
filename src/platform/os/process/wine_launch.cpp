/*
 * Builds the launch plan that runs a Windows program through wine. The prefix is chosen and
 * prepared first and the plan is written only after both succeed, so a failed call leaves it
 * untouched; the caller's arguments are converted on the way.
 */
#include "platform/os/process/wine_launch.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/os/core/winerror.h"
#include "platform/os/process/wine_prefix.h"

namespace os {

namespace {

// lstat does not follow links, so a dangling link counts too.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string WindowsPathArgument(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '/' || argument[1] == '/' ||
      argument.find('\\') != std::string::npos) {
    return argument;
  }
  const std::filesystem::path path(argument);
  const std::string parent = path.parent_path().string();
  // The root folder always exists, so without this "/P3" would become "Z:\P3"; "/tmp/new.hex"
  // converts through its folder even if the file is absent.
  const bool nested = parent != "/";
  if (!Exists(argument) && !(nested && IsFolder(parent))) {
    return argument;
  }
  std::string windows = "Z:" + argument;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

DWORD PlanWineLaunch(const std::string& wine, const std::string& program,
                     const std::vector<std::string>& args, LaunchPlan* plan) {
  const std::string prefix = ToolWinePrefix();
  if (prefix.empty()) {
    return ERROR_PATH_NOT_FOUND;
  }
  if (DWORD error = PrepareWinePrefix(wine, prefix); error != ERROR_SUCCESS) {
    return error;
  }
  plan->program = wine;
  plan->argv = {wine, program};
  for (const auto& arg : args) {
    plan->argv.push_back(WindowsPathArgument(arg));
  }
  plan->environment = WinePrefixEnvironment(prefix);
  return ERROR_SUCCESS;
}

}  // namespace os
