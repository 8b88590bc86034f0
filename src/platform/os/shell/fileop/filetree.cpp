#include "platform/os/shell/fileop/filetree.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/os/core/dirstream.h"
#include "platform/os/core/eintr.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"
#include "platform/os/core/writeall.h"
#include "platform/os/file/leftovers.h"
#include "platform/os/shell/filepath.h"
#include "platform/os/shell/fileview.h"

namespace os {

namespace {

constexpr std::size_t kBlock = std::size_t{256} * 1024;

std::mutex g_hook_lock;
WriteFaultHook g_write_fault;

int WriteFault(const std::string& target) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  return g_write_fault ? g_write_fault(target) : 0;
}

DWORD LastError() {
  return FileErrorFromErrno(errno);
}

// Temporary entries are .sorix-<mark of the writer>.part (leftovers.h): hidden, short enough to
// fit beside any name, and telling whether their writer still runs.
constexpr std::string_view kTemporaryPrefix = ".sorix-";
constexpr std::string_view kTemporarySuffix = ".part";

UniqueFd OpenFolder(int dir, const char* name) {
  return UniqueFd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd OpenFolderPath(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The names in the open folder dir (without "." and "..").
DWORD ListAt(int dir, std::vector<std::string>* names) {
  DirStream stream = DirStream::OpenAt(dir);
  if (!stream.Valid()) {
    return LastError();
  }
  const int err = stream.ReadNames(names);
  return err != 0 ? FileErrorFromErrno(err) : ERROR_SUCCESS;
}

// Opens the folder name in dir (never through a link) and reads its names.
DWORD OpenAndList(int dir, const char* name, UniqueFd* folder, std::vector<std::string>* names) {
  *folder = OpenFolder(dir, name);
  if (!folder->Valid()) {
    return LastError();
  }
  return ListAt(folder->Get(), names);
}

// Copies the bytes of in to out block by block, in the kernel where it can.
DWORD CopyBytes(int in, int out, const std::string& target, TreeMonitor& monitor) {
  bool in_kernel = true;
  std::vector<char> buffer;
  for (;;) {
    if (const int err = WriteFault(target); err != 0) {
      return FileErrorFromErrno(err);
    }
    ssize_t n = -1;
    if (in_kernel) {
      n = RetryOnEintr([&] { return ::copy_file_range(in, nullptr, out, nullptr, kBlock, 0); });
      // Not offered between these two files (older kernels, some file systems): plain reads.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                    errno == EBADF)) {
        in_kernel = false;
      }
    }
    if (!in_kernel) {
      buffer.resize(kBlock);
      n = RetryOnEintr([&] { return ::read(in, buffer.data(), buffer.size()); });
      if (n > 0 && !WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
        return LastError();
      }
    }
    if (n < 0) {
      return LastError();
    }
    if (n == 0) {
      return ERROR_SUCCESS;
    }
    if (!monitor.OnBytes(static_cast<std::uint64_t>(n))) {
      return ERROR_CANCELLED;
    }
  }
}

// Closes fd and reports what the close reports (a write error that surfaced late).
DWORD CloseChecked(UniqueFd& fd) {
  return ::close(fd.Release()) == 0 ? ERROR_SUCCESS : LastError();
}

struct Copier {
  bool durable;
  TreeMonitor& monitor;

  // Copies the entry src_name in src_dir to dst_name in dst_dir, which must be free. *created
  // says whether dst_name was made (and must be removed on failure).
  DWORD Any(int src_dir, const char* src_name, int dst_dir, const char* dst_name,
            const std::string& source, const std::string& target, bool* created);
  DWORD File(int src_dir, const char* src_name, int dst_dir, const char* dst_name,
             const std::string& target, bool* created);
  DWORD Link(int src_dir, const char* src_name, int dst_dir, const char* dst_name,
             const struct stat& st, bool* created);
  DWORD Folder(int src_dir, const char* src_name, int dst_dir, const char* dst_name,
               const std::string& source, const std::string& target, bool* created);
};

DWORD Copier::Any(int src_dir, const char* src_name, int dst_dir, const char* dst_name,
                  const std::string& source, const std::string& target, bool* created) {
  *created = false;
  if (!monitor.OnEntry(source, target)) {
    return ERROR_CANCELLED;
  }
  struct stat st {};
  if (::fstatat(src_dir, src_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastError();
  }
  if (S_ISREG(st.st_mode)) {
    return File(src_dir, src_name, dst_dir, dst_name, target, created);
  }
  if (S_ISLNK(st.st_mode)) {
    return Link(src_dir, src_name, dst_dir, dst_name, st, created);
  }
  if (S_ISDIR(st.st_mode)) {
    return Folder(src_dir, src_name, dst_dir, dst_name, source, target, created);
  }
  if (S_ISFIFO(st.st_mode)) {
    if (::mkfifoat(dst_dir, dst_name, st.st_mode & 0777) != 0) {
      return LastError();
    }
    *created = true;
    return ERROR_SUCCESS;
  }
  return ERROR_NOT_SUPPORTED;
}

DWORD Copier::File(int src_dir, const char* src_name, int dst_dir, const char* dst_name,
                   const std::string& target, bool* created) {
  UniqueFd in(::openat(src_dir, src_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!in.Valid() || ::fstat(in.Get(), &st) != 0) {
    return LastError();
  }
  UniqueFd out(::openat(dst_dir, dst_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.Valid()) {
    return LastError();
  }
  *created = true;
  if (const DWORD rc = CopyBytes(in.Get(), out.Get(), target, monitor); rc != ERROR_SUCCESS) {
    return rc;
  }
  const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
  if (::fchmod(out.Get(), st.st_mode & 01777) != 0 || ::futimens(out.Get(), times.data()) != 0 ||
      (durable && ::fsync(out.Get()) != 0)) {
    return LastError();
  }
  return CloseChecked(out);
}

DWORD Copier::Link(int src_dir, const char* src_name, int dst_dir, const char* dst_name,
                   const struct stat& st, bool* created) {
  std::vector<char> buffer(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    const ssize_t n = ::readlinkat(src_dir, src_name, buffer.data(), buffer.size());
    if (n < 0) {
      return LastError();
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);  // the link changed since it was examined
  }
  buffer.push_back('\0');
  if (::symlinkat(buffer.data(), dst_dir, dst_name) != 0) {
    return LastError();
  }
  *created = true;
  const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
  ::utimensat(dst_dir, dst_name, times.data(), AT_SYMLINK_NOFOLLOW);  // best effort
  return ERROR_SUCCESS;
}

DWORD Copier::Folder(int src_dir, const char* src_name, int dst_dir, const char* dst_name,
                     const std::string& source, const std::string& target, bool* created) {
  UniqueFd in;
  std::vector<std::string> names;
  if (const DWORD rc = OpenAndList(src_dir, src_name, &in, &names); rc != ERROR_SUCCESS) {
    return rc;
  }
  struct stat st {};
  if (::fstat(in.Get(), &st) != 0 || ::mkdirat(dst_dir, dst_name, 0700) != 0) {
    return LastError();
  }
  *created = true;
  const UniqueFd out = OpenFolder(dst_dir, dst_name);
  if (!out.Valid()) {
    return LastError();
  }
  for (const std::string& name : names) {
    bool child_created = false;
    const DWORD rc = Any(in.Get(), name.c_str(), out.Get(), name.c_str(), JoinPath(source, name),
                         JoinPath(target, name), &child_created);
    if (rc != ERROR_SUCCESS) {
      return rc;  // the caller removes the whole unfinished copy
    }
  }
  // Mode and times last: a read-only folder must still take its contents, and adding them
  // changes its times.
  const std::array<timespec, 2> times{st.st_atim, st.st_mtim};
  if (::fchmod(out.Get(), st.st_mode & 01777) != 0 || ::futimens(out.Get(), times.data()) != 0 ||
      (durable && ::fsync(out.Get()) != 0)) {
    return LastError();
  }
  return ERROR_SUCCESS;
}

DWORD RemoveAt(int dir, const char* name, const std::string& path, TreeMonitor& monitor,
               bool own_copy = false);

// Removes an unfinished copy; nobody is told of it and nothing stops it. Its folders may already
// carry the read-only mode of their originals: being ours, they are opened up first.
void Discard(int dir, const std::string& name) {
  NullTreeMonitor quiet;
  RemoveAt(dir, name.c_str(), name, quiet, true);
}

// Removes what copies into the open folder dir by processes that have ended left behind (a copy
// killed before its rename), once per folder in the operation that monitor watches.
void RemoveCopyLeftovers(int dir, TreeMonitor& monitor) {
  struct stat st {};
  if (::fstat(dir, &st) != 0 || !monitor.FirstCopyInto(st.st_dev, st.st_ino)) {
    return;
  }
  RemoveLeftovers(
      dir, kTemporaryPrefix, kTemporarySuffix,
      [](int folder, const std::string& name, const struct stat&) { Discard(folder, name); });
}

DWORD RenameAt(int from_dir, const char* from, int to_dir, const char* to, bool replace) {
  if (replace) {
    return ::renameat(from_dir, from, to_dir, to) == 0 ? ERROR_SUCCESS : LastError();
  }
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) {
    return ERROR_SUCCESS;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return errno == EEXIST ? ERROR_ALREADY_EXISTS : LastError();
  }
  // A file system without RENAME_NOREPLACE: look first (a small window remains).
  struct stat st {};
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return ERROR_ALREADY_EXISTS;
  }
  return ::renameat(from_dir, from, to_dir, to) == 0 ? ERROR_SUCCESS : LastError();
}

// Copies source to a fresh temporary name in the open folder dir; *temp gets the name.
DWORD CopyToTemporary(const std::string& source, int dir, const std::string& target, bool durable,
                      TreeMonitor& monitor, std::string* temp) {
  const UniqueFd source_dir = OpenFolderPath(ParentOf(source));
  if (!source_dir.Valid()) {
    return LastError();
  }
  const std::string source_name = BaseName(source);
  Copier copier{durable, monitor};
  for (;;) {
    *temp = TemporaryName(kTemporaryPrefix, kTemporarySuffix);
    bool created = false;
    const DWORD rc = copier.Any(source_dir.Get(), source_name.c_str(), dir, temp->c_str(), source,
                                target, &created);
    if (rc == ERROR_SUCCESS) {
      return rc;
    }
    if (created) {
      Discard(dir, *temp);
    } else if (rc == ERROR_FILE_EXISTS) {
      continue;  // the temporary name was taken: draw another
    }
    return rc;
  }
}

DWORD RemoveAt(int dir, const char* name, const std::string& path, TreeMonitor& monitor,
               bool own_copy) {
  if (!monitor.OnEntry(path, std::string())) {
    return ERROR_CANCELLED;
  }
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastError();
  }
  if (S_ISDIR(st.st_mode)) {
    if (own_copy) {
      ::fchmodat(dir, name, 0700, 0);
    }
    UniqueFd folder;
    std::vector<std::string> names;
    if (const DWORD rc = OpenAndList(dir, name, &folder, &names); rc != ERROR_SUCCESS) {
      return rc;
    }
    for (const std::string& child : names) {
      if (const DWORD rc =
              RemoveAt(folder.Get(), child.c_str(), JoinPath(path, child), monitor, own_copy);
          rc != ERROR_SUCCESS) {
        return rc;
      }
    }
    return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 ? ERROR_SUCCESS : LastError();
  }
  return ::unlinkat(dir, name, 0) == 0 ? ERROR_SUCCESS : LastError();
}

bool MayChange(int dir, const char* name, int extra) {
  return ::faccessat(dir, name, W_OK | X_OK | extra, AT_EACCESS) == 0;
}

DWORD CheckTreeAt(int dir, const char* name, const std::string& path, std::string* denied) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastError();
  }
  if (!S_ISDIR(st.st_mode)) {
    return ERROR_SUCCESS;
  }
  if (!MayChange(dir, name, R_OK)) {
    *denied = path;
    return ERROR_ACCESS_DENIED;
  }
  UniqueFd folder;
  std::vector<std::string> names;
  if (const DWORD rc = OpenAndList(dir, name, &folder, &names); rc != ERROR_SUCCESS) {
    return rc;
  }
  for (const std::string& child : names) {
    if (const DWORD rc = CheckTreeAt(folder.Get(), child.c_str(), JoinPath(path, child), denied);
        rc != ERROR_SUCCESS) {
      return rc;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

void SetWriteFaultHookForTesting(WriteFaultHook hook) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_write_fault = std::move(hook);
}

namespace {

// Copies source beside target under a temporary name, then renames it to target: never over
// an existing entry, or (replace) over the file or link there in one step.
DWORD CopyIntoPlace(const std::string& source, const std::string& target, bool durable,
                    bool replace, TreeMonitor& monitor) {
  const UniqueFd dir = OpenFolderPath(ParentOf(target));
  if (!dir.Valid()) {
    return LastError();
  }
  RemoveCopyLeftovers(dir.Get(), monitor);
  std::string temp;
  if (const DWORD rc = CopyToTemporary(source, dir.Get(), target, durable, monitor, &temp);
      rc != ERROR_SUCCESS) {
    return rc;
  }
  const std::string name = BaseName(target);
  if (const DWORD rc = RenameAt(dir.Get(), temp.c_str(), dir.Get(), name.c_str(), replace);
      rc != ERROR_SUCCESS) {
    Discard(dir.Get(), temp);
    return rc;
  }
  if (durable && ::fsync(dir.Get()) != 0) {
    return LastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CopyEntry(const std::string& source, const std::string& target, bool durable,
                TreeMonitor& monitor) {
  return CopyIntoPlace(source, target, durable, false, monitor);
}

DWORD ReplaceWithCopy(const std::string& source, const std::string& target, TreeMonitor& monitor) {
  // Flushed before the rename: the old file must not give way to one that is not yet on disk.
  return CopyIntoPlace(source, target, true, true, monitor);
}

DWORD RenameEntry(const std::string& from, const std::string& to, bool replace) {
  return RenameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), replace);
}

DWORD RemoveEntry(const std::string& path, TreeMonitor& monitor) {
  const UniqueFd dir = OpenFolderPath(ParentOf(path));
  if (!dir.Valid()) {
    return LastError();
  }
  return RemoveAt(dir.Get(), BaseName(path).c_str(), path, monitor);
}

DWORD CheckRemovable(const std::string& path, std::string* denied) {
  const std::string parent = ParentOf(path);
  const UniqueFd dir = OpenFolderPath(parent);
  if (!dir.Valid()) {
    return LastError();
  }
  if (!MayChange(dir.Get(), ".", 0)) {
    *denied = parent;
    return ERROR_ACCESS_DENIED;
  }
  return CheckTreeAt(dir.Get(), BaseName(path).c_str(), path, denied);
}

DWORD MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) {
    return ERROR_SUCCESS;
  }
  return errno == EEXIST ? ERROR_ALREADY_EXISTS : LastError();
}

DWORD SyncFolder(const std::string& path) {
  const UniqueFd dir = OpenFolderPath(path);
  if (!dir.Valid() || ::fsync(dir.Get()) != 0) {
    return LastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace os
