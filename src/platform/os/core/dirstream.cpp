#include "platform/os/core/dirstream.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os {

DirStream& DirStream::operator=(DirStream&& other) noexcept {
  if (this != &other) {
    Close();
    dir_ = other.dir_;
    other.dir_ = nullptr;
  }
  return *this;
}

DirStream DirStream::Open(const std::string& path) {
  return DirStream(::opendir(path.c_str()));
}

DirStream DirStream::OpenAt(int folder) {
  // fdopendir takes its descriptor over: a copy of the caller's goes, rewound, since the copy
  // shares the read position of the original.
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return DirStream();
  }
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const int err = errno;
    ::close(copy);
    errno = err;
    return DirStream();
  }
  ::rewinddir(dir);
  return DirStream(dir);
}

const dirent* DirStream::Next() {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (entry == nullptr ||
        (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)) {
      return entry;
    }
  }
}

int DirStream::ReadNames(std::vector<std::string>* names) {
  while (const dirent* entry = Next()) {
    names->emplace_back(entry->d_name);
  }
  return errno;
}

void DirStream::Close() noexcept {
  if (dir_ != nullptr) {
    const int err = errno;
    ::closedir(dir_);
    dir_ = nullptr;
    errno = err;
  }
}

}  // namespace os
