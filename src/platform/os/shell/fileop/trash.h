// The desktop's trash, in the freedesktop.org layout that file managers share, so that the file
// manager can list and restore what the file operations delete with FOF_ALLOWUNDO.
//
// An item goes to the trash of its own file system: the home trash ($XDG_DATA_HOME/Trash, by
// default ~/.local/share/Trash) when it lies on the home trash's file system; otherwise, at the
// top folder of its mounted file system, $topdir/.Trash/$uid when $topdir/.Trash is a real folder
// (not a link) with the sticky bit, else $topdir/.Trash-$uid, made when missing. When neither can
// be used the item is copied into the home trash and removed only once the copy is on disk. When
// no trash can take it, the item stays where it is and the call fails: nothing is ever deleted
// for good here.
//
// Each trash holds files/NAME (the item) and info/NAME.trashinfo:
//   [Trash Info]
//   Path=<the item's absolute path, percent-encoded>
//   DeletionDate=<local time, YYYY-MM-DDThh:mm:ss>
// The record is written (and flushed) first, then the item moved in; NAME is unique in both.
// Written here on POSIX calls rather than taken from Qt (QFile::moveToTrash), since the OS half
// stays free of Qt, and so that the cases above (the checks on $topdir/.Trash, the copy into the
// home trash, never deleting for good) are ours to decide and to test.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/os/core/wintypes.h"
#include "platform/os/shell/fileop/filetree.h"

namespace os {

// The home trash folder; empty when neither XDG_DATA_HOME (absolute) nor HOME is set.
std::string HomeTrashPath();

// path's bytes with everything but letters, digits, "-_.~" and "/" written as %XX.
std::string PercentEncode(std::string_view path);

// The n-th name (from 1) tried for an item named base in a trash: base, then stem.2.ext,
// stem.3.ext, ... (ext from the last dot, unless base starts with it or it is very long); the
// stem is cut so that NAME.trashinfo still fits in a folder entry, never inside a UTF-8
// sequence.
std::string TrashItemName(std::string_view base, unsigned n);

// The .trashinfo record for an item deleted from path at when.
std::string TrashInfoText(std::string_view path, std::time_t when);

// Moves the item at path (absolute, normalised; a link is moved as a link) into its trash.
// *trashed, when given, receives where it went (…/files/NAME). Fails with the item untouched:
// the item's own error (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...), or ERROR_ACCESS_DENIED
// when no trash can be had. monitor sees the copy when the item has to be copied.
DWORD MoveToTrash(const std::string& path, TreeMonitor& monitor, std::string* trashed = nullptr);

}  // namespace os
