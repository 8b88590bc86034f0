#include "platform/os/serial/portclaim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"

namespace os {

namespace {

std::mutex g_lock;
std::optional<PortClaimRoots> g_roots_hook;
std::set<std::string> g_held_lock_files;  // the lock files claims of this process hold

PortClaimRoots Roots() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_roots_hook.value_or(PortClaimRoots{});
}

bool HeldHere(const std::string& lock_file) {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_held_lock_files.count(lock_file) != 0;
}

// A small file read whole (at most limit bytes); nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit = 4096) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.Valid()) {
    return std::nullopt;
  }
  std::string bytes(limit, '\0');
  std::size_t used = 0;
  while (used < limit) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + used, limit - used);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

// A decimal number after optional blanks, followed by nothing but blanks.
std::optional<long> ParseNumber(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

bool ProcessAlive(long pid) {
  if (pid <= 0 || pid > 0x3FFFFFFF) {
    return false;
  }
  // EPERM: it runs, as another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The pid a UUCP lock file names: ASCII ("%10d\n", as written today) or the four bytes of an int
// (the old binary form). Nothing when the file names none.
std::optional<long> LockOwner(const std::string& bytes) {
  if (const auto pid = ParseNumber(bytes)) {
    return pid;
  }
  if (bytes.size() == sizeof(int)) {
    int pid = 0;
    std::memcpy(&pid, bytes.data(), sizeof pid);
    return pid;
  }
  return std::nullopt;
}

enum class LockState { kFree, kHeld };

// Looks at one lock file: held when it names a living process (this one counts only when a claim
// of this process made it); otherwise it is stale and removed.
LockState CheckLockFile(const std::string& path) {
  const std::optional<std::string> bytes = ReadSmallFile(path, 64);
  if (!bytes) {
    struct stat st {};
    // There, but unreadable: someone else's lock that we cannot judge.
    return ::lstat(path.c_str(), &st) == 0 ? LockState::kHeld : LockState::kFree;
  }
  const std::optional<long> pid = LockOwner(*bytes);
  if (pid && ProcessAlive(*pid) && (*pid != ::getpid() || HeldHere(path))) {
    return LockState::kHeld;
  }
  ::unlink(path.c_str());
  return LockState::kFree;
}

std::string CanonicalFolder(const std::string& folder) {
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    return std::string();
  }
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The lock folders that exist, each once (/var/lock usually leads to /run/lock).
std::vector<std::string> LockFolders(const PortClaimRoots& roots) {
  std::vector<std::string> folders;
  for (const std::string& folder : roots.lock_folders) {
    const std::string canonical = CanonicalFolder(folder);
    if (!canonical.empty() &&
        std::find(folders.begin(), folders.end(), canonical) == folders.end()) {
      folders.push_back(canonical);
    }
  }
  return folders;
}

// Makes the lock file atomically: a file of our own with the content, linked to the lock name.
// 0 when made, EEXIST when the name is taken, or another errno value.
int MakeLockFile(const std::string& folder, const std::string& lock_file) {
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      folder + "/LTMP." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.Valid()) {
    return errno;
  }
  char content[16];
  const int length = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
  int err = 0;
  if (::write(fd.Get(), content, static_cast<std::size_t>(length)) != length) {
    err = errno != 0 ? errno : EIO;
  }
  // Others must be able to read it whatever the umask.
  if (err == 0 && ::fchmod(fd.Get(), 0644) != 0) {
    err = errno;
  }
  fd.Reset();
  if (err == 0 && ::link(temp.c_str(), lock_file.c_str()) != 0) {
    err = errno;
  }
  ::unlink(temp.c_str());
  return err;
}

// The device's name below /dev ("ttyUSB0", "pts/3"), as lock files and the console list name it.
std::string DeviceName(const std::string& canonical) {
  constexpr std::string_view kDev = "/dev/";
  if (canonical.starts_with(kDev)) {
    return canonical.substr(kDev.size());
  }
  return canonical.substr(canonical.rfind('/') + 1);
}

std::string LockFileName(const std::string& device_name) {
  std::string name = "LCK.." + device_name;
  for (char& c : name) {
    if (c == '/') {
      c = '_';
    }
  }
  return name;
}

bool IsActiveConsole(const PortClaimRoots& roots, const std::string& device_name) {
  const std::optional<std::string> list = ReadSmallFile(roots.console_list);
  if (device_name == "console") {
    return true;
  }
  if (!list) {
    return false;
  }
  std::size_t pos = 0;
  while (pos < list->size()) {
    const std::size_t end = list->find_first_of(" \t\n", pos);
    const std::string entry =
        list->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (entry == device_name) {
      return true;
    }
    if (end == std::string::npos) {
      break;
    }
    pos = end + 1;
  }
  return false;
}

// Whether the character device is a terminal: a pseudo-terminal's terminal side (majors 136 to
// 143), or a device of the tty class in sysfs. Anything else is no port, and the open says so.
bool IsTtyDevice(dev_t device) {
  const unsigned major_number = major(device);
  if (major_number >= 136 && major_number <= 143) {
    return true;
  }
  const std::string entry =
      "/sys/dev/char/" + std::to_string(major_number) + ":" + std::to_string(minor(device));
  std::error_code error;
  const std::string target = std::filesystem::read_symlink(entry, error).string();
  return !error && target.find("/tty/") != std::string::npos;
}

// Calls visit(fd_path, fd_name) for each descriptor of the process whose /proc folder is given.
template <typename Visit>
void ForEachDescriptor(const std::string& process, Visit visit) {
  const std::string fd_folder = process + "/fd";
  DIR* dir = ::opendir(fd_folder.c_str());
  if (dir == nullptr) {
    return;  // ended meanwhile, or not ours to look into
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.' && !visit(fd_folder + "/" + entry->d_name, entry->d_name)) {
      break;
    }
  }
  ::closedir(dir);
}

