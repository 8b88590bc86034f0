#include "platform/os/file/filestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/os/core/uniquefd.h"
#include "platform/os/core/winerror.h"

namespace os {

namespace {

// False with errno set when a write fails.
bool WriteAll(int fd, std::string_view bytes) {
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

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

DWORD ReadWholeFile(const UnicodeString& path, std::string* bytes) {
  bytes->clear();
  const UniqueFd fd(::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    return ErrorFromErrno(errno);
  }
  std::string read;
  std::vector<char> chunk(65536);
  for (;;) {
    const ssize_t n = ::read(fd.Get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {  // EISDIR for a folder, EIO, ...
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
  std::string target = ToUtf8(path);
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    const auto resolved = std::filesystem::weakly_canonical(target, ec);
    if (ec) {
      return ErrorFromErrno(ec.value());
    }
    target = resolved.string();
  }

  mode_t mode = 0666 & ~CurrentUmask();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return ErrorFromErrno(EISDIR);
    }
    // A file nobody may write is read-only, also for a user whom the system would let through.
    if ((st.st_mode & 0222) == 0) {
      return ERROR_ACCESS_DENIED;
    }
    if (::access(target.c_str(), W_OK) != 0) {
      return ErrorFromErrno(errno);
    }
    mode = st.st_mode & 07777;
  }

  const auto slash = target.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  std::vector<char> temp_buf(temp.begin(), temp.end());
  temp_buf.push_back('\0');
  UniqueFd fd(::mkostemp(temp_buf.data(), O_CLOEXEC));
  if (!fd.Valid()) {
    return ErrorFromErrno(errno);
  }
  temp.assign(temp_buf.data());
  int err = 0;
  if (!WriteAll(fd.Get(), bytes) || ::fchmod(fd.Get(), mode) != 0 || ::fsync(fd.Get()) != 0) {
    err = errno;
  }
  // Closed by hand: a failing close can mean lost data, and it must fail the save.
  if (::close(fd.Release()) != 0 && err == 0) {
    err = errno;
  }
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlink(temp.c_str());
    return ErrorFromErrno(err);
  }
  return ERROR_SUCCESS;
}

}  // namespace os
