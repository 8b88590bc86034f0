#include "platform/os/serial/portclaim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/os/core/dirstream.h"
#include "platform/os/core/eintr.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"
#include "platform/os/serial/portclaim_parse.h"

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
    const ssize_t n =
        RetryOnEintr([&] { return ::read(fd.Get(), bytes.data() + used, limit - used); });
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

bool ProcessAlive(pid_t pid) {
  // EPERM: it runs, as another user.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

enum class LockState {
  kAbsent,    // no lock file under the name (none was there, or a stale one has been removed)
  kHeld,      // a lock of a living process
  kInTheWay,  // no lock, but something this process may not remove stands under the name
};

// Looks at what stands under a lock file's name. Only a regular file that names a living process
// is a lock (a lock of this process counts only when a claim of this process made it). Anything
// else is stale, or was planted there (a link, a file nobody can read, a folder, ...), and is
// removed; in a shared lock folder the sticky bit keeps this process from removing what another
// user put there, which then leaves the name in the way without refusing the port.
LockState CheckLockFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? LockState::kAbsent : LockState::kInTheWay;
  }
  if (S_ISREG(st.st_mode)) {
    if (const std::optional<std::string> bytes = ReadSmallFile(path, 64)) {
      const std::optional<pid_t> pid = UucpLockOwner(*bytes);
      if (pid && ProcessAlive(*pid) && (*pid != ::getpid() || HeldHere(path))) {
        return LockState::kHeld;
      }
    }
  }
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? LockState::kAbsent : LockState::kInTheWay;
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

std::mutex g_token_hook_lock;
std::function<std::string()> g_token_hook;

// The part of a temporary lock file's name that nobody can foresee: 16 random hex digits.
std::string TemporaryToken() {
  {
    std::lock_guard<std::mutex> guard(g_token_hook_lock);
    if (g_token_hook) {
      return g_token_hook();
    }
  }
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No random source: a name that is at least new; a taken one is skipped all the same.
    static std::atomic<std::uint64_t> counter{0};
    random =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 40) ^ counter.fetch_add(1);
  }
  char token[17];
  std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(random));
  return token;
}

// Makes a new file of this process's own in the folder, under a name that was free: a name that
// is taken (planted by anyone who may write the folder) is passed over for another one, and
// O_EXCL|O_NOFOLLOW never opens what stands there, a link included. The descriptor, or -1 with
// errno set.
int CreateTemporary(const std::string& folder, std::string* temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temp = folder + "/LTMP." + TemporaryToken();
    const int fd =
        ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EAGAIN;  // never EEXIST: that means the lock file's own name is taken
  return -1;
}

// Makes the lock file atomically: a file of our own with the content, linked to the lock name.
// 0 when made, EEXIST when the lock name is taken, or another errno value.
int MakeLockFile(const std::string& folder, const std::string& lock_file) {
  std::string temp;
  UniqueFd fd(CreateTemporary(folder, &temp));
  if (!fd.Valid()) {
    return errno;
  }
  const std::string content = UucpLockContent(::getpid());
  int err = 0;
  if (::write(fd.Get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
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
  if (device_name == "console") {
    return true;
  }
  const std::optional<std::string> list = ReadSmallFile(roots.console_list);
  return list && ConsoleListNames(*list, device_name);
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
  DirStream dir = DirStream::Open(fd_folder);
  if (!dir.Valid()) {
    return;  // ended meanwhile, or not ours to look into
  }
  while (const dirent* entry = dir.Next()) {
    if (!visit(fd_folder + "/" + entry->d_name, entry->d_name)) {
      break;
    }
  }
}

// Whether the process holds the master side of pseudo-terminal number index (its fdinfo names the
// terminal's index).
bool HoldsPtyMaster(const std::string& process, long index) {
  bool found = false;
  ForEachDescriptor(process, [&](const std::string&, const char* fd) {
    const auto info = ReadSmallFile(process + "/fdinfo/" + fd);
    found = info && FdinfoTtyIndex(*info) == index;
    return !found;
  });
  return found;
}

// Whether a process other than this one holds the device open.
bool HeldByAnotherProcess(const PortClaimRoots& roots, const struct stat& device,
                          const std::string& device_name) {
  std::optional<long> pty_index;
  if (device_name.starts_with("pts/")) {
    pty_index = ParseDecimal(std::string_view(device_name).substr(4));
  }
  DirStream proc = DirStream::Open(roots.proc);
  if (!proc.Valid()) {
    return false;
  }
  const long self = ::getpid();
  bool held = false;
  while (!held) {
    const dirent* entry = proc.Next();
    if (entry == nullptr) {
      break;
    }
    const std::optional<long> pid = ParseDecimal(entry->d_name);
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

  // Every lock folder is looked at; ours goes into the first one where it can be made.
  const std::vector<std::string> folders = LockFolders(roots);
  std::vector<std::string> usable;
  for (const std::string& folder : folders) {
    switch (CheckLockFile(folder + "/" + LockFileName(name))) {
      case LockState::kHeld:
        return ERROR_ACCESS_DENIED;
      case LockState::kAbsent:
        usable.push_back(folder);
        break;
      case LockState::kInTheWay:
        break;  // no lock of ours can stand there
    }
  }
  std::string made;
  for (const std::string& folder : usable) {
    const std::string lock_file = folder + "/" + LockFileName(name);
    // A lock file made meanwhile by someone else is looked at again; a stale one is removed and
    // the name tried anew, a few times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
      const int err = MakeLockFile(folder, lock_file);
      if (err == 0) {
        made = lock_file;
        break;
      }
      if (err != EEXIST) {
        break;  // this folder may not be written
      }
      const LockState state = CheckLockFile(lock_file);
      if (state == LockState::kHeld) {
        return ERROR_ACCESS_DENIED;
      }
      if (state == LockState::kInTheWay) {
        break;
      }
    }
    if (!made.empty()) {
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

void SetLockTokensForTesting(std::function<std::string()> tokens) {
  std::lock_guard<std::mutex> guard(g_token_hook_lock);
  g_token_hook = std::move(tokens);
}

}  // namespace os
