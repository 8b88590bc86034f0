// What the planner of a file operation may learn about the file system, as an interface: the real
// one (PosixFileView, fileview_posix.cpp) asks the system; tests give a tree held in memory. Paths
// are the bytes that the system takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/core/wintypes.h"

namespace os {

enum class EntryKind {
  kFile,    // a regular file
  kFolder,  // a directory
  kLink,    // a symbolic link (never followed by an operation on it)
  kOther,   // a pipe, socket or device node
};

struct EntryInfo {
  EntryKind kind = EntryKind::kFile;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;  // bytes of a regular file; 0 otherwise
  bool read_only = false;  // marked read-only: no write permission bit at all
};

class FileView {
 public:
  virtual ~FileView() = default;
  // The entry itself; a link is not followed. ERROR_FILE_NOT_FOUND when nothing is there,
  // ERROR_PATH_NOT_FOUND when a folder on the way is missing or is not a folder,
  // ERROR_ACCESS_DENIED when it may not be looked at.
  virtual DWORD Lstat(const std::string& path, EntryInfo* info) const = 0;
  // The same, following links (a dangling link: ERROR_FILE_NOT_FOUND).
  virtual DWORD Stat(const std::string& path, EntryInfo* info) const = 0;
  // The names in a folder, without "." and "..", in byte order.
  virtual DWORD List(const std::string& folder, std::vector<std::string>* names) const = 0;
  // The absolute folder that relative names are taken from.
  virtual std::string CurrentFolder() const = 0;
  // The absolute path with every link in it resolved, the last part too; nothing when it does
  // not exist.
  virtual std::optional<std::string> Resolve(const std::string& path) const = 0;
};

// The view of the running system (lstat, stat, readdir, getcwd, realpath).
class PosixFileView : public FileView {
 public:
  DWORD Lstat(const std::string& path, EntryInfo* info) const override;
  DWORD Stat(const std::string& path, EntryInfo* info) const override;
  DWORD List(const std::string& folder, std::vector<std::string>* names) const override;
  std::string CurrentFolder() const override;
  std::optional<std::string> Resolve(const std::string& path) const override;
};

// The Win32 code for an errno of a file call. EXDEV gives kErrorNotSameDevice and EDQUOT
// ERROR_DISK_FULL; the rest as ErrorFromErrno says.
DWORD FileErrorFromErrno(int err);
inline constexpr DWORD kErrorNotSameDevice = 17;  // ERROR_NOT_SAME_DEVICE

}  // namespace os
