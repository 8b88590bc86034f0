#include "platform/os/shell/fileop/trash.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"
#include "platform/os/core/writeall.h"
#include "platform/os/shell/filepath.h"
#include "platform/os/shell/fileview.h"

namespace os {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";

DWORD LastError() {
  return FileErrorFromErrno(errno);
}

bool IsFolder(const std::string& path, bool follow) {
  struct stat st {};
  const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return rc == 0 && S_ISDIR(st.st_mode);
}

// Makes path as a private folder unless a folder is there already.
DWORD EnsureFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && IsFolder(path, true))) {
    return ERROR_SUCCESS;
  }
  return errno == EEXIST ? ERROR_ACCESS_DENIED : LastError();
}

// Makes path and every missing folder on its way, each private.
DWORD EnsureFolders(const std::string& path) {
  if (IsFolder(path, true) || path == "/") {
    return ERROR_SUCCESS;
  }
  if (const DWORD rc = EnsureFolders(ParentOf(path)); rc != ERROR_SUCCESS) {
    return rc;
  }
  return EnsureFolder(path);
}

// files/ and info/ inside a trash folder that is known to be usable.
DWORD PrepareInside(const std::string& trash) {
  if (const DWORD rc = EnsureFolder(JoinPath(trash, "files")); rc != ERROR_SUCCESS) {
    return rc;
  }
  return EnsureFolder(JoinPath(trash, "info"));
}

// A per-user trash folder below a top folder: a real folder of ours, made when missing.
DWORD PrepareUserTrash(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(path.c_str(), 0700) != 0) {
      return LastError();
    }
  } else if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return ERROR_ACCESS_DENIED;  // a link, a file, or someone else's folder
  }
  return PrepareInside(path);
}

// The device of path, or of the nearest folder on its way that exists.
std::optional<dev_t> DeviceOf(std::string path) {
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      return st.st_dev;
    }
    if (path == "/") {
      return std::nullopt;
    }
    path = ParentOf(path);
  }
}

// The top folder of the mounted file system (device) that holds the folder.
std::string TopFolderOf(const std::string& folder, dev_t device) {
  std::string top = PosixFileView().Resolve(folder).value_or(folder);
  while (top != "/") {
    const auto up = DeviceOf(ParentOf(top));
    if (!up || *up != device) {
      break;
    }
    top = ParentOf(top);
  }
  return top;
}

DWORD WriteRecord(int fd, const std::string& text) {
  if (!WriteAll(fd, text)) {
    return LastError();
  }
  return ::fsync(fd) == 0 ? ERROR_SUCCESS : LastError();
}

// Moves path into the prepared trash: its record first, then the item. copy: the trash lies on
// another file system, so the item is copied (flushed) and only then removed.
DWORD TrashInto(const std::string& trash, const std::string& path, bool copy, TreeMonitor& monitor,
                std::string* trashed) {
  const std::string base = BaseName(path);
  for (unsigned n = 1;; ++n) {
    const std::string name = TrashItemName(base, n);
    const std::string info = JoinPath(JoinPath(trash, "info"), name + std::string(kInfoSuffix));
    const std::string target = JoinPath(JoinPath(trash, "files"), name);
    UniqueFd record(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!record.Valid()) {
      if (errno == EEXIST) {
        continue;
      }
      return LastError();
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      record.Reset();
      ::unlink(info.c_str());  // a left-over item without a record: leave it, take another name
      continue;
    }
    DWORD rc = WriteRecord(record.Get(), TrashInfoText(path, std::time(nullptr)));
    record.Reset();
    if (rc == ERROR_SUCCESS && !copy) {
      rc = RenameEntry(path, target, false);
      if (rc == kErrorNotSameDevice) {
        // The same device seen through another mount (a bind mount, a container's view): the
        // kernel renames only within one mount, so the item is copied after all.
        copy = true;
        rc = ERROR_SUCCESS;
      } else if (rc == ERROR_ALREADY_EXISTS) {
        ::unlink(info.c_str());
        continue;
      }
    }
    if (rc == ERROR_SUCCESS && copy) {
      std::string denied;
      rc = CheckRemovable(path, &denied);
      if (rc == ERROR_SUCCESS) {
        rc = CopyEntry(path, target, true, monitor);
      }
      if (rc == ERROR_SUCCESS) {
        // The copy is whole and on disk. Should removing the original stop half way, the trash
        // keeps the one complete copy.
        if (const DWORD removed = RemoveEntry(path, monitor); removed != ERROR_SUCCESS) {
          return removed;
        }
      }
    }
    if (rc != ERROR_SUCCESS) {
      ::unlink(info.c_str());
      return rc;
    }
    if (trashed != nullptr) {
      *trashed = target;
    }
    return ERROR_SUCCESS;
  }
}

}  // namespace

