/*
 * Reads whole files and replaces them through a temporary file. A replacement first settles the
 * real target and its permission bits, then writes, sets the mode, flushes, closes and renames, in
 * that order. The first error is kept and, after the temporary file is removed, thrown as
 * EFCreateError.
 */
#include "filestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/os/core/winerror.h"
#include "sysutils.h"

namespace forms {

namespace {

[[noreturn]] void FailCreate(const UnicodeString& path, int err) {
  throw EFCreateError(u"Cannot create file \"" + path + u"\". " +
                      SysErrorMessage(os::ErrorFromErrno(err)));
}

// A write may take fewer bytes than asked for, so it goes on from where the last one stopped;
// false leaves the reason in errno.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const UnicodeString& path) {
  const int fd = ::open(os::ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {  // EISDIR for a directory, EIO, ...
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void ReplaceFile(const UnicodeString& path, const std::string& bytes) {
  std::string target = os::ToUtf8(path);
  std::error_code ec;
  // Renaming over a link would replace the link itself, so the path is resolved to the file behind
  // it first.
  if (std::filesystem::is_symlink(target, ec)) {
    const auto resolved = std::filesystem::weakly_canonical(target, ec);
    if (ec) {
      FailCreate(path, ENOENT);
    }
    target = resolved.string();
  }

  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 a new
  // file gets 0644.
  mode_t mode = 0666 & ~[] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      FailCreate(path, EISDIR);
    }
    // A file nobody may write is read-only, also for a user whom the system would let through.
    if ((st.st_mode & 0222) == 0) {
      FailCreate(path, EACCES);
    }
    if (::access(target.c_str(), W_OK) != 0) {
      FailCreate(path, errno);
    }
    mode = st.st_mode & 07777;
  }

  const auto slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary file sits in the target's own folder because a rename cannot cross file systems:
  // "/a/b.ini" gives "/a/.b.ini.XXXXXX".
  std::string temp = dir + "." + base + ".XXXXXX";
  std::vector<char> temp_buf(temp.begin(), temp.end());
  temp_buf.push_back('\0');
  const int fd = ::mkostemp(temp_buf.data(), O_CLOEXEC);
  if (fd < 0) {
    FailCreate(path, errno);
  }
  temp.assign(temp_buf.data());
  int err = 0;
  // mkostemp makes the file with mode 0600, so the wanted mode is set here, before the rename
  // makes it visible under the target's name.
  if (!WriteAll(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    err = errno;
  }
  // The descriptor is closed in every case, but its error counts only when nothing failed earlier.
  if (::close(fd) != 0 && err == 0) {
    err = errno;
  }
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    FailCreate(path, err);
  }
}

}  // namespace forms
