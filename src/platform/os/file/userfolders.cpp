#include "platform/os/file/userfolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/core/winerror.h"

namespace os {

namespace {

constexpr int kSharedTempNames = 16;

std::mutex g_hook_lock;
std::optional<std::string> g_shared_temp_hook;

std::string SharedTempFolder() {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  return g_shared_temp_hook.value_or("/tmp");
}

// An absolute path from the environment; empty when the variable is unset or relative.
std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// The path without slashes at its end: "folder/" would follow a link named folder, whatever
// O_NOFOLLOW says.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

DWORD OpenFailure(int err) {
  switch (err) {
    case ENOENT:
      return ERROR_PATH_NOT_FOUND;
    case ELOOP:    // a link in the folder's place
    case ENOTDIR:  // a file, a socket, ...
    case EACCES:
      return ERROR_ACCESS_DENIED;
    default:
      return ErrorFromErrno(err);
  }
}

// Opens name (a path when parent is AT_FDCWD) as a private folder of this user.
DWORD OpenPrivateAt(int parent, const std::string& name, UniqueFd* folder) {
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    return OpenFailure(errno);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    return ErrorFromErrno(errno);
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700) {
    return ERROR_ACCESS_DENIED;
  }
  *folder = std::move(fd);
  return ERROR_SUCCESS;
}

// Makes name in parent when it is missing and opens it as a private folder; one that is there
// already must be private as it is.
DWORD MakePrivateAt(int parent, const std::string& name, UniqueFd* folder) {
  if (::mkdirat(parent, name.c_str(), 0700) == 0) {
    // The umask may have taken bits off. Nobody else can have replaced the new folder: the
    // parent is the user's, or sticky, where only its owner may rename or remove it.
    if (::fchmodat(parent, name.c_str(), 0700, 0) != 0) {
      return ErrorFromErrno(errno);
    }
  } else if (errno != EEXIST) {
    return ErrorFromErrno(errno);
  }
  return OpenPrivateAt(parent, name, folder);
}

// The machine's name as it may stand in a file name.
std::string HostName() {
  utsname names{};
  std::string host = ::uname(&names) == 0 ? names.nodename : "";
  for (char& c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) {
      c = '_';
    }
  }
  return host.empty() ? std::string("localhost") : host;
}

DWORD OpenInCacheFolder(UniqueFd* folder, std::string* path) {
  std::string cache = AbsoluteVariable("XDG_CACHE_HOME");
  if (cache.empty()) {
    const std::string home = UserHomeFolder();
    if (home.empty()) {
      return ERROR_PATH_NOT_FOUND;
    }
    cache = WithoutTrailingSlashes(home) + "/.cache";
  }
  cache = WithoutTrailingSlashes(cache);
  if (::mkdir(cache.c_str(), 0700) == 0) {
    ::chmod(cache.c_str(), 0700);  // whatever the umask took off
  } else if (errno != EEXIST) {
    return ErrorFromErrno(errno);
  }
  // The cache folder itself may be a link: where it lies is the user's choice.
  const UniqueFd parent(::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.Valid()) {
    return OpenFailure(errno);
  }
  const std::string name = "sorix-runtime-" + HostName();
  const DWORD error = MakePrivateAt(parent.Get(), name, folder);
  if (error == ERROR_SUCCESS) {
    *path = cache + "/" + name;
  }
  return error;
}

DWORD OpenInSharedTempFolder(UniqueFd* folder, std::string* path) {
  const std::string base = WithoutTrailingSlashes(SharedTempFolder());
  const UniqueFd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.Valid()) {
    return OpenFailure(errno);
  }
  const std::string first = "sorix-runtime-" + std::to_string(::geteuid());
  std::vector<std::string> names(kSharedTempNames, first);
  for (int i = 1; i < kSharedTempNames; ++i) {
    names[i] += "." + std::to_string(i);
  }
  // One the user made before wins, wherever it stands in the row: another user who takes an
  // earlier name later (or gives one up) must not split the user's processes.
  std::size_t found = names.size();
  DWORD error = ERROR_ACCESS_DENIED;
  for (std::size_t i = 0; i < names.size() && found == names.size(); ++i) {
    if (OpenPrivateAt(parent.Get(), names[i], folder) == ERROR_SUCCESS) {
      found = i;
    }
  }
  for (std::size_t i = 0; i < names.size() && found == names.size(); ++i) {
    error = MakePrivateAt(parent.Get(), names[i], folder);
    if (error == ERROR_SUCCESS) {
      found = i;
    }
  }
  if (found == names.size()) {
    return error;
  }
  *path = base + "/" + names[found];
  return ERROR_SUCCESS;
}

}  // namespace

std::string UserHomeFolder() {
  if (std::string home = AbsoluteVariable("HOME"); !home.empty()) {
    return home;
  }
  std::vector<char> buffer(4096);
  for (;;) {
    passwd record{};
    passwd* entry = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &entry);
    if (rc == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
      return {};
    }
    return entry->pw_dir;
  }
}

DWORD OpenPrivateFolder(const std::string& path, UniqueFd* folder) {
  return OpenPrivateAt(AT_FDCWD, WithoutTrailingSlashes(path), folder);
}

DWORD OpenPrivateRuntimeFolder(UniqueFd* folder, std::string* path) {
  if (const std::string runtime = WithoutTrailingSlashes(AbsoluteVariable("XDG_RUNTIME_DIR"));
      !runtime.empty() && OpenPrivateFolder(runtime, folder) == ERROR_SUCCESS) {
    *path = runtime;
    return ERROR_SUCCESS;
  }
  if (OpenInCacheFolder(folder, path) == ERROR_SUCCESS) {
    return ERROR_SUCCESS;
  }
  return OpenInSharedTempFolder(folder, path);
}

void SetSharedTempFolderForTesting(std::optional<std::string> folder) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_shared_temp_hook = std::move(folder);
}

}  // namespace os