std::string HomeTrashPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') {
    return JoinPath(AbsolutePath(data, "/"), "Trash");
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return JoinPath(AbsolutePath(home, "/"), ".local/share/Trash");
  }
  return std::string();
}

std::string TrashItemName(std::string_view base, unsigned n) {
  std::string stem(base);
  std::string ext;
  if (n > 1) {
    const auto dot = base.rfind('.');
    if (dot != std::string::npos && dot != 0) {
      stem = std::string(base.substr(0, dot));
      ext = std::string(base.substr(dot));
    }
  }
  const std::string number = n > 1 ? "." + std::to_string(n) : std::string();
  const std::size_t limit = NAME_MAX - kInfoSuffix.size();
  if (ext.size() > limit / 2) {
    stem += ext;
    ext.clear();
  }
  if (stem.size() + number.size() + ext.size() > limit) {
    const std::size_t keep = limit - number.size() - ext.size();
    // Never cut inside a UTF-8 sequence: back to its first byte, at most three bytes before.
    // Bytes that are no UTF-8 there (a longer run of continuation bytes) are cut where they must.
    const auto continuation = [&](std::size_t i) {
      return (static_cast<unsigned char>(stem[i]) & 0xC0) == 0x80;
    };
    std::size_t cut = keep;
    while (cut > 0 && keep - cut < 3 && continuation(cut)) {
      --cut;
    }
    stem.resize(continuation(cut) ? keep : cut);
  }
  return stem + number + ext;
}

std::string PercentEncode(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' || byte == '~' ||
        byte == '/') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string TrashInfoText(std::string_view path, std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char date[32] = {};
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + PercentEncode(path) + "\nDeletionDate=" + date + "\n";
}

DWORD MoveToTrash(const std::string& path, TreeMonitor& monitor, std::string* trashed) {
  struct stat item {};
  if (::lstat(path.c_str(), &item) != 0) {
    return LastError();
  }
  const std::string home = HomeTrashPath();
  const std::optional<dev_t> home_device = home.empty() ? std::nullopt : DeviceOf(home);
  const auto use_home = [&](bool copy) -> DWORD {
    if (home.empty()) {
      return ERROR_ACCESS_DENIED;
    }
    if (const DWORD rc = EnsureFolders(home); rc != ERROR_SUCCESS) {
      return rc;
    }
    if (const DWORD rc = PrepareInside(home); rc != ERROR_SUCCESS) {
      return rc;
    }
    return TrashInto(home, path, copy, monitor, trashed);
  };
  if (home_device && *home_device == item.st_dev) {
    return use_home(false);
  }
  const std::string top = TopFolderOf(ParentOf(path), item.st_dev);
  const std::string uid = std::to_string(::geteuid());
  const std::string shared = JoinPath(top, ".Trash");
  struct stat st {};
  // $topdir/.Trash counts only as a real folder with the sticky bit; anything else there is
  // passed over (never used, never changed).
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    const std::string own = JoinPath(shared, uid);
    if (PrepareUserTrash(own) == ERROR_SUCCESS) {
      return TrashInto(own, path, false, monitor, trashed);
    }
  }
  const std::string own = JoinPath(top, ".Trash-" + uid);
  if (PrepareUserTrash(own) == ERROR_SUCCESS) {
    return TrashInto(own, path, false, monitor, trashed);
  }
  return use_home(true);
}

}  // namespace os