// Whether the process holds the master side of pseudo-terminal number index (its fdinfo names the
// terminal's index).
bool HoldsPtyMaster(const std::string& process, long index) {
  bool found = false;
  ForEachDescriptor(process, [&](const std::string&, const char* fd) {
    const auto info = ReadSmallFile(process + "/fdinfo/" + fd);
    if (!info) {
      return true;
    }
    const auto at = info->find("tty-index:");
    if (at != std::string::npos) {
      const auto line_end = info->find('\n', at);
      const auto value = ParseNumber(std::string_view(*info).substr(
          at + 10, line_end == std::string::npos ? std::string_view::npos : line_end - at - 10));
      found = value && *value == index;
    }
    return !found;
  });
  return found;
}

// Whether a process other than this one holds the device open.
bool HeldByAnotherProcess(const PortClaimRoots& roots, const struct stat& device,
                          const std::string& device_name) {
  std::optional<long> pty_index;
  if (device_name.starts_with("pts/")) {
    pty_index = ParseNumber(std::string_view(device_name).substr(4));
  }
  DIR* proc = ::opendir(roots.proc.c_str());
  if (proc == nullptr) {
    return false;
  }
  const long self = ::getpid();
  bool held = false;
  while (!held) {
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) {
      break;
    }
    const std::optional<long> pid = ParseNumber(entry->d_name);
    if (!pid || *pid == self) {
      continue;
    }
    const std::string process = roots.proc + "/" + entry->d_name;
    bool holds = false;
    ForEachDescriptor(process, [&](const std::string& fd_path, const char*) {
      struct stat st {};
      holds =
          ::stat(fd_path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev;
      return !holds;
    });
    // The process at the master side of a pseudo-terminal is the device, not a user of it.
    held = holds && !(pty_index && HoldsPtyMaster(process, *pty_index));
  }
  ::closedir(proc);
  return held;
}

}  // namespace

PortClaim::PortClaim(std::string lock_file) : lock_file_(std::move(lock_file)) {
  if (!lock_file_.empty()) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_held_lock_files.insert(lock_file_);
  }
}

PortClaim::~PortClaim() {
  if (!lock_file_.empty()) {
    ::unlink(lock_file_.c_str());
    std::lock_guard<std::mutex> guard(g_lock);
    g_held_lock_files.erase(lock_file_);
  }
}

DWORD ClaimTtyPort(const std::string& device_path, std::unique_ptr<PortClaim>* claim) {
  claim->reset();
  char* resolved = ::realpath(device_path.c_str(), nullptr);
  if (resolved == nullptr) {
    return ERROR_SUCCESS;  // nothing there: the open says so
  }
  const std::string canonical(resolved);
  std::free(resolved);
  struct stat device {};
  if (::stat(canonical.c_str(), &device) != 0 || !S_ISCHR(device.st_mode) ||
      !IsTtyDevice(device.st_rdev)) {
    return ERROR_SUCCESS;  // no terminal: the open says so
  }
  const PortClaimRoots roots = Roots();
  const std::string name = DeviceName(canonical);
  if (IsActiveConsole(roots, name)) {
    return ERROR_ACCESS_DENIED;
  }

  // Every lock folder is looked at; ours goes into the first one that may be written.
  const std::vector<std::string> folders = LockFolders(roots);
  for (const std::string& folder : folders) {
    if (CheckLockFile(folder + "/" + LockFileName(name)) == LockState::kHeld) {
      return ERROR_ACCESS_DENIED;
    }
  }
  std::string made;
  for (const std::string& folder : folders) {
    const std::string lock_file = folder + "/" + LockFileName(name);
    int err = MakeLockFile(folder, lock_file);
    if (err == EEXIST) {
      // Taken meanwhile; a stale one is removed and the name tried once more.
      if (CheckLockFile(lock_file) == LockState::kHeld) {
        return ERROR_ACCESS_DENIED;
      }
      err = MakeLockFile(folder, lock_file);
      if (err == EEXIST) {
        return ERROR_ACCESS_DENIED;
      }
    }
    if (err == 0) {
      made = lock_file;
      break;
    }
  }
  auto taken = std::unique_ptr<PortClaim>(new PortClaim(made));
  if (HeldByAnotherProcess(roots, device, name)) {
    return ERROR_ACCESS_DENIED;  // the claim goes, and its lock file with it
  }
  *claim = std::move(taken);
  return ERROR_SUCCESS;
}

std::shared_ptr<SerialPort> KeepClaimWithPort(std::shared_ptr<SerialPort> port,
                                              std::unique_ptr<PortClaim> claim) {
  // The port goes first (its descriptor closes), then the claim and its lock file.
  struct Holder {
    std::unique_ptr<PortClaim> claim;
    std::shared_ptr<SerialPort> port;
  };
  SerialPort* const raw = port.get();
  auto holder = std::make_shared<Holder>(Holder{std::move(claim), std::move(port)});
  return std::shared_ptr<SerialPort>(std::move(holder), raw);
}

void SetPortClaimRootsForTesting(std::optional<PortClaimRoots> roots) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_roots_hook = std::move(roots);
}

}  // namespace os
