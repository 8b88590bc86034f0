#include "platform/os/file/userstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/os/core/module.h"
#include "platform/os/core/winerror.h"
#include "platform/os/file/userfolders.h"
#include "platform/os/text/pathbytes.h"

namespace os {

namespace {

constexpr const char* kStoreName = "sorixupdater";

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// The folder part of a path ("." for a bare name) and its last part.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
    return;
  }
  *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  *name = path.substr(slash + 1);
}

// The settings file's name: the executable's name with its extension replaced by ".ini".
std::string SettingsName(const std::string& exe_name) {
  const auto dot = exe_name.rfind('.');
  return (dot == std::string::npos ? exe_name : exe_name.substr(0, dot)) + ".ini";
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Whether path names one of the kept files beside the executable; *exe_folder gets that folder.
bool IsKeptFile(const std::string& path, std::string* name, std::string* exe_folder) {
  const std::string exe = PathToBytes(ExecutablePath()).value_or(std::string());
  if (exe.empty() || path.empty()) {
    return false;
  }
  std::string exe_name;
  SplitPath(exe, exe_folder, &exe_name);
  std::string folder;
  SplitPath(path, &folder, name);
  const std::array<std::string, 3> kept = {SettingsName(exe_name), "Update.bat", "lpcsp.exe"};
  bool listed = false;
  for (const auto& candidate : kept) {
    listed = listed || *name == candidate;
  }
  return listed && SameFolder(folder, *exe_folder);
}

// A folder nobody but this user may change: not a link, owned by the user, no write bit for the
// group or others.
bool IsUsersOwnFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// Makes path and the folders missing on its way, each 0700 (whatever the umask takes off).
DWORD MakeFolders(const std::string& path) {
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end != path.size() && path[end] != '/') {
      continue;
    }
    const std::string part = path.substr(0, end);
    if (::mkdir(part.c_str(), 0700) == 0) {
      ::chmod(part.c_str(), 0700);
    } else if (errno != EEXIST) {
      return ErrorFromErrno(errno);
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::string UserStoreFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data != nullptr && data[0] == '/') {
    base = WithoutTrailingSlashes(data);
  } else {
    const std::string home = UserHomeFolder();
    if (home.empty()) {
      return {};
    }
    base = WithoutTrailingSlashes(home) + "/.local/share";
  }
  return (base == "/" ? std::string() : base) + "/" + kStoreName;
}

DWORD PlaceOfKeptFile(const std::string& path, StoreAccess access, std::string* place) {
  *place = path;
  std::string name;
  std::string exe_folder;
  if (!IsKeptFile(path, &name, &exe_folder) ||
      ::faccessat(AT_FDCWD, exe_folder.c_str(), W_OK, AT_EACCESS) == 0) {
    return ERROR_SUCCESS;
  }
  const std::string store = UserStoreFolder();
  if (access == StoreAccess::kRead) {
    struct stat st {};
    const std::string in_store = store + "/" + name;
    if (!store.empty() && IsUsersOwnFolder(store) && ::lstat(in_store.c_str(), &st) == 0) {
      *place = in_store;
    }
    return ERROR_SUCCESS;
  }
  if (store.empty()) {
    return ERROR_PATH_NOT_FOUND;
  }
  if (const DWORD error = MakeFolders(store); error != ERROR_SUCCESS) {
    return error;
  }
  if (!IsUsersOwnFolder(store)) {
    return ERROR_ACCESS_DENIED;
  }
  *place = store + "/" + name;
  return ERROR_SUCCESS;
}

}  // namespace os
