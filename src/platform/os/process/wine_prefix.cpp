#include "platform/os/process/wine_prefix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/os/core/eintr.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"
#include "platform/os/core/writeall.h"
#include "platform/os/file/userfolders.h"
#include "platform/os/process/environment.h"
#include "platform/os/process/pathsearch.h"
#include "platform/os/process/process_spawn.h"
#include "platform/os/serial/comname.h"
#include "platform/os/text/terminal_text.h"

namespace os {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPortsFolder = "sorixupdater-ports";
constexpr const char* kNotConnected = "not-connected";
constexpr const char* kRegistryFile = "sorixupdater-ports.reg";
constexpr const char* kSetupLog = "sorixupdater-setup.log";
// Written last when the prefix was created; its absence makes the next start create it again.
constexpr const char* kReadyMark = "sorixupdater-ready";

std::string PortName(unsigned number) {
  return "com" + std::to_string(number);
}

bool VariableSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Makes `link` a symbolic link to `target`, replacing whatever link was there in one step.
DWORD PlaceLink(const fs::path& link, const std::string& target) {
  char current[4096];
  const ssize_t n = ::readlink(link.c_str(), current, sizeof current);
  if (n >= 0 && std::string_view(current, static_cast<std::size_t>(n)) == target) {
    return ERROR_SUCCESS;
  }
  const std::string temporary = link.string() + ".new-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0) {
    return ErrorFromErrno(errno);
  }
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return ErrorFromErrno(err);
  }
  return ERROR_SUCCESS;
}

DWORD MakeFolder(const fs::path& folder, mode_t mode) {
  if (::mkdir(folder.c_str(), mode) == 0) {
    return ERROR_SUCCESS;
  }
  struct stat st {};
  if (errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return ERROR_SUCCESS;
  }
  return ErrorFromErrno(errno == EEXIST ? ENOTDIR : errno);
}

// What COMn leads to for wine: the device it resolves to when that exists, else not connected.
std::string PortTarget(unsigned number) {
  ComPortTarget target;
  if (ResolveComPort(number, &target) != ERROR_SUCCESS || target.simulated) {
    return kNotConnected;  // a simulated device lives in this process only
  }
  std::error_code ec;
  const fs::path device = fs::canonical(target.device_path, ec);
  return ec ? std::string(kNotConnected) : device.string();
}

// The caller's environment for wine's own set-up steps: in the prefix, quiet, and without a
// display, so that no window and no installer dialog can come up.
std::vector<std::string> SetupEnvironment(const std::string& prefix) {
  return WithEntries(
      WithoutNames(CallerEnvironment(), {"DISPLAY", "WAYLAND_DISPLAY"}),
      {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="});
}

// Runs one set-up step in the prefix folder, its output going to the set-up log, and waits for it.
// True when it ended with exit code 0.
bool RunStep(const std::vector<std::string>& argv, const std::string& prefix, int log_fd) {
  SpawnRequest request;
  request.program = argv.front();
  request.argv = argv;
  request.environment = SetupEnvironment(prefix);
  request.working_directory = prefix;
  request.streams[0].kind = StdStream::Kind::kNull;
  for (std::size_t i = 1; i < 3; ++i) {
    request.streams[i].kind = log_fd >= 0 ? StdStream::Kind::kFd : StdStream::Kind::kNull;
    request.streams[i].fd = log_fd;
  }
  SpawnedChild child;
  if (SpawnProcess(request, &child) != 0) {
    return false;
  }
  int status = 0;
  if (RetryOnEintr([&] { return ::waitpid(child.pid, &status, 0); }) < 0) {
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

DWORD WriteWholeFile(const fs::path& path, const std::string& bytes) {
  const std::string temporary = path.string() + ".new-" + std::to_string(::getpid());
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    return ErrorFromErrno(errno);
  }
  if (!WriteAll(fd.Get(), bytes)) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return ErrorFromErrno(err);
  }
  if (::fsync(fd.Get()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return ErrorFromErrno(err);
  }
  return ERROR_SUCCESS;
}

// Wine's own set-up in the prefix, then the registry key that pins the ports.
DWORD CreatePrefixSteps(const std::string& wine, const std::string& prefix) {
  const fs::path root(prefix);
  if (DWORD error = MakeFolder(root, 0700); error != ERROR_SUCCESS) {
    return error;
  }
  UniqueFd log(::open((root / kSetupLog).c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600));
  if (!RunStep({wine, "wineboot", "--init"}, prefix, log.Get())) {
    return ERROR_GEN_FAILURE;
  }
  if (DWORD error = WriteWholeFile(root / kRegistryFile, WinePortsRegistryFile());
      error != ERROR_SUCCESS) {
    return error;
  }
  // A relative name: the prefix folder is the step's working folder, and no path conversion is
  // involved.
  if (!RunStep({wine, "reg", "import", kRegistryFile}, prefix, log.Get())) {
    return ERROR_GEN_FAILURE;
  }
  // Waits until the wine session has ended, so that the registry is on disk before the prefix is
  // marked ready.
  if (auto server = FindRunnableInPath("wineserver")) {
    RunStep({*server, "-w"}, prefix, log.Get());
  }
  return WriteWholeFile(root / kReadyMark, "1\n");
}

// Creates the prefix, telling the user what goes on. The caller holds the lock.
DWORD CreatePrefix(const std::string& wine, const std::string& prefix) {
  const std::string shown = EscapeControlCharacters(prefix);
  std::fprintf(stderr,
               "Setting up the wine prefix %s for Windows programs (first use, this takes a "
               "minute)...\n",
               shown.c_str());
  const DWORD error = CreatePrefixSteps(wine, prefix);
  if (error != ERROR_SUCCESS) {
    std::fprintf(stderr, "The wine prefix could not be set up; wine's messages are in %s/%s\n",
                 shown.c_str(), kSetupLog);
  }
  return error;
}

}  // namespace

std::string ToolWinePrefix() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const std::string home = UserHomeFolder();
    if (home.empty()) {
      return {};
    }
    base = home + "/.local/share";
  }
  return (fs::path(base) / "sorixupdater" / "wine").lexically_normal().string();
}

