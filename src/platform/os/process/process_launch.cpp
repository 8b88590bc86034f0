#include "platform/os/process/process_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/os/core/eintr.h"
#include "platform/os/core/fdobject.h"
#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/userstore.h"
#include "platform/os/process/pathsearch.h"
#include "platform/os/process/wine_launch.h"
#include "platform/os/text/pathbytes.h"

namespace os {

namespace {

namespace fs = std::filesystem;

std::mutex g_helper_lock;
std::optional<std::string> g_runner_override;
std::optional<std::string> g_console_override;

std::string CurrentDirectory() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

// Looks only at the last path component, so "/opt/v1.2/tool" has no extension. A dot anywhere in
// the name counts, even a leading one: ".tool" is never tried with ".exe".
bool HasExtension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return name.find('.') != std::string_view::npos;
}

// Only text is folded to lower case, and only for ASCII letters, so suffix must be given in lower
// case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) {
    return false;
  }
  text = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != suffix[i]) {
      return false;
    }
  }
  return true;
}

bool IsBatchFile(const std::string& path) {
  return EndsWithIgnoringCase(path, ".bat") || EndsWithIgnoringCase(path, ".cmd");
}

bool BeginsWithMz(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) {
    return false;  // an execute-only file: it can only be an ordinary program
  }
  char head[2] = {};
  const ssize_t n = RetryOnEintr([&] { return ::read(fd.Get(), head, sizeof head); });
  return n == 2 && head[0] == 'M' && head[1] == 'Z';
}

// A file that a search should stop at: one that can be started in one of the three ways.
bool IsStartable(const std::string& path) {
  if (IsBatchFile(path)) {
    return ::access(path.c_str(), R_OK) == 0;
  }
  return ::access(path.c_str(), X_OK) == 0 || BeginsWithMz(path);
}

// The name as it is, then with ".exe" when it has none.
std::vector<std::string> Spellings(const std::string& path) {
  std::vector<std::string> out{path};
  if (!HasExtension(path)) {
    out.push_back(path + ".exe");
  }
  return out;
}

// Tells a missing file from a missing folder: for "/opt/x/tool" the answer is ERROR_PATH_NOT_FOUND
// when "/opt/x" is not a directory, otherwise ERROR_FILE_NOT_FOUND.
DWORD MissingError(const std::string& path) {
  const auto parent = fs::path(path).parent_path();
  std::error_code ec;
  return parent.empty() || fs::is_directory(parent, ec) ? ERROR_FILE_NOT_FOUND
                                                        : ERROR_PATH_NOT_FOUND;
}

// A helper program of the tool: only beside the executable, since a path fixed at build time
// could later name a file that someone else has put there. Empty when it is not there.
std::string HelperBesideExecutable(const char* name) {
  const std::string exe = PathToBytes(ExecutablePath()).value_or(std::string());
  if (exe.empty()) {
    return {};
  }
  const std::string beside = (fs::path(exe).parent_path() / name).string();
  return IsRegularFile(beside) && ::access(beside.c_str(), X_OK) == 0 ? beside : std::string();
}

// The helper's path a test has set, else the helper beside the executable.
std::string HelperPath(const std::optional<std::string>& override_path, const char* name) {
  {
    std::lock_guard<std::mutex> guard(g_helper_lock);
    if (override_path) {
      return *override_path;
    }
  }
  return HelperBesideExecutable(name);
}

void SetHelperPath(std::optional<std::string>& override_path, std::optional<std::string> path) {
  std::lock_guard<std::mutex> guard(g_helper_lock);
  override_path = std::move(path);
}

}  // namespace

DWORD FindProgram(const std::string& name, std::string* path) {
  if (name.empty()) {
    return ERROR_FILE_NOT_FOUND;
  }
  if (name.find('/') != std::string::npos) {
    const DWORD as_written = LocateApplication(name, path);
    if (as_written == ERROR_SUCCESS || HasExtension(name)) {
      return as_written;
    }
    // When the ".exe" spelling fails too, the error for the name as written is reported, since
    // that is what the caller asked for.
    return LocateApplication(name + ".exe", path) == ERROR_SUCCESS ? ERROR_SUCCESS : as_written;
  }
  std::vector<std::string> folders{CurrentDirectory()};
  const auto from_path = PathFolders();
  folders.insert(folders.end(), from_path.begin(), from_path.end());
  // A regular file that cannot be started does not end the search; it only turns the final error
  // from "not found" into "access denied".
  std::optional<std::string> unstartable;
  for (const auto& folder : folders) {
    for (const auto& candidate : Spellings((fs::path(folder) / name).string())) {
      if (!IsRegularFile(candidate)) {
        continue;
      }
      if (IsStartable(candidate)) {
        *path = candidate;
        return ERROR_SUCCESS;
      }
      if (!unstartable) {
        unstartable = candidate;
      }
    }
  }
  return unstartable ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
}

DWORD LocateApplication(const std::string& name, std::string* path) {
  if (name.empty()) {
    return ERROR_FILE_NOT_FOUND;
  }
  // A programmer kept in the per-user store is started from there (userstore.h).
  std::string absolute;
  if (const DWORD error =
          PlaceOfKeptFile(AbsolutePathFromHere(name), StoreAccess::kRead, &absolute);
      error != ERROR_SUCCESS) {
    return error;
  }
  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0) {
    return errno == ENOENT ? MissingError(absolute) : ErrorFromErrno(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return ERROR_ACCESS_DENIED;  // a folder or a device is not a program
  }
  *path = absolute;
  return ERROR_SUCCESS;
}

// The order of the tests matters: batch files and Windows executables need no run bit, so both are
// handled before the X_OK check.
DWORD PlanLaunch(const std::string& program, const std::vector<std::string>& argv,
                 LaunchPlan* plan) {
  // An empty argv has no argv[0] to skip; stepping past its end would be undefined.
  const auto rest = argv.empty() ? argv.end() : argv.begin() + 1;
  if (IsBatchFile(program)) {
    if (::access(program.c_str(), R_OK) != 0) {
      return ErrorFromErrno(errno);
    }
    const std::string runner = BatchRunnerPath();
    if (runner.empty()) {
      return ERROR_FILE_NOT_FOUND;
    }
    plan->program = runner;
    // The full path replaces argv[0] as written: {"a.bat", "x"} found in /w becomes {runner,
    // "/w/a.bat", "x"}.
    plan->argv = {runner, program};
    plan->argv.insert(plan->argv.end(), rest, argv.end());
    return ERROR_SUCCESS;
  }
  if (BeginsWithMz(program)) {
    auto wine = FindRunnableInPath("wine");
    if (!wine) {
      return ERROR_BAD_EXE_FORMAT;
    }
    return PlanWineLaunch(*wine, program, std::vector<std::string>(rest, argv.end()), plan);
  }
  if (::access(program.c_str(), X_OK) != 0) {
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  plan->program = program;
  plan->argv = argv.empty() ? std::vector<std::string>{program} : argv;
  return ERROR_SUCCESS;
}

std::string BatchRunnerPath() {
  return HelperPath(g_runner_override, "sorix-batchrun");
}

void SetBatchRunnerPathForTesting(std::optional<std::string> path) {
  SetHelperPath(g_runner_override, std::move(path));
}

std::string ConsoleWindowPath() {
  return HelperPath(g_console_override, "sorix-console");
}

void SetConsoleWindowPathForTesting(std::optional<std::string> path) {
  SetHelperPath(g_console_override, std::move(path));
}

}  // namespace os
