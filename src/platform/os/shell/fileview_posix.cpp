/*
 * Answers questions about the file system with direct system calls, keeping nothing between them,
 * so two calls may see different states of the disk. Lstat and Stat differ only in the call they
 * make and share Examine to fill the result. These two and List report failures through
 * FileErrorFromErrno, while CurrentFolder falls back to "/" and Resolve to nothing.
 */
#include "platform/os/shell/fileview.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/os/core/dirstream.h"
#include "platform/os/core/winerror.h"

namespace os {

namespace {

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return EntryKind::kFile;
  }
  if (S_ISDIR(mode)) {
    return EntryKind::kFolder;
  }
  if (S_ISLNK(mode)) {
    return EntryKind::kLink;
  }
  return EntryKind::kOther;
}

// Runs straight after the stat call in its argument list, so errno is still that call's; on
// failure info is left untouched.
DWORD Examine(int rc, const struct stat& st, EntryInfo* info) {
  if (rc != 0) {
    return FileErrorFromErrno(errno);
  }
  info->kind = KindOf(st.st_mode);
  info->device = st.st_dev;
  info->inode = st.st_ino;
  info->size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  // One write bit for anyone clears this: mode 0444 gives true, 0464 false.
  info->read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD FileErrorFromErrno(int err) {
  switch (err) {
    case EXDEV:
      return kErrorNotSameDevice;
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    default:
      return ErrorFromErrno(err);
  }
}

DWORD PosixFileView::Lstat(const std::string& path, EntryInfo* info) const {
  struct stat st {};
  return Examine(::lstat(path.c_str(), &st), st, info);
}

DWORD PosixFileView::Stat(const std::string& path, EntryInfo* info) const {
  struct stat st {};
  return Examine(::stat(path.c_str(), &st), st, info);
}

DWORD PosixFileView::List(const std::string& folder, std::vector<std::string>* names) const {
  names->clear();
  DirStream dir = DirStream::Open(folder);
  if (!dir.Valid()) {
    return FileErrorFromErrno(errno);
  }
  if (const int err = dir.ReadNames(names); err != 0) {
    return FileErrorFromErrno(err);
  }
  // The system returns entries in no fixed order.
  std::sort(names->begin(), names->end());
  return ERROR_SUCCESS;
}

std::string PosixFileView::CurrentFolder() const {
  // Given a null buffer, getcwd allocates the result itself, so free must release it.
  std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), &::free);
  return cwd ? std::string(cwd.get()) : std::string("/");
}

std::optional<std::string> PosixFileView::Resolve(const std::string& path) const {
  std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) {
    return std::nullopt;
  }
  return std::string(real.get());
}

}  // namespace os