std::vector<std::string> WinePrefixEnvironment(const std::string& prefix) {
  std::vector<std::string> out{"WINEPREFIX=" + prefix};
  if (!VariableSet("WINEDEBUG")) {
    out.emplace_back("WINEDEBUG=-all");
  }
  if (!VariableSet("WINEDLLOVERRIDES")) {
    out.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  }
  return out;
}

std::string WinePortsRegistryFile() {
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n";
  for (unsigned n = 1; n <= kWinePortCount; ++n) {
    // Relative to dosdevices/, where wine places the link.
    text += "\"COM" + std::to_string(n) + "\"=\"../" + kPortsFolder + "/" + PortName(n) + "\"\r\n";
  }
  return text;
}

DWORD PinWinePorts(const std::string& prefix) {
  const fs::path root(prefix);
  const fs::path ports = root / kPortsFolder;
  const fs::path dosdevices = root / "dosdevices";
  for (const auto& [folder, mode] : {std::pair{ports, mode_t{0700}}, {dosdevices, mode_t{0755}}}) {
    if (DWORD error = MakeFolder(folder, mode); error != ERROR_SUCCESS) {
      return error;
    }
  }
  const fs::path nowhere = ports / kNotConnected;
  struct stat st {};
  if (::lstat(nowhere.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    ::unlink(nowhere.c_str());
  }
  if (DWORD error = MakeFolder(nowhere, 0500); error != ERROR_SUCCESS) {
    return error;
  }
  for (unsigned n = 1; n <= kWinePortCount; ++n) {
    const std::string name = PortName(n);
    if (DWORD error = PlaceLink(ports / name, PortTarget(n)); error != ERROR_SUCCESS) {
      return error;
    }
    if (DWORD error = PlaceLink(dosdevices / name, std::string("../") + kPortsFolder + "/" + name);
        error != ERROR_SUCCESS) {
      return error;
    }
  }
  return PlaceLink(dosdevices / "z:", "/");  // firmware paths are handed over on drive Z:
}

DWORD PrepareWinePrefix(const std::string& wine, const std::string& prefix) {
  const fs::path root(prefix);
  if (!root.is_absolute() || !root.has_parent_path()) {
    return ERROR_PATH_NOT_FOUND;
  }
  std::error_code ec;
  fs::create_directories(root.parent_path().parent_path(), ec);
  if (ec) {
    return ErrorFromErrno(ec.value());
  }
  if (DWORD error = MakeFolder(root.parent_path(), 0700); error != ERROR_SUCCESS) {
    return error;
  }
  UniqueFd lock(::open((root.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.Valid()) {
    return ErrorFromErrno(errno);
  }
  if (RetryOnEintr([&] { return ::flock(lock.Get(), LOCK_EX); }) != 0) {
    return ErrorFromErrno(errno);
  }
  if (::access((root / kReadyMark).c_str(), F_OK) != 0) {
    if (DWORD error = CreatePrefix(wine, prefix); error != ERROR_SUCCESS) {
      return error;
    }
  }
  return PinWinePorts(prefix);
}

}  // namespace os
