// The file-system work under the shell's file operations, on POSIX calls: copies that appear
// whole or not at all, renames that never replace by surprise, removal that never follows a link.
// Paths are the bytes the system takes; results are Win32 codes (FileErrorFromErrno).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "platform/os/core/wintypes.h"

namespace os {

// Told of every entry and every block of bytes that a tree operation handles, on the thread
// doing the work. Returning false stops the work: the operation then undoes what it can and
// returns ERROR_CANCELLED. One monitor watches one operation (which may copy many times).
class TreeMonitor {
 public:
  virtual ~TreeMonitor() = default;
  // source and target are the final names (target empty when removing).
  virtual bool OnEntry(const std::string& source, const std::string& target) = 0;
  virtual bool OnBytes(std::uint64_t count) = 0;

  // Whether the operation copies into the folder (device, inode) for the first time; the first
  // copy into a folder clears it of the leftovers of ended copies, and the others need not look
  // again (a copy of many files into one folder looks through it once).
  bool FirstCopyInto(std::uint64_t device, std::uint64_t inode) {
    return swept_.emplace(device, inode).second;
  }

 private:
  std::set<std::pair<std::uint64_t, std::uint64_t>> swept_;
};

// A monitor that lets everything run.
class NullTreeMonitor : public TreeMonitor {
 public:
  bool OnEntry(const std::string&, const std::string&) override { return true; }
  bool OnBytes(std::uint64_t) override { return true; }
};

// Copies the entry at source to target, which must not exist: a file with its bytes, mode
// (without set-id bits) and times; a link as a link; a named pipe; a folder with everything in
// it. The copy is built under a temporary name beside target and renamed into place when whole;
// after a failure or a cancel the temporary copy is gone and target never appeared. The
// temporary copies that processes which have ended (killed, or on a machine that stopped) left in
// that folder are removed first (leftovers.h), once per folder and monitor. durable:
// every copied file and folder reaches the disk before the rename, and the folder holding target
// after it. Sockets and device nodes: ERROR_NOT_SUPPORTED.
DWORD CopyEntry(const std::string& source, const std::string& target, bool durable,
                TreeMonitor& monitor);

// Puts a copy of the file or link source in the place of the file or link target: the copy is
// made and flushed beside target, then one rename replaces target. Until then target is
// untouched, so a failure or cancel leaves it as it was. Leftovers go as for CopyEntry.
DWORD ReplaceWithCopy(const std::string& source, const std::string& target, TreeMonitor& monitor);

// Renames from to to. Without replace an existing to is never replaced (ERROR_ALREADY_EXISTS);
// with it a file or link at to is replaced in one step. Across file systems:
// kErrorNotSameDevice.
DWORD RenameEntry(const std::string& from, const std::string& to, bool replace);

// Removes the entry at path: a file, link or pipe itself, a folder with everything in it. A link
// is removed, never followed. Stops at the first entry that cannot be removed.
DWORD RemoveEntry(const std::string& path, TreeMonitor& monitor);

// Whether RemoveEntry could remove path whole: the folder holding it and every folder in its
// tree must be writable, searchable and (below path) readable by the caller. ERROR_ACCESS_DENIED
// with *denied set to the first folder that is not.
DWORD CheckRemovable(const std::string& path, std::string* denied);

// Makes one folder (mode 0777 less the umask). ERROR_ALREADY_EXISTS when something is there.
DWORD MakeFolder(const std::string& path);

// Flushes a folder's entries to the disk.
DWORD SyncFolder(const std::string& path);

// Test hook: called before every block that a copy writes, with the final name of the file
// being written; a non-zero result is taken as the errno of that write. Empty: no hook.
using WriteFaultHook = std::function<int(const std::string& target)>;
void SetWriteFaultHookForTesting(WriteFaultHook hook);

}  // namespace os
