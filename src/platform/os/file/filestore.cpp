#include "platform/os/file/filestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/core/eintr.h"
#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"
#include "platform/os/core/writeall.h"
#include "platform/os/file/leftovers.h"
#include "platform/os/file/userstore.h"
#include "platform/os/text/pathbytes.h"

namespace os {

namespace {

// The file a path finally names: links are followed one by one (a relative target counts from
// its link's folder) also when the last one dangles, so that a save writes the target rather than
// replacing the link. 0, or an errno value (ELOOP after 40 links).
int FollowLinks(std::string* path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return 0;  // not a link (or nothing there): this is the file
    }
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path->c_str(), target.data(), target.size());
    if (n < 0) {
      return errno;
    }
    if (static_cast<std::size_t>(n) >= target.size()) {
      continue;  // the link changed under us: read it again
    }
    const std::string next(target.data(), static_cast<std::size_t>(n));
    if (next.starts_with('/')) {
      *path = next;
    } else {
      const auto slash = path->rfind('/');
      *path = (slash == std::string::npos ? std::string() : path->substr(0, slash + 1)) + next;
    }
  }
  return ELOOP;
}

// Temporary files are named .<file>.part-<mark of the writer> (leftovers.h), so that one whose
// writer has ended can be told from one that is still being written.
std::string PartPrefix(const std::string& base) {
  return "." + base + ".part-";
}

// Removes what saves of the file by processes that have ended left behind (a crash between the
// creation and the rename). Files of processes that may still run, this one included, stay.
void RemoveSaveLeftovers(int folder, const std::string& base) {
  RemoveLeftovers(folder, PartPrefix(base), "",
                  [](int dir, const std::string& name, const struct stat& entry) {
                    if (S_ISREG(entry.st_mode)) {
                      ::unlinkat(dir, name.c_str(), 0);
                    }
                  });
}

// Creates a fresh temporary file in the folder with the given mode (less the umask, which the
// kernel applies; the process's umask is never changed). The descriptor, or -1 with errno set.
int CreatePart(int folder, const std::string& base, mode_t mode, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = TemporaryName(PartPrefix(base), "");
    const int fd =
        ::openat(folder, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

DWORD ReadWholeFile(const UnicodeString& path, std::string* bytes) {
  bytes->clear();
  const std::optional<std::string> bytes_of_name = PathToBytes(path);
  if (!bytes_of_name) {
    return ERROR_NO_UNICODE_TRANSLATION;  // no file can have this name here
  }
  std::string name;
  if (const DWORD error = PlaceOfKeptFile(*bytes_of_name, StoreAccess::kRead, &name);
      error != ERROR_SUCCESS) {
    return error;
  }
  // Only a regular file is read. It is looked at before it is opened, since opening a device can
  // have effects of its own (a serial line's DTR) and a FIFO would wait for a writer.
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    return ErrorFromErrno(errno);
  }
  if (S_ISDIR(st.st_mode)) {
    return ERROR_DIRECTORY;
  }
  if (!S_ISREG(st.st_mode)) {
    return ERROR_ACCESS_DENIED;
  }
  // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, the open does not wait.
  const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) {
    return ErrorFromErrno(errno);
  }
  if (::fstat(fd.Get(), &st) != 0) {
    return ErrorFromErrno(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return S_ISDIR(st.st_mode) ? ERROR_DIRECTORY : ERROR_ACCESS_DENIED;
  }
  std::string read;
  std::vector<char> chunk(65536);
  for (;;) {
    const ssize_t n = RetryOnEintr([&] { return ::read(fd.Get(), chunk.data(), chunk.size()); });
    if (n < 0) {  // EIO, ...
      return ErrorFromErrno(errno);
    }
    if (n == 0) {
      break;
    }
    read.append(chunk.data(), static_cast<std::size_t>(n));
  }
  *bytes = std::move(read);
  return ERROR_SUCCESS;
}

DWORD ReplaceFileAtomically(const UnicodeString& path, std::string_view bytes) {
  const std::optional<std::string> bytes_of_name = PathToBytes(path);
  if (!bytes_of_name) {
    return ERROR_NO_UNICODE_TRANSLATION;
  }
  std::string target;
  if (const DWORD error = PlaceOfKeptFile(*bytes_of_name, StoreAccess::kWrite, &target);
      error != ERROR_SUCCESS) {
    return error;
  }
  if (const int err = FollowLinks(&target); err != 0) {
    return ErrorFromErrno(err);
  }

  mode_t mode = 0666;  // a new file: the kernel takes the umask off
  bool existed = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return ErrorFromErrno(EISDIR);
    }
    // A FIFO, a device or a socket is never replaced by a file.
    if (!S_ISREG(st.st_mode)) {
      return ERROR_ACCESS_DENIED;
    }
    // A file nobody may write is read-only, also for a user whom the system would let through.
    if ((st.st_mode & 0222) == 0) {
      return ERROR_ACCESS_DENIED;
    }
    if (::access(target.c_str(), W_OK) != 0) {
      return ErrorFromErrno(errno);
    }
    mode = st.st_mode & 07777;
    existed = true;
  }

  const auto slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) {
    return ErrorFromErrno(errno);
  }
  RemoveSaveLeftovers(folder.Get(), base);

  std::string temp;
  UniqueFd fd(CreatePart(folder.Get(), base, mode, &temp));
  if (!fd.Valid()) {
    return ErrorFromErrno(errno);
  }
  int err = 0;
  // An existing file's mode is set exactly (the umask must not narrow it).
  if (!WriteAll(fd.Get(), bytes) || (existed && ::fchmod(fd.Get(), mode) != 0) ||
      ::fsync(fd.Get()) != 0) {
    err = errno;
  }
  // Closed by hand: a failing close can mean lost data, and it must fail the save.
  if (::close(fd.Release()) != 0 && err == 0) {
    err = errno;
  }
  if (err == 0 && ::renameat(folder.Get(), temp.c_str(), folder.Get(), base.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlinkat(folder.Get(), temp.c_str(), 0);
    return ErrorFromErrno(err);
  }
  // The rename itself lives in the folder: sync it too, so that after a power loss the name
  // leads to the new contents. The file is already replaced; a folder that cannot be synced
  // (some file systems refuse) does not undo that.
  ::fsync(folder.Get());
  return ERROR_SUCCESS;
}

}  // namespace os
